#include "SampleBuilding.h"
#include "SliceMeasure.h"
#include "processor/TanvoAudioProcessor.h"
#include "session/NoiseFloorGain.h"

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
    if (settings.manualNoiseFloorEnabled)
        return tanvo::floorGainOf (tanvo::limitManualFloorDb (settings.manualNoiseFloorDb));

    const auto s = (size_t) tanvo::clampSlot (slot);

    if (callerGains != nullptr)
        return tanvo::limitFloorGain ((*callerGains)[s]);

    if (sourceMode.load() == 2 && routeBus[s] >= 0 && routeChannelCount[s] > 0)
        return tanvo::limitFloorGain (instrumentNoiseFloor[s].load());

    const auto floor = getNoiseFloor (slot);
    return tanvo::floorGainOf (tanvo::limitLearnedFloorDb (floor.learned ? floor.dB : -80.0f));
}

tanvo::SampleSlice TanvoAudioProcessor::buildSampleSlice (const tanvo::SliceRequest& request) const
{
    using tanvo::millisecondsToFrames;

    const auto& source = request.source;
    const auto& layout = request.layout;
    const auto& settings = request.settings;
    const auto rate = request.sampleRate;
    const auto* slotFloorGains = request.floorGains.has_value() ? &*request.floorGains : nullptr;
    tanvo::SampleSlice out;
    SlotFrames appliedEnds {}, detectedEnds {}, fadeOuts {};

    const auto channels = source.getNumChannels();
    const auto length = juce::jmin (juce::jmax (0, request.availableLength), source.getNumSamples());

    if (channels == 0 || length == 0)
        return out;

    const auto leadFirst = juce::jlimit (0, channels - 1, layout.leadChannelStart);
    const auto leadCount = juce::jmin (juce::jmax (1, layout.leadChannelCount), channels - leadFirst);

    int attack = request.attackFrame;

    if (attack < 0 || attack >= length)
    {
        const auto leadGain = slotNoiseFloorGain (tanvo::clampSlot (layout.leadSlot), settings, slotFloorGains);
        attack = tanvo::findAttackStart (source, length, request.searchStart, layout, rate, leadGain, request.lowThreshold);

        if (attack < 0)
            return out;
    }

    out.attack = attack;

    auto start = attack + millisecondsToFrames (settings.startOffsetMs, rate);
    start = start < 0 ? 0 : juce::jmin (start, length - 1);

    out.appliedOffset = start - attack;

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
        else if (request.preserveAutomaticTail)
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
        return out;

    out.appliedEnds = appliedEnds;
    out.detectedEnds = detectedEnds;
    out.fadeOuts = fadeOuts;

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

    out.audio = std::move (slice);
    out.peak = peak;
    out.rms = summedFrames > 0 ? (float) std::sqrt (sum / summedFrames) : 0.0f;
    return out;
}
