#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>
#include <memory>

/** Reads a stem through another reader and turns every non-finite sample (NaN or infinity, which
    a floating-point file can hold) into silence, so that no level measured on the stem, and no
    value stored from it, is ever non-finite. Counts what it replaced. Its length may be made
    shorter than the source's (a header that claims more frames than its file holds); frames past
    it read as silence without asking the source. */
class FiniteSampleReader final : public juce::AudioFormatReader
{
public:
    explicit FiniteSampleReader (std::unique_ptr<juce::AudioFormatReader> source,
                                 juce::int64 maxLength = std::numeric_limits<juce::int64>::max());

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Samples replaced so far; a stretch read twice is counted twice. */
    juce::int64 getReplacedSampleCount() const noexcept { return replacedSamples; }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    juce::int64 replacedSamples = 0;
};
