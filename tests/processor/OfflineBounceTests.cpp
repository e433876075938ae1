#include "processor/InstrumentProcessorSupport.h"
#include "processor/OfflineBounceSchedule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tanvo::test;

namespace
{
struct WavFile
{
    int channels = 0;
    int bits = 0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> audio;
};

WavFile readWav (const juce::File& file)
{
    WavFile result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return result;

    result.channels = (int) reader->numChannels;
    result.bits = (int) reader->bitsPerSample;
    result.length = reader->lengthInSamples;
    result.audio.setSize (result.channels, (int) result.length);
    reader->read (&result.audio, 0, (int) result.length, 0, true, true);
    return result;
}

/** Points TMPDIR somewhere else for a scope (the bounce folder lives in the temporary folder). */
struct TemporaryFolderOverride
{
    explicit TemporaryFolderOverride (const juce::String& path)
        : previous (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName())
    {
        setenv ("TMPDIR", path.toRawUTF8(), 1);
    }

    ~TemporaryFolderOverride() { setenv ("TMPDIR", previous.toRawUTF8(), 1); }

    juce::String previous;
};

/** A temporary folder of the test's own, so that folder numbering starts afresh. */
juce::File freshTemporaryFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

bool startBounce (TanvoAudioProcessor& p, const tanvo::MidiSamplingSettings& settings)
{
    juce::String error;
    const auto started = p.startVirtualInstrumentSampling (settings, error);
    EXPECT_TRUE (started) << error;
    EXPECT_TRUE (error.isEmpty());
    return started;
}
} // namespace

//============================================================================== the schedule and the timing
TEST (OfflineBounce, ScheduleRebuildsTheAnalysisAsPlanned)
{
    // 48 kHz, triggers 1 s apart: the tolerance is 0.2 s (9600 samples). The instrument starts
    // sounding 100 samples after each note-on.
    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    analysis.leadLengthSamples = 200000;
    analysis.automaticRetriggerMs = 333;

    auto detected = [] (juce::int64 at, float peakDb)
    {
        TanvoAudioProcessor::ImportHit hit {};
        hit.sourceSample = at;
        hit.peakDb = peakDb;
        hit.included = true;
        return hit;
    };

    analysis.hits = { detected (1000 + 100 + 50, -3.0f),       // near the first trigger
                      detected (48000 + 100 + 20000, -4.0f),   // too far from the second
                      detected (96000 + 100 - 10, -5.0f),      // near the third, and nearer than the next one
                      detected (96000 + 100 + 30, -6.0f) };

    const std::vector<tanvo::OfflineScheduleEntry> schedule {
        { 1000, 0, 0, 127 }, { 48000, 0, 1, 64 }, { 96000, 1, 0, 127 }, { 199990, 1, 1, 0 } };

    tanvo::rebuildAnalysisFromSchedule (analysis, schedule, 2, 2, 0, 100, 1000, 48000.0);

    EXPECT_EQ (analysis.velocityColumns, 2);
    EXPECT_EQ (analysis.roundRobinRows, 2);
    EXPECT_EQ (analysis.layoutConfidence, 1.0f);
    EXPECT_TRUE (analysis.midiScheduleAuthoritative);
    EXPECT_EQ (analysis.automaticRetriggerMs, 333) << "no measured retrigger keeps the analysis's own";
    ASSERT_EQ (analysis.hits.size(), 4u);

    const struct Expected
    {
        juce::int64 sourceSample;
        float peakDb;
        int column, row;
    } expected[] = {
        { 1150, -3.0f, 0, 0 },
        { 48100, 20.0f * std::log10 (64.0f / 127.0f), 0, 1 },   // made at the scheduled place: about -5.95 dB
        { 96090, -5.0f, 1, 0 },
        { 199999, -100.0f, 1, 1 },                               // clamped into the lead; velocity 0
    };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto& hit = analysis.hits[i];
        EXPECT_EQ (hit.sourceSample, expected[i].sourceSample);
        EXPECT_NEAR (hit.peakDb, expected[i].peakDb, 1.0e-4);
        EXPECT_EQ (hit.velocityColumn, expected[i].column);
        EXPECT_EQ (hit.roundRobinRow, expected[i].row);
        EXPECT_TRUE (hit.included && hit.manualAssignment);
        EXPECT_FALSE (hit.excludedByUser || hit.automaticExtra);
    }

    EXPECT_NEAR (analysis.hits[1].timeSeconds, 48100.0 / 48000.0, 1.0e-9);
    EXPECT_NEAR (analysis.hits[1].peakDb, -5.95f, 0.01f);
    EXPECT_EQ (analysis.hits[1].dynamicsDb, analysis.hits[1].peakDb);
    EXPECT_EQ (analysis.hits[1].impactScore, 0.0f);

    tanvo::rebuildAnalysisFromSchedule (analysis, { { 1000, 0, 0, 127 } }, 1, 1, 812, 0, 1000, 48000.0);
    EXPECT_EQ (analysis.automaticRetriggerMs, 812);
}

TEST (OfflineBounce, TimingFollowsTheRateAndThePreRunTail)
{
    const tanvo::OfflineBounceTiming timing (48000.0, 512);
    EXPECT_EQ (timing.leadIn, 960);
    EXPECT_EQ (timing.minimumSilence, 16800);
    EXPECT_EQ (tanvo::OfflineBounceTiming (48000.0, 32768).minimumSilence, 32768) << "at least one block";

    const struct { int tail; juce::int64 limit; } cases[] = {
        { 0, 480000 },                     // 10 s
        { 6 * 48000, 480000 },             // 6 s + 3 s is still below 10 s
        { 8 * 48000, 11 * 48000 },         // 8 s + 3 s
        { 70 * 48000, 60 * 48000 },        // at most 60 s
    };

    for (const auto& c : cases)
        EXPECT_EQ (timing.tailLimit (c.tail), c.limit) << c.tail;
}

TEST (OfflineBounce, FoldersAreNumberedAndPrivate)
{
    const auto parent = freshTemporaryFolder ("bounce-folders");
    juce::String error;

    const auto first = tanvo::createOfflineBounceFolder (parent, error);
    EXPECT_EQ (first.getFileName(), "Tanvo-VE-Offline-Bounce");
    EXPECT_TRUE (first.isDirectory());

    // A file under the next name is passed over, never written through.
    parent.getChildFile ("Tanvo-VE-Offline-Bounce (2)").replaceWithText ("someone else's");
    const auto third = tanvo::createOfflineBounceFolder (parent, error);
    EXPECT_EQ (third.getFileName(), "Tanvo-VE-Offline-Bounce (3)");
    EXPECT_EQ (parent.getChildFile ("Tanvo-VE-Offline-Bounce (2)").loadFileAsString(), "someone else's");

    struct stat info {};
    ASSERT_EQ (stat (third.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto failed = tanvo::createOfflineBounceFolder (parent.getChildFile ("missing").getChildFile ("deeper"), error);
    EXPECT_EQ (failed, juce::File());
    EXPECT_EQ (error, "No such file or directory");
}

//============================================================================== bounces of the test instruments
TEST (OfflineBounce, SineFillsTheMatrixThroughTheStemsImport)
{
    const auto temporary = freshTemporaryFolder ("sine-bounce");
    const TemporaryFolderOverride useIt (temporary.getFullPathName());

    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);
    p->routeInstrumentOutputToSlot (3, 0);
    p->setSlotName (3, "ROOM");

    const auto settings = testRunSettings (5, 5, 1);
    ASSERT_TRUE (startBounce (*p, settings));
    EXPECT_TRUE (p->getVirtualInstrumentStatus().offlineRenderActive);
    ASSERT_TRUE (finishJob (*p));

    const auto status = p->getVirtualInstrumentStatus();
    EXPECT_EQ (status.failureText, "");
    EXPECT_EQ (status.stageText, "");
    EXPECT_TRUE (status.completed);
    EXPECT_FALSE (status.offlineRenderActive || status.preRunActive);
    EXPECT_EQ (status.silentSlotMask, 0);
    EXPECT_TRUE (p->runComplete.load());
    EXPECT_EQ (p->sourceMode.load(), 2);
    EXPECT_EQ (p->recordingMode.load(), 0);
    EXPECT_FALSE (p->captureArmed.load());

    // One 24-bit stereo file per routed slot, in the bounce folder.
    const auto folder = p->getBounceFolder();
    EXPECT_EQ (folder, temporary.getChildFile ("Tanvo-VE-Offline-Bounce"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

    const auto lead = readWav (folder.getChildFile ("SL1.wav"));
    const auto room = readWav (folder.getChildFile ("SL4.wav"));
    EXPECT_EQ (lead.channels, 2);
    EXPECT_EQ (lead.bits, 24);
    EXPECT_EQ (room.length, lead.length);

    // 20 ms of silence, then the first note at once; triggers 400 ms apart (the pre-run's tail of
    // about 105 ms is shorter); after the last note's 100 ms and release, 0.35 s of silence.
    const tanvo::OfflineBounceTiming timing (48000.0, 512);
    EXPECT_EQ (lead.audio.getMagnitude (0, timing.leadIn), 0.0f);
    EXPECT_GT (lead.audio.getMagnitude (timing.leadIn, 48), 0.01f);
    const juce::int64 soundEnd = timing.leadIn + 24 * 19200 + 4800 + 240;
    EXPECT_GE (lead.length, soundEnd + timing.minimumSilence);
    EXPECT_LE (lead.length, soundEnd + timing.minimumSilence + 3 * 512);

    // The matrix: 5 x 5 hits, one velocity per column, louder to the right.
    const auto capture = p->getCaptureStatus();
    EXPECT_EQ (capture.columns, 5);
    EXPECT_EQ (capture.rows, 5);
    EXPECT_EQ (capture.filledCells, 25);

    for (int column = 0; column < 5; ++column)
    {
        const auto velocity = tanvo::velocityForLayer (settings, column);

        for (int row = 0; row < 5; ++row)
            EXPECT_NEAR (cellPeak (*p, column, row), sineLevel (velocity), 0.02f) << column << "/" << row;
    }

    // Slots: the routed slots' names come back, lead first; their floors count as measured.
    EXPECT_EQ (p->getSlotName (0), "SLOT1");
    EXPECT_EQ (p->getSlotName (1), "ROOM_2") << "slot 3 still carries the name";
    EXPECT_EQ (p->instrumentFloorMask.load(), 0b1001);
    EXPECT_GT (p->instrumentRetriggerMs.load(), 0);

    // Unloading keeps the files, the sources of the samples; shut-down deletes them.
    p->unloadVirtualInstrument();
    EXPECT_TRUE (folder.isDirectory());
    p->shutdownVirtualInstrument();
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (p->getBounceFolder(), juce::File());
}

TEST (OfflineBounce, ASecondBounceReplacesTheFolderOnlyOnceItsFilesExist)
{
    const auto temporary = freshTemporaryFolder ("second-bounce");
    const TemporaryFolderOverride useIt (temporary.getFullPathName());

    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);
    const auto settings = testRunSettings (2, 2, 0);

    ASSERT_TRUE (startBounce (*p, settings));
    ASSERT_TRUE (finishJob (*p));
    const auto first = p->getBounceFolder();
    ASSERT_TRUE (first.getChildFile ("SL1.wav").existsAsFile());

    ASSERT_TRUE (startBounce (*p, settings));
    ASSERT_TRUE (finishJob (*p));
    const auto second = p->getBounceFolder();
    EXPECT_EQ (second.getFileName(), "Tanvo-VE-Offline-Bounce (2)");
    EXPECT_TRUE (second.getChildFile ("SL1.wav").existsAsFile());
    EXPECT_FALSE (first.exists());

    // A bounce whose folder cannot be made fails before writing anything: the last bounce's
    // files and matrix stay, and the run the start began ends with it instead of carrying on in
    // realtime.
    const auto cellsBefore = p->getCaptureStatus().filledCells;
    ASSERT_EQ (cellsBefore, 4);
    {
        const TemporaryFolderOverride unusable (temporary.getChildFile ("not-there").getFullPathName());
        ASSERT_TRUE (startBounce (*p, settings));
        ASSERT_TRUE (finishJob (*p));
    }

    auto status = p->getVirtualInstrumentStatus();
    EXPECT_EQ (status.failureText, "Could not create the offline bounce folder: No such file or directory");
    EXPECT_TRUE (second.getChildFile ("SL1.wav").existsAsFile());
    EXPECT_EQ (p->getBounceFolder(), second);
    EXPECT_FALSE (status.running || status.preRunActive || status.completed);
    EXPECT_FALSE (p->preRunActive.load() || p->instrumentCaptureActive.load() || p->captureArmed.load());
    EXPECT_EQ (p->recordingMode.load(), 0);
    EXPECT_EQ (p->getCaptureStatus().filledCells, cellsBefore);

    // The audio callback now has the instrument back and plays no run of its own.
    const auto sentBefore = status.triggersSent;
    const auto revisionBefore = p->libraryRevision.load();
    playBlocks (*p, 512, 20 * 94, [] { return false; }); // 20 s: longer than the 3 probe notes
    status = p->getVirtualInstrumentStatus();
    EXPECT_FALSE (status.running || status.preRunActive);
    EXPECT_EQ (status.triggersSent, sentBefore);
    EXPECT_EQ (p->libraryRevision.load(), revisionBefore) << "the callback recorded nothing";
    EXPECT_EQ (p->getCaptureStatus().filledCells, cellsBefore);
    EXPECT_FALSE (p->captureArmed.load());
}

TEST (OfflineBounce, ASilentInstrumentFailsWithItsSlots)
{
    const auto temporary = freshTemporaryFolder ("silent-bounce");
    const TemporaryFolderOverride useIt (temporary.getFullPathName());

    auto p = makeInstrumentProcessor ("TanvoTestSilent");
    p->routeInstrumentOutputToSlot (2, 0);
    addSamples (*p, risingTakes (3));
    const auto columnsBefore = p->getColumnCount();
    ASSERT_TRUE (startBounce (*p, testRunSettings (3, 4, 0)));
    ASSERT_TRUE (finishJob (*p, 30000.0)) << "the bounce must end by itself, not render on until stopped";

    const auto status = p->getVirtualInstrumentStatus();
    EXPECT_EQ (status.failureText, "Offline render returned no audio on one or more routed outputs");
    EXPECT_EQ (status.silentSlotMask, 1 << 2);
    EXPECT_EQ (status.silentSlotsText, "SL3 Main");
    EXPECT_FALSE (status.completed || status.running);

    // The matrix it would have replaced is the user's still.
    EXPECT_EQ (p->getCaptureStatus().sampleCount, 3);
    EXPECT_EQ (p->getColumnCount(), columnsBefore);
}

TEST (OfflineBounce, CancelKeepsTheFilesAndAddsNoSamples)
{
    const auto temporary = freshTemporaryFolder ("cancelled-bounce");
    const TemporaryFolderOverride useIt (temporary.getFullPathName());

    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);

    // 144 triggers 10 s apart: long enough to be stopped in the middle.
    ASSERT_TRUE (startBounce (*p, testRunSettings (12, 12, 0, 40, 10000)));

    // Before the body has returned the poll leaves the job alone, although its future exists.
    p->pollVirtualInstrumentJob();
    EXPECT_TRUE (p->offlineJobActive.load());

    ASSERT_TRUE (pumpMessagesUntil ([&p]
    {
        const auto status = p->getVirtualInstrumentStatus();
        return ! status.preRunActive && status.triggersSent >= 2;
    }));

    p->stopVirtualInstrumentPlayback();
    p->waitForVirtualInstrumentJob();

    const auto status = p->getVirtualInstrumentStatus();
    EXPECT_FALSE (p->offlineJobActive.load());
    EXPECT_EQ (status.failureText, "");
    EXPECT_EQ (status.stageText, "");
    EXPECT_FALSE (status.completed || status.running);
    EXPECT_FALSE (p->hasRecordedSamples());
    EXPECT_TRUE (p->getBounceFolder().getChildFile ("SL1.wav").existsAsFile());
    EXPECT_GT (readWav (p->getBounceFolder().getChildFile ("SL1.wav")).length, 10 * 48000);
}
