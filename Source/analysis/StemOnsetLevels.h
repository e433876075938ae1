#pragma once

#include "analysis/StemScans.h"

#include <array>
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

    /** The most stretches kept (48 MiB, some 12 hours at 48 kHz): a summary of a longer lead is
        given up, its memory let go, and the scan reads the lead again instead. A small file can
        decode to days of audio. */
    static constexpr size_t defaultMostStretches = (size_t) 1 << 21;

    /** For the scan's frames (for a lead whose length is not known yet, the most it may have),
        channels and window. */
    explicit OnsetLevelSummary (const OnsetScanSettings& scan, size_t mostStretches = defaultMostStretches);

    /** Adds the frames from framesAdded() up to end (at most the scan's frames); audio holds every
        frame of the lead below end on the scan's channels. */
    void addFrames (const juce::AudioBuffer<float>& audio, juce::int64 end);

    /** Adds the next count frames, which block holds from its first frame on; position is
        framesAdded(). For a pass that does not keep the lead: the frames a window back are kept
        here. */
    void addBlock (const juce::AudioBuffer<float>& block, int count, juce::int64 position);

    /** The frames summarised; short of the lead's once the summary is given up. */
    juce::int64 framesAdded() const noexcept { return added; }

    /** One stretch of frames: the sum before its first frame, and the least and greatest sum
        after each of its frames (-inf and +inf once the sum is not a number). */
    struct Stretch
    {
        double sumBefore = 0.0;
        double least = 0.0;
        double greatest = 0.0;
    };

    /** The stretches summarised, the first frame of stretch i being i * stretchFrames. */
    size_t stretchCount() const noexcept { return held; }
    const Stretch& stretch (size_t i) const noexcept { return chunks[i / chunkStretches][i % chunkStretches]; }

private:
    /** Adds the frames from framesAdded() up to end from left and right, which hold the frames from
        frame base on, from at least a window before framesAdded(). */
    void addFrom (const float* left, const float* right, juce::int64 base, juce::int64 end);

    juce::int64 frames;
    size_t mostStretches;
    int channels;
    int window;
    juce::int64 added = 0;
    double sum = 0.0;
    /** Kept in chunks of 96 KB taken whole, which never move as more come: a lead's summary is
        kept while the lead is read, and a copy of all of it would double it for a moment. Small
        pieces (a deque's) would each extend a thread's heap, a call to the system that holds back
        the pass's other threads as they map memory; far larger ones (768 KB) took more memory at
        the peak and after (some 2 MB for a 2-hour lead). */
    static constexpr size_t chunkStretches = (size_t) 1 << 12;
    std::vector<std::vector<Stretch>> chunks;
    size_t held = 0;             // stretches
    std::vector<double> steps;   // what each frame of a stretch adds to the sum
    std::array<std::vector<float>, 2> history; // for addBlock: the last window of frames, then the block's first ones
};

/** The onset scan of a lead in memory (as scanLeadStemOnsets), from a summary of every one of its
    frames: the same onsets and progress reports. */
std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress);

/** The same scan of a lead read from its file (as scanLeadStemOnsets (reader, scan, progress)),
    reading only the few stretches the summary cannot pass over; a read that fails ends the scan
    with the onsets found before it. */
std::vector<juce::int64> scanLeadStemOnsets (juce::AudioFormatReader& reader, const OnsetScanSettings& scan,
                                             const OnsetLevelSummary& summary, const ProgressSpan& progress);
