#include "analysis/StemOnsetLevels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr int maxOnsets = 145;

/** The square of the loudest channel's magnitude at a frame, in float as the scan takes it. */
float squareAt (const float* left, const float* right, juce::int64 frame) noexcept
{
    const float level = right != nullptr ? juce::jmax (std::abs (left[frame]), std::abs (right[frame])) : std::abs (left[frame]);
    return level * level;
}

/** What frames first .. first + count - 1 add to the scan's sum: each frame's square less the
    square of the frame a window before it (none before the first frame), in double. left and
    right hold the frames from frame `base` on, from at least a window before first. */
void levelSteps (const float* left, const float* right, juce::int64 base, juce::int64 first, int count, int window, double* steps) noexcept
{
    int j = 0;
    const auto at = [base] (juce::int64 frame) { return (size_t) (frame - base); };

    // Frames whose window reaches back before the first frame subtract nothing.
    for (; j < count && first + j < window; ++j)
        steps[j] = (double) squareAt (left, right, (juce::int64) at (first + j));

#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    // The same float operations, four frames at a time: max (r, l) is jmax (l, r) to the bit.
    auto squares = [&] (juce::int64 frame)
    {
        auto level = _mm_and_ps (_mm_loadu_ps (left + at (frame)), magnitude);

        if (right != nullptr)
            level = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + at (frame)), magnitude), level);

        return _mm_mul_ps (level, level);
    };

    for (; j + 4 <= count; j += 4)
    {
        const auto frame = first + j;
        const auto added = squares (frame), removed = squares (frame - window);
        _mm_storeu_pd (steps + j, _mm_sub_pd (_mm_cvtps_pd (added), _mm_cvtps_pd (removed)));
        _mm_storeu_pd (steps + j + 2, _mm_sub_pd (_mm_cvtps_pd (_mm_movehl_ps (added, added)), _mm_cvtps_pd (_mm_movehl_ps (removed, removed))));
    }
#endif

    for (; j < count; ++j)
        steps[j] = (double) squareAt (left, right, (juce::int64) at (first + j)) - (double) squareAt (left, right, (juce::int64) at (first + j - window));
}

/** The scan's RMS of a sum over fill frames. */
float rmsOf (double sum, int fill) noexcept
{
    return std::sqrt ((float) (juce::jmax (sum, 0.0) / (double) juce::jmax (fill, 1)));
}
} // namespace

OnsetLevelSummary::OnsetLevelSummary (const OnsetScanSettings& scan, size_t most)
    : frames (juce::jmax ((juce::int64) 0, scan.frames)), mostStretches (most), channels (juce::jlimit (1, 2, scan.channels)), window (juce::jmax (1, scan.windowFrames))
{
    steps.resize ((size_t) stretchFrames);
}

void OnsetLevelSummary::addFrames (const juce::AudioBuffer<float>& audio, juce::int64 end)
{
    end = juce::jmin (end, frames);
    jassert (audio.getNumChannels() >= channels && audio.getNumSamples() >= end);
    addFrom (audio.getReadPointer (0), channels > 1 ? audio.getReadPointer (1) : nullptr, 0, end);
}

void OnsetLevelSummary::addBlock (const juce::AudioBuffer<float>& block, int count, juce::int64 position)
{
    jassert (position == added && block.getNumChannels() >= channels && block.getNumSamples() >= count);
    juce::ignoreUnused (position);
    count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, frames - added);

    if (count <= 0)
        return;

    // The block's first window of frames reaches back before it: those are taken with the last
    // window of frames kept from the blocks before, the block's first ones put after them; the
    // rest straight from the block.
    const auto kept = (int) juce::jmin ((juce::int64) window, added);
    const auto head = juce::jmin (count, window);
    const auto first = added;

    for (int c = 0; c < channels; ++c)
    {
        auto& samples = history[(size_t) c];
        samples.resize ((size_t) window * 2);
        std::copy_n (block.getReadPointer (c), head, samples.data() + window);
    }

    const auto from = (size_t) (window - kept);
    addFrom (history[0].data() + from, channels > 1 ? history[1].data() + from : nullptr, first - kept, first + head);

    if (count > head)
        addFrom (block.getReadPointer (0), channels > 1 ? block.getReadPointer (1) : nullptr, first, first + count);

    // The last window of frames, for the next block.
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = history[(size_t) c].data();

        if (count >= window)
            std::copy_n (block.getReadPointer (c) + count - window, window, samples);
        else
            std::copy (samples + count, samples + count + window, samples);
    }
}

void OnsetLevelSummary::addFrom (const float* left, const float* right, juce::int64 base, juce::int64 end)
{
    // Nothing past the frames summarised once the summary is given up.
    end = juce::jmin (end, frames);

    while (added < end)
    {
        const auto offset = (int) (added % stretchFrames);
        const auto count = (int) juce::jmin ((juce::int64) (stretchFrames - offset), end - added);

        if (offset == 0 && held >= mostStretches)
        {
            // Given up: nothing more is added, and the scan finds the summary short of the lead.
            frames = added;
            std::vector<std::vector<Stretch>>().swap (chunks);
            held = 0;
            return;
        }

        if (offset == 0)
        {
            if (held % chunkStretches == 0)
            {
                chunks.emplace_back();
                chunks.back().reserve (chunkStretches);
            }

            chunks.back().push_back ({ sum, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() });
            ++held;
        }

        auto& stretch = chunks.back().back();
        levelSteps (left, right, base, added, count, window, steps.data());

        // The scan's own chain: one double sum, frame after frame.
        auto s = sum, least = stretch.least, greatest = stretch.greatest;

        for (int j = 0; j < count; ++j)
        {
            s += steps[(size_t) j];
            least = juce::jmin (least, s);
            greatest = juce::jmax (greatest, s);
        }

        sum = s;
        stretch.least = least;
        stretch.greatest = greatest;

        // A sum that is not a number stays so; its stretches are then walked frame by frame.
        if (std::isnan (s))
        {
            stretch.least = -std::numeric_limits<double>::infinity();
            stretch.greatest = std::numeric_limits<double>::infinity();
        }

        added += count;
    }
}

namespace
{
/** The scan's state machine over the summary: stretches that can neither fire nor change whether
    the scan is armed are passed over whole, the others walked frame by frame exactly as the scan
    walks them. */
class SummaryWalk
{
public:
    /** frames (from, count) gives the lead's frames [from, from + count) on the scan's channels,
        each channel's pointer at frame from; nullptr when they cannot be read. */
    using Frames = std::function<const float* const* (juce::int64 from, int count)>;

    SummaryWalk (Frames leadFrames, const OnsetScanSettings& scan, const ProgressSpan& progressSpan)
        : progress (progressSpan), report (progressSpan.callback), frameCount (scan.frames),
          block (juce::jmax (1, scan.blockFrames)), window (juce::jmax (1, scan.windowFrames)),
          channels (juce::jlimit (1, 2, scan.channels)), lead (std::move (leadFrames)), trigger (scan)
    {
        nextReport = juce::jmin ((juce::int64) block, frameCount);
    }

    std::vector<juce::int64> run (const OnsetLevelSummary& summary)
    {
        for (size_t b = 0; b < summary.stretchCount(); ++b)
        {
            const auto start = (juce::int64) b * OnsetLevelSummary::stretchFrames;
            const auto end = juce::jmin (start + OnsetLevelSummary::stretchFrames, frameCount);
            const auto& stretch = summary.stretch (b);

            if (passesOver (stretch, start, end))
                reportUpTo (end);
            else if (! walkFrames (start, end, stretch.sumBefore))
                break;
        }

        return std::move (onsets);
    }

private:
    /** Whether frames [start, end) leave the scan as passing over them would: no onset, and the
        quiet count and arming as set here. */
    bool passesOver (const OnsetLevelSummary::Stretch& stretch, juce::int64 start, juce::int64 end)
    {
        const auto holdFrames = trigger.holdFrames;
        auto& quietFrames = trigger.quietFrames;

        // Until the window is full the RMS divides by a growing count; with no hold every frame arms.
        if (start < window - 1 || holdFrames < 1)
            return false;

        // The RMS grows with the sum, so the stretch's RMS lies between these two.
        const auto loudest = rmsOf (stretch.greatest, window);
        const auto quietest = rmsOf (stretch.least, window);
        const auto frames = end - start;

        // Armed, the quiet count only matters again after the next onset, which resets it.
        if (trigger.armed)
            return loudest < trigger.triggerLevel;

        if (loudest < trigger.reArmLevel)
        {
            // Every frame quiet: the scan arms where the count reaches the hold, and may fire from there.
            if ((juce::int64) (holdFrames - quietFrames) <= frames && ! (loudest < trigger.triggerLevel))
                return false;

            quietFrames = (int) juce::jmin ((juce::int64) quietFrames + frames, (juce::int64) holdFrames);
            trigger.armed = quietFrames >= holdFrames;
            return true;
        }

        if (! (quietest < trigger.reArmLevel))
        {
            quietFrames = 0;
            return true;
        }

        return false;
    }

    /** The scan itself over frames [start, end) from the sum before start; false once it has
        found its last onset, or its frames could not be read. */
    bool walkFrames (juce::int64 start, juce::int64 end, double sum)
    {
        const auto from = juce::jmax ((juce::int64) 0, start - window);
        const auto* const* data = lead (from, (int) (end - from));

        if (data == nullptr)
            return false;

        const auto* left = data[0];
        const auto* right = channels > 1 ? data[1] : nullptr;

        for (auto frame = start; frame < end; ++frame)
        {
            const auto removed = frame >= window ? squareAt (left, right, frame - window - from) : 0.0f;
            sum += (double) squareAt (left, right, frame - from) - (double) removed;
            const auto fill = (int) juce::jmin (frame + 1, (juce::int64) window);
            if (trigger.take (frame, rmsOf (sum, fill), fill, onsets) && (int) onsets.size() >= maxOnsets)
            {
                report (progress.to, progress.caption);
                return false;
            }

            if (frame + 1 == nextReport)
                reportUpTo (nextReport);
        }

        return true;
    }

    /** The report the scan gives after each of its blocks, for every block ending by position. */
    void reportUpTo (juce::int64 position)
    {
        while (nextReport <= position && nextReport > reported)
        {
            reported = nextReport;
            report (progress.from + (double) reported * (double) (progress.to - progress.from) / (double) juce::jmax ((juce::int64) 1, frameCount),
                    progress.caption);
            nextReport = juce::jmin (nextReport + block, frameCount);
        }
    }

    const ProgressSpan& progress;
    const tanvo::ProgressReporter report;
    const juce::int64 frameCount;
    const int block, window, channels;
    const Frames lead;

    OnsetTrigger trigger;
    juce::int64 nextReport = 0, reported = 0;
    std::vector<juce::int64> onsets;
};
} // namespace

std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress)
{
    jassert (summary.framesAdded() == juce::jmax ((juce::int64) 0, scan.frames));
    jassert (audio.getNumChannels() >= juce::jlimit (1, 2, scan.channels) && audio.getNumSamples() >= scan.frames);
    std::array<const float*, 2> pointers {};

    const auto inMemory = [&] (juce::int64 from, int) {
        for (int c = 0; c < juce::jlimit (1, 2, scan.channels); ++c)
            pointers[(size_t) c] = audio.getReadPointer (c, (int) from);

        return pointers.data();
    };

    return SummaryWalk (inMemory, scan, progress).run (summary);
}

std::vector<juce::int64> scanLeadStemOnsets (juce::AudioFormatReader& reader, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress)
{
    jassert (summary.framesAdded() == juce::jmax ((juce::int64) 0, scan.frames));
    const auto channels = juce::jlimit (1, 2, scan.channels);

    // The stretches walked lie together around each onset: each read takes a little more than
    // asked, which the next stretch often needs (a read elsewhere in a compressed stem decodes
    // from a place up to that far before it anyway).
    constexpr int readAhead = 1 << 14;
    juce::AudioBuffer<float> held;
    juce::int64 heldFrom = 0;
    int heldFrames = 0;
    std::array<const float*, 2> pointers {};

    const auto fromReader = [&] (juce::int64 from, int count) -> const float* const* {
        if (from < heldFrom || from + count > heldFrom + heldFrames)
        {
            const auto frames = (int) juce::jmax ((juce::int64) count, juce::jmin ((juce::int64) readAhead, scan.frames - from));
            held.setSize (channels, frames, false, false, true);

            if (! reader.read (&held, 0, frames, from, true, true))
                return nullptr;

            heldFrom = from;
            heldFrames = frames;
        }

        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = held.getReadPointer (c, (int) (from - heldFrom));

        return pointers.data();
    };

    return SummaryWalk (fromReader, scan, progress).run (summary);
}
