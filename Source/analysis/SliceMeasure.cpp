#include "SliceMeasure.h"
#include "SampleBuilding.h"

#include <array>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace tanvo
{
SlotChannelLayout singleSlotLayout (int channels)
{
    SlotChannelLayout layout;
    layout.channelStart.fill (-1);
    layout.channelStart[0] = 0;
    layout.channelCount[0] = channels;
    layout.totalChannels = channels;
    layout.leadChannelCount = channels;
    return layout;
}

namespace
{
constexpr int lanes = 8;        // walks side by side: two SSE vectors of four
constexpr int runFrames = 256;  // frames whose levels are computed ahead of the envelope

/** A walk in progress in one lane. */
struct Lane
{
    TailWalk* walk = nullptr;
    const float* left = nullptr;
    const float* right = nullptr;
    int counted = 0;
    int top = 0;      // next frame to feed, walking down
    float keep = 0.0f;
};

Lane laneFor (TailWalk& walk)
{
    Lane lane;
    const auto& source = *walk.source;
    const auto first = juce::jmax (0, walk.firstChannel);
    lane.walk = &walk;
    lane.counted = juce::jmax (0, juce::jmin (walk.firstChannel + walk.channelCount, source.getNumChannels()) - first);
    lane.left = lane.counted > 0 ? source.getReadPointer (first) : nullptr;
    lane.right = lane.counted > 1 ? source.getReadPointer (first + 1) : nullptr;
    lane.top = walk.length - 1;
    lane.keep = 1.0f - walk.coefficient;
    walk.end = walk.start + 1;
    return lane;
}

/** What frames top, top - 1, ... feed the envelope: (level * level) * (1 - coefficient), the level
    being the RMS of the channels over the floor. One channel's RMS is its magnitude exactly (the
    square of a float is exact in double). Stored every lanes-th value from out. */
void feedRun (const Lane& lane, int frames, float* out)
{
    const auto floorGain = lane.walk->floorGain;

    if (lane.counted == 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            const auto level = std::abs (lane.left[lane.top - i]) / floorGain;
            out[i * lanes] = level * level * lane.keep;
        }

        return;
    }

    const auto& source = *lane.walk->source;
    const auto first = juce::jmax (0, lane.walk->firstChannel);

    for (int i = 0; i < frames; ++i)
    {
        const auto frame = lane.top - i;
        double sum = 0.0;

        for (int c = 0; c < lane.counted; ++c)
        {
            const auto x = (double) (c == 0 ? lane.left : c == 1 ? lane.right : source.getReadPointer (first + c))[frame];
            sum += x * x;
        }

        const auto level = lane.counted > 0 ? (float) std::sqrt (sum / lane.counted) / floorGain : 0.0f;
        out[i * lanes] = level * level * lane.keep;
    }
}
} // namespace

namespace
{
/** The walks in progress, one per lane, with each lane's envelope and constants. */
struct LaneBank
{
    std::array<Lane, lanes> lane {};
    alignas (16) std::array<float, lanes> envelope {}, coefficient {}, ratio {};
    int active = 0;   // bit per lane

    bool isActive (int l) const noexcept { return (active & (1 << l)) != 0; }

    /** Empty lanes take the next walks, starting from silence. */
    void fill (TailWalk* walks, int count, int& nextWalk)
    {
        for (int l = 0; l < lanes && nextWalk < count; ++l)
        {
            if (isActive (l))
                continue;

            auto& walk = walks[nextWalk++];
            lane[(size_t) l] = laneFor (walk);

            if (lane[(size_t) l].top <= walk.start)
                continue;

            envelope[(size_t) l] = 0.0f;
            coefficient[(size_t) l] = walk.coefficient;
            ratio[(size_t) l] = walk.ratio;
            active |= 1 << l;
        }
    }

    /** Frames every active walk can take before one of them reaches its start (at most runFrames). */
    int commonRun() const
    {
        int frames = runFrames;

        for (int l = 0; l < lanes; ++l)
            if (isActive (l))
                frames = juce::jmin (frames, lane[(size_t) l].top - lane[(size_t) l].walk->start);

        return frames;
    }

    void feed (int frames, float* fed) const
    {
        for (int l = 0; l < lanes; ++l)
        {
            if (isActive (l))
                feedRun (lane[(size_t) l], frames, fed + l);
            else
                for (int i = 0; i < frames; ++i)
                    fed[i * lanes + l] = 0.0f;
        }
    }

    /** The envelope, envelope = sqrt (fed + envelope * envelope * coefficient), one lane per walk;
        returns the lanes whose envelope reached their ratio, with the frame where it first did. */
    int stepEnvelopes (const float* fed, int frames, int* crossedAt)
    {
        int crossed = 0;
#if defined(__SSE2__)
        auto low = _mm_load_ps (envelope.data()), high = _mm_load_ps (envelope.data() + 4);
        const auto lowCoefficient = _mm_load_ps (coefficient.data()), highCoefficient = _mm_load_ps (coefficient.data() + 4);
        const auto lowRatio = _mm_load_ps (ratio.data()), highRatio = _mm_load_ps (ratio.data() + 4);

        for (int i = 0; i < frames; ++i)
        {
            low = _mm_sqrt_ps (_mm_add_ps (_mm_load_ps (fed + i * lanes), _mm_mul_ps (_mm_mul_ps (low, low), lowCoefficient)));
            high = _mm_sqrt_ps (_mm_add_ps (_mm_load_ps (fed + i * lanes + 4), _mm_mul_ps (_mm_mul_ps (high, high), highCoefficient)));
            const auto reached = (_mm_movemask_ps (_mm_cmpge_ps (low, lowRatio)) | (_mm_movemask_ps (_mm_cmpge_ps (high, highRatio)) << 4))
                                 & active & ~crossed;

            if (reached != 0)
            {
                for (int l = 0; l < lanes; ++l)
                    if ((reached & (1 << l)) != 0)
                        crossedAt[l] = i;

                crossed |= reached;
            }
        }

        _mm_store_ps (envelope.data(), low);
        _mm_store_ps (envelope.data() + 4, high);
#else
        for (int l = 0; l < lanes; ++l)
        {
            if (! isActive (l))
                continue;

            auto e = envelope[(size_t) l];

            for (int i = 0; i < frames; ++i)
            {
                e = std::sqrt (fed[i * lanes + l] + e * e * coefficient[(size_t) l]);

                if (e >= ratio[(size_t) l])
                {
                    crossedAt[l] = i;
                    crossed |= 1 << l;
                    break;
                }
            }

            envelope[(size_t) l] = e;
        }
#endif
        return crossed;
    }

    /** Ends the walks that crossed, or reached their start, and moves the others down by frames. */
    void advance (int frames, int crossed, const int* crossedAt)
    {
        for (int l = 0; l < lanes; ++l)
        {
            if (! isActive (l))
                continue;

            auto& current = lane[(size_t) l];

            if ((crossed & (1 << l)) != 0)
            {
                current.walk->end = current.top - crossedAt[l] + 1;
                active &= ~(1 << l);
                continue;
            }

            current.top -= frames;

            if (current.top <= current.walk->start)
                active &= ~(1 << l);   // never reached: end stays start + 1
        }
    }
};
} // namespace

void automaticTailEnds (TailWalk* walks, int count)
{
    LaneBank bank;
    alignas (16) float fed[runFrames * lanes];
    int nextWalk = 0;

    for (;;)
    {
        bank.fill (walks, count, nextWalk);

        if (bank.active == 0)
            break;

        const auto frames = bank.commonRun();
        bank.feed (frames, fed);
        int crossedAt[lanes] = {};
        const auto crossed = bank.stepEnvelopes (fed, frames, crossedAt);
        bank.advance (frames, crossed, crossedAt);
    }
}

int automaticTailEnd (const juce::AudioBuffer<float>& source, int firstChannel, int channelCount, int length, int start,
                      float floorGain, float ratio, float coefficient)
{
    TailWalk walk;
    walk.source = &source;
    walk.firstChannel = firstChannel;
    walk.channelCount = channelCount;
    walk.length = length;
    walk.start = start;
    walk.floorGain = floorGain;
    walk.ratio = ratio;
    walk.coefficient = coefficient;
    automaticTailEnds (&walk, 1);
    return walk.end;
}

namespace
{
/** Where one request's slice starts, and how its end is found. */
struct SliceCut
{
    int length = 0;   // 0: no slice
    int attack = 0;
    int start = 0;
    int end = 0;      // a manual end, or the end of a slice too short for a walk, with the pad
    int walk = -1;    // the tail walk that finds the end, if any
};

/** What measureSingleSlotSlices takes from the settings. */
struct SliceRules
{
    SliceRules (double rateToUse, const ProcessingSettings& settings, float floorGainToUse)
        : rate (rateToUse),
          floorGain (floorGainToUse),
          tail (settings.slots[0]),
          ratio (std::pow (10.0f, (float) juce::jlimit (0, 36, settings.autoEndThresholdDb) / 20.0f)),
          pad (millisecondsToFrames (juce::jlimit (0, 1000, settings.autoEndPadMs), rateToUse)),
          coefficient (std::exp (-1.0f / (0.018f * (float) juce::jmax (rateToUse, 1.0)))),
          offset (millisecondsToFrames (settings.startOffsetMs, rateToUse)),
          curve (SlotTailSettings::normaliseCurve (tail.curve))
    {
    }

    double rate;
    float floorGain;
    const SlotTailSettings& tail;
    float ratio;
    int pad;
    float coefficient;
    int offset;
    int curve;
};

/** Finds the request's attack and start, and either its end or the tail walk that will find it. */
SliceCut planSliceCut (const SliceMeasureRequest& request, const SliceRules& rules, std::vector<TailWalk>& walks)
{
    SliceCut cut;
    const auto& source = *request.source;
    const auto channels = source.getNumChannels();
    const auto length = juce::jmin (juce::jmax (0, request.availableLength), source.getNumSamples());

    if (channels == 0 || length == 0)
        return cut;

    const auto layout = singleSlotLayout (channels);
    const auto attack = findAttackStart (source, length, request.searchStart, layout, rules.rate, rules.floorGain, false);

    if (attack < 0)
        return cut;

    cut.length = length;
    cut.attack = attack;
    cut.start = juce::jlimit (0, length - 1, attack + rules.offset);

    if (rules.tail.manual)
    {
        cut.end = attack + millisecondsToFrames (rules.tail.endMs, rules.rate);
    }
    else if (length - 1 > cut.start)
    {
        TailWalk walk;
        walk.source = &source;
        walk.channelCount = channels;
        walk.length = length;
        walk.start = cut.start;
        walk.floorGain = rules.floorGain;
        walk.ratio = rules.ratio;
        walk.coefficient = rules.coefficient;
        cut.walk = (int) walks.size();
        walks.push_back (walk);
    }
    else
    {
        cut.end = length + rules.pad;
    }

    return cut;
}

/** The peak and length of a planned slice, its fade-out applied. */
SliceLevels measureSliceCut (const juce::AudioBuffer<float>& source, const SliceCut& cut, int endWithPad, const SliceRules& rules)
{
    const auto n = juce::jlimit (cut.start + 1, cut.length, endWithPad) - cut.start;
    const auto fade = juce::jlimit (1, juce::jmax (n, 1), millisecondsToFrames (rules.tail.fadeMs, rules.rate));
    const auto fadeFrom = juce::jmax (n - fade, 0);
    float peak = 0.0f;

    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const auto* data = source.getReadPointer (c, cut.start);

        for (int k = 0; k < fadeFrom; ++k)
            peak = juce::jmax (peak, std::abs (data[k]));

        for (int k = fadeFrom; k < n; ++k)
            peak = juce::jmax (peak, std::abs (data[k] * fadeGainAt (k, n, fade, rules.curve)));
    }

    SliceLevels levels;
    levels.peak = peak;
    levels.length = n;
    return levels;
}
} // namespace

void measureSingleSlotSlices (const SliceMeasureRequest* requests, SliceLevels* results, int count, double rate,
                              const ProcessingSettings& settings, float floorGain)
{
    const SliceRules rules (rate, settings, floorGain);
    std::vector<SliceCut> cuts ((size_t) count);
    std::vector<TailWalk> walks;
    walks.reserve ((size_t) count);

    for (int j = 0; j < count; ++j)
    {
        results[j] = {};
        cuts[(size_t) j] = planSliceCut (requests[j], rules, walks);
    }

    automaticTailEnds (walks.data(), (int) walks.size());

    for (int j = 0; j < count; ++j)
    {
        const auto& cut = cuts[(size_t) j];

        if (cut.length != 0)
            results[j] = measureSliceCut (*requests[j].source, cut, cut.walk >= 0 ? walks[(size_t) cut.walk].end + rules.pad : cut.end, rules);
    }
}

SliceLevels measureSingleSlotSlice (const juce::AudioBuffer<float>& source, int availableLength, int searchStart, double rate,
                                    const ProcessingSettings& settings, float floorGain)
{
    SliceMeasureRequest request;
    request.source = &source;
    request.availableLength = availableLength;
    request.searchStart = searchStart;
    SliceLevels levels;
    measureSingleSlotSlices (&request, &levels, 1, rate, settings, floorGain);
    return levels;
}
} // namespace tanvo
