#include "TanvoAudioProcessor.h"
#include "analysis/Resampler.h"
#include "analysis/SliceMeasure.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

bool TanvoAudioProcessor::previewCell (int column, int row, int slot)
{
    TANVO_ASSERT_NOT_HOLDS (libraryLock);
    TANVO_ASSERT_NOT_HOLDS (previewLock);

    CellPreviewSource source;

    if (! copyCellForPreview (column, row, source))
        return false;

    if (source.audio.getNumSamples() == 0 || source.audio.getNumChannels() == 0)
        return false;

    std::array<tanvo::PreviewSlotState, tanvo::maxSlots> slotStates;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& settings = slots[(size_t) s];
        slotStates[(size_t) s] = { settings.enabled.load(), settings.muted.load(), settings.solo.load(), getSlotGain (s) };
    }

    const auto requested = tanvo::isSlotIndex (slot) ? slot : tanvo::clampSlot (selectedSlot.load());
    auto render = tanvo::renderCellPreview (source.audio, source.starts, source.counts, slotStates, requested);

    if (render.slot < 0)
    {
        stopPreview();
        return false;
    }

    return startPreview (render, source.rate, true);
}

bool TanvoAudioProcessor::copyCellForPreview (int column, int row, CellPreviewSource& source) const
{
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (column < 0 || column >= tanvo::maxColumns || row < 0 || row >= tanvo::maxRows)
        return false;

    const auto index = sampleAtCell (column, row);

    if (index < 0)
        return false;

    const auto& sample = samples[(size_t) index];
    source.audio.makeCopyOf (sample.audio.get());
    source.rate = sample.sampleRate;
    source.starts = sample.slotChannelStarts;
    source.counts = sample.slotChannelCounts;
    const auto dB = previewGainDbForCell (index, tanvo::cellIndex (column, row), sample.dynamicsGainDb);
    source.audio.applyGain (dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f));
    return true;
}

bool TanvoAudioProcessor::startPreview (tanvo::PreviewRender& render, double sourceRate, bool overlap)
{
    const auto deviceRate = previewSampleRate;

    if (! resampleIfNeeded (render.mix, render.lead, sourceRate, deviceRate))
        return false;

    // An import-hit preview does not overlap earlier previews.
    if (! overlap)
        stopPreview();

    const std::lock_guard<std::mutex> guard (previewLock);

    if (previewSampleRate != deviceRate)
        return false;

    if (overlap)
        preview.keepRinging();

    installPreview (render.mix, render.lead, render.slot);
    return true;
    // The replaced buffers go with the render, released on the message thread after the lock.
}

void TanvoAudioProcessor::installPreview (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead, int slot) noexcept
{
    TANVO_ASSERT_HOLDS (previewLock);
    preview.install (mix, lead, slot);
    // The history is the audio thread's: the preview takes it over with its first mixed frame.
    levelRecorder.holdForPreview (previewLevelHoldFrames);
}

bool TanvoAudioProcessor::previewImportHit (const OfflineImportAnalysis& analysis, int hitIndex)
{
    if (hitIndex < 0 || hitIndex >= (int) analysis.hits.size()
        || analysis.leadFileIndex < 0 || analysis.leadFileIndex >= analysis.sourceFiles.size())
        return false;

    const auto& file = analysis.sourceFiles[analysis.leadFileIndex];

    // The stem the analysis read: a file changed since plays nothing (its import will say so).
    if (analysis.sourceChangedSinceAnalysis (analysis.leadFileIndex))
        return false;

    // Opened as the analysis opened it (a pipe now at its path is refused, not waited on), with
    // what the analysis found by reading it: a compressed stem's hit is decoded from a place near
    // it, and nothing past its audio is read. Without those, a few seconds' decoding may reach the
    // hit, and anything more fails at once rather than hold the message thread.
    const auto reader = tanvo::analysis::openStemReader (file, analysis.leadDecodeIndex.get());

    if (reader == nullptr || reader->sampleRate <= 0.0)
        return false;

    const auto rate = reader->sampleRate;

    if (! reader->isLengthKnown() && analysis.leadLengthSamples > 0)
        reader->assumeLength (analysis.leadLengthSamples);

    if (auto* decoder = reader->getDecoder())
        decoder->limitDecodingToReach ((juce::int64) std::ceil (rate * 5.0));

    if (reader->lengthInSamples <= 0)
        return false;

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
    tanvo::SliceRequest request (source, (int) frames, (int) (onset - start), layout, rate, settings);
    request.floorGains = floors;
    auto slice = std::move (buildSampleSlice (request).audio);

    if (slice.getNumSamples() == 0)
        return false;

    auto gain = getSlotGain (0);
    const auto column = analysis.hits[(size_t) hitIndex].velocityColumn;

    if (analysis.normalizeVelocityLayers && column >= 0 && column < analysis.velocityColumns && column < tanvo::maxColumns)
    {
        const auto dB = analysis.velocityNormalizationGainDb[(size_t) column];
        gain *= dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    }

    auto render = tanvo::renderHitPreview (slice, gain);
    return startPreview (render, rate, false);
}

void TanvoAudioProcessor::prepareImportAuditions (const OfflineImportAnalysis& analysis, double deviceRate)
{
    // An audition converts the lead's rate to the device's (see startPreview).
    prepareResampling (analysis.sampleRate, deviceRate);
}

void TanvoAudioProcessor::stopPreview()
{
    juce::AudioBuffer<float> releasedMix, releasedLead;
    std::array<juce::AudioBuffer<float>, 24> releasedVoices;
    {
        const std::lock_guard<std::mutex> guard (previewLock);
        preview.stopInto (releasedMix, releasedLead, releasedVoices);
        levelRecorder.dropPreviewHold();
    }

    levelRecorder.requestPreviewRelease();
}

namespace
{
/** The level history follows the playing preview only while the callback holds the engine;
    otherwise the next block that does takes the history back. */
struct PreviewHistoryFeed final : tanvo::PreviewVoices::LeadListener
{
    PreviewHistoryFeed (TanvoAudioProcessor& p, bool feedHistory) : processor (p), feed (feedHistory) {}

    void leadFrame (float level, int slot) override
    {
        if (! feed)
            return;

        const auto shownSlot = slot >= 0 ? slot : tanvo::clampSlot (processor.selectedSlot.load());
        processor.levelRecorder.pushPreviewFrame (level, shownSlot, processor.levelHistoryStepFrames);
    }

    void finished() override { processor.levelRecorder.previewFinished (feed); }

    TanvoAudioProcessor& processor;
    const bool feed;
};
} // namespace

void TanvoAudioProcessor::mixPreviewVoices (juce::AudioBuffer<float>& buffer, int numOutputChannels, bool feedHistory)
{
    const std::lock_guard<std::mutex> guard (previewLock);

    if (numOutputChannels < 1)
        return;

    PreviewHistoryFeed history (*this, feedHistory);
    const auto blockLevel = preview.mixInto (buffer, numOutputChannels, previewFadeInFrames, history);
    const auto slot = preview.previewSlot;

    if (slot >= 0 && slot < tanvo::maxSlots)
        raiseSlotPeak (slot, blockLevel);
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
