#include "analysis/StemOnsetLevels.h"

#include <cmath>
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
    square of the frame a window before it (none before the first frame), in double. */
void levelSteps (const float* left, const float* right, juce::int64 first, int count, int window, double* steps) noexcept
{
    int j = 0;

    // Frames whose window reaches back before the first frame subtract nothing.
    for (; j < count && first + j < window; ++j)
        steps[j] = (double) squareAt (left, right, first + j);

#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    // The same float operations, four frames at a time: max (r, l) is jmax (l, r) to the bit.
    auto squares = [&] (juce::int64 frame)
    {
        auto level = _mm_and_ps (_mm_loadu_ps (left + frame), magnitude);

        if (right != nullptr)
            level = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + frame), magnitude), level);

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
        steps[j] = (double) squareAt (left, right, first + j) - (double) squareAt (left, right, first + j - window);
}

/** The scan's RMS of a sum over fill frames. */
float rmsOf (double sum, int fill) noexcept
{
    return std::sqrt ((float) (juce::jmax (sum, 0.0) / (double) juce::jmax (fill, 1)));
}
} // namespace

OnsetLevelSummary::OnsetLevelSummary (const OnsetScanSettings& scan)
    : frames (juce::jmax ((juce::int64) 0, scan.frames)), channels (juce::jlimit (1, 2, scan.channels)), window (juce::jmax (1, scan.windowFrames))
{
    summary.reserve ((size_t) ((frames + stretchFrames - 1) / stretchFrames));
    steps.resize ((size_t) stretchFrames);
}

void OnsetLevelSummary::addFrames (const juce::AudioBuffer<float>& audio, juce::int64 end)
{
    end = juce::jmin (end, frames);
    jassert (audio.getNumChannels() >= channels && audio.getNumSamples() >= end);
    const auto* left = audio.getReadPointer (0);
    const auto* right = channels > 1 ? audio.getReadPointer (1) : nullptr;

    while (added < end)
    {
        const auto offset = (int) (added % stretchFrames);
        const auto count = (int) juce::jmin ((juce::int64) (stretchFrames - offset), end - added);

        if (offset == 0)
            summary.push_back ({ sum, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() });

        auto& stretch = summary.back();
        levelSteps (left, right, added, count, window, steps.data());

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
    SummaryWalk (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan, const ProgressSpan& progressSpan)
        : progress (progressSpan), report (progressSpan.callback), frameCount (scan.frames),
          block (juce::jmax (1, scan.blockFrames)), window (juce::jmax (1, scan.windowFrames)), trigger (scan)
    {
        const auto channels = juce::jlimit (1, 2, scan.channels);
        jassert (audio.getNumChannels() >= channels && audio.getNumSamples() >= scan.frames);
        left = audio.getReadPointer (0);
        right = channels > 1 ? audio.getReadPointer (1) : nullptr;
        nextReport = juce::jmin ((juce::int64) block, frameCount);
    }

    std::vector<juce::int64> run (const OnsetLevelSummary& summary)
    {
        const auto& stretches = summary.stretches();

        for (size_t b = 0; b < stretches.size(); ++b)
        {
            const auto start = (juce::int64) b * OnsetLevelSummary::stretchFrames;
            const auto end = juce::jmin (start + OnsetLevelSummary::stretchFrames, frameCount);

            if (passesOver (stretches[b], start, end))
                reportUpTo (end);
            else if (! walkFrames (start, end, stretches[b].sumBefore))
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
        found its last onset. */
    bool walkFrames (juce::int64 start, juce::int64 end, double sum)
    {
        for (auto frame = start; frame < end; ++frame)
        {
            const auto removed = frame >= window ? squareAt (left, right, frame - window) : 0.0f;
            sum += (double) squareAt (left, right, frame) - (double) removed;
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
    const int block, window;
    const float* left = nullptr;
    const float* right = nullptr;

    OnsetTrigger trigger;
    juce::int64 nextReport = 0, reported = 0;
    std::vector<juce::int64> onsets;
};
} // namespace

std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress)
{
    jassert (summary.framesAdded() == juce::jmax ((juce::int64) 0, scan.frames));
    return SummaryWalk (audio, scan, progress).run (summary);
}
