#include "FiniteSampleReader.h"

#include "analysis/StemDecoders.h"
#include "platform/FileOperations.h"

#include <cmath>

FiniteSampleReader::FiniteSampleReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, juce::int64 maxLength,
                                        std::shared_ptr<const tanvo::platform::ReadableFile> file)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()), source (std::move (sourceReader)), sourceFile (std::move (file)), decoder (dynamic_cast<tanvo::analysis::DecodingStemReader*> (source.get())), maxFrames (juce::jmax ((juce::int64) 0, maxLength))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;

    // A compressed stem's length is not what its file claims: until a reading finds it, reads go
    // on up to the most the file can hold.
    lengthKnown = decoder == nullptr || decoder->foundLength() >= 0;
    lengthInSamples = lengthKnown ? juce::jlimit ((juce::int64) 0, maxFrames, source->lengthInSamples) : maxFrames;
}

void FiniteSampleReader::assumeLength (juce::int64 frames) noexcept
{
    lengthInSamples = juce::jlimit ((juce::int64) 0, maxFrames, frames);
    lengthKnown = true;

    if (decoder != nullptr)
        decoder->assumeLength (lengthInSamples);
}

double FiniteSampleReader::fractionRead (juce::int64 framesRead) const
{
    if (! lengthKnown)
        return decoder->fractionOfFileRead();

    return lengthInSamples > 0 ? juce::jlimit (0.0, 1.0, (double) framesRead / (double) lengthInSamples) : 1.0;
}

bool FiniteSampleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthKnown ? lengthInSamples : maxFrames);

    if (numSamples <= 0)
    {
        // A reading in order that got to the most the file can hold has found the end there.
        if (! lengthKnown && startSampleInFile >= maxFrames)
            assumeLength (maxFrames);

        return true;
    }

    const auto ok = source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
                    && ! (sourceFile != nullptr && sourceFile->wasCutShort());

    if (! lengthKnown && decoder->foundLength() >= 0)
    {
        lengthInSamples = juce::jmin (decoder->foundLength(), maxFrames);
        lengthKnown = true;
    }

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
