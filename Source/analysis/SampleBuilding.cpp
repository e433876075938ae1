#include "SampleBuilding.h"
#include "SliceMeasure.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo
{
int millisecondsToFrames (double ms, double sampleRate) noexcept
{
    return (int) std::nearbyint (ms * sampleRate / 1000.0);
}

namespace
{
struct LeadRange
{
    int first = 0;
    int count = 1;
};

LeadRange leadChannelRange (const juce::AudioBuffer<float>& source, const SlotChannelLayout& layout) noexcept
{
    const auto channels = source.getNumChannels();
    LeadRange range;
    range.first = juce::jlimit (0, juce::jmax (0, channels - 1), layout.leadChannelStart);
    range.count = juce::jmin (juce::jmax (1, layout.leadChannelCount), channels - range.first);
    return range;
}

float leadLevelAt (const juce::AudioBuffer<float>& source, const LeadRange& lead, int frame) noexcept
{
    float level = 0.0f;

    for (int c = lead.first; c < lead.first + lead.count; ++c)
        level = juce::jmax (level, std::abs (source.getSample (c, frame)));

    return level;
}
} // namespace

int findAttackStart (const juce::AudioBuffer<float>& source, int availableLength, int searchStart,
                     const SlotChannelLayout& layout, double sampleRate, float noiseFloorGain, bool lowThreshold)
{
    const auto length = juce::jmin (juce::jmax (0, availableLength), source.getNumSamples());

    if (source.getNumChannels() == 0 || length == 0)
        return -1;

    const auto lead = leadChannelRange (source, layout);
    float peak = 0.0f;

    for (int c = lead.first; c < lead.first + lead.count; ++c)
        peak = juce::jmax (peak, source.getMagnitude (c, 0, length));

    if (peak <= 1.0e-6f)
        return -1;

    const auto threshold = juce::jmax (0.018f * peak, lowThreshold ? 1.0e-6f : 0.0018f);
    const auto quiet = juce::jmin (juce::jmax (std::pow (10.0f, 0.3f) * noiseFloorGain, std::pow (10.0f, -4.8f)), 0.5f * threshold);

    const auto start = juce::jlimit (0, length - 1, searchStart);
    int crossing = -1;

    for (int i = start; i < length; ++i)
    {
        if (leadLevelAt (source, lead, i) >= threshold)
        {
            crossing = i;
            break;
        }
    }

    if (crossing < 0)
        return -1;

    const auto hold = juce::jmax (1, (int) std::nearbyint (juce::jmax (sampleRate, 1.0) * 0.0005));
    int run = 0;

    for (int j = crossing - 1; j >= 0; --j)
    {
        if (leadLevelAt (source, lead, j) < quiet)
        {
            if (++run >= hold)
                return j + hold;
        }
        else
        {
            run = 0;
        }
    }

    return 0;
}

float fadeGainAt (int k, int length, int fadeLength, int curve) noexcept
{
    if (k < juce::jmax (length - fadeLength, 0))
        return 1.0f;

    if (fadeLength <= 1)
        return 0.0f;

    auto g = (float) (length - k - 1) / (float) (fadeLength - 1);

    if (curve == 1)
    {
        const auto u = 1.0f - g;
        g = 1.0f - (3.0f - 2.0f * u) * u * u;
    }
    else if (curve == 2)
    {
        g = g * g;
    }

    return g;
}
} // namespace tanvo

//==============================================================================
float TanvoAudioProcessor::slotNoiseFloorGain (int slot, const ProcessingSettings& settings, const SlotGains* callerGains) const
{
    auto gainOf = [] (float dB)
    {
        if (std::isnan (dB))
            return 1.0e-6f;

        return juce::jmax (1.0e-6f, std::pow (10.0f, dB / 20.0f));
    };

    if (settings.manualNoiseFloorEnabled)
    {
        const auto dB = settings.manualNoiseFloorDb < -96.0f ? -96.0f : juce::jmin (settings.manualNoiseFloorDb, -10.0f);
        return gainOf (dB);
    }

    const auto s = (size_t) juce::jlimit (0, 9, slot);

    if (callerGains != nullptr)
        return juce::jmax (1.0e-6f, (*callerGains)[s]);

    if (sourceMode.load() == 2 && routeBus[s] >= 0 && routeChannelCount[s] > 0)
        return juce::jmax (1.0e-6f, instrumentNoiseFloor[s].load());

    const auto floor = getNoiseFloor (slot);
    const auto learned = floor.learned ? floor.dB : -80.0f;
    const auto dB = learned < -96.0f ? -96.0f : juce::jmin (learned, -30.0f);
    return gainOf (dB);
}

juce::AudioBuffer<float> TanvoAudioProcessor::buildSampleSlice (const juce::AudioBuffer<float>& source, int availableLength, int searchStart,
                                                                const SlotChannelLayout& layout, double rate, float& peakOut, float& rmsOut,
                                                                const ProcessingSettings& settings, const SlotGains* slotFloorGains,
                                                                int* appliedOffsetOut, SlotFrames* appliedEndsOut, SlotFrames* detectedEndsOut,
                                                                SlotFrames* fadeOutsOut, bool preserveAutomaticTail, int* attackOut,
                                                                bool lowThreshold, int attackFrame) const
{
    using tanvo::millisecondsToFrames;

    peakOut = 0.0f;
    rmsOut = 0.0f;
    SlotFrames appliedEnds {}, detectedEnds {}, fadeOuts {};

    for (auto* out : { appliedEndsOut, detectedEndsOut, fadeOutsOut })
        if (out != nullptr)
            out->fill (0);

    const auto channels = source.getNumChannels();
    const auto length = juce::jmin (juce::jmax (0, availableLength), source.getNumSamples());

    if (channels == 0 || length == 0)
        return {};

    const auto leadFirst = juce::jlimit (0, channels - 1, layout.leadChannelStart);
    const auto leadCount = juce::jmin (juce::jmax (1, layout.leadChannelCount), channels - leadFirst);

    int attack = attackFrame;

    if (attack < 0 || attack >= length)
    {
        const auto leadGain = slotNoiseFloorGain (juce::jlimit (0, 9, layout.leadSlot), settings, slotFloorGains);
        attack = tanvo::findAttackStart (source, length, searchStart, layout, rate, leadGain, lowThreshold);

        if (attack < 0)
            return {};
    }

    if (attackOut != nullptr)
        *attackOut = attack;

    auto start = attack + millisecondsToFrames (settings.startOffsetMs, rate);
    start = start < 0 ? 0 : juce::jmin (start, length - 1);

    if (appliedOffsetOut != nullptr)
        *appliedOffsetOut = start - attack;

    const auto ratio = std::pow (10.0f, (float) juce::jlimit (0, 36, settings.autoEndThresholdDb) / 20.0f);
    const auto pad = millisecondsToFrames (juce::jlimit (0, 1000, settings.autoEndPadMs), rate);
    const auto coefficient = std::exp (-1.0f / (0.018f * (float) juce::jmax (rate, 1.0)));
    int longest = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto first = layout.channelStart[(size_t) s];
        const auto count = layout.channelCount[(size_t) s];

        if (first < 0 || count < 1)
            continue;

        const auto& tail = settings.slots[(size_t) s];
        int end = 0, endWithPad = 0;

        if (tail.manual)
        {
            end = attack + millisecondsToFrames (tail.endMs, rate);
            endWithPad = end;
        }
        else if (preserveAutomaticTail)
        {
            end = length;
            endWithPad = length;
        }
        else
        {
            if (length - 1 > start)
            {
                const auto floorGain = slotNoiseFloorGain (s, settings, slotFloorGains);
                end = tanvo::automaticTailEnd (source, first, count, length, start, floorGain, ratio, coefficient);
            }
            else
            {
                end = length;
            }

            endWithPad = end + pad;
        }

        const auto slotEnd = juce::jlimit (start + 1, length, endWithPad);
        const auto n = slotEnd - start;
        appliedEnds[(size_t) s] = n;
        detectedEnds[(size_t) s] = juce::jlimit (1, n, end - start);
        fadeOuts[(size_t) s] = juce::jlimit (1, juce::jmax (n, 1), millisecondsToFrames (tail.fadeMs, rate));
        longest = juce::jmax (longest, n);
    }

    if (longest <= 0)
        return {};

    if (appliedEndsOut != nullptr) *appliedEndsOut = appliedEnds;
    if (detectedEndsOut != nullptr) *detectedEndsOut = detectedEnds;
    if (fadeOutsOut != nullptr) *fadeOutsOut = fadeOuts;

    juce::AudioBuffer<float> slice (channels, longest);
    slice.clear();

    double sum = 0.0;
    int summedFrames = 0;
    float peak = 0.0f;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto n = appliedEnds[(size_t) s];

        if (n <= 0)
            continue;

        const auto first = layout.channelStart[(size_t) s];
        const auto count = layout.channelCount[(size_t) s];
        const auto fade = fadeOuts[(size_t) s];
        const auto curve = SlotTailSettings::normaliseCurve (settings.slots[(size_t) s].curve);

        for (int c = first; c < first + count && c < channels; ++c)
        {
            if (! source.hasBeenCleared())
                slice.copyFrom (c, 0, source, c, start, n);

            auto* data = slice.getWritePointer (c);

            for (int k = juce::jmax (n - fade, 0); k < n; ++k)
                data[k] *= tanvo::fadeGainAt (k, n, fade, curve);

            if (c >= leadFirst && c < leadFirst + leadCount)
            {
                for (int k = 0; k < n; ++k)
                {
                    const auto x = data[k];
                    peak = juce::jmax (peak, std::abs (x));
                    sum += (double) x * x;
                }

                summedFrames += n;
            }
        }
    }

    peakOut = peak;
    rmsOut = summedFrames > 0 ? (float) std::sqrt (sum / summedFrames) : 0.0f;
    return slice;
}

void TanvoAudioProcessor::SampleRecord::computeLevelsAndOverview()
{
    slotPeaks.fill (0.0f);
    slotRms.fill (0.0f);

    for (auto& slot : slotWaveformMinimum) slot.fill (0.0f);
    for (auto& slot : slotWaveformMaximum) slot.fill (0.0f);

    const auto channels = audio.getNumChannels();
    const auto length = audio.getNumSamples();

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto first = slotChannelStarts[(size_t) s];
        const auto count = slotChannelCounts[(size_t) s];

        if (first < 0 || count <= 0)
            continue;

        float peakValue = 0.0f;
        double sum = 0.0;
        long long counted = 0;

        for (int c = first; c < first + count && c < channels; ++c)
        {
            const auto* data = audio.getReadPointer (c);

            for (int k = 0; k < length; ++k)
            {
                peakValue = juce::jmax (peakValue, std::abs (data[k]));
                sum += (double) data[k] * data[k];
            }

            counted += length;
        }

        slotPeaks[(size_t) s] = peakValue;
        slotRms[(size_t) s] = counted > 0 ? (float) std::sqrt (sum / (double) counted) : 0.0f;

        if (peakValue <= 1.0e-7f)
        {
            slotChannelCounts[(size_t) s] = 0;
            slotAppliedEndSamples[(size_t) s] = 0;
            slotDetectedEndSamples[(size_t) s] = 0;
            slotAppliedFadeOutSamples[(size_t) s] = 0;
            continue;
        }

        const auto appliedEnd = slotAppliedEndSamples[(size_t) s];
        const auto total = (appliedEnd > 0 && appliedEnd <= length) ? appliedEnd : length;

        for (int k = 0; k < tanvo::waveformPoints; ++k)
        {
            const auto windowStart = (int) ((long long) k * total / tanvo::waveformPoints);
            const auto windowEnd = juce::jmin (total, juce::jmax (windowStart + 1, (int) ((long long) (k + 1) * total / tanvo::waveformPoints)));
            float minimum = 0.0f, maximum = 0.0f;

            for (int c = first; c < first + count && c < channels; ++c)
            {
                const auto* data = audio.getReadPointer (c);

                for (int i = windowStart; i < windowEnd; ++i)
                {
                    minimum = juce::jmin (minimum, data[i]);
                    maximum = juce::jmax (maximum, data[i]);
                }
            }

            slotWaveformMinimum[(size_t) s][(size_t) k] = minimum;
            slotWaveformMaximum[(size_t) s][(size_t) k] = maximum;
        }
    }
}

SlotChannelLayout TanvoAudioProcessor::SampleRecord::channelLayout() const
{
    SlotChannelLayout layout;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        layout.sourceFormat[s] = sourceFormat[s];
        layout.channelStart[s] = slotChannelStarts[s];
        layout.channelCount[s] = slotChannelCounts[s];
        layout.slotNames[s] = slotNames[s];
    }

    layout.totalChannels = rawCapture.getNumChannels();
    auto lead = juce::jlimit (0, tanvo::maxSlots - 1, sourceLeadSlot);

    if (layout.channelCount[(size_t) lead] < 1)
        for (int s = 0; s < tanvo::maxSlots; ++s)
            if (layout.channelCount[(size_t) s] >= 1)
            {
                lead = s;
                break;
            }

    layout.leadSlot = lead;

    if (layout.channelCount[(size_t) lead] >= 1)
    {
        layout.leadChannelStart = layout.channelStart[(size_t) lead];
        layout.leadChannelCount = layout.channelCount[(size_t) lead];
    }

    return layout;
}
