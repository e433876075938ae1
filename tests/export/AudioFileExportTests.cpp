/*
 * Checks that the mixes of an export do not depend on whether planMixes held them in memory or had
 * to drop them. mixCells builds one fixed set of cells, and both tests run it twice, with a budget
 * of 2^30 bytes and with a budget of zero. The first test compares the planned mixes with ones
 * computed here, and the second writes real files through writeAudioFiles and compares them byte
 * by byte.
 */
#include <gtest/gtest.h>

#include "analysis/Resampler.h"
#include "export/AudioFileExport.h"

#include <cmath>
#include <cstring>

using namespace tanvo::exportfiles;

namespace
{
/** Three cells of a mono and a stereo slot at 48 kHz, the last one with no audible slot. */
std::vector<ExportCellSnapshot> mixCells()
{
    std::vector<ExportCellSnapshot> cells;

    for (int c = 0; c < 3; ++c)
    {
        // Channel 0 belongs to the mono slot and channels 1 and 2 to the stereo one; the lengths
        // are 2000, 2300 and 2600 frames.
        juce::AudioBuffer<float> audio (3, 2000 + 300 * c);

        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.9f * std::sin (0.01f * (float) ((c + 2) * i) + 0.1f * (float) ch));

        ExportCellSnapshot cell;
        cell.audio = audio;
        cell.sampleRate = 48000.0;
        cell.column = c;
        cell.channelStart = { 0, 1 };
        cell.channelCount = { 1, 2 };
        cell.audible = { c < 2, c < 2 };
        // The slots run almost in phase, so their sum peaks near 0.9 + 0.8 * 0.9 = 1.62 and a
        // reduction is certain.
        cell.gain = { 1.0f, 0.8f };
        cells.push_back (cell);
    }

    return cells;
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (AudioFileExport, PlannedMixesAreTheMixesAtTheExportRateWhetherKeptOrNot)
{
    const auto cells = mixCells();

    // A rate of 0 keeps the cells' own rate.
    for (const double rate : { 0.0, 44100.0 })
    {
        const auto kept = planMixes (cells, rate, std::size_t (1) << 30);
        const auto dropped = planMixes (cells, rate, 0);
        EXPECT_EQ (kept.gain, dropped.gain);
        EXPECT_LT (kept.gain, 1.0f); // the stereo slot and the mono one add up past full scale

        for (size_t c = 0; c < cells.size(); ++c)
        {
            const auto mix = mixExportCell (cells[c]);
            const bool hasMix = mix.getNumSamples() > 0;
            EXPECT_TRUE (kept.mixes[c].kept);
            EXPECT_EQ (kept.mixes[c].hasSamples, hasMix);
            EXPECT_EQ (dropped.mixes[c].kept, ! hasMix); // no bytes to keep for a cell without a mix

            if (! hasMix)
                continue;

            // The shared gain is not part of the expected audio: a kept mix is held before its
            // reduction.
            const auto expected = rate > 0.0 ? resampleBuffer (mix, 48000.0, rate) : mix;
            const auto& actual = kept.mixes[c].audio;
            // Fatal checks, since memcmp below relies on equal shapes.
            ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
            ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (actual.getReadPointer (ch), expected.getReadPointer (ch),
                                        sizeof (float) * (size_t) expected.getNumSamples()), 0);
        }
    }
}

TEST (AudioFileExport, MixFilesAreTheSameWhetherTheirMixesWereKeptOrMadeAgain)
{
    const auto cells = mixCells();
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tanvo-kept-mixes", "");

    for (const double rate : { 0.0, 44100.0 })
    {
        juce::File folders[2];

        for (int k = 0; k < 2; ++k)
        {
            AudioFileExportPlan plan;
            plan.destination = root.getChildFile (juce::String (rate) + "-" + juce::String (k));
            ASSERT_TRUE (plan.destination.createDirectory());
            plan.exportRate = rate;
            plan.exportMix = true;
            plan.naming = makeNamingContext ("Kept", {}, 3, false);
            plan.folderNames = { "Close", "Room" };
            // Folder 0 gets its mixes from memory, folder 1 has to make them again.
            plan.keptMixBytes = k == 0 ? std::size_t (1) << 30 : 0;
            const auto result = writeAudioFiles (plan, cells);
            // Two, not three: the last cell has no audible slot and so no mix.
            EXPECT_EQ (result.mixFiles, 2);
            EXPECT_EQ (result.written, result.planned);
            EXPECT_LT (result.mixReductionDb, 0.0f);
            folders[k] = plan.destination;
        }

        const auto mixFiles = folders[0].getChildFile ("MIX").findChildFiles (juce::File::findFiles, false);
        EXPECT_EQ (mixFiles.size(), 2);

        for (const auto& file : mixFiles)
            EXPECT_TRUE (contentsOf (file) == contentsOf (folders[1].getChildFile ("MIX").getChildFile (file.getFileName())))
                << file.getFileName();
    }

    root.deleteRecursively();
}
