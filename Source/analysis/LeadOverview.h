#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** The lower and upper bounds of a stem's channel mean in each of `points` equal spans of its
    frames (span of frame f: f * points / frameCount), built from blocks read in order. */
class LeadOverviewBuilder
{
public:
    LeadOverviewBuilder (juce::int64 frameCount, int points, int channels);

    /** Adds the first frames of block, which start at frame position of the stem. */
    void addBlock (const juce::AudioBuffer<float>& block, int frames, juce::int64 position);

    std::vector<float> minima, maxima;   // float's max and lowest where a span got no frame
    float largest = 0.0f;                // largest magnitude of the mean

private:
    juce::int64 frameCount;
    juce::int64 points;
    int channels;
    std::vector<float> mono;   // a block's channel means
};
