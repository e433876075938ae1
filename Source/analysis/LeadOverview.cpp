#include "LeadOverview.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

LeadOverviewBuilder::LeadOverviewBuilder (juce::int64 frames, int pointCount, int channelCount)
    : frameCount (juce::jmax (frames, (juce::int64) 1)), points (juce::jmax (1, pointCount)), channels (juce::jmax (1, channelCount))
{
    minima.assign ((size_t) points, std::numeric_limits<float>::max());
    maxima.assign ((size_t) points, -std::numeric_limits<float>::max());
}

namespace
{
/** Runs are merged in pairs when there would be more than this: a stem's overview has at most
    2^20 spans, so a span always holds at least one run's frames. */
constexpr size_t mostRuns = (size_t) 1 << 21;
} // namespace

LeadOverviewBuilder::LeadOverviewBuilder (double rate, int channelCount)
    : channels (juce::jmax (1, channelCount)),
      // A quarter of the shortest span a stem longer than half a second gets (the overview takes
      // 2000 spans a second, up to 2^20).
      runFrames (juce::jmax ((juce::int64) 1, (juce::int64) (rate / 4000.0)))
{
    // Room for the most runs, and a block's more before they are merged, at once: only what is
    // filled takes memory, where growing step by step would copy the runs (tens of megabytes
    // for a long lead, each page of the copy a fault) and hold both copies for a moment.
    runLows.reserve (2 * mostRuns);
    runHighs.reserve (2 * mostRuns);
}

namespace
{
/** The channels' mean at each frame: the samples added in channel order to 0, then divided. */
void mixToMono (const juce::AudioBuffer<float>& block, int used, int channels, int frames, float* mono) noexcept
{
    const auto divisor = (float) channels;
    int f = 0;

#if defined(__SSE2__)
    const auto divisors = _mm_set1_ps (divisor);

    for (; f + 4 <= frames; f += 4)
    {
        auto sum = _mm_setzero_ps();

        for (int c = 0; c < used; ++c)
            sum = _mm_add_ps (sum, _mm_loadu_ps (block.getReadPointer (c) + f));

        _mm_storeu_ps (mono + f, _mm_div_ps (sum, divisors));
    }
#endif

    for (; f < frames; ++f)
    {
        float sum = 0.0f;

        for (int c = 0; c < used; ++c)
            sum += block.getReadPointer (c)[f];

        mono[f] = sum / divisor;
    }
}

/** The first of the values, starting with from, that equals zero: where the least or greatest
    value is zero, taking values one after another keeps the first zero met, +0 or -0. */
float firstZero (float from, const float* values, int count) noexcept
{
    if (from == 0.0f)
        return from;

    for (int i = 0; i < count; ++i)
        if (values[i] == 0.0f)
            return values[i];

    return 0.0f;
}

/** Takes one span's values into its least, greatest and largest magnitude as jmin, jmax and
    jmax of the magnitude taken value after value would, with the values side by side. */
void takeSpan (const float* values, int count, float& low, float& high, float& big) noexcept
{
    auto least = low, greatest = high, largest = big;
    int i = 0;

#if defined(__SSE2__)
    if (count >= 8)
    {
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto lows = _mm_set1_ps (least), highs = _mm_set1_ps (greatest), bigs = _mm_set1_ps (largest);

        for (; i + 4 <= count; i += 4)
        {
            const auto v = _mm_loadu_ps (values + i);
            lows = _mm_min_ps (v, lows);    // v < low ? v : low
            highs = _mm_max_ps (v, highs);  // v > high ? v : high
            bigs = _mm_max_ps (_mm_and_ps (v, magnitude), bigs);
        }

        alignas (16) float lanes[3][4];
        _mm_store_ps (lanes[0], lows);
        _mm_store_ps (lanes[1], highs);
        _mm_store_ps (lanes[2], bigs);

        for (int l = 0; l < 4; ++l)
        {
            least = juce::jmin (least, lanes[0][l]);
            greatest = juce::jmax (greatest, lanes[1][l]);
            largest = juce::jmax (largest, lanes[2][l]);
        }
    }
#endif

    for (; i < count; ++i)
    {
        least = juce::jmin (least, values[i]);
        greatest = juce::jmax (greatest, values[i]);
        largest = juce::jmax (largest, std::abs (values[i]));
    }

    // Every other value is one value's only bits, whichever order found it.
    if (least == 0.0f)
        least = firstZero (low, values, count);

    if (greatest == 0.0f)
        greatest = firstZero (high, values, count);

    low = least;
    high = greatest;
    big = largest;
}
} // namespace

void LeadOverviewBuilder::addBlock (const juce::AudioBuffer<float>& block, int frames, juce::int64 position)
{
    if (frames <= 0)
        return;

    const auto used = juce::jmin (channels, block.getNumChannels());
    mono.resize ((size_t) frames);
    mixToMono (block, used, channels, frames, mono.data());

    if (runFrames > 0)
    {
        addToRuns (mono.data(), frames, position);
        return;
    }

    // The span of frame f is f * points / frameCount; it ends where the next one starts,
    // ceil ((point + 1) * frameCount / points), kept here as next * points + remainder =
    // (point + 1) * frameCount + points - 1, which grows by frameCount from one span to the next.
    const auto spanStep = frameCount / points, remainderStep = frameCount % points;
    auto point = juce::jlimit ((juce::int64) 0, (juce::int64) points - 1, position * points / frameCount);
    auto sum = (point + 1) * frameCount + points - 1;
    auto next = sum / points, remainder = sum % points;

    for (int f = 0; f < frames;)
    {
        const auto frame = position + f;

        // Past the stem's end (or before its start) the frame counts to the nearest span.
        if (frame >= frameCount || frame < 0)
        {
            point = juce::jlimit ((juce::int64) 0, (juce::int64) points - 1, frame * points / frameCount);
            next = ((point + 1) * frameCount + points - 1) / points;
        }
        else
        {
            while (next <= frame)   // spans with no frame are passed over
            {
                ++point;
                next += spanStep;
                remainder += remainderStep;

                if (remainder >= points)
                {
                    ++next;
                    remainder -= points;
                }
            }
        }

        const auto run = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (frames - f), next - frame);
        takeSpan (mono.data() + f, run, minima[(size_t) point], maxima[(size_t) point], largest);
        f += run;
    }
}

void LeadOverviewBuilder::addToRuns (const float* values, int frames, juce::int64 position)
{
    for (int f = 0; f < frames;)
    {
        const auto frame = juce::jmax ((juce::int64) 0, position + f);
        const auto run = (size_t) (frame / runFrames);

        // Room for the runs up to the block's last frame at once, not run after run.
        if (run >= runLows.size())
        {
            const auto runs = (size_t) (juce::jmax (frame, position + frames - 1) / runFrames) + 1;
            runLows.resize (runs, std::numeric_limits<float>::max());
            runHighs.resize (runs, -std::numeric_limits<float>::max());
        }

        const auto count = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (frames - f), ((juce::int64) run + 1) * runFrames - frame);
        takeSpan (values + f, count, runLows[run], runHighs[run], largest);
        f += count;

        // Twice as long runs, half as many: each pair's bounds make the longer run's.
        if (runLows.size() > mostRuns)
        {
            for (size_t r = 0; r < runLows.size(); r += 2)
            {
                const auto last = juce::jmin (r + 1, runLows.size() - 1);
                runLows[r / 2] = juce::jmin (runLows[r], runLows[last]);
                runHighs[r / 2] = juce::jmax (runHighs[r], runHighs[last]);
            }

            runLows.resize ((runLows.size() + 1) / 2);
            runHighs.resize (runLows.size());
            runFrames *= 2;
        }
    }
}

void LeadOverviewBuilder::finish (juce::int64 frames, int pointCount)
{
    if (runFrames <= 0)
        return;

    frameCount = juce::jmax (frames, (juce::int64) 1);
    points = juce::jmax (1, pointCount);
    minima.assign ((size_t) points, std::numeric_limits<float>::max());
    maxima.assign ((size_t) points, -std::numeric_limits<float>::max());
    const auto runs = (juce::int64) runLows.size();

    // Span p holds the frames from ceil (p * frameCount / points) up to the next span's first.
    for (juce::int64 p = 0; p < points; ++p)
    {
        const auto first = (p * frameCount + points - 1) / points;
        const auto end = juce::jmin (((p + 1) * frameCount + points - 1) / points, frameCount);

        for (auto run = first / runFrames; run < runs && run * runFrames < end; ++run)
        {
            minima[(size_t) p] = juce::jmin (minima[(size_t) p], runLows[(size_t) run]);
            maxima[(size_t) p] = juce::jmax (maxima[(size_t) p], runHighs[(size_t) run]);
        }
    }

    runFrames = 0;
    runLows = {};
    runHighs = {};
}
