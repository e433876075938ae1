#pragma once

#include "analysis/StemScans.h"

#include <vector>

/** The running sum of squares that the onset scan of a lead in memory triggers on, taken while
    the lead is decoded and kept in stretches of 1024 frames: the sum before each stretch and the
    least and greatest sum inside it. The sum is the scan's own serial chain, added frame by frame
    in the same order, so each stretch can be walked again to the frame from its first sum; the
    levels of the scan then only send it back to the few stretches that cross one of them. */
class OnsetLevelSummary
{
public:
    static constexpr int stretchFrames = 1024;

    /** For the scan's frames, channels and window. */
    explicit OnsetLevelSummary (const OnsetScanSettings& scan);

    /** Adds the frames from framesAdded() up to end (at most the scan's frames); audio holds every
        frame of the lead below end on the scan's channels. */
    void addFrames (const juce::AudioBuffer<float>& audio, juce::int64 end);

    juce::int64 framesAdded() const noexcept { return added; }

    /** One stretch of frames: the sum before its first frame, and the least and greatest sum
        after each of its frames (-inf and +inf once the sum is not a number). */
    struct Stretch
    {
        double sumBefore = 0.0;
        double least = 0.0;
        double greatest = 0.0;
    };

    const std::vector<Stretch>& stretches() const noexcept { return summary; }

private:
    juce::int64 frames;
    int channels;
    int window;
    juce::int64 added = 0;
    double sum = 0.0;
    std::vector<Stretch> summary;
    std::vector<double> steps;   // what each frame of a stretch adds to the sum
};

/** The onset scan of a lead in memory (as scanLeadStemOnsets), from a summary of every one of its
    frames: the same onsets and progress reports. */
std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress);
