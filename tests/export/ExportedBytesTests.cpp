#include <gtest/gtest.h>

#include "processor/TanvoAudioProcessor.h"

#include <cstdint>

namespace
{
/** FNV-1a over bytes, continuing from a running value. */
std::uint64_t fnv1a (std::uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;

    return hash;
}

/** One value for every file under the folder: its relative path and its bytes, in path order. */
std::uint64_t digestOfFolder (const juce::File& folder)
{
    juce::Array<juce::File> files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files.add (entry.getFile());

    std::sort (files.begin(), files.end(), [&folder] (const juce::File& a, const juce::File& b)
               { return a.getRelativePathFrom (folder) < b.getRelativePathFrom (folder); });

    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const auto& file : files)
    {
        const auto path = file.getRelativePathFrom (folder);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        hash = fnv1a (hash, path.toRawUTF8(), path.getNumBytesAsUTF8());
        hash = fnv1a (hash, bytes.getData(), bytes.getSize());
    }

    return hash;
}

/** A 2 x 2 library of three slots (mono, stereo ending early, mono) made without library
    maths, so that it is the same everywhere: samples past full scale, tiny ones and a decay. */
void fillLibrary (TanvoAudioProcessor& processor)
{
    processor.columns = 2;
    processor.rows = 2;
    juce::Random random (20261214);
    const float dynamicsDb[] = { 0.0f, -3.5f, 2.0f, -100.0f };

    for (int cell = 0; cell < 4; ++cell)
    {
        TanvoAudioProcessor::SampleRecord sample;
        const int frames = 900 + 61 * cell;
        sample.audio.setSize (4, frames);

        for (int ch = 0; ch < 4; ++ch)
        {
            float level = 1.3f;

            for (int i = 0; i < frames; ++i, level *= 0.995f)
                sample.audio.setSample (ch, i, i % 97 == 5 ? 1.0e-39f : (random.nextFloat() * 2.0f - 1.0f) * level);
        }

        sample.slotChannelStarts = { 0, 1, 3 };
        sample.slotChannelCounts = { 1, 2, 1 };
        sample.slotAppliedEndSamples[1] = 700;
        sample.sampleRate = 48000.0;
        sample.dynamicsGainDb = dynamicsDb[cell];
        processor.cellTable[tanvo::cellIndex (cell / 2, cell % 2)] = (int) processor.samples.size();
        processor.samples.push_back (std::move (sample));
    }

    for (auto& slot : processor.slots)
        slot.name = {};

    processor.slots[0].name = "Top";
    processor.slots[1].name = "Bottom";
    processor.slots[1].outputGainDb = -4.5f;
    processor.slots[2].name = "Room";
    processor.slots[2].polarityInverted = true;
}
} // namespace

// The exported bytes of every form, at the samples' rate and resampled, with slot gains,
// polarity and Dynamics gains, slots and mixes: the same as the export has always written.
TEST (ExportedBytes, EveryFormStaysByteForByte)
{
    struct Case
    {
        int format, bits;
        double rate;
        std::uint64_t digest;
    };

    const Case cases[] = {
        { 0, 16, 0.0, 0xada71d648f1ef6ceull },     { 0, 24, 0.0, 0x43f5ba704a3136f7ull },     { 0, 32, 0.0, 0x1991519ee530599eull },
        { 1, 16, 0.0, 0xe5e37695e2e811b0ull },     { 1, 24, 0.0, 0x89ff4a09bc5a7136ull },     { 0, 16, 44100.0, 0xe70ee49cbcb72448ull },
        { 0, 24, 44100.0, 0xfa4757a97dc55448ull }, { 0, 32, 44100.0, 0x9e837febff45b292ull }, { 1, 16, 44100.0, 0x01b4f0aed580be3aull },
        { 1, 24, 44100.0, 0x4bec744d43cfda33ull },
    };

    TanvoAudioProcessor processor;
    fillLibrary (processor);
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("exportbytes", "");

    for (const auto& c : cases)
    {
        TanvoAudioProcessor::ExportSettings settings;
        settings.exportFormat = c.format;
        settings.exportBits = c.bits;
        settings.exportRate = c.rate;
        settings.exportMix = true;
        const auto folder = root.getChildFile (juce::String (c.format) + "_" + juce::String (c.bits) + "_" + juce::String ((int) c.rate));
        juce::String message;
        ASSERT_TRUE (processor.exportLibrary (folder, "Kick", settings, message, nullptr, {}, {})) << message;
        EXPECT_EQ (message, juce::String ("Exported 16 / 16 ") + (c.format == 1 ? "AIFF" : "WAV") + " files");
        EXPECT_EQ (digestOfFolder (folder), c.digest) << folder.getFileName();
    }

    root.deleteRecursively();
}
