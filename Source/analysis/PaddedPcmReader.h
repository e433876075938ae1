#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace tanvo::platform
{
class ReadableFile;
}

namespace tanvo::analysis
{
/** Whether JUCE's WAV and AIFF readers decode samples of the reader's depth: integers of 8, 16,
    24 or 32 bits, or 32-bit floats. Other depths they read as silence. */
bool decodesSampleDepth (const juce::AudioFormatReader& reader) noexcept;

/** Reads a WAV or AIFF file of integer samples narrower than their containers, left-justified
    as both formats store them (9 to 16 bits in 2 bytes, 17 to 24 bits in 3), and reads the
    containers whole: the padding bits below a sample are zero. The reader keeps the depth the
    file states, and its length is no more than the frames its file holds. `parsed` is JUCE's
    reader of the same file, for its rate, channels, depth and metadata. nullptr for any other
    depth or layout. */
std::unique_ptr<juce::AudioFormatReader> openPaddedPcm (std::shared_ptr<const tanvo::platform::ReadableFile> file,
                                                        const juce::AudioFormatReader& parsed);

/** What is not supported about the samples of a WAV or AIFF file whose header states them, as
    the end of a sentence ("64-bit floating-point samples are not supported"); empty where the
    header states none, or samples that are read. */
juce::String unsupportedSamples (std::shared_ptr<const tanvo::platform::ReadableFile> file);
} // namespace tanvo::analysis
