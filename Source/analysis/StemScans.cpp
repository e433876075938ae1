/*
 * Measures how quiet a stem gets, finds the frames where the lead's short-term level triggers an
 * onset, and moves each of those frames back to where its attack begins. The steps hand on plain
 * values: the onset scan yields candidate frames, and the refinement takes them together with a
 * noise RMS gain and the trigger level. The scan and the refinement are templates over a read
 * function, so audio from a file and audio in memory go through the same arithmetic. A failed read
 * ends a noise measurement or an onset scan with what came before it, but costs the refinement
 * only the candidate being read.
 */
#include "analysis/StemScans.h"
#include "analysis/StemOnsetLevels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// A scan returns as soon as it holds this many onsets, leaving the rest of the lead unread.
constexpr int maxOnsets = 145;

/** Nearest integer, halves to even (the default floating-point rounding mode). */
juce::int64 nearestFrames (double x) noexcept
{
    return (juce::int64) std::nearbyint (x);
}

// A length of zero would leave NoiseFloorMeter::addBlock stepping by no frames for ever, so tiny
// products still give one frame. For example, 0.5 ms at 44100 Hz is 22.05, which gives 22.
int atLeastOneFrame (double x) noexcept
{
    return (int) juce::jmax ((juce::int64) 1, nearestFrames (x));
}

// A count of zero or less is taken as mono, and of more than two channels just the first two are
// used.
int clampChannels (int channelCount) noexcept
{
    return juce::jlimit (1, 2, channelCount);
}

/** The loudest channel's magnitude at one frame. */
float frameLevel (const float* const* data, int channels, int frame) noexcept
{
    float level = std::abs (data[0][frame]);

    if (channels > 1)
        level = juce::jmax (level, std::abs (data[1][frame]));

    return level;
}

/** Frames of a stem in memory, handed out as the scans read them: the channel pointers from a
    frame on. */
class FramesInMemory
{
public:
    FramesInMemory (const juce::AudioBuffer<float>& source, const OnsetScanSettings& scan) noexcept
        : audio (source), channelCount (clampChannels (scan.channels))
    {
        jassert (audio.getNumChannels() >= channelCount && audio.getNumSamples() >= scan.frames);
    }

    // Nothing is copied: the pointers lead into the source buffer, which has to outlive this
    // object, and the array holding them is overwritten by the next call. The frame count is
    // ignored because the constructor already expects the whole scan to be in memory, so unlike a
    // file read this never gives nullptr.
    const float* const* operator() (juce::int64 frame, int) noexcept
    {
        for (int c = 0; c < channelCount; ++c)
            channels[c] = audio.getReadPointer (c) + frame;

        return channels;
    }

private:
    const juce::AudioBuffer<float>& audio;
    int channelCount;
    const float* channels[2] = {};
};

/** Floor in dB, limited to -96..-6 dB, back as a linear gain. */
float limitFloor (float value) noexcept
{
    // Silence has no logarithm, so values up to 1e-9 go straight to the lower limit. A value of
    // 0.001 is -60 dB and comes back unchanged; 0.7 is about -3 dB and comes back as -6 dB, about
    // 0.501. The result is therefore never zero.
    const float dB = value <= 1.0e-9f ? -96.0f : juce::jmax (-100.0f, 20.0f * std::log10 (value));
    return std::pow (10.0f, juce::jlimit (-96.0f, -6.0f, dB) / 20.0f);
}

} // namespace

// A window is 50 ms, 2400 frames at 48 kHz.
NoiseFloorMeter::NoiseFloorMeter (double sampleRate, int channelCount)
    : channels (clampChannels (channelCount)), windowFrames (atLeastOneFrame (sampleRate * 0.05))
{
}

// Needs at least one frame in the window, since it divides by them. The mean runs over the samples
// of all used channels while the peak is the largest single sample: 0.2 held on the left with a
// silent right gives an RMS of about 0.141 and a peak of 0.2. Clearing the three running values
// here opens the next window.
void NoiseFloorMeter::closeWindow()
{
    windows.push_back ({ (float) std::sqrt (sum / (double) (framesInWindow * channels)), peak });
    loudest = juce::jmax (loudest, peak);
    sum = 0.0;
    framesInWindow = 0;
    peak = 0.0f;
}

namespace
{
/** Sums the squares of one window's frames in the order the floor has always been measured in
    (frame by frame, channel by channel, in double) and takes its peak, for `ways` windows of
    `frames` frames each that follow one another, side by side: each window's sum is its own
    serial chain, so the chains overlap without changing any of them. */
template <int ways>
void measureWindows (const float* left, const float* right, int frames, double* sums, float* peaks) noexcept
{
    // Both pointers must reach over ways * frames frames. A null right means mono.
    std::array<double, (size_t) ways> sum {};
    std::array<float, (size_t) ways> peak {};

    for (int i = 0; i < frames; ++i)
    {
        for (int w = 0; w < ways; ++w)
        {
            const float x = left[w * frames + i];
            auto& s = sum[(size_t) w];
            auto& p = peak[(size_t) w];
            s += (double) x * (double) x;
            p = juce::jmax (p, std::abs (x));

            if (right != nullptr)
            {
                const float y = right[w * frames + i];
                s += (double) y * (double) y;
                p = juce::jmax (p, std::abs (y));
            }
        }
    }

    // The results are merged into what the caller passes in, so sums and peaks have to start at
    // zero for a fresh window.
    for (int w = 0; w < ways; ++w)
    {
        sums[w] += sum[(size_t) w];
        peaks[w] = juce::jmax (peaks[w], peak[(size_t) w]);
    }
}
} // namespace

// Blocks need not line up with windows: a window left open at the end of one block is carried on
// in the next. With 2400-frame windows and 4096-frame blocks, the first block closes one window
// and leaves 1696 frames open, and the second closes that one after 704 more.
void NoiseFloorMeter::addBlock (const juce::AudioBuffer<float>& buffer, int frames)
{
    const auto* left = buffer.getReadPointer (0);
    const auto* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;
    constexpr int ways = 4;

    for (int i = 0; i < frames;)
    {
        // Four whole windows at once where they fit; otherwise the rest of the open window.
        if (framesInWindow == 0 && (juce::int64) (frames - i) >= ways * windowFrames)
        {
            const auto length = (int) windowFrames;
            double sums[ways] = {};
            float peaks[ways] = {};

            // Mono is passed on as a plain nullptr: an offset added to a null pointer is not
            // valid, and measureWindows tells mono by the null.
            if (right == nullptr)
                measureWindows<ways> (left + i, nullptr, length, sums, peaks);
            else
                measureWindows<ways> (left + i, right + i, length, sums, peaks);

            // closeWindow works on the members, so each result is put there in turn. The last call
            // leaves framesInWindow at zero, which lets the next round take four whole windows
            // again.
            for (int w = 0; w < ways; ++w)
            {
                sum = sums[w];
                peak = peaks[w];
                framesInWindow = windowFrames;
                closeWindow();
            }

            i += ways * length;
            continue;
        }

        const auto run = (int) juce::jmin ((juce::int64) (frames - i), windowFrames - framesInWindow);
        continueWindow (left + i, right != nullptr ? right + i : nullptr, run);
        framesInWindow += run;
        i += run;

        if (framesInWindow >= windowFrames)
            closeWindow();
    }
}

// Adds to the open window without counting the frames or closing it; addBlock does both, and keeps
// the run from passing the window's end.
void NoiseFloorMeter::continueWindow (const float* left, const float* right, int frames) noexcept
{
    auto windowSum = sum;
    auto windowPeak = peak;

    for (int k = 0; k < frames; ++k)
    {
        const float x = left[k];
        windowSum += (double) x * (double) x;
        windowPeak = juce::jmax (windowPeak, std::abs (x));

        if (right != nullptr)
        {
            const float y = right[k];
            windowSum += (double) y * (double) y;
            windowPeak = juce::jmax (windowPeak, std::abs (y));
        }
    }

    sum = windowSum;
    peak = windowPeak;
}

// Call it after the last addBlock: it may close a partial window and it reorders the stored ones.
// The floor is read near the top of the quietest 30 percent of windows, so loud passages do not
// raise it and a few very silent windows do not set it alone.
StemNoiseFloor NoiseFloorMeter::finish()
{
    StemNoiseFloor result;

    // A last, partial window counts from a quarter of the full length on, 600 of 2400 frames; a
    // shorter rest is dropped as too little to measure.
    if (framesInWindow > 0 && framesInWindow >= juce::jmax ((juce::int64) 1, windowFrames / 4))
        closeWindow();

    if (windows.empty())
        return result;

    std::sort (windows.begin(), windows.end(), [] (const Window& a, const Window& b) { return a.rms < b.rms; });

    const int count = (int) windows.size();
    // With 100 windows, kept is 30 and index is the rounded 0.8 * 29 = 23.2, so the 24th quietest
    // window gives the RMS.
    const int kept = juce::jlimit (1, count, (int) std::ceil (0.3 * (double) count));
    const int index = juce::jlimit (0, kept - 1, (int) std::nearbyint (0.8f * (float) (kept - 1)));

    std::vector<float> peaks;
    peaks.reserve ((size_t) kept);

    for (int i = 0; i < kept; ++i)
        peaks.push_back (windows[(size_t) i].peak);

    // The peaks are ranked on their own, so the peak chosen at index may come from another window
    // than the RMS.
    std::sort (peaks.begin(), peaks.end());

    result.rmsGain = limitFloor (windows[(size_t) index].rms);
    // Keeps the peak floor from ever lying below the RMS floor.
    result.peakGain = juce::jmax (limitFloor (peaks[(size_t) index]), result.rmsGain);
    return result;
}

StemNoiseFloor measureNoiseFloor (double sampleRate,
                                  int blockFrames,
                                  const AnalysisProgressCallback& progress,
                                  juce::AudioFormatReader& reader,
                                  int channelCount,
                                  int stemIndex,
                                  int stemCount)
{
    const tanvo::ProgressReporter report (progress);
    const int channels = clampChannels (channelCount);
    const int block = juce::jmax (1, blockFrames);
    // An empty stem, or a negative length, reads nothing and gets the default StemNoiseFloor.
    const juce::int64 frameCount = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
    const juce::String caption = "ANALYZING NOISE " + juce::String (stemIndex + 1) + "/" + juce::String (stemCount);

    NoiseFloorMeter meter (sampleRate, channels);
    juce::AudioBuffer<float> buffer (channels, block);

    for (juce::int64 position = 0; position < frameCount;)
    {
        const int frames = (int) juce::jmin ((juce::int64) block, frameCount - position);

        // A read that fails ends the stem here rather than measuring undefined audio.
        if (! reader.read (&buffer, 0, frames, position, true, true))
            break;

        meter.addBlock (buffer, frames);
        position += frames;
        // All stems share the progress from 0.05 to 0.30, following the 0.05 that openStems ends
        // on. Halfway through the second of four stems this is 0.05 + 0.25 * 1.5 / 4, about 0.144.
        report (0.05 + 0.25 * ((double) stemIndex + (double) position / (double) juce::jmax ((juce::int64) 1, frameCount))
                           / (double) juce::jmax (1, stemCount),
                caption);
    }

    return meter.finish();
}

namespace
{
/** The onset scan over blocks that readBlock (position, frames) gives as channel pointers, or
    nullptr when a read fails. */
template <typename ReadBlock>
std::vector<juce::int64> scanOnsets (ReadBlock&& readBlock, const OnsetScanSettings& scan, const ProgressSpan& progress)
{
    const auto frameCount = scan.frames;
    const auto progressStart = progress.from;
    const auto progressEnd = progress.to;
    const auto& caption = progress.caption;
    const tanvo::ProgressReporter report (progress.callback);
    std::vector<juce::int64> onsets;
    const int channels = clampChannels (scan.channels);
    const int block = juce::jmax (1, scan.blockFrames);
    const int window = juce::jmax (1, scan.windowFrames);

    // The squares of the last window frames. The ring, the sum and the trigger outlive each block,
    // so the block size changes how often progress is reported but not which onsets are found.
    std::vector<float> ring ((size_t) window, 0.0f);
    int ringPosition = 0;
    int fill = 0;
    double sum = 0.0;
    OnsetTrigger trigger (scan);

    for (juce::int64 position = 0; position < frameCount;)
    {
        const int frames = (int) juce::jmin ((juce::int64) block, frameCount - position);

        const float* const* data = readBlock (position, frames);

        if (data == nullptr)
            break;

        const auto* left = data[0];
        const auto* right = channels > 1 ? data[1] : nullptr;

        for (int i = 0; i < frames; ++i)
        {
            const juce::int64 frame = position + i;
            const float level = right != nullptr ? juce::jmax (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
            const float square = level * level;

            // The slot still holds the square from one window ago, so it has to be subtracted
            // before the next line overwrites it. OnsetLevelSummary relies on this same chain of
            // additions; regrouping or reordering it would change the rounding and could make the
            // two scans disagree.
            sum += (double) square - (double) ring[(size_t) ringPosition];
            ring[(size_t) ringPosition] = square;
            ringPosition = ringPosition + 1 == window ? 0 : ringPosition + 1;
            fill = juce::jmin (fill + 1, window);

            // Until the window has filled, the mean is over the frames seen so far: two frames of
            // level 1 in a window of four give 1, not 0.707. Rounding can leave the sum slightly
            // below zero when silence follows loud audio, and the square root of that would not be
            // a number.
            const float rms = std::sqrt ((float) (juce::jmax (sum, 0.0) / (double) juce::jmax (fill, 1)));

            // take has to see each frame in order, so it stands first in the condition, where it
            // is always called.
            if (trigger.take (frame, rms, fill, onsets) && (int) onsets.size() >= maxOnsets)
            {
                report (progressEnd, caption);
                return onsets;
            }
        }

        position += frames;
        report (progressStart + (double) position * (double) (progressEnd - progressStart)
                                    / (double) juce::jmax ((juce::int64) 1, frameCount),
                caption);
    }

    return onsets;
}
} // namespace

std::vector<juce::int64> scanLeadStemOnsets (juce::AudioFormatReader& reader, const OnsetScanSettings& scan, const ProgressSpan& progress)
{
    // One buffer serves all reads; the pointers given to the scan hold until the next read, and
    // the scan is done with a block by then.
    juce::AudioBuffer<float> buffer (clampChannels (scan.channels), juce::jmax (1, scan.blockFrames));

    return scanOnsets ([&] (juce::int64 position, int frames) -> const float* const*
                       {
                           return reader.read (&buffer, 0, frames, position, true, true) ? buffer.getArrayOfReadPointers() : nullptr;
                       },
                       scan, progress);
}

std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan, const ProgressSpan& progress)
{
    // Goes over the audio once to build the summary, then lets the overload that takes it walk
    // just the stretches where a trigger level may be crossed. The audio must hold at least
    // scan.frames frames.
    OnsetLevelSummary summary (scan);
    summary.addFrames (audio, scan.frames);
    return scanLeadStemOnsets (audio, scan, summary, progress);
}

namespace
{
/** The attack refinement over windows that readWindow (start, frames) gives as channel pointers,
    or nullptr when a read fails. */
template <typename ReadWindow>
std::vector<juce::int64> refineAttacks (ReadWindow&& readWindow, const OnsetScanSettings& scan, float noiseRmsGain,
                                        const std::vector<juce::int64>& candidates, const ProgressSpan& progress)
{
    const auto frameCount = scan.frames;
    const auto sampleRate = scan.rate;
    const auto triggerLevel = scan.triggerLevel;
    const auto progressStart = progress.from;
    const auto progressEnd = progress.to;
    const auto& caption = progress.caption;
    const tanvo::ProgressReporter report (progress.callback);
    std::vector<juce::int64> starts;

    if (candidates.empty())
        return starts;

    const int channels = clampChannels (scan.channels);
    const juce::int64 after = atLeastOneFrame (sampleRate * 0.1);
    const juce::int64 before = atLeastOneFrame (sampleRate * 0.02);
    const int quietRun = atLeastOneFrame (sampleRate * 0.0005);
    // A frame is quiet below about twice the noise RMS (+6 dB), but this level is never under -96
    // dB and never over half the trigger level. Noise of 0.001 with a trigger of 0.05 gives about
    // 0.002; with a trigger of 0.003 the cap takes over and gives 0.0015.
    const float quietLevel = juce::jmin (juce::jmax (std::pow (10.0f, 0.3f) * noiseRmsGain, std::pow (10.0f, -4.8f)),
                                         0.5f * triggerLevel);

    const size_t count = candidates.size();

    for (size_t i = 0; i < count; ++i)
    {
        const juce::int64 candidate = candidates[i];
        // The window stops at the next candidate, so that a later onset is not taken for this
        // one's attack. This needs the candidates in rising order.
        const juce::int64 next = i + 1 < count ? candidates[i + 1] : frameCount;
        const juce::int64 windowStart = juce::jmax ((juce::int64) 0, candidate - before);
        const juce::int64 windowEnd = juce::jmin (candidate + after, next, frameCount);
        // Never longer than the buffer refineAttackStarts sets aside for a read.
        const auto length = (int) juce::jmin (windowEnd - windowStart, after + before);

        if (length <= 0)
            continue;

        const float* const* buffer = readWindow (windowStart, length);

        if (buffer == nullptr)
            continue;

        // Usually the 20 ms lead-in, but less near the start of the lead: candidate 300 at 48 kHz
        // has its window start at 0 and is searched from 300.
        const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) length - 1, candidate - windowStart);
        int attack = -1;

        for (int j = from; j < length; ++j)
        {
            if (frameLevel (buffer, channels, j) >= triggerLevel)
            {
                attack = j;
                break;
            }
        }

        // A candidate with no single frame at the trigger level in its window is dropped.
        if (attack < 0)
            continue;

        // Walk back to the last 0.5 ms of quiet before the trigger; its end is the attack start.
        int start = attack;
        int quietFrames = 0;

        for (int k = attack - 1; k >= 0; --k)
        {
            // One frame at or above the quiet level starts the count again, so a brief dip between
            // swings of the waveform is not taken for quiet. If no long enough run turns up in the
            // window, the start stays at the trigger frame.
            quietFrames = frameLevel (buffer, channels, k) < quietLevel ? quietFrames + 1 : 0;

            if (quietFrames >= quietRun)
            {
                // k is the earliest frame of the quiet run, so this is the first frame after it.
                // With a run of 24 and frames 926 to 949 quiet, the walk stops at k = 926 and the
                // start is 950.
                start = k + quietRun;
                break;
            }
        }

        const juce::int64 position = windowStart + start;

        // Neighbouring windows overlap by the lead-in, so two candidates can walk back to the same
        // attack; keeping only later positions leaves the starts strictly rising and free of
        // duplicates.
        if (starts.empty() || position > starts.back())
            starts.push_back (position);

        report (progressStart + (double) (progressEnd - progressStart) * (double) (i + 1) / (double) count,
                caption);
    }

    return starts;
}
} // namespace

std::vector<juce::int64> refineAttackStarts (juce::AudioFormatReader& reader, const OnsetScanSettings& scan, float noiseRmsGain,
                                             const std::vector<juce::int64>& candidates, const ProgressSpan& progress)
{
    // The two parts are rounded separately, just as refineAttacks rounds them; rounding 0.12 s in
    // one go could come out a frame shorter than the longest window it reads.
    const auto windowFrames = atLeastOneFrame (scan.rate * 0.1) + atLeastOneFrame (scan.rate * 0.02);
    juce::AudioBuffer<float> buffer (clampChannels (scan.channels), windowFrames);

    return refineAttacks ([&] (juce::int64 start, int frames) -> const float* const*
                          {
                              return reader.read (&buffer, 0, frames, start, true, true) ? buffer.getArrayOfReadPointers() : nullptr;
                          },
                          scan, noiseRmsGain, candidates, progress);
}

std::vector<juce::int64> refineAttackStarts (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan, float noiseRmsGain,
                                             const std::vector<juce::int64>& candidates, const ProgressSpan& progress)
{
    return refineAttacks (FramesInMemory (audio, scan), scan, noiseRmsGain, candidates, progress);
}
