#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>
#include <memory>

namespace tanvo::analysis
{
class DecodingStemReader;
}

namespace tanvo::platform
{
class ReadableFile;
}

/** Reads a stem through another reader and turns every non-finite sample (NaN or infinity, which
    a floating-point file can hold) into silence, so that no level measured on the stem, and no
    value stored from it, is ever non-finite. Counts what it replaced. Its length may be made
    shorter than the source's (a header that claims more frames than its file holds); frames past
    it read as silence without asking the source.

    A compressed stem's length is found by reading (see DecodingStemReader): until a reading in
    order reaches where its decoder stops, lengthInSamples is maxLength, the most its file can
    hold, whatever the file claims.

    Given the file the source reads, a read fails once the file has been found cut short since
    it was opened: JUCE's WAV and AIFF readers give silence for the bytes they no longer find,
    where a decoder fails. */
class FiniteSampleReader final : public juce::AudioFormatReader
{
public:
    explicit FiniteSampleReader (std::unique_ptr<juce::AudioFormatReader> source,
                                 juce::int64 maxLength = std::numeric_limits<juce::int64>::max(),
                                 std::shared_ptr<const tanvo::platform::ReadableFile> file = nullptr);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Samples replaced so far; a stretch read twice is counted twice. */
    juce::int64 getReplacedSampleCount() const noexcept { return replacedSamples; }

    /** Whether lengthInSamples is where the stem's audio ends: from the start for a file whose
        frames are where its data is, otherwise once a reading in order got there. */
    bool isLengthKnown() const noexcept { return lengthKnown; }

    /** Takes the length an earlier reading of the same file found (see isLengthKnown). */
    void assumeLength (juce::int64 frames) noexcept;

    /** How far a reading in order that has gone through framesRead frames is through the stem,
        0..1: for a compressed stem whose length is not known yet, the share of its file read. */
    double fractionRead (juce::int64 framesRead) const;

    /** The decoder of a compressed stem, null for any other. */
    tanvo::analysis::DecodingStemReader* getDecoder() const noexcept { return decoder; }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::shared_ptr<const tanvo::platform::ReadableFile> sourceFile;
    tanvo::analysis::DecodingStemReader* decoder = nullptr;
    juce::int64 maxFrames;
    bool lengthKnown = true;
    juce::int64 replacedSamples = 0;
};
