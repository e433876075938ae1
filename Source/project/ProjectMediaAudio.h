#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "session/SharedAudioBuffer.h"

#include <cstdint>
#include <vector>

/* Sample audio inside a project: plain RIFF WAVE, 32-bit IEEE float, a 44-byte header and nothing
   else, so audio is stored without loss. The rate in the file is informative only; the project
   document carries each sample's rate. Failures throw std::runtime_error. */
namespace tanvo
{
class LargePageArena;
}

namespace tanvo::project
{
class ProjectArchiveReader;

/** The byte count of the WAV that writeFloatWav makes of the buffer. Throws "Audio object too large". */
std::int64_t floatWavSize (const juce::AudioBuffer<float>& audio);

/** Writes the buffer as a 32-bit float WAV (rate rounded half to even) to the stream, interleaving
    through the scratch buffer, which is reused between calls. Throws "Audio object too large" or
    "Cannot stage audio". */
void writeFloatWav (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate,
                    std::vector<std::uint8_t>& scratch);

/** Writes the buffer as above into the file and flushes it to the disk. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Channels and frames of a project WAV. */
struct FloatWavShape
{
    int channels = 0;
    int frames = 0;
};

/** Reads a 32-bit float WAV of 1..32 channels and 1..100000000 frames. Throws
    "Invalid project audio" or "Cannot decode project audio". */
juce::AudioBuffer<float> readFloatWav (const juce::File& file);

/** Reads the archive member as readFloatWav reads a file, in large reads, checking the member's
    CRC on the way. With a null destination the audio is checked, not kept. With pages, the audio
    is kept in a piece of them (an ordinary buffer where none can be had). */
FloatWavShape readFloatWav (ProjectArchiveReader& archive, const juce::String& memberName,
                            tanvo::SharedAudioBuffer* destination, tanvo::LargePageArena* pages = nullptr);

} // namespace tanvo::project
