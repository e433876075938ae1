/*
 * Runs whole exports through TanvoAudioProcessor::exportLibrary and judges them by what is on
 * disk, by the message and summary, and by the flag for unexported changes. The LibraryExport
 * fixture fills the processor with computed audio, exports to a temporary folder and reads the
 * files back to compare them with audio worked out here. InstrumentExport builds on it for the QVI
 * and QVM forms: it stores a key first and decodes the written file with it. Races, full disks,
 * killed processes and cancelled exports are produced on purpose, through hooks, limits, a child
 * process and a counting cancel query.
 */
#include <gtest/gtest.h>

#include "QviTestSupport.h"
#include "analysis/Resampler.h"
#include "export/FileNameTokens.h"
#include "export/AudioFileExport.h"
#include "export/LibraryExport.h"
#include "export/PlayerInstrumentWriter.h"
#include "platform/ExclusiveFileLock.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/SmallFileSystem.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace tanvo::exportfiles;
using Settings = TanvoAudioProcessor::ExportSettings;
using Summary = TanvoAudioProcessor::ExportSummary;

namespace
{
constexpr double sourceRate = 48000.0;
// The highest peak a reduced mix may have, -0.1 dBFS as a factor: 10^(-0.1 / 20), about 0.9886.
const float ceilingGain = std::pow (10.0f, -0.005f);

/** Deterministic audio of one channel of one cell. */
float testSignal (int cell, int channel, int frame)
{
    // The frequency depends on the channel and the phase on the cell, so audio that lands in the
    // wrong file or channel does not match. The amplitude of 0.5 lets two slots add up without
    // passing full scale.
    return 0.5f * std::sin (0.031f * (float) frame * (float) (channel + 1) + (float) cell);
}

struct ReadBack
{
    double sampleRate = 0;
    int bits = 0;
    bool floatingPoint = false;
    juce::AudioBuffer<float> audio;
};

// Reads a file back as floats, whatever its format. A file that cannot be opened records a failure
// and returns an empty result; the test runs on, and a later comparison with real audio fails on
// the shape.
ReadBack readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadBack result;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return result;
    }

    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

/** Every file under the folder, as paths relative to it, sorted. */
juce::StringArray listFiles (const juce::File& folder)
{
    // Folders are listed as entries of their own, so expected lists have to name "Top" as well as
    // "Top/...". Paths are relative, which keeps the random temporary folder out of the
    // comparison.
    juce::StringArray names;

    // Hidden entries too: a left-over temporary instrument file starts with a dot.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));

    // Sorted with regard to case. Expected lists are sorted the same way before they are compared,
    // since the directory iterator promises no order.
    names.sort (false);
    return names;
}

/** Where two exports meet: each one that arrives waits until the other has come too, so that
    both have chosen their names before either makes its file. */
class Meeting
{
public:
    // Counts the caller in, wakes the other one and blocks until two have come. The count is not
    // reset, so a pair of exports needs a Meeting of its own, and a third arrival would pass
    // straight through.
    void arrive()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++arrived;
        met.notify_all();

        // The limit only ends a test whose other export failed before it came.
        met.wait_for (lock, std::chrono::minutes (2), [this] { return arrived >= 2; });
    }

    bool bothCame()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Exactly two, not at least two: if an export ran the hook again for its next name, the
        // count would be 3 and the test would stop here.
        return arrived == 2;
    }

private:
    // Guards the count, which both export threads change.
    std::mutex mutex;
    std::condition_variable met;
    int arrived = 0;
};

// The largest difference of any sample. Buffers of different shape give a value far above any
// tolerance used here, so one check covers channels, length and content.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 1.0e9f;

    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

// Owns a processor and a temporary root for each test. Slot 0 is "Top" and slot 1 "Bottom"; the
// other slots have no name and get no audio from addSample.
class LibraryExport : public ::testing::Test
{
public:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("libexport", "");
        ASSERT_TRUE (root.createDirectory());
        // Only named, not created: making the folder is part of what the export has to do.
        destination = root.getChildFile ("out");

        for (auto& slot : processor.slots)
            slot.name = {};

        processor.slots[0].name = "Top";
        processor.slots[1].name = "Bottom";
        // Set beforehand so that a test can tell the two outcomes apart: a full export clears it,
        // a failed one has to leave it set.
        processor.unexportedChanges = true;
    }

    void TearDown() override { root.deleteRecursively(); }

    /** A sample in the cell: slot 0 mono on channel 0, slot 1 stereo on channels 1-2 ending at
        frame 800 (a manual tail end); the length differs per cell. */
    void addSample (int column, int row, double rate = sourceRate, int frames = -1)
    {
        const int cell = tanvo::cellIndex (column, row);
        TanvoAudioProcessor::SampleRecord sample;
        // Without an explicit length, the length follows from the cell's index, so the length of a
        // file alone already tells most mix-ups of cells.
        frames = frames > 0 ? frames : 1000 + 37 * cell;
        sample.audio.setSize (3, frames);

        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < frames; ++i)
                sample.audio.setSample (ch, i, testSignal (cell, ch, i));

        sample.slotChannelStarts[0] = 0;
        sample.slotChannelCounts[0] = 1;
        sample.slotChannelStarts[1] = 1;
        sample.slotChannelCounts[1] = 2;
        sample.slotAppliedEndSamples[1] = 800;
        sample.sampleRate = rate;
        // The table holds an index into the samples, so it is taken before the push: the size now
        // is the position the new sample will get.
        processor.cellTable[cell] = (int) processor.samples.size();
        processor.samples.push_back (std::move (sample));
    }

    /** A matrix of columns x rows, every cell filled except the one given. */
    void fillMatrix (int columns, int rows, int skipColumn = -1, int skipRow = -1)
    {
        processor.columns = columns;
        processor.rows = rows;

        // Samples are added column by column, rows inside. Tests that reach into samples by number
        // depend on this: in a full 2 x 2 matrix, samples[2] is column 1, row 0.
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
                if (c != skipColumn || r != skipRow)
                    addSample (c, r);
    }

    // Exports as "Snare" to the fixture's destination. An empty pattern asks for the default one,
    // and an empty cancel query means nobody cancels. Audio forms report trouble through the
    // result and message; the instrument forms also throw, and the exception passes through here.
    bool runExport (const Settings& settings, juce::String& message, Summary& summary,
                    const juce::String& pattern = {}, std::function<bool()> cancel = {})
    {
        return processor.exportLibrary (destination, "Snare", settings, message, &summary, pattern, std::move (cancel));
    }

    /** What one export ended with: whether it exported, and its message (or what it threw). */
    struct Outcome
    {
        bool exported = false;
        juce::String message;
    };

    /** Two exports with the same settings at once, one of them on a thread of its own. */
    std::array<Outcome, 2> runTwoExportsAtOnce (const Settings& settings)
    {
        std::array<Outcome, 2> outcomes;
        const auto run = [&] (Outcome& outcome)
        {
            Summary summary;

            // Both runs need the catch. An exception that leaves a thread's function ends the
            // whole process, and one that leaves the caller's run would skip the join below, with
            // the same result.
            try
            {
                outcome.exported = runExport (settings, outcome.message, summary);
            }
            catch (const std::exception& e)
            {
                outcome.message = e.what();
            }
        };

        std::thread racer ([&] { run (outcomes[1]); });
        run (outcomes[0]);
        racer.join();
        return outcomes;
    }

    const TanvoAudioProcessor::SampleRecord& sampleAt (int column, int row) const
    {
        // The cell must have been filled by addSample: its index is used without a check.
        return processor.samples[(size_t) processor.cellTable[tanvo::cellIndex (column, row)]];
    }

    /** The expected content of a slot file before any resampling. */
    juce::AudioBuffer<float> expectedSlot (int column, int row, int slot, float gain) const
    {
        // Rebuilds a slot's audio from the processor's current sample, so a test that changes the
        // sample after an export gets the changed audio here.
        const auto& sample = sampleAt (column, row);
        const int start = sample.slotChannelStarts[(size_t) slot];
        const int count = sample.slotChannelCounts[(size_t) slot];
        const int end = sample.slotAppliedEndSamples[(size_t) slot];
        // An end of 0, or one past the audio, means the slot runs to the end of the sample.
        const int frames = end > 0 && end <= sample.audio.getNumSamples() ? end : sample.audio.getNumSamples();
        juce::AudioBuffer<float> out (count, frames);

        for (int k = 0; k < count; ++k)
            out.copyFrom (k, 0, sample.audio, start + k, 0, frames);

        // The slot's gain comes from the caller, with a minus sign for inverted polarity; the gain
        // from Dynamics belongs to the sample and is added here.
        out.applyGain (gain * tanvo::decibelsToGainWithFloor (sample.dynamicsGainDb));
        return out;
    }

    TanvoAudioProcessor processor;
    juce::File root, destination;
};

//==============================================================================
TEST_F (LibraryExport, WritesEverySlotAndMixFileWithNamesFoldersRateDepthAndLength)
{
    // 12 cells less one are 11, and each gives two slot files and a mix: 33 files, 22 of them from
    // slots.
    fillMatrix (3, 4, 1, 2); // one empty cell
    processor.slots[0].polarityInverted = true;
    processor.slots[1].outputGainDb = -6.0f;
    // Index 4 is column 1, row 0: the four rows of column 0 come first. The change reaches the
    // expected audio through expectedSlot.
    processor.samples[4].dynamicsGainDb = -3.0f;
    processor.activeLeadSlot = 1;

    Settings settings;
    settings.exportMix = true;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));

    EXPECT_EQ (message, "Exported 33 / 33 WAV files");
    EXPECT_EQ (summary.filesWritten, 33);
    EXPECT_EQ (summary.filesPlanned, 33);
    EXPECT_EQ (summary.cellsExported, 11);
    EXPECT_EQ (summary.slotFilesWritten, 22);
    EXPECT_EQ (summary.mixFilesWritten, 11);
    // Top reaches 0.5 and Bottom about 0.25 after its -6 dB, so no mix passes 0.75 and none is
    // reduced.
    EXPECT_EQ (summary.mixReductionDb, 0.0f); // the mixes stay below -0.1 dBFS
    EXPECT_FALSE (processor.unexportedChanges.load());

    // The three folders are entries of the listing too. An entry for the empty cell, or any
    // left-over file, would make the lists differ.
    juce::StringArray expected { "Bottom", "MIX", "Top" };

    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            if (c != 1 || r != 2)
                for (const auto* folder : { "Top", "Bottom", "MIX" })
                    expected.add (juce::String (folder) + "/Snare_" + folder + "_V0" + juce::String (c + 1) + "_RR0"
                                  + juce::String (r + 1) + ".wav");

    expected.sort (false);
    EXPECT_EQ (listFiles (destination), expected);

    // Inverted polarity is a factor of -1; -6 dB is a factor of about 0.501.
    const float topGain = -1.0f, bottomGain = std::pow (10.0f, -6.0f / 20.0f);

    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            if (c == 1 && r == 2)
                continue;

            const auto suffix = "_V0" + juce::String (c + 1) + "_RR0" + juce::String (r + 1) + ".wav";
            SCOPED_TRACE (suffix.toStdString());

            const auto top = readAudioFile (destination.getChildFile ("Top/Snare_Top" + suffix));
            const auto bottom = readAudioFile (destination.getChildFile ("Bottom/Snare_Bottom" + suffix));
            const auto mix = readAudioFile (destination.getChildFile ("MIX/Snare_MIX" + suffix));

            for (const auto* file : { &top, &bottom, &mix })
            {
                // The settings leave rate and depth alone, so these are the defaults: the source's
                // own rate and 24-bit integers.
                EXPECT_EQ (file->sampleRate, sourceRate);
                EXPECT_EQ (file->bits, 24);
                EXPECT_FALSE (file->floatingPoint);
            }

            const int frames = sampleAt (c, r).audio.getNumSamples();
            EXPECT_EQ (top.audio.getNumChannels(), 1);
            EXPECT_EQ (top.audio.getNumSamples(), frames);
            EXPECT_EQ (bottom.audio.getNumChannels(), 2);
            EXPECT_EQ (bottom.audio.getNumSamples(), 800); // the slot's tail end

            // The mix is stereo, as long as its longest slot; the mono slot feeds both sides.
            EXPECT_EQ (mix.audio.getNumChannels(), 2);
            EXPECT_EQ (mix.audio.getNumSamples(), frames);

            // One step of 24 bits is about 1.2e-7, so this allows for rounding in the gains and
            // the conversion but for no audible error.
            const float tolerance = 1.0e-6f;
            EXPECT_LT (maxDifference (top.audio, expectedSlot (c, r, 0, topGain)), tolerance);
            EXPECT_LT (maxDifference (bottom.audio, expectedSlot (c, r, 1, bottomGain)), tolerance);

            auto expectedMix = expectedSlot (c, r, 0, topGain);
            const auto bottomPart = expectedSlot (c, r, 1, bottomGain);
            juce::AudioBuffer<float> stereoMix (2, frames);

            for (int ch = 0; ch < 2; ++ch)
            {
                stereoMix.copyFrom (ch, 0, expectedMix, 0, 0, frames);
                // Bottom adds only its 800 frames; after that the mix holds Top alone, which is
                // why it still has the full length.
                stereoMix.addFrom (ch, 0, bottomPart, ch, 0, bottomPart.getNumSamples());
            }

            EXPECT_LT (maxDifference (mix.audio, stereoMix), 2.0e-6f);
        }
    }
}

TEST_F (LibraryExport, NamesFollowTheFileOrderWhateverOrderTheFilesAreWrittenIn)
{
    // Enough files for every worker: names that collide are numbered, and running numbers
    // counted, in the order cell by cell, slots before the mix.
    fillMatrix (6, 6);
    Settings settings;
    settings.exportMix = true;
    juce::String message;
    Summary summary;
    // With the instrument as the whole pattern, all 36 names in a folder collide and have to be
    // numbered.
    ASSERT_TRUE (runExport (settings, message, summary, "{instrument}")) << message;
    EXPECT_EQ (summary.filesWritten, 108);

    int k = 0;

    for (int c = 0; c < 6; ++c)
    {
        for (int r = 0; r < 6; ++r, ++k)
        {
            // Each folder numbers for itself: the first cell has the plain name, the second 02,
            // the last 36.
            const auto name = k == 0 ? juce::String ("Snare.wav") : "Snare_" + juce::String (k + 1).paddedLeft ('0', 2) + ".wav";
            SCOPED_TRACE (name.toStdString());
            const auto top = readAudioFile (destination.getChildFile ("Top/" + name));
            // The content proves the order. If numbers were given as files were finished, a name
            // would hold another cell's audio.
            EXPECT_LT (maxDifference (top.audio, expectedSlot (c, r, 0, 1.0f)), 1.0e-6f);
            // Bottom has 800 frames in every cell, so its length only shows that the file is
            // whole; the length of the mix also tells the cell.
            EXPECT_EQ (readAudioFile (destination.getChildFile ("Bottom/" + name)).audio.getNumSamples(), 800);
            EXPECT_EQ (readAudioFile (destination.getChildFile ("MIX/" + name)).audio.getNumSamples(), sampleAt (c, r).audio.getNumSamples());
        }
    }

    // A new folder, so that files of the first run cannot add numbers of their own.
    destination = root.getChildFile ("numbered");
    ASSERT_TRUE (runExport (settings, message, summary, "{index:03}_{slot}_{velocity}_{rr}")) << message;
    juce::StringArray expected { "Bottom", "MIX", "Top" };
    int index = 0;

    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r)
            for (const auto* folder : { "Top", "Bottom", "MIX" })
            {
                // One running number goes through all folders: the first cell gives 001 to Top,
                // 002 to Bottom and 003 to its mix, and the next cell starts at 004.
                const auto label = juce::String (folder) == "Top" ? "SL1" : juce::String (folder) == "Bottom" ? "SL2" : "MIX";
                expected.add (juce::String (folder) + "/" + juce::String (++index).paddedLeft ('0', 3) + "_" + label + "_V"
                              + juce::String (c + 1) + "_RR" + juce::String (r + 1) + ".wav");
            }

    expected.sort (false);
    EXPECT_EQ (listFiles (destination), expected);
}

TEST_F (LibraryExport, BitDepthsOfEachFormat)
{
    struct Case
    {
        int format, requestedBits, writtenBits;
        bool floatingPoint;
        const char* extension;
    };

    // AIFF has no 32-bit form here and writes 24; an unknown depth counts as 24.
    const Case cases[] = { { 0, 16, 16, false, ".wav" },  { 0, 24, 24, false, ".wav" }, { 0, 32, 32, true, ".wav" },
                           { 0, 20, 24, false, ".wav" },  { 1, 16, 16, false, ".aiff" }, { 1, 24, 24, false, ".aiff" },
                           { 1, 32, 24, false, ".aiff" }, { 7, 16, 16, false, ".wav" } };

    fillMatrix (1, 1);
    // Muting Bottom leaves a single file per export, which fits the message "1 / 1".
    processor.slots[1].muted = true;

    for (const auto& test : cases)
    {
        SCOPED_TRACE (juce::String (test.format) + " " + juce::String (test.requestedBits));
        // Without this, a second export in the same form would be numbered and the plain name
        // would hold the earlier one.
        destination.deleteRecursively();

        Settings settings;
        settings.exportFormat = test.format;
        settings.exportBits = test.requestedBits;
        juce::String message;
        Summary summary;
        ASSERT_TRUE (runExport (settings, message, summary));
        EXPECT_EQ (message, juce::String ("Exported 1 / 1 ") + (test.format == 1 ? "AIFF" : "WAV") + " files");

        const auto file = destination.getChildFile (juce::String ("Top/Snare_Top_V01_RR01") + test.extension);
        ASSERT_TRUE (file.existsAsFile());
        const auto read = readAudioFile (file);
        EXPECT_EQ (read.bits, test.writtenBits);
        EXPECT_EQ (read.floatingPoint, test.floatingPoint);
        EXPECT_EQ (read.audio.getNumSamples(), 1000);
        // One step of 16 bits is 1/32768; the deeper forms are held to the closer limit.
        const float tolerance = test.writtenBits == 16 ? 1.0f / 32768.0f : 1.0e-6f;
        EXPECT_LT (maxDifference (read.audio, expectedSlot (0, 0, 0, 1.0f)), tolerance);
    }
}

TEST_F (LibraryExport, MixIsReducedByOneGainSoTheLoudestReachesMinusPointOneDb)
{
    fillMatrix (2, 1);
    processor.slots[1].muted = true;

    // Cell 0 peaks at +2 dBFS, cell 1 at -6 dBFS.
    const float loud = std::pow (10.0f, 2.0f / 20.0f);
    // About 1.259. Each cell gets single samples in silence, so its peak is known exactly.
    processor.samples[0].audio.clear();
    processor.samples[0].audio.setSample (0, 100, loud);
    processor.samples[0].audio.setSample (0, 200, -0.5f * loud);
    processor.samples[1].audio.clear();
    processor.samples[1].audio.setSample (0, 300, 0.5f);

    Settings settings;
    settings.exportSlots = false;
    settings.exportMix = true;
    // Written as floats, so the values read back are not rounded to integer steps.
    settings.exportBits = 32;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));
    EXPECT_EQ (summary.mixFilesWritten, 2);
    EXPECT_EQ (summary.slotFilesWritten, 0);
    // From +2 dB down to -0.1 dB is a reduction of 2.1 dB.
    EXPECT_NEAR (summary.mixReductionDb, -2.1f, 1.0e-3f);

    const auto first = readAudioFile (destination.getChildFile ("MIX/Snare_MIX_V01_RR01.wav"));
    const auto second = readAudioFile (destination.getChildFile ("MIX/Snare_MIX_V02_RR01.wav"));
    // About 0.9886 / 1.2589 = 0.785. The same factor goes to both cells, so the quiet one falls
    // from 0.5 to about 0.393 although it had room, and the balance between cells stays.
    const float gain = ceilingGain / loud;

    EXPECT_EQ (first.audio.getNumChannels(), 1); // only the mono slot is audible
    EXPECT_NEAR (first.audio.getMagnitude (0, first.audio.getNumSamples()), ceilingGain, 1.0e-6f);
    EXPECT_NEAR (first.audio.getSample (0, 200), -0.5f * loud * gain, 1.0e-6f);
    EXPECT_NEAR (second.audio.getSample (0, 300), 0.5f * gain, 1.0e-6f);
}

TEST_F (LibraryExport, ResampledExportHasTheResampledLength)
{
    fillMatrix (1, 2);

    Settings settings;
    settings.exportRate = 44100.0;
    settings.exportMix = true;
    juce::String message;
    Summary summary;
    // The rate in the pattern shows that names speak of the exported rate, 44.1kHz, and not of the
    // source's.
    ASSERT_TRUE (runExport (settings, message, summary, "{slot_name}_{rr}_{sample_rate}"));

    for (int r = 0; r < 2; ++r)
    {
        const int frames = sampleAt (0, r).audio.getNumSamples();
        const auto rr = "_RR" + juce::String (r + 1) + "_44.1kHz.wav";
        const auto top = readAudioFile (destination.getChildFile ("Top/Top" + rr));
        const auto bottom = readAudioFile (destination.getChildFile ("Bottom/Bottom" + rr));
        const auto mix = readAudioFile (destination.getChildFile ("MIX/MIX" + rr));

        EXPECT_EQ (top.sampleRate, 44100.0);
        // 1000 frames at 48 kHz are 918.75 at 44.1 kHz and round to 919; the 800 frames of Bottom
        // give exactly 735.
        EXPECT_EQ (top.audio.getNumSamples(), (int) std::lround (frames * 44100.0 / 48000.0));
        EXPECT_EQ (bottom.audio.getNumSamples(), (int) std::lround (800 * 44100.0 / 48000.0));
        EXPECT_EQ (mix.audio.getNumSamples(), top.audio.getNumSamples());

        // The content is the resampler's output for the slot's audio.
        const auto expected = resampleBuffer (expectedSlot (0, r, 0, 1.0f), 48000.0, 44100.0);
        EXPECT_LT (maxDifference (top.audio, expected), 1.0e-6f);
    }
}

TEST_F (LibraryExport, NothingIsOverwrittenByASecondExportOrAFileInTheWay)
{
    fillMatrix (1, 1);
    processor.slots[1].muted = true;

    Settings settings;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));

    const auto first = destination.getChildFile ("Top/Snare_Top_V01_RR01.wav");
    juce::MemoryBlock before;
    ASSERT_TRUE (first.loadFileAsData (before));

    // A folder where the next name would go is skipped too.
    ASSERT_TRUE (destination.getChildFile ("Top/Snare_Top_V01_RR01_02.wav").createDirectory());

    // Different audio makes an overwrite visible: had the second export written to the first name,
    // the bytes compared below would have changed.
    processor.samples[0].audio.applyGain (0.5f);
    ASSERT_TRUE (runExport (settings, message, summary));
    EXPECT_EQ (message, "Exported 1 / 1 WAV files");

    juce::MemoryBlock after;
    ASSERT_TRUE (first.loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (listFiles (destination.getChildFile ("Top")),
               juce::StringArray ({ "Snare_Top_V01_RR01.wav", "Snare_Top_V01_RR01_02.wav", "Snare_Top_V01_RR01_03.wav" }));
    // The expected audio is read from the halved sample, so this file must come from the second
    // export.
    EXPECT_LT (maxDifference (readAudioFile (destination.getChildFile ("Top/Snare_Top_V01_RR01_03.wav")).audio,
                              expectedSlot (0, 0, 0, 1.0f)),
               1.0e-6f);
}

TEST_F (LibraryExport, TwoExportsOfTheSameNamesAtOnceTakeTheNextFreeName)
{
    // Two exports name their file before either makes it: the one that comes second takes the
    // next free name, as an export after the first would.
    fillMatrix (1, 1);
    processor.slots[1].muted = true;
    Meeting meeting;
    // The hook is shared by both threads. It is set before they start and cleared after they are
    // joined, and it holds a reference to the local meeting, so it must not outlive this test.
    detail::beforeCreatingAudioFile = [&] (const juce::File&) { meeting.arrive(); };

    const auto outcomes = runTwoExportsAtOnce ({});
    detail::beforeCreatingAudioFile = nullptr;
    // Without this, two exports that ran one after the other would give the same files and prove
    // nothing about the race.
    ASSERT_TRUE (meeting.bothCame());

    for (const auto& outcome : outcomes)
    {
        EXPECT_TRUE (outcome.exported);
        EXPECT_EQ (outcome.message, "Exported 1 / 1 WAV files");
    }

    EXPECT_EQ (listFiles (destination.getChildFile ("Top")), juce::StringArray ({ "Snare_Top_V01_RR01.wav", "Snare_Top_V01_RR01_02.wav" }));

    // Both files must be whole: an export that lost its name may not have damaged the winner's
    // file or left its own short.
    for (const auto* name : { "Top/Snare_Top_V01_RR01.wav", "Top/Snare_Top_V01_RR01_02.wav" })
        EXPECT_LT (maxDifference (readAudioFile (destination.getChildFile (name)).audio, expectedSlot (0, 0, 0, 1.0f)), 1.0e-6f) << name;
}

TEST_F (LibraryExport, FilesTheSystemRefusesAreToldWithItsReasonAndTheWholeOnesStay)
{
    // Top of the second cell is the one file above the size limit; a file where the Top folder
    // would go keeps every Top file out.
    struct Case
    {
        const char* label;
        bool limitFileSize;
        bool topFolderIsAFile;
        // Which files fit depends on timing, so the rows of such a disk list none and carry a %d
        // in their message.
        size_t diskKilobytes;   // a disk of this size, full before the export ends (0: none)
        juce::StringArray written;
        const char* message;
    };

    // At 24 bits, 1000 mono frames take about 3000 bytes and 800 stereo frames 4800, both below
    // the limit of 16384. The 20000 frames of the second Top need 60000, more than the limit and
    // more than the small disk of 32 KB.
    const Case cases[] = {
        { "file size limit", true, false, 0, { "Bottom/Snare_Bottom_V01_RR01.wav", "Bottom/Snare_Bottom_V01_RR02.wav", "Top/Snare_Top_V01_RR01.wav" }, "Exported 3 / 4 WAV files: File too large" },
        { "folder in the way", false, true, 0, { "Bottom/Snare_Bottom_V01_RR01.wav", "Bottom/Snare_Bottom_V01_RR02.wav" }, "Exported 2 / 4 WAV files: File exists" },
        { "full disk", false, false, 32, {}, "Exported %d / 4 WAV files: No space left on device" },
    };

    processor.columns = 1;
    processor.rows = 2;
    addSample (0, 0);
    addSample (0, 1, sourceRate, 20000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        destination.deleteRecursively();
        ASSERT_TRUE (destination.createDirectory());

        if (c.topFolderIsAFile)
        {
            ASSERT_TRUE (destination.getChildFile ("Top").replaceWithText ("in the way"));
        }

        juce::String message;
        Summary summary;
        auto unexportedChanges = false;
        auto filesFolder = destination;

        if (c.diskKilobytes > 0)
        {
            // The export runs in a child process on a small disk of its own; the files that fitted
            // are copied out before the disk goes with the child.
            filesFolder = root.getChildFile ("fitted");
            filesFolder.deleteRecursively();
            // The child works on a copy of this process's memory, so nothing it sets in message,
            // summary or processor reaches the test. It returns what matters as six lines of text,
            // taken apart again below.
            const auto outcome = tanvo::test::runOnSmallFileSystem (
                destination, c.diskKilobytes, [&] {
                    const auto exported = runExport ({}, message, summary);

                    if (! destination.copyDirectoryTo (filesFolder))
                        return std::string ("the files that fitted could not be copied out");

                    return juce::StringArray { exported ? "exported" : "not exported", message, juce::String (summary.filesWritten),
                                               juce::String (summary.filesPlanned), summary.failureReason,
                                               processor.unexportedChanges.load() ? "unexported" : "exported changes" }
                        .joinIntoString ("\n")
                        .toStdString();
                },
                120000);

            // A machine that does not allow the mount skips this case and still runs the others.
            if (outcome == tanvo::test::noSmallFileSystem)
            {
                std::cout << "[ SKIPPED  ] " << c.label << ": mounting a small file system needs the administrator\n";
                continue;
            }

            const auto told = juce::StringArray::fromLines (juce::String (outcome));
            // A text of any other shape is the child's own account of a failure, so it is printed
            // instead of being read as results.
            ASSERT_EQ (told.size(), 6) << outcome;
            EXPECT_EQ (told[0], "not exported");
            message = told[1];
            summary.filesWritten = told[2].getIntValue();
            summary.filesPlanned = told[3].getIntValue();
            summary.failureReason = told[4];
            unexportedChanges = told[5] == "unexported";
        }
        else
        {
            // The limit exists only in the case that asks for it and ends with this block, before
            // the files are read back and other cases write.
            std::optional<tanvo::test::ScopedFileSizeLimit> limit;

            if (c.limitFileSize)
                limit.emplace (16384);

            // An export that wrote only some of its files counts as failed, and the changes stay
            // marked as unexported.
            EXPECT_FALSE (runExport ({}, message, summary));
            unexportedChanges = processor.unexportedChanges.load();
        }

        // Only whole files stay: each one written holds all of its cell's audio. Which files fit
        // on the small disk depends on the order the export's threads finish in.
        auto files = listFiles (filesFolder);
        // Takes the folders out so that the list counts files. In the case with a file in the way,
        // "Top" is that file and goes as well.
        files.removeString ("Top");
        files.removeString ("Bottom");
        const auto& written = c.diskKilobytes > 0 ? files : c.written;

        EXPECT_EQ (message, juce::String (c.message).replace ("%d", juce::String (written.size())));
        EXPECT_EQ (summary.filesWritten, written.size());
        EXPECT_EQ (summary.filesPlanned, 4);
        // The reason in the summary is the same text that ends the message, after its last colon.
        EXPECT_EQ (summary.failureReason, juce::String (c.message).fromLastOccurrenceOf (": ", false, false));
        EXPECT_TRUE (unexportedChanges);

        if (c.diskKilobytes > 0)
            EXPECT_LT (files.size(), 4) << files.joinIntoString (", ");
        else
            EXPECT_EQ (files, c.written);

        for (const auto& name : written)
        {
            // The file's name tells which cell and slot to compare with, since the set of files is
            // not known beforehand on the small disk.
            const int row = name.contains ("RR02") ? 1 : 0, slot = name.startsWith ("Top") ? 0 : 1;
            EXPECT_LT (maxDifference (readAudioFile (filesFolder.getChildFile (name)).audio, expectedSlot (0, row, slot, 1.0f)), 1.0e-6f)
                << name;
        }
    }
}

TEST_F (LibraryExport, SlotFolderNames)
{
    struct Case
    {
        std::vector<const char*> names;
        std::vector<const char*> expected;
    };

    // Names of only dots and blanks would name the parent or the folder itself: they take the
    // default name, as an empty name does.
    const Case cases[] = {
        { { "Kick", "Kick", "kick" }, { "Kick", "Kick_02", "kick_03" } },
        { { "  Top  ", "", "SLOT2" }, { "Top", "SLOT2", "SLOT2_02" } },
        { { "..", ".", " . . ", "...", "a/b:c" }, { "SLOT1", "SLOT2", "SLOT3", "SLOT4", "abc" } },
        { { "~", "..x" }, { "~", "..x" } },
    };

    for (const auto& test : cases)
    {
        std::array<juce::String, tanvo::maxSlots> names, defaults;

        for (size_t i = 0; i < test.names.size(); ++i)
            names[i] = test.names[i];

        for (int i = 0; i < tanvo::maxSlots; ++i)
            defaults[(size_t) i] = TanvoAudioProcessor::getDefaultSlotName (i);

        const auto folders = makeSlotFolderNames (names, defaults);

        for (size_t i = 0; i < test.expected.size(); ++i)
            EXPECT_EQ (folders[i], juce::String (test.expected[i])) << test.names[i];

        // Slots beyond the row's names are empty and take their defaults, with or without a
        // number.
        for (size_t i = test.names.size(); i < (size_t) tanvo::maxSlots; ++i)
            EXPECT_TRUE (folders[i].startsWith ("SLOT"));
    }
}

juce::String repeatedCharacter (juce::juce_wchar c, int n)
{
    return juce::String::repeatedString (juce::String::charToString (c), n);
}

/** Every file and folder name below the folder fits Linux's 255 bytes. */
void expectNamesFitTheFileSystem (const juce::File& folder)
{
    // Counts bytes, not characters, and includes folders: each part of a path has to fit by
    // itself.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        EXPECT_LE ((int) entry.getFile().getFileName().getNumBytesAsUTF8(), maxFileNameBytes) << entry.getFile().getFileName();
}

TEST_F (LibraryExport, LongMultiByteNamesAreShortenedToFitTheFileSystem)
{
    // 100 CJK characters make 300 bytes, 150 accented letters 300 bytes too.
    const auto cjk = repeatedCharacter (0x9F13, 100);
    const auto accented = repeatedCharacter (0xE9, 150);
    fillMatrix (2, 2);
    processor.slots[0].name = cjk;
    processor.slots[1].name = accented;

    Settings settings;
    settings.exportMix = true;
    juce::String message;
    Summary summary;
    // Called directly because runExport fixes the instrument's name, and here that name is too
    // long as well.
    ASSERT_TRUE (processor.exportLibrary (destination, cjk, settings, message, &summary, {}, {})) << message;
    EXPECT_EQ (message, "Exported 12 / 12 WAV files");
    expectNamesFitTheFileSystem (destination);

    // Folders are the slot names cut between characters; every file is in one of them.
    const auto folders = destination.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 3);

    for (const auto& folder : folders)
    {
        const auto name = folder.getFileName();
        // A folder name cut inside a character would no longer be the start of the slot's name.
        EXPECT_TRUE (name == "MIX" || cjk.startsWith (name) || accented.startsWith (name)) << name;
        // One file for each of the four cells; a name lost to shortening would show as a lower
        // count.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 4) << name;
    }
}

TEST_F (LibraryExport, FilesWithLongNamesStillSayWhichCellTheyHold)
{
    // Slot names of 200 characters and of 300 bytes: a name cut from its end lost its velocity and
    // round robin, and the slot's files no longer said which cell each holds. Exported twice into
    // one folder, the second export's names take a number too.
    fillMatrix (2, 2);
    processor.slots[0].name = juce::String::repeatedString ("a", 200);
    processor.slots[1].name = repeatedCharacter (0x9F13, 100);

    Settings settings;
    settings.exportMix = true;
    juce::String message;
    Summary summary;

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (runExport (settings, message, summary)) << message;
        EXPECT_EQ (message, "Exported 12 / 12 WAV files");
    }

    expectNamesFitTheFileSystem (destination);
    juce::StringArray expected;

    // What each file name must end with, whatever was cut before it: the cell, then the number of
    // the second export, then the extension.
    for (const auto* number : { "", "_02" })
        for (const auto* cell : { "_V01_RR01", "_V01_RR02", "_V02_RR01", "_V02_RR02" })
            expected.add (juce::String (cell) + number + ".wav");

    expected.sort (false);
    const auto folders = destination.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 3);

    for (const auto& folder : folders)
    {
        juce::StringArray ends;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            const auto name = file.getFileName();
            // Splits a name at its velocity token. The part before it is the instrument and the
            // shortened slot name, the part after it names the cell.
            const auto free = name.upToFirstOccurrenceOf ("_V0", false, false);
            // The folder's name may be longer than the slot name in the file, since a file name
            // also has to hold the cell, so the shorter one is checked as a start of the longer.
            EXPECT_TRUE (free.startsWith ("Snare_") && folder.getFileName().startsWith (free.fromFirstOccurrenceOf ("_", false, false)))
                << name;
            ends.add (name.fromFirstOccurrenceOf (free, false, false));
        }

        ends.sort (false);
        EXPECT_EQ (ends, expected) << folder.getFileName();
    }
}

TEST_F (LibraryExport, DottedOrTildeSlotNamesStayInsideTheDestination)
{
    fillMatrix (1, 1);
    processor.slots[0].name = "..";  // as a stem named "...wav" would leave it
    processor.slots[1].name = "~";

    Settings settings;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary, "{slot_name}"));

    // Lists the root rather than the destination, so a file that escaped one level up would
    // appear. The slot named with dots takes its default name in the folder and in the file alike.
    EXPECT_EQ (listFiles (root), juce::StringArray ({ "out", "out/SLOT1", "out/SLOT1/SLOT1.wav", "out/~", "out/~/~.wav" }));
}

TEST_F (LibraryExport, SoloOfASlotWithoutAudioSilencesNothing)
{
    fillMatrix (1, 1);
    processor.slots[5].solo = true; // no sample has audio for slot 5

    Settings settings;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));
    // Both named slots are still written: a solo counts only if its slot has audio somewhere.
    EXPECT_EQ (summary.slotFilesWritten, 2);

    processor.slots[1].solo = true;
    ASSERT_TRUE (runExport (settings, message, summary));
    EXPECT_EQ (summary.slotFilesWritten, 1);
    // Two files, because the second export numbered its Bottom file beside the first one's.
    EXPECT_EQ (listFiles (destination.getChildFile ("Bottom")).size(), 2);
}

TEST_F (LibraryExport, RefusalsLeaveNoFiles)
{
    struct Case
    {
        const char* label;
        // Changes the processor, the settings or the destination after they were reset, so a row
        // states only what differs from an export that would succeed.
        std::function<void (LibraryExport&, Settings&)> setUp;
        const char* message;
    };

    // In the row with index 99, the first cell points past the four samples that exist, which
    // counts as no sample. The rows for review and for empty selections show their own messages
    // although the query below cancels.
    const Case cases[] = {
        { "review", [] (LibraryExport& t, Settings&) { t.processor.review = true; },
          "Accept and distribute the live recordings before exporting." },
        { "review QVM", [] (LibraryExport& t, Settings& s) { t.processor.review = true; s.exportFormat = 3; },
          "Accept and distribute the live recordings before exporting." },
        { "nothing selected", [] (LibraryExport&, Settings& s) { s.exportSlots = false; }, "Select Active Slots or Mix" },
        { "AIFF nothing selected", [] (LibraryExport&, Settings& s) { s.exportSlots = false; s.exportFormat = 1; },
          "Select Active Slots or Mix" },
        { "rate too low", [] (LibraryExport&, Settings& s) { s.exportRate = 7999.0; },
          "Choose a supported export sample rate." },
        { "rate too high", [] (LibraryExport&, Settings& s) { s.exportRate = 768001.0; },
          "Choose a supported export sample rate." },
        { "rate infinite", [] (LibraryExport&, Settings& s) { s.exportRate = INFINITY; },
          "Choose a supported export sample rate." },
        { "source rate", [] (LibraryExport& t, Settings&) { t.processor.samples[0].sampleRate = 4000.0; },
          "Unsupported source sample rate." },
        { "empty library", [] (LibraryExport& t, Settings&) { t.processor.cellTable.clear(); }, "No samples to export" },
        { "cell outside the matrix", [] (LibraryExport& t, Settings&) { t.processor.cellTable.clear(); t.processor.cellTable[0] = 99; },
          "No samples to export" },
        { "all muted", [] (LibraryExport& t, Settings&) { t.processor.slots[0].muted = true; t.processor.slots[1].muted = true; },
          "No active slots to export" },
        { "destination is a file", [] (LibraryExport& t, Settings&) { t.destination.replaceWithText ("x"); },
          "Cannot create output folder" },
        { "QVI cancelled", [] (LibraryExport&, Settings& s) { s.exportFormat = 2; }, "QVI export cancelled." },
        { "QVM cancelled", [] (LibraryExport&, Settings& s) { s.exportFormat = 3; }, "QVM export cancelled." },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.label);
        // Samples and table are cleared together, since the table's indices are only good for the
        // samples they were made with. The matrix is filled after that, so samples[0] in a row
        // means the first cell.
        processor.samples.clear();
        processor.cellTable.clear();
        processor.review = false;
        processor.slots[0].muted = false;
        processor.slots[1].muted = false;
        destination.deleteRecursively();
        fillMatrix (2, 2);

        Settings settings;
        test.setUp (*this, settings);
        juce::String message;
        Summary summary;
        // A value no export here would produce, so the zero below shows that a refused export
        // resets the summary.
        summary.filesPlanned = 99;

        // The query always cancels. That decides the last two rows; the others are refused for
        // their own reason.
        EXPECT_FALSE (runExport (settings, message, summary, {}, [] { return true; }));
        EXPECT_EQ (message, test.message);
        EXPECT_EQ (summary.filesPlanned, 0);
        EXPECT_EQ (summary.filesWritten, 0);
        EXPECT_TRUE (processor.unexportedChanges.load());
        // Some refusals come before the folder is made and one has a file in its place, so a
        // destination that is no folder passes as well.
        EXPECT_TRUE (! destination.isDirectory() || listFiles (destination).isEmpty());
    }

    // Cancelling has no effect on audio files.
    destination.deleteRecursively();
    juce::String message;
    EXPECT_TRUE (processor.exportLibrary (destination, "Snare", {}, message, nullptr, {}, [] { return true; }));
}

TEST (LibraryExportHelpers, Pcm24Conversion)
{
    // The scale is 2^23 = 8388608. Positive full scale would be one too many for 24 bits and is
    // held at 8388607. The last two values scale to 8388607.5 on either side of zero and are
    // rounded down, to 8388607 and -8388608.
    const std::pair<float, std::int32_t> cases[] = {
        { -1.0f, -8388608 },  { -2.0f, -8388608 }, { 1.0f, 8388607 },    { 3.0f, 8388607 },
        { 0.0f, 0 },          { 0.5f, 4194304 },   { -0.5f, -4194304 }, { 1.0e-9f, 0 },
        { -1.0e-9f, -1 },     // shifted toward minus infinity
        { 0.99999994f, 8388607 }, { -0.99999994f, -8388608 },
    };

    for (const auto& [sample, expected] : cases)
        EXPECT_EQ (floatToPcm24 (sample), expected) << sample;
}

TEST (LibraryExportHelpers, VelocityZonesEndAt127)
{
    EXPECT_EQ (makeVelocityZones (1), (std::vector<std::uint8_t> { 127 }));
    EXPECT_EQ (makeVelocityZones (2), (std::vector<std::uint8_t> { 64, 127 })); // 63.5 gives 64
    // Each zone holds its highest velocity, 127 * n / count rounded: 25.4, 50.8, 76.2, 101.6 and
    // 127.
    EXPECT_EQ (makeVelocityZones (5), (std::vector<std::uint8_t> { 25, 51, 76, 102, 127 }));
    EXPECT_EQ (makeVelocityZones (12).back(), 127);
}

//==============================================================================
using namespace tanvo::test;

// Adds to the base fixture what an instrument file needs: a key in the settings file, where the
// export looks for it, and the same key in the test to decode the result.
class InstrumentExport : public LibraryExport
{
public:
    void SetUp() override
    {
        LibraryExport::SetUp();
        key = makeTestKey();
        // Written as plain hexadecimal without gaps, the form the setting is stored in.
        storeWrappingKeySetting (juce::String::toHexString (key.data(), (int) key.size(), 0));
    }

    void TearDown() override
    {
        // Removes the settings file so that a key stored here does not reach tests that run later.
        getUiSettingsFile().deleteFile();
        LibraryExport::TearDown();
    }

    struct Decoded
    {
        Bytes metadata;
        std::vector<std::int32_t> pcm; // every cell's samples, interleaved, one after the other
    };

    // Decrypts a file with the fixture's key and turns its chunks into one row of samples. A file
    // that cannot be decoded records a failure and the test goes on with whatever was filled in.
    Decoded decode (const juce::File& file) const
    {
        Decoded result;
        std::vector<Bytes> chunks;
        EXPECT_TRUE (TestDecryptor::decode (loadFile (file), key, result.metadata, chunks));

        // Samples are read within a chunk, three bytes at a time, so each chunk is expected to
        // hold whole samples.
        for (const auto& chunk : chunks)
            for (size_t i = 0; i + 2 < chunk.size(); i += 3)
                result.pcm.push_back ((std::int32_t) ((std::uint32_t) readLE (chunk.data() + i, 3) << 8) >> 8);

        return result;
    }

    Key key {};
};

TEST_F (InstrumentExport, QviHoldsEveryCellsNormalisedMixInLayerOrder)
{
    fillMatrix (3, 4);
    // Bottom now reaches almost 1.0 and Top adds up to 0.5, so the loudest mix has to be reduced.
    processor.slots[1].outputGainDb = 6.0f; // pushes the mix over full scale
    processor.unexportedChanges = true;

    Settings settings;
    settings.exportFormat = 2;
    settings.exportSlots = false; // the file flags mean nothing to an instrument
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));
    EXPECT_EQ (message, "Exported Snare.qvi (3 VV x 4 RR)");
    EXPECT_EQ (listFiles (destination), juce::StringArray ("Snare.qvi"));
    EXPECT_FALSE (processor.unexportedChanges.load());
    EXPECT_EQ (summary.filesWritten, 1);
    EXPECT_EQ (summary.filesPlanned, 1);
    EXPECT_EQ (summary.cellsExported, 12);
    // The instrument counts as one mix file, however many cells it holds.
    EXPECT_EQ (summary.mixFilesWritten, 1);
    EXPECT_EQ (summary.slotFilesWritten, 0);
    EXPECT_LT (summary.mixReductionDb, 0.0f);

    const auto decoded = decode (destination.getChildFile ("Snare.qvi"));
    const auto& m = decoded.metadata;
    // Fatal, because the fixed offsets below are read without further checks. The texts start at
    // 16, each with a two-byte length: 16 + 2 + 5 = 23 for the second, 23 + 2 + 5 = 30 for the
    // third, which is empty and ends at 32. Three zone bytes and the two-byte cell count follow,
    // and the cells begin at 37.
    ASSERT_GT (m.size(), 40u);
    EXPECT_EQ (std::string (m.begin(), m.begin() + 4), "QVIM");
    EXPECT_EQ (readLE (m.data() + 8, 4), 48000u);
    EXPECT_EQ (m[12], 2);  // stereo mix
    EXPECT_EQ (m[13], 3);
    EXPECT_EQ (m[14], 4);
    EXPECT_EQ (readLE (m.data() + 16, 2), 5u);
    EXPECT_EQ (std::string (m.begin() + 18, m.begin() + 23), "Snare");
    EXPECT_EQ (readLE (m.data() + 23, 2), 5u);
    EXPECT_EQ (readLE (m.data() + 30, 2), 0u);
    // The zone ends of three layers: 42.3, 84.7 and 127, rounded.
    EXPECT_EQ (Bytes (m.begin() + 32, m.begin() + 35), (Bytes { 42, 85, 127 }));
    EXPECT_EQ (readLE (m.data() + 35, 2), 12u);

    // Cells go layer by layer; each holds the cell's mix scaled so the loudest reaches -0.1 dBFS.
    float peak = 0.0f;
    std::vector<juce::AudioBuffer<float>> mixes;

    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            // Repeats by hand the snapshot the export takes of a cell, with both slots audible and
            // Bottom's 6 dB as a factor. The frame end matters too: without it Bottom would sound
            // past frame 800 in the expected mix.
            ExportCellSnapshot snapshot;
            snapshot.audio = sampleAt (c, r).audio;
            snapshot.channelStart = sampleAt (c, r).slotChannelStarts;
            snapshot.channelCount = sampleAt (c, r).slotChannelCounts;
            snapshot.frameEnd = sampleAt (c, r).slotAppliedEndSamples;
            snapshot.audible = { true, true };
            snapshot.gain = { 1.0f, std::pow (10.0f, 6.0f / 20.0f) };
            mixes.push_back (mixExportCell (snapshot));
            // The peak is taken over all cells before any is scaled, since one gain serves the
            // whole instrument.
            peak = juce::jmax (peak, mixes.back().getMagnitude (0, mixes.back().getNumSamples()));
        }
    }

    const float gain = ceilingGain / peak;
    EXPECT_NEAR (summary.mixReductionDb, 20.0f * std::log10 (gain), 1.0e-4f);

    // Runs on through all cells without a reset, because the decoded samples follow each other
    // with no gap.
    size_t position = 0;
    std::int32_t loudest = 0;

    for (int k = 0; k < 12; ++k)
    {
        // Each cell has an entry of 20 bytes: the layer and round robin in the first two, the
        // number of frames in eight bytes from 4, and a field of eight bytes from 12 that is 0
        // here. With four round robins, entry 6 is layer 1, round robin 2.
        const auto* cell = m.data() + 37 + 20 * k;
        EXPECT_EQ (cell[0], k / 4);
        EXPECT_EQ (cell[1], k % 4);
        ASSERT_EQ (readLE (cell + 4, 8), (std::uint64_t) mixes[(size_t) k].getNumSamples());
        EXPECT_EQ (readLE (cell + 12, 8), 0u);

        for (int f = 0; f < mixes[(size_t) k].getNumSamples(); ++f)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_LT (position, decoded.pcm.size());
                const auto value = decoded.pcm[position++];
                loudest = juce::jmax (loudest, std::abs (value));
                // Compared exactly: the same mix, gain and conversion have to give the same
                // integer, so even a change in the order of rounding shows.
                ASSERT_EQ (value, floatToPcm24 (mixes[(size_t) k].getSample (ch, f) * gain)) << k << " " << f;
            }
        }
    }

    // No samples may be left over after the last cell.
    EXPECT_EQ (position, decoded.pcm.size());
    EXPECT_NEAR (loudest / 8388608.0, ceilingGain, 1.0e-5);

    // A second export of the same name takes the next free name and leaves the first alone.
    const auto firstBytes = loadFile (destination.getChildFile ("Snare.qvi"));
    ASSERT_TRUE (runExport (settings, message, summary));
    // Instruments are numbered without an underscore, unlike audio files: Snare2, not Snare_02.
    EXPECT_EQ (message, "Exported Snare2.qvi (3 VV x 4 RR)");
    EXPECT_EQ (loadFile (destination.getChildFile ("Snare.qvi")), firstBytes);
    EXPECT_EQ (listFiles (destination), juce::StringArray ({ "Snare.qvi", "Snare2.qvi" }));
}

TEST_F (InstrumentExport, QvmKeepsEveryMicrophoneApartWithItsSettings)
{
    fillMatrix (2, 2);
    processor.slots[0].outputGainDb = -3.25f;
    processor.slots[0].polarityInverted = true;
    processor.slots[1].muted = true;
    processor.slots[1].name = {};
    // Index 2 is column 1, row 0, so only the second layer's first cell is turned down.
    processor.samples[2].dynamicsGainDb = -6.0f;

    Settings settings;
    settings.exportFormat = 3;
    settings.exportRate = 44100.0;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary));
    EXPECT_EQ (message, "Exported Snare.qvm (2 VV x 2 RR)");

    const auto file = destination.getChildFile ("Snare.qvm");
    EXPECT_EQ (loadFile (file)[6], 'M');
    const auto decoded = decode (file);
    const auto& m = decoded.metadata;
    EXPECT_EQ (std::string (m.begin(), m.begin() + 4), "QVMM");
    EXPECT_EQ (readLE (m.data() + 8, 4), 44100u);
    // Bottom is muted but still takes up its two channels: a QVM keeps the microphone and stores
    // the mute as a setting.
    EXPECT_EQ (m[12], 3); // mono + stereo microphone

    // A cursor through the metadata, because the texts have no fixed length. It steps over three
    // texts, each two bytes of length and then its bytes, so a field added to the format shifts
    // everything read after it.
    size_t p = 16;
    for (int t = 0; t < 3; ++t)
        p += 2 + readLE (m.data() + p, 2);
    // One byte for each of the two layers.
    p += 2; // zones
    ASSERT_EQ (readLE (m.data() + p, 2), 4u);
    p += 2;

    std::vector<int> frames;
    // The same 20-byte cell entries as in a QVI, with the frame count four bytes in.
    for (int k = 0; k < 4; ++k, p += 20)
        frames.push_back ((int) readLE (m.data() + p + 4, 8));

    EXPECT_EQ (readLE (m.data() + p, 4), 0u); // every sample stays inside full scale: no PCM gain
    // The number of microphones, whose records follow: a text with its length, then ten bytes of
    // settings.
    EXPECT_EQ (m[p + 4], 2);
    p += 5;
    EXPECT_EQ (readLE (m.data() + p, 2), 3u);
    EXPECT_EQ (std::string (m.begin() + (long) p + 2, m.begin() + (long) p + 5), "Top");
    p += 5;
    EXPECT_EQ (m[p], 1);
    // The gain is stored in thousandths of a decibel as a signed number, so -3.25 dB is -3250;
    // without the cast it would read as a large positive value.
    EXPECT_EQ ((std::int32_t) readLE (m.data() + p + 1, 4), -3250);
    EXPECT_EQ (readLE (m.data() + p + 5, 4), 0u);
    EXPECT_EQ (m[p + 9], 1); // polarity
    p += 10;
    EXPECT_EQ (readLE (m.data() + p, 2), 5u);
    // The slot has no name, so its record gets one made from its position.
    EXPECT_EQ (std::string (m.begin() + (long) p + 2, m.begin() + (long) p + 7), "Mic 2");
    p += 7;
    EXPECT_EQ (m[p], 2);
    // The flags are bits: 1 for inverted polarity and 2 for muted.
    EXPECT_EQ (m[p + 9], 2); // muted
    // The second record ends the metadata, so the whole layout has been accounted for.
    EXPECT_EQ (p + 10, m.size());

    // The audio is each cell's channels untouched by gain, polarity and mute, resampled.
    size_t position = 0;

    for (int c = 0; c < 2; ++c)
    {
        for (int r = 0; r < 2; ++r)
        {
            const auto& sample = sampleAt (c, r);
            juce::AudioBuffer<float> source (sample.audio);
            // The gain from Dynamics is part of the stored audio, while the slot's gain and
            // polarity stay in its record for the player to apply.
            source.applyGain (tanvo::decibelsToGainWithFloor (sample.dynamicsGainDb));
            // The stereo slot keeps its manual tail end; frames past it are silent.
            source.clear (1, 800, source.getNumSamples() - 800);
            source.clear (2, 800, source.getNumSamples() - 800);
            const auto expected = resampleBuffer (source, 48000.0, 44100.0);
            // The entries go layer by layer, so with two round robins cell (1, 0) is the third.
            ASSERT_EQ (frames[(size_t) (c * 2 + r)], expected.getNumSamples());

            for (int f = 0; f < expected.getNumSamples(); ++f)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ (decoded.pcm[position++], floatToPcm24 (expected.getSample (ch, f))) << c << r << f;
        }
    }

    EXPECT_EQ (position, decoded.pcm.size());
}

TEST_F (InstrumentExport, SourcesOfDifferentRatesAreResampledToTheChosenRate)
{
    fillMatrix (1, 2);
    // The second cell's source is at another rate; with a chosen export rate this is allowed, and
    // only this cell changes its length.
    processor.samples[1].sampleRate = 44100.0;

    Settings settings;
    settings.exportFormat = 2;
    settings.exportRate = 48000.0;
    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary, {}, [] { return false; }));

    const auto m = decode (destination.getChildFile ("Snare.qvi")).metadata;
    EXPECT_EQ (readLE (m.data() + 8, 4), 48000u);
    // With one layer, the zones take a single byte, so the cells start at 35 instead of 37.
    const auto* cells = m.data() + 32 + 1 + 2; // texts end at 32, one zone, the cell count
    EXPECT_EQ (readLE (cells + 4, 8), (std::uint64_t) processor.samples[0].audio.getNumSamples());
    EXPECT_EQ (readLE (cells + 20 + 4, 8),
               (std::uint64_t) std::lround (processor.samples[1].audio.getNumSamples() * 48000.0 / 44100.0));
}

TEST_F (InstrumentExport, ErrorsAreThrownAndPublishNothing)
{
    struct Case
    {
        const char* label;
        int format;
        // Applied after the reset to a complete 2 x 2 matrix that would export, so each row breaks
        // one rule only.
        std::function<void (InstrumentExport&, Settings&)> setUp;
        const char* message;
    };

    // 3,000,000 frames at 8 kHz rendered at 384 kHz: 1.15 GB of floats in stereo, 1.73 GB in the
    // QVM's three microphone channels.
    const auto renderedBeyondTheLimit = [] (InstrumentExport& t, Settings& s) {
        // The length grows by 384000 / 8000 = 48, to 144,000,000 frames of four bytes per channel.
        s.exportRate = 384000.0;
        auto& sample = t.processor.samples[0];
        sample.sampleRate = 8000.0;
        // Keeps the audio already there and clears the added frames, so the sample stays finite
        // and no other rule is broken.
        sample.audio.setSize (sample.audio.getNumChannels(), 3000000, true, true);
    };

    const Case cases[] = {
        { "incomplete", 2, [] (InstrumentExport& t, Settings&) { t.processor.cellTable[tanvo::cellIndex (1, 0)] = -1; },
          "QVI requires a complete VV x RR matrix." },
        { "incomplete QVM", 3, [] (InstrumentExport& t, Settings&) { t.processor.cellTable[tanvo::cellIndex (1, 0)] = -1; },
          "QVM requires a complete VV x RR matrix." },
        { "mixed rates", 2, [] (InstrumentExport& t, Settings&) { t.processor.samples[3].sampleRate = 44100.0; },
          "Sources have different rates. Choose one QVI export sample rate." },
        { "mixed rates QVM", 3, [] (InstrumentExport& t, Settings&) { t.processor.samples[3].sampleRate = 44100.0; },
          "Sources have different rates. Choose one QVM export sample rate." },
        { "fractional rate", 2, [] (InstrumentExport&, Settings& s) { s.exportRate = 44100.5; },
          "Choose a supported export sample rate." },
        { "rate above 384 kHz", 3, [] (InstrumentExport&, Settings& s) { s.exportRate = 400000.0; },
          "Choose a supported export sample rate." },
        { "source rate", 2, [] (InstrumentExport& t, Settings& s) { s.exportRate = 48000.0; t.processor.samples[1].sampleRate = 7000.0; },
          "Unsupported source sample rate." },
        { "rendered estimate", 2, renderedBeyondTheLimit, "QVI exceeds the supported rendered memory limit." },
        { "rendered estimate QVM", 3, renderedBeyondTheLimit, "QVM exceeds the supported rendered memory limit." },
        { "layout differs", 3, [] (InstrumentExport& t, Settings&) { t.processor.samples[2].slotChannelCounts[1] = 1; },
          "QVM requires identical microphone layouts in every cell." },
        { "missing in first cell", 3, [] (InstrumentExport& t, Settings&) { t.processor.samples[0].slotChannelCounts[1] = 0; },
          "QVM requires every enabled microphone in every cell." },
        { "three channels", 3,
          [] (InstrumentExport& t, Settings&) {
              for (auto& sample : t.processor.samples)
              {
                  sample.slotChannelCounts[0] = 3;
                  sample.slotChannelCounts[1] = 0;
              }
          },
          "QVM microphones must be mono or stereo." },
        { "no microphone", 3, [] (InstrumentExport& t, Settings&) { t.processor.slots[0].enabled = false; t.processor.slots[1].enabled = false; },
          "QVM requires at least one enabled microphone." },
        { "channels outside", 3, [] (InstrumentExport& t, Settings&) { t.processor.samples[1].slotChannelStarts[1] = 2; },
          "Invalid QVM source channels." },
        { "all muted", 2, [] (InstrumentExport& t, Settings&) { t.processor.slots[0].muted = true; t.processor.slots[1].muted = true; },
          "Every QVI cell needs an audible slot selected for MIX." },
        { "not finite", 2, [] (InstrumentExport& t, Settings&) { t.processor.samples[2].audio.setSample (0, 5, NAN); },
          "MIX contains non-finite audio." },
        { "no headroom", 3, [] (InstrumentExport& t, Settings&) { t.processor.samples[2].audio.setSample (0, 5, 1.0e6f); },
          "QVM source exceeds supported PCM headroom." },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.label);
        processor.samples.clear();
        processor.cellTable.clear();
        // Muting and enabling are both restored, as rows change either of them and the processor
        // is shared by all rows.
        for (auto& slot : processor.slots)
            slot.muted = false, slot.enabled = true;
        destination.deleteRecursively();
        fillMatrix (2, 2);

        Settings settings;
        settings.exportFormat = test.format;
        test.setUp (*this, settings);
        juce::String message = "unchanged";
        Summary summary;

        try
        {
            // These errors have to arrive as exceptions; an export that returns, even with false,
            // is recorded as a failure.
            runExport (settings, message, summary);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            // An exception of another kind is not caught here and fails the test by itself.
            EXPECT_EQ (std::string (e.what()), test.message);
        }

        EXPECT_EQ (summary.filesWritten, 0);
        EXPECT_TRUE (processor.unexportedChanges.load());
        // Covers temporary files as well, since the listing includes hidden entries.
        EXPECT_TRUE (listFiles (destination).isEmpty());
    }
}

TEST_F (InstrumentExport, LongMultiByteInstrumentNamesFitTheFileSystem)
{
    fillMatrix (2, 2);
    const auto cjk = repeatedCharacter (0x9F13, 100);

    for (const int format : { 2, 3 })
    {
        SCOPED_TRACE (format);
        destination.deleteRecursively();
        Settings settings;
        settings.exportFormat = format;
        const juce::String extension = format == 2 ? ".qvi" : ".qvm";

        // The second export of the name takes the next free one, still within the limit.
        for (const auto* number : { "", "2" })
        {
            juce::String message;
            Summary summary;
            ASSERT_TRUE (processor.exportLibrary (destination, cjk, settings, message, &summary, {}, {})) << message;
            // 83 characters are 249 bytes. With the digit and the extension that makes 254, and
            // one more character would pass the limit of 255, with or without the digit.
            const auto written = repeatedCharacter (0x9F13, 83) + number + extension;
            EXPECT_EQ (message, "Exported " + written + " (2 VV x 2 RR)");
            ASSERT_TRUE (destination.getChildFile (written).existsAsFile());
        }

        expectNamesFitTheFileSystem (destination);

        // The instrument itself keeps its whole name.
        const auto metadata = decode (destination.getChildFile (repeatedCharacter (0x9F13, 83) + extension)).metadata;
        // Makes sure the whole name is there before it is read: 18 bytes come before it and 100
        // characters take 300.
        ASSERT_GT (metadata.size(), 18u + 300u);
        EXPECT_EQ (readLE (metadata.data() + 16, 2), 300u);
        EXPECT_EQ (std::string (metadata.begin() + 18, metadata.begin() + 318), cjk.toStdString());
    }
}

TEST_F (InstrumentExport, AMissingOrUnusableKeyIsFoundBeforeAnythingIsRendered)
{
    // Incomplete, so that anything past the start would fail with its own message.
    fillMatrix (2, 2, 1, 1);
    // Each entry spoils the setting that SetUp stored, in its own way.
    const std::pair<const char*, std::function<void()>> keys[] = {
        { "no settings file", [] { getUiSettingsFile().deleteFile(); } },
        { "all zero", [] { storeWrappingKeySetting (juce::String::repeatedString ("0", 64)); } },
        { "malformed", [] { storeWrappingKeySetting ("not a key"); } },
    };

    for (const auto& [label, spoilKey] : keys)
    {
        for (const int format : { 2, 3 })
        {
            SCOPED_TRACE (std::string (label) + (format == 2 ? " QVI" : " QVM"));
            // Done again for each format, so that both start from the same state.
            spoilKey();
            Settings settings;
            settings.exportFormat = format;
            juce::String message;
            Summary summary;

            try
            {
                runExport (settings, message, summary);
                ADD_FAILURE() << "exported";
            }
            catch (const morvel::qvi::Error& e)
            {
                EXPECT_EQ (std::string (e.what()), format == 2 ? "QVI wrapping key is uninitialized" : "QVM wrapping key is uninitialized");
                EXPECT_EQ (e.code(), 3);
            }

            // Not even the folder was made, which places the key check before any work on disk.
            EXPECT_FALSE (destination.exists());
            EXPECT_TRUE (processor.unexportedChanges.load());
        }
    }
}

TEST_F (InstrumentExport, TheNextExportRemovesTheTemporaryFilesOfKilledExportsAndNothingElse)
{
    fillMatrix (3, 4);
    Settings settings;
    settings.exportFormat = 2;
    ASSERT_TRUE (destination.createDirectory());

    // Looks only at the folder itself and only for the staging files of a QVI. The child uses it
    // to notice its own file, the parent to see what was left behind.
    const auto temporaryFiles = [this]
    {
        juce::StringArray found;

        for (const auto& entry : juce::RangedDirectoryIterator (destination, false, ".qvi-*.tmp", juce::File::findFiles))
            found.add (entry.getFile().getFileName());

        return found;
    };

    // An export killed while it writes its file: it waits, in its cancel question, as soon as
    // its temporary file is there.
    int ready[2];
    // The pipe carries one byte from the child, sent once its temporary file exists, so the parent
    // does not have to guess a waiting time.
    ASSERT_EQ (pipe (ready), 0);
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        close (ready[0]);
        juce::String childMessage;
        Summary childSummary;
        // The export asks this query again and again while it works. The first time the temporary
        // file is there, the child reports it and stops in pause with the file still open for
        // writing, until the parent kills it.
        runExport (settings, childMessage, childSummary, {}, [&]
        {
            if (! temporaryFiles().isEmpty())
            {
                const char byte = 1;
                [[maybe_unused]] const auto written = write (ready[1], &byte, 1);
                pause();
            }

            return false;
        });
        // Leaves without destructors or exit handlers: the child is a copy of the test process,
        // and a normal return would run the fixture's TearDown and delete the parent's folder.
        _exit (0);
    }

    // The parent must close its copy of the writing end. Otherwise, if the child ended without a
    // byte, the read below would wait for ever instead of returning 0.
    close (ready[1]);
    char byte = 0;
    const auto signalled = read (ready[0], &byte, 1);
    close (ready[0]);
    // SIGKILL cannot be handled, so the child has no chance to remove its file.
    kill (pid, SIGKILL);
    int status = 0;
    // Waits until the process is really gone, and with it whatever locks it held; only then is its
    // file one that nobody writes.
    waitpid (pid, &status, 0);
    ASSERT_EQ (signalled, 1) << "the export finished before its file could be seen";

    const auto killed = temporaryFiles();
    ASSERT_EQ (killed.size(), 1);

    // What stays: names of another form, another kind's staging file, what is no regular file, a
    // file in a folder below, and the file of an export still writing (it holds the lock).
    const juce::String id = "0123456789abcdef0123456789abcdef";
    // Each name misses the exact form by one thing: 31 digits, 33 digits, capital letters, a
    // capital extension, a further ending, no leading dot, or the name of another kind of file.
    const juce::String keptNames[] = {
        ".qvi-" + id.dropLastCharacters (1) + ".tmp",
        ".qvi-" + id + "0.tmp",
        ".qvi-" + id.toUpperCase() + ".tmp",
        ".qvi-" + id + ".TMP",
        ".qvi-" + id + ".tmp.part",
        "qvi-" + id + ".tmp",
        ".qvm-" + id + ".tmp",
        ".Snare.tanvo.saving-0123456789abcdef",
    };

    for (const auto& name : keptNames)
        ASSERT_TRUE (destination.getChildFile (name).replaceWithText ("kept"));

    // From here on the names do have the exact form, with a different digit put in for the 0 to
    // keep them apart. Only what they are, where they lie or who holds them can protect them.
    const auto folderOfThatName = destination.getChildFile (".qvi-" + id.replace ("0", "a") + ".tmp");
    ASSERT_TRUE (folderOfThatName.createDirectory());
    const auto elsewhere = root.getChildFile ("elsewhere.bin");
    ASSERT_TRUE (elsewhere.replaceWithText ("not the export's"));
    const auto link = destination.getChildFile (".qvi-" + id.replace ("0", "b") + ".tmp");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, false));
    // Creating the file makes its folder too. It shows that the clean-up does not go down into
    // folders.
    const auto below = destination.getChildFile ("sub").getChildFile (".qvi-" + id.replace ("0", "c") + ".tmp");
    ASSERT_TRUE (below.create());
    const auto running = destination.getChildFile (".qvi-" + id.replace ("0", "d") + ".tmp");
    auto result = tanvo::ExclusiveFileLock::Result::unavailable;
    // Plays the part of an export that is still writing. The lock has to be held until the export
    // below has finished, so it stays in a variable of this test.
    const auto held = tanvo::ExclusiveFileLock::tryAcquire (running, result);
    ASSERT_NE (held, nullptr);

    juce::String message;
    Summary summary;
    ASSERT_TRUE (runExport (settings, message, summary)) << message;

    EXPECT_FALSE (destination.getChildFile (killed[0]).exists());

    for (const auto& name : keptNames)
        EXPECT_TRUE (destination.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (folderOfThatName.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    // The target is checked as well as the link, since removal could have followed the link.
    EXPECT_EQ (elsewhere.loadFileAsString(), "not the export's");
    EXPECT_TRUE (below.existsAsFile());
    EXPECT_TRUE (running.existsAsFile());
    EXPECT_TRUE (destination.getChildFile ("Snare.qvi").existsAsFile());
}

TEST_F (InstrumentExport, TwoExportsOfTheSameNameAtOnceTakeTheNextFreeName)
{
    // Both exports have written their whole file under the same chosen name before either
    // publishes it: the second to publish takes the next free name, as an export after the
    // first would, and both files are whole.
    fillMatrix (2, 2);

    for (const auto& [format, extension] : { std::pair (2, ".qvi"), std::pair (3, ".qvm") })
    {
        SCOPED_TRACE (extension);
        Meeting meeting;
        // Called when a file is complete and about to get its final name, so both exports stand at
        // the same point with the same name chosen. As with the audio files, the hook is cleared
        // before the meeting it refers to is gone.
        morvel::qvi::detail::beforePublish = [&] (const std::string&) { meeting.arrive(); };

        Settings settings;
        settings.exportFormat = format;
        const auto outcomes = runTwoExportsAtOnce (settings);
        morvel::qvi::detail::beforePublish = nullptr;
        ASSERT_TRUE (meeting.bothCame());

        const juce::String first = juce::String ("Snare") + extension, second = juce::String ("Snare2") + extension;
        EXPECT_TRUE (outcomes[0].exported && outcomes[1].exported) << outcomes[0].message << " / " << outcomes[1].message;
        // Either thread may win, so the messages are sorted before they are compared.
        juce::StringArray published { outcomes[0].message, outcomes[1].message };
        published.sort (false);
        const juce::StringArray expectedMessages { "Exported " + first + " (2 VV x 2 RR)", "Exported " + second + " (2 VV x 2 RR)" };
        EXPECT_EQ (published, expectedMessages);
        const juce::StringArray expectedFiles { first, second };
        EXPECT_EQ (listFiles (destination), expectedFiles);

        // Decoding checks that both files are complete, and equal audio shows that the loser
        // published its own whole file under the new name.
        const auto firstFile = decode (destination.getChildFile (first)), secondFile = decode (destination.getChildFile (second));
        EXPECT_FALSE (firstFile.pcm.empty());
        EXPECT_EQ (firstFile.pcm, secondFile.pcm);
        destination.deleteRecursively();
    }
}

TEST_F (InstrumentExport, ALinkToNothingAtTheExportNameIsPassedForTheNextFreeName)
{
    // The link holds its name: the export takes the next one and never writes through it.
    fillMatrix (1, 1);
    processor.slots[1].muted = true;
    // Never created: a link to it is an entry in the folder, yet a check that follows the link
    // finds nothing there.
    const auto nowhere = root.getChildFile ("nowhere");

    struct Case
    {
        int format;
        const char* taken;
        const char* published;
        const char* message;
    };

    // One row for each way of publishing, since audio files and instruments choose their next name
    // differently.
    const Case cases[] = {
        { 0, "Top/Snare_Top_V01_RR01.wav", "Top/Snare_Top_V01_RR01_02.wav", "Exported 1 / 1 WAV files" },
        { 2, "Snare.qvi", "Snare2.qvi", "Exported Snare2.qvi (1 VV x 1 RR)" },
        { 3, "Snare.qvm", "Snare2.qvm", "Exported Snare2.qvm (1 VV x 1 RR)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.taken);
        destination.deleteRecursively();
        const auto link = destination.getChildFile (c.taken);
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (nowhere.createSymbolicLink (link, false));

        Settings settings;
        settings.exportFormat = c.format;
        juce::String message;
        Summary summary;
        ASSERT_TRUE (runExport (settings, message, summary)) << message;
        EXPECT_EQ (message, c.message);
        EXPECT_TRUE (destination.getChildFile (c.published).existsAsFile());
        EXPECT_EQ (link.getNativeLinkedTarget(), nowhere.getFullPathName());
        // Writing through the link would have created its target.
        EXPECT_FALSE (nowhere.exists());
    }
}

TEST_F (InstrumentExport, AWriteTheSystemRefusesIsToldWithItsReasonAndLeavesNothing)
{
    // Each file is far above the limit and above the writer's buffer, so its first write fails.
    processor.columns = 2;
    processor.rows = 2;

    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            addSample (c, r, sourceRate, 30000);

    for (const int format : { 2, 3 })
    {
        const auto kind = format == 2 ? std::string ("QVI") : std::string ("QVM");
        SCOPED_TRACE (kind);
        destination.deleteRecursively();
        Settings settings;
        settings.exportFormat = format;
        juce::String message;
        Summary summary;

        try
        {
            // Declared inside the try block so that it is lifted before the checks, whichever way
            // the block is left.
            const tanvo::test::ScopedFileSizeLimit limit (16384);
            runExport (settings, message, summary);
            ADD_FAILURE() << "exported";
        }
        catch (const morvel::qvi::Error& e)
        {
            EXPECT_EQ (std::string (e.what()), "Cannot write " + kind + " file: File too large");
            EXPECT_EQ (e.code(), morvel::qvi::systemFailure);
        }

        // The unfinished temporary file has to be gone too, and it would show up here under its
        // hidden name.
        EXPECT_TRUE (listFiles (destination).isEmpty());
        EXPECT_TRUE (processor.unexportedChanges.load());
    }
}

TEST_F (InstrumentExport, CancelWhileRenderingOrWriting)
{
    fillMatrix (2, 2);
    Settings settings;
    settings.exportFormat = 2;

    // Answers false for the first n questions, then true. The export asks once at the start,
    // once per cell of the snapshot, once at the instrument start and once per cell rendered.
    // The count is shared: the writer keeps its own copy of the query.
    const auto cancelAfter = [] (int n)
    {
        // With n = 0 the very first question cancels. The counter sits behind a shared pointer, so
        // copies of the query go on counting together instead of each starting from its own value.
        return [count = std::make_shared<int> (0), n] { return ++*count > n; };
    };
    // For the four cells, question 1 is the start, 2 to 5 the snapshot, 6 the instrument start and
    // 7 to 10 the rendering. So n = 3 stops at the third cell of the snapshot, 5 at the instrument
    // start, 7 at the second cell rendered, 10 at the writer's question 11 and 12 at question 13.
    // A question added to the export shifts these numbers.
    const std::pair<int, const char*> cases[] = {
        { 0, "QVI export cancelled." },
        { 3, "QVI export cancelled." },
        { 5, "QVI export cancelled." },
        { 7, "QVI export cancelled." },
        { 10, "QVI operation cancelled" }, // the writer's own question before it touches the disk
        { 12, "QVI export cancelled." },   // the audio source's question, after the writer's first chunk question
    };

    for (const auto& [n, expected] : cases)
    {
        SCOPED_TRACE (n);
        juce::String message;
        Summary summary;

        try
        {
            // An early cancel comes back as false with a message, a later one as an exception; the
            // test accepts either and compares the text.
            if (! runExport (settings, message, summary, {}, cancelAfter (n)))
                EXPECT_EQ (message, expected);
            else
                ADD_FAILURE() << "exported";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), expected);
        }

        // Holds for the last row too, where the writer had already begun its file.
        EXPECT_TRUE (! destination.isDirectory() || listFiles (destination).isEmpty());
    }
}
} // namespace
