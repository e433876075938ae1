#include "LeadOverview.h"

#include <limits>

LeadOverviewBuilder::LeadOverviewBuilder (juce::int64 frames, int pointCount, int channelCount)
    : frameCount (juce::jmax (frames, (juce::int64) 1)), points (juce::jmax (1, pointCount)), channels (juce::jmax (1, channelCount))
{
    minima.assign ((size_t) points, std::numeric_limits<float>::max());
    maxima.assign ((size_t) points, -std::numeric_limits<float>::max());
}

void LeadOverviewBuilder::addBlock (const juce::AudioBuffer<float>& block, int frames, juce::int64 position)
{
    const auto used = juce::jmin (channels, block.getNumChannels());

    for (int f = 0; f < frames;)
    {
        // The frames of one span at a time: its first frame after this one is the smallest
        // frame whose span is greater, ceil ((point + 1) * frameCount / points).
        const auto frame = position + f;
        const auto point = juce::jlimit ((juce::int64) 0, (juce::int64) points - 1, frame * points / frameCount);
        const auto nextSpan = ((point + 1) * frameCount + points - 1) / points;
        const auto run = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (frames - f), nextSpan - frame);
        auto low = minima[(size_t) point], high = maxima[(size_t) point];
        auto big = largest;

        for (int i = f; i < f + run; ++i)
        {
            float mono = 0.0f;

            for (int c = 0; c < used; ++c)
                mono += block.getReadPointer (c)[i];

            mono /= (float) channels;
            low = juce::jmin (low, mono);
            high = juce::jmax (high, mono);
            big = juce::jmax (big, std::abs (mono));
        }

        minima[(size_t) point] = low;
        maxima[(size_t) point] = high;
        largest = big;
        f += run;
    }
}
