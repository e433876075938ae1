#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** The lower and upper bounds of a stem's channel mean in each of `points` equal spans of its
    frames (span of frame f: f * points / frameCount), built from blocks read in order.

    For a stem whose length is not known while it is read (a compressed one, whose end is where its
    decoder stops), the bounds are kept for short runs of frames instead, and finish() gives the
    spans once the length is known: each span then takes the runs its frames lie in, so its bounds
    may take in the few frames of a run that reach over its edge. */
class LeadOverviewBuilder
{
public:
    LeadOverviewBuilder (juce::int64 frameCount, int points, int channels);

    /** For a stem of this rate whose length is not known yet. */
    LeadOverviewBuilder (double rate, int channels);

    /** Adds the first frames of block, which start at frame position of the stem. */
    void addBlock (const juce::AudioBuffer<float>& block, int frames, juce::int64 position);

    /** Whether finish() is still to give the spans: the length was not known when it started. */
    bool awaitsLength() const noexcept { return runFrames > 0; }

    /** Gives the spans of a stem of frameCount frames from the runs added. */
    void finish (juce::int64 frameCount, int points);

    std::vector<float> minima, maxima;   // float's max and lowest where a span got no frame
    float largest = 0.0f;                // largest magnitude of the mean

private:
    void addToRuns (const float* values, int frames, juce::int64 position);

    juce::int64 frameCount = 1;
    juce::int64 points = 1;
    int channels;
    std::vector<float> mono;   // a block's channel means
    juce::int64 runFrames = 0; // the frames of a run while the length is not known, else 0
    std::vector<float> runLows, runHighs;
};
