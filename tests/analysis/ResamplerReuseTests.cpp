#include <gtest/gtest.h>

#include "analysis/Resampler.h"

#include <cstring>

namespace
{
juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, 0.4f * std::sin (0.013f * (float) (i * (ch + 2))));

    return audio;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

TEST (ResamplerReuse, ResampleIntoGivesResampleBuffersOutputWhateverTheDestinationHeld)
{
    struct Case
    {
        int channels, frames;
        double from, to;
    };

    // Longer, shorter and wider than the previous output; the same rate; a refused rate; a silent
    // source converted, then a silent source copied (which flags the destination silent).
    const Case cases[] = { { 1, 48000, 48000.0, 44100.0 }, { 3, 1001, 44100.0, 48000.0 }, { 2, 30000, 96000.0, 44100.0 },
                           { 2, 500, 48000.0, 48000.2 }, { 1, 100, 48000.0, 4000.0 }, { 2, 2000, 48000.0, 44100.0 },
                           { 2, 700, 48000.0, 48000.0 } };

    juce::AudioBuffer<float> destination;

    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (k);
        auto source = tone (c.channels, c.frames);

        if (k >= std::size (cases) - 2)
            source.clear();

        resampleInto (source, c.from, c.to, destination);
        const auto expected = resampleBuffer (source, c.from, c.to);
        EXPECT_TRUE (sameBits (destination, expected));
        EXPECT_EQ (destination.hasBeenCleared(), expected.hasBeenCleared());
    }

    // A destination left flagged silent by a silent copy still reports the audio written into it.
    resampleInto (tone (1, 4000), 48000.0, 44100.0, destination);
    EXPECT_FALSE (destination.hasBeenCleared());
    EXPECT_GT (destination.getMagnitude (0, destination.getNumSamples()), 0.3f);
}
