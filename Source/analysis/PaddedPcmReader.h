#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace tanvo::platform
{
class ReadableFile;
}

namespace tanvo::analysis
{
/** How a WAV or AIFF file's samples are read, from what its header states. */
struct PcmSampleReading
{
    /** Integer samples narrower than their containers, left-justified as both formats store them
        (9 to 16 bits in 2 bytes, 9 to 24 in 3, 9 to 32 in 4), read from their containers: the
        bits below a sample's depth are dropped. The reader keeps the depth the file states, and
        its length is no more than the frames its file holds. nullptr where JUCE's reader reads
        the samples as they are, or nothing does. */
    std::unique_ptr<juce::AudioFormatReader> contained;

    /** Where nothing reads the samples as they are; then refusal is what is not supported about
        them, as the end of a sentence ("64-bit floating-point samples are not supported"), or
        empty where the header states nothing that says. */
    bool refused = false;
    juce::String refusal;
};

/** Reads the header of a WAV or AIFF file that JUCE's reader `parsed` has read (nullptr where it
    refused the file), for its rate, channels, depth and metadata. JUCE's readers take a sample's
    bytes from its depth alone: samples of 16 bits in 4-byte containers would be read packed, as
    twice their length, and a depth that is no whole number of bytes as silence. */
PcmSampleReading readPcmSamples (std::shared_ptr<const tanvo::platform::ReadableFile> file, const juce::AudioFormatReader* parsed);
} // namespace tanvo::analysis
