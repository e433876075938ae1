#include "TanvoAudioProcessor.h"
#include "analysis/Resampler.h"
#include "analysis/SliceMeasure.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr float previewGain = 0.85f;

bool isBusy (const juce::AudioBuffer<float>& buffer, int position) noexcept
{
    return position >= 0 && position < buffer.getNumSamples();
}
} // namespace

bool TanvoAudioProcessor::previewCell (int column, int row, int slot)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    SlotFrames starts {}, counts {};

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        if (column < 0 || column >= tanvo::maxColumns || row < 0 || row >= tanvo::maxRows)
            return false;

        const auto index = cellTable[tanvo::cellIndex (column, row)];

        if (index < 0 || index >= (int) samples.size())
            return false;

        const auto& sample = samples[(size_t) index];
        audio.makeCopyOf (sample.audio.get());
        rate = sample.sampleRate;
        starts = sample.slotChannelStarts;
        counts = sample.slotChannelCounts;
        auto dB = sample.dynamicsGainDb;
        dB = previewGainDbForCell (index, tanvo::cellIndex (column, row), dB);
        audio.applyGain (dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f));
    }

    const auto frames = audio.getNumSamples();
    const auto channels = audio.getNumChannels();

    if (frames == 0 || channels == 0)
        return false;

    auto hasChannels = [&] (int s) { return starts[(size_t) s] >= 0 && counts[(size_t) s] >= 1 && starts[(size_t) s] < channels; };
    bool anySolo = false;

    for (int s = 0; s < tanvo::maxSlots; ++s)
        anySolo = anySolo || (hasChannels (s) && slots[(size_t) s].enabled.load() && slots[(size_t) s].solo.load());

    auto sounds = [&] (int s)
    {
        const auto& settings = slots[(size_t) s];
        return hasChannels (s) && settings.enabled.load() && ! settings.muted.load() && (! anySolo || settings.solo.load());
    };

    int lead = (slot >= 0 && slot < tanvo::maxSlots) ? slot : juce::jlimit (0, 9, selectedSlot.load());

    if (! sounds (lead))
    {
        lead = -1;

        for (int s = 0; s < tanvo::maxSlots && lead < 0; ++s)
            if (sounds (s))
                lead = s;
    }

    if (lead < 0)
    {
        stopPreview();
        return false;
    }

    juce::AudioBuffer<float> mix (2, frames);
    juce::AudioBuffer<float> leadSignal (1, frames);
    mix.clear();
    leadSignal.clear();

    auto rightOf = [&] (int s) { return juce::jmin (starts[(size_t) s] + 1, channels - 1); };

    {
        const auto g = getSlotGain (lead);
        const auto left = starts[(size_t) lead];

        if (counts[(size_t) lead] >= 2)
        {
            leadSignal.addFrom (0, 0, audio, left, 0, frames, 0.5f * g);
            leadSignal.addFrom (0, 0, audio, rightOf (lead), 0, frames, 0.5f * g);
        }
        else
        {
            leadSignal.addFrom (0, 0, audio, left, 0, frames, g);
        }
    }

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (! sounds (s))
            continue;

        const auto g = getSlotGain (s);
        const auto left = starts[(size_t) s];

        if (counts[(size_t) s] >= 2)
        {
            mix.addFrom (0, 0, audio, left, 0, frames, g);
            mix.addFrom (1, 0, audio, rightOf (s), 0, frames, g);
        }
        else
        {
            mix.addFrom (0, 0, audio, left, 0, frames, g);
            mix.addFrom (1, 0, audio, left, 0, frames, g);
        }
    }

    const auto deviceRate = previewSampleRate;

    if (! resampleIfNeeded (mix, leadSignal, rate, deviceRate))
        return false;

    const std::lock_guard<std::mutex> guard (previewLock);

    if (previewSampleRate != deviceRate)
        return false;

    if (isBusy (previewMix, previewPosition))
    {
        int target = -1;

        for (int v = 0; v < (int) previewVoices.size() && target < 0; ++v)
            if (! isBusy (previewVoices[(size_t) v].buffer, previewVoices[(size_t) v].position))
                target = v;

        if (target < 0)
        {
            // Every voice rings: the one furthest into its sound gives way.
            target = 0;

            for (int v = 1; v < (int) previewVoices.size(); ++v)
                if (previewVoices[(size_t) v].position > previewVoices[(size_t) target].position)
                    target = v;
        }

        std::swap (previewVoices[(size_t) target].buffer, previewMix);
        previewVoices[(size_t) target].position = previewPosition;
    }

    installPreview (mix, leadSignal, lead);
    return true;
    // The replaced buffers are released here, on the message thread, after the lock.
}

void TanvoAudioProcessor::installPreview (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead, int slot) noexcept
{
    std::swap (previewMix, mix);
    std::swap (previewLead, lead);
    previewPosition = 0;
    previewSlot = slot;
    // The history is the audio thread's: the preview takes it over with its first mixed frame.
    previewLevelHoldRemaining = previewLevelHoldFrames;
}

bool TanvoAudioProcessor::previewImportHit (const OfflineImportAnalysis& analysis, int hitIndex)
{
    if (hitIndex < 0 || hitIndex >= (int) analysis.hits.size()
        || analysis.leadFileIndex < 0 || analysis.leadFileIndex >= analysis.sourceFiles.size())
        return false;

    const auto file = analysis.sourceFiles[analysis.leadFileIndex];

    if (! file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return false;

    const auto rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    const auto onset = juce::jlimit ((juce::int64) 0, length - 1, analysis.hits[(size_t) hitIndex].sourceSample);
    auto end = length;

    for (const auto& hit : analysis.hits)
        if (hit.sourceSample > onset && hit.sourceSample < length)
            end = juce::jmin (end, hit.sourceSample);

    const auto start = juce::jmax ((juce::int64) 0, onset - juce::jmax ((juce::int64) 1, (juce::int64) std::llround (0.05 * rate)));
    const auto stop = juce::jmin (onset + juce::jmax ((juce::int64) 1, (juce::int64) std::llround (5.0 * rate)), end);
    const auto frames = juce::jmin (stop, length) - start;

    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return false;

    const auto channels = juce::jlimit (1, 2, (int) reader->numChannels);
    juce::AudioBuffer<float> source (channels, (int) frames);

    if (! reader->read (&source, 0, (int) frames, start, true, channels > 1))
        return false;

    const auto layout = tanvo::singleSlotLayout (channels);

    SlotGains floors;
    floors.fill (1.0e-4f);
    floors[0] = juce::jmax (1.0e-6f, analysis.leadNoiseFloorGain);

    const auto settings = getProcessingSettings (! rebuildingImportedSamples.load());
    float peak = 0.0f, rms = 0.0f;
    auto slice = buildSampleSlice (source, (int) frames, (int) (onset - start), layout, rate, peak, rms, settings, &floors,
                                   nullptr, nullptr, nullptr, nullptr, false, nullptr, false, -1);

    if (slice.getNumSamples() == 0)
        return false;

    auto gain = getSlotGain (0);
    const auto column = analysis.hits[(size_t) hitIndex].velocityColumn;

    if (analysis.normalizeVelocityLayers && column >= 0 && column < analysis.velocityColumns && column < tanvo::maxColumns)
    {
        const auto dB = analysis.velocityNormalizationGainDb[(size_t) column];
        gain *= dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    }

    const auto sliceFrames = slice.getNumSamples();
    juce::AudioBuffer<float> mix (2, sliceFrames);
    juce::AudioBuffer<float> leadSignal (1, sliceFrames);
    mix.clear();
    leadSignal.clear();
    mix.addFrom (0, 0, slice, 0, 0, sliceFrames, gain);
    mix.addFrom (1, 0, slice, juce::jmin (1, slice.getNumChannels() - 1), 0, sliceFrames, gain);

    if (slice.getNumChannels() > 1)
    {
        leadSignal.addFrom (0, 0, slice, 0, 0, sliceFrames, 0.5f * gain);
        leadSignal.addFrom (0, 0, slice, 1, 0, sliceFrames, 0.5f * gain);
    }
    else
    {
        leadSignal.addFrom (0, 0, slice, 0, 0, sliceFrames, gain);
    }

    const auto deviceRate = previewSampleRate;

    if (! resampleIfNeeded (mix, leadSignal, rate, deviceRate))
        return false;

    // An import-hit preview does not overlap earlier previews.
    stopPreview();

    const std::lock_guard<std::mutex> guard (previewLock);

    if (previewSampleRate != deviceRate)
        return false;

    installPreview (mix, leadSignal, 0);
    return true;
}

void TanvoAudioProcessor::stopPreview()
{
    juce::AudioBuffer<float> releasedMix, releasedLead;
    std::array<juce::AudioBuffer<float>, 24> releasedVoices;
    {
        const std::lock_guard<std::mutex> guard (previewLock);
        std::swap (releasedMix, previewMix);
        std::swap (releasedLead, previewLead);
        previewPosition = -1;

        for (size_t v = 0; v < previewVoices.size(); ++v)
        {
            std::swap (releasedVoices[v], previewVoices[v].buffer);
            previewVoices[v].position = -1;
        }

        previewLevelHoldRemaining = 0;
    }

    previewHistoryReleaseRequested = true;
}

void TanvoAudioProcessor::mixPreviewVoices (juce::AudioBuffer<float>& buffer, int numOutputChannels, bool feedHistory)
{
    const std::lock_guard<std::mutex> guard (previewLock);

    if (numOutputChannels < 1)
        return;

    // The ringing voices, found once per block rather than once per frame.
    std::array<PreviewVoice*, 24> ringing {};
    int ringingCount = 0;

    for (auto& voice : previewVoices)
        if (isBusy (voice.buffer, voice.position))
            ringing[(size_t) ringingCount++] = &voice;

    if (ringingCount == 0 && ! isBusy (previewMix, previewPosition))
        return;

    const auto n = juce::jmin (buffer.getNumChannels(), numOutputChannels);
    const auto frames = buffer.getNumSamples();
    const auto fadeIn = juce::jmax (1, previewFadeInFrames);
    float blockLevel = 0.0f;

    auto fadeAt = [fadeIn] (int p) { return p < fadeIn ? (float) (p + 1) / (float) fadeIn : 1.0f; };

    for (int i = 0; i < frames; ++i)
    {
        for (int r = 0; r < ringingCount; ++r)
        {
            auto& voice = *ringing[(size_t) r];

            if (! isBusy (voice.buffer, voice.position))
                continue;

            const auto p = voice.position;
            const auto f = fadeAt (p) * previewGain;
            const auto voiceChannels = voice.buffer.getNumChannels();

            for (int k = 0; k < n; ++k)
                buffer.addSample (k, i, voice.buffer.getSample (juce::jmin (k, voiceChannels - 1), p) * f);

            if (++voice.position >= voice.buffer.getNumSamples())
            {
                voice.buffer.setSize (0, 0);
                voice.position = -1;
            }
        }

        if (isBusy (previewMix, previewPosition))
        {
            const auto p = previewPosition;
            const auto f = fadeAt (p);
            const auto mixChannels = previewMix.getNumChannels();

            for (int k = 0; k < n; ++k)
                buffer.addSample (k, i, previewMix.getSample (juce::jmin (k, mixChannels - 1), p) * previewGain * f);

            const auto v = p < previewLead.getNumSamples() ? std::abs (previewLead.getSample (0, p)) : 0.0f;

            if (feedHistory && previewLevelHoldRemaining.load() > 0)
            {
                pushLevelHistorySample (v, previewSlot >= 0 ? previewSlot : juce::jlimit (0, 9, selectedSlot.load()), true);

                if (previewLevelHoldRemaining.fetch_sub (1) <= 1)
                    levelHistory.showsPreview.store (false, std::memory_order_relaxed);
            }

            blockLevel = juce::jmax (blockLevel, v * previewGain * f);

            if (++previewPosition >= previewMix.getNumSamples())
            {
                previewPosition = -1;
                previewLevelHoldRemaining = 0;

                if (feedHistory)
                {
                    levelHistory.active.store (false, std::memory_order_relaxed);
                    levelHistory.showsPreview.store (false, std::memory_order_relaxed);
                }
                else
                {
                    previewHistoryReleaseRequested = true;
                }
            }
        }
    }

    if (previewSlot >= 0 && previewSlot < tanvo::maxSlots)
        raiseSlotPeak (previewSlot, blockLevel);
}

float TanvoAudioProcessor::previewGainDbForCell (int, int cell, float storedDb) const
{
    // While the Dynamics view auditions its pending settings, cells play with the gains
    // those settings would give them. The caller holds libraryLock.
    if (! dynamicsAudition.load())
        return storedDb;

    DynamicsEvaluation evaluation;
    evaluateDynamics (evaluation, &pendingDynamics);

    if (evaluation.valid && ! evaluation.recording && ! evaluation.clipping)
        return evaluation.cellGainDb[(size_t) cell];

    return storedDb;
}
