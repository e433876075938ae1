#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstring>

namespace tanvo::test
{
/** True when both buffers hold the same channels and frames, bit for bit. */
inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    if (a.getNumSamples() == 0)
        return true;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace tanvo::test
