#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/* Sample audio inside a project: plain RIFF WAVE, 32-bit IEEE float, a 44-byte header and nothing
   else, so audio is stored without loss. The rate in the file is informative only; the project
   document carries each sample's rate. Failures throw std::runtime_error. */
namespace tanvo::project
{

/** Writes the buffer as a 32-bit float WAV (rate rounded half to even) and flushes it to the disk.
    Throws "Audio object too large" or "Cannot stage audio". */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Reads a 32-bit float WAV of 1..32 channels and 1..100000000 frames. Throws
    "Invalid project audio" or "Cannot decode project audio". */
juce::AudioBuffer<float> readFloatWav (const juce::File& file);

} // namespace tanvo::project
