#include "FiniteSampleReader.h"

#include <cmath>

FiniteSampleReader::FiniteSampleReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, juce::int64 maxLength)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()), source (std::move (sourceReader))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, maxLength), source->lengthInSamples);
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool FiniteSampleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto ok = source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    // Integer data has no non-finite values; floating-point data arrives as floats in the int buffers.
    if (! usesFloatingPointData)
        return ok;

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;

        auto* data = reinterpret_cast<float*> (destChannels[c] + startOffsetInDestBuffer);

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++replacedSamples;
            }
        }
    }

    return ok;
}
