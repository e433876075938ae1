/*
 * Cuts one finished hit out of a longer recording: it finds where the hit begins, decides where
 * each slot's tail stops, then copies the channels with their fades and measures the result.
 * cutSampleSlice keeps a fixed order, because the attack sets the start, the start bounds the
 * ends, and the copy reads the ends and fades planned before it. Positions count from the source's
 * first frame until planSlotEnds turns the ends into lengths from the start. The backwards tail
 * search itself is left to automaticTailEnd.
 */
#include "SampleBuilding.h"
#include "SliceMeasure.h"

namespace tanvo
{
// A negative duration gives a negative count, which lets a start offset move the slice ahead of
// its attack.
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

// Clamps the lead to channels the source has: start 1 and count 2 on a stereo source become
// channel 1 alone.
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

    // The peak covers the whole usable length, not just the part from searchStart, so the
    // threshold does not depend on where the search begins.
    for (int c = lead.first; c < lead.first + lead.count; ++c)
        peak = juce::jmax (peak, source.getMagnitude (c, 0, length));

    if (peak <= 1.0e-6f)
        return -1;

    // A peak of 0.5 gives 0.009; a peak of 0.05 would give 0.0009, raised to 0.0018 unless
    // lowThreshold is set. A peak below that floor leaves no crossing, so the result is -1.
    const auto threshold = juce::jmax (0.018f * peak, lowThreshold ? 1.0e-6f : 0.0018f);
    // About twice the noise floor, capped at half the threshold so that a high noise floor cannot
    // make frames as loud as the hit count as quiet.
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

    // Walks down to frame 0, so the attack may lie before searchStart. One frame that is not quiet
    // restarts the count, so brief dips between cycles do not pass for silence.
    for (int j = crossing - 1; j >= 0; --j)
    {
        if (leadLevelAt (source, lead, j) < quiet)
        {
            // The run covers j to j + hold - 1: at 48000 Hz hold is 24, and with frames 976 to 999
            // quiet the attack is 1000.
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

    // Silences the last frame and keeps the division below from having a zero divisor.
    if (fadeLength <= 1)
        return 0.0f;

    // With length 10 and fade 5, frame 5 gives 1, frame 7 gives 0.5 and frame 9 gives 0.
    auto g = (float) (length - k - 1) / (float) (fadeLength - 1);

    // A linear gain of 0.75 becomes 0.84375 with curve 1 and 0.5625 with curve 2.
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


namespace tanvo::analysis
{
namespace
{
/** Where the slice begins: the attack (given, or searched on the lead) moved by the start
    offset, within the source; false when there is no hit. */
bool sliceStart (const SliceRequest& request, int length, float leadFloorGain, SampleSlice& out, int& start)
{
    auto attack = request.attackFrame;

    if (attack < 0 || attack >= length)
    {
        attack = findAttackStart (request.source, length, request.searchStart, request.layout, request.sampleRate, leadFloorGain,
                                  request.lowThreshold);

        if (attack < 0)
            return false;
    }

    out.attack = attack;
    start = attack + millisecondsToFrames (request.settings.startOffsetMs, request.sampleRate);
    // The clamp can shorten the offset: attack 100 moved by -150 frames starts at 0, and the
    // applied offset is -100.
    start = start < 0 ? 0 : juce::jmin (start, length - 1);
    out.appliedOffset = start - attack;
    return true;
}

/** Where a slot's tail ends, before and after its pad: a manual end, the end of the source for a
    preserved automatic tail, or the backwards envelope search. */
struct TailEnd
{
    int end = 0;
    int endWithPad = 0;
};

TailEnd searchTailEnd (const SliceRequest& request, int slot, int length, int attack, int start, float floorGain)
{
    const auto& settings = request.settings;
    const auto& tail = settings.slots[(size_t) slot];
    const auto rate = request.sampleRate;

    if (tail.manual)
    {
        // Counted from the attack, not the start, so changing the start offset does not move a
        // manual end.
        const auto end = attack + millisecondsToFrames (tail.endMs, rate);
        return { end, end };
    }

    if (request.preserveAutomaticTail)
        return { length, length };

    auto end = length;

    // The walk needs a frame after start; a slice starting on the last frame keeps the source's
    // end.
    if (length - 1 > start)
    {
        const auto ratio = std::pow (10.0f, (float) juce::jlimit (0, 36, settings.autoEndThresholdDb) / 20.0f);
        // An 18 ms release applied to the squared envelope: at 48000 Hz this is exp (-1 / 864),
        // about 0.9988.
        const auto coefficient = std::exp (-1.0f / (0.018f * (float) juce::jmax (rate, 1.0)));
        end = automaticTailEnd (request.source, request.layout.channelStart[(size_t) slot], request.layout.channelCount[(size_t) slot],
                                length, start, floorGain, ratio, coefficient);
    }

    return { end, end + millisecondsToFrames (juce::jlimit (0, 1000, settings.autoEndPadMs), rate) };
}

/** Each slot's applied and detected end and fade, from the slice's start; the longest slot's
    frames, 0 when no slot has channels. */
int planSlotEnds (const SliceRequest& request, const SlotGains& floorGains, int length, int attack, int start, SampleSlice& out)
{
    const auto& layout = request.layout;
    int longest = 0;

    for (int s = 0; s < maxSlots; ++s)
    {
        if (layout.channelStart[(size_t) s] < 0 || layout.channelCount[(size_t) s] < 1)
            continue;

        const auto tail = searchTailEnd (request, s, length, attack, start, floorGains[(size_t) s]);
        // With start 1000, length 5000, a tail end of 4900 and a pad of 480, the end is cut from
        // 5380 to 5000: 4000 frames applied, 3900 detected.
        const auto slotEnd = juce::jlimit (start + 1, length, tail.endWithPad);
        const auto n = slotEnd - start;
        out.appliedEnds[(size_t) s] = n;
        out.detectedEnds[(size_t) s] = juce::jlimit (1, n, tail.end - start);
        // A fade of at least one frame brings each slot's last frame to zero; the upper limit
        // keeps the fade from starting part-way down.
        out.fadeOuts[(size_t) s] = juce::jlimit (1, juce::jmax (n, 1), millisecondsToFrames (request.settings.slots[(size_t) s].fadeMs,
                                                                                             request.sampleRate));
        longest = juce::jmax (longest, n);
    }

    return longest;
}

/** The lead's channels of the source. */
struct ChannelRange
{
    int first = 0;
    int count = 1;
};

/** Copies each slot's frames from start with its fade-out applied, and measures the lead's peak
    and RMS over its slot's frames. */
void copyWithFades (const SliceRequest& request, int start, int longest, ChannelRange lead, SampleSlice& out)
{
    const auto& source = request.source;
    const auto& layout = request.layout;
    const auto channels = source.getNumChannels();
    juce::AudioBuffer<float> slice (channels, longest);
    // Slots shorter than the longest one, and channels outside every slot, stay silent.
    slice.clear();

    double sum = 0.0;
    int summedFrames = 0;
    float peak = 0.0f;

    for (int s = 0; s < maxSlots; ++s)
    {
        const auto n = out.appliedEnds[(size_t) s];

        if (n <= 0)
            continue;

        const auto first = layout.channelStart[(size_t) s];
        const auto count = layout.channelCount[(size_t) s];
        const auto fade = out.fadeOuts[(size_t) s];
        const auto curve = SlotTailSettings::normaliseCurve (request.settings.slots[(size_t) s].curve);

        for (int c = first; c < first + count && c < channels; ++c)
        {
            if (! source.hasBeenCleared())
                slice.copyFrom (c, 0, source, c, start, n);

            auto* data = slice.getWritePointer (c);

            for (int k = juce::jmax (n - fade, 0); k < n; ++k)
                data[k] *= fadeGainAt (k, n, fade, curve);

            // Runs after the fade, so the levels are those of the finished audio.
            if (c >= lead.first && c < lead.first + lead.count)
            {
                for (int k = 0; k < n; ++k)
                {
                    const auto x = data[k];
                    peak = juce::jmax (peak, std::abs (x));
                    sum += (double) x * x;
                }

                // Counts frames per channel: two lead channels of 1000 frames divide the sum by
                // 2000.
                summedFrames += n;
            }
        }
    }

    out.audio = std::move (slice);
    out.peak = peak;
    out.rms = summedFrames > 0 ? (float) std::sqrt (sum / summedFrames) : 0.0f;
}
} // namespace

SampleSlice cutSampleSlice (const SliceRequest& request, const SlotGains& floorGains)
{
    const auto& source = request.source;
    const auto& layout = request.layout;
    SampleSlice out;
    SampleSlice planned;

    const auto channels = source.getNumChannels();
    const auto length = juce::jmin (juce::jmax (0, request.availableLength), source.getNumSamples());

    if (channels == 0 || length == 0)
        return out;

    ChannelRange lead;
    lead.first = juce::jlimit (0, channels - 1, layout.leadChannelStart);
    lead.count = juce::jmin (juce::jmax (1, layout.leadChannelCount), channels - lead.first);

    int start = 0;

    // The search uses the lead slot's noise floor; the tails below use each slot's own.
    if (! sliceStart (request, length, floorGains[(size_t) clampSlot (layout.leadSlot)], out, start))
        return out;

    const auto longest = planSlotEnds (request, floorGains, length, out.attack, start, planned);

    // With no slot to cut, the result still carries the attack and applied offset, but no audio is
    // built.
    if (longest <= 0)
        return out;

    out.appliedEnds = planned.appliedEnds;
    out.detectedEnds = planned.detectedEnds;
    out.fadeOuts = planned.fadeOuts;
    copyWithFades (request, start, longest, lead, out);
    return out;
}
} // namespace tanvo::analysis
