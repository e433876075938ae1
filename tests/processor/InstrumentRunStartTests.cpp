/*
 * Checks how sampling a virtual instrument begins, from the derived values to a finished realtime
 * run. A realtime start first plays three probe notes, whose audio gives the onset, tail, noise
 * floor, trigger interval and silent slots. If the routed slots sound, a job replaces the session
 * and starts the planned run; if one is silent, the run ends and the old samples stay. Tests of
 * that path therefore finish the pre-run first, then pump messages before they expect capture or
 * the job's end.
 */
#include "processor/InstrumentProcessorSupport.h"

#include <thread>

using namespace tanvo::test;

namespace
{
// Stands for a block in which one probe note starts at sample offset. The analysis counts the
// onset from there, not from the start of the block.
tanvo::MidiTriggerBlockResult probeBlock (int offset)
{
    tanvo::MidiTriggerBlockResult result;
    result.eventCount = 1;
    result.events[0].sampleOffset = offset;
    result.events[0].probeRun = true;
    return result;
}

// Has no events, just the two end flags. The pre-run stays active after the last note's audio
// until a block with this result arrives.
tanvo::MidiTriggerBlockResult probeRunEnd()
{
    tanvo::MidiTriggerBlockResult result;
    result.runFinished = true;
    result.probeFinished = true;
    return result;
}
} // namespace

//============================================================================== derived values
TEST (InstrumentRunStart, DerivedTriggerInterval)
{
    // The expected value is the interval, raised to the sound plus 100 ms or the note plus 10 ms
    // where either is longer, then held to 10000. For 2000 ms of sound that is 2100, above the
    // 1800 asked for; 9950 ms would need 10050 and is cut.
    const struct Case
    {
        int intervalMs, noteMs;
        double spanMs;
        int expected;
    } cases[] = {
        { 1800, 100, 1500.0, 1800 },     // the interval covers the sound
        { 1800, 100, 2000.0, 2100 },     // the sound and 100 ms
        { 1800, 100, 9950.0, 10000 },    // at most 10 s
        { 10000, 100, 12000.0, 10000 },
        { 1800, 100, 0.0, 1800 },        // nothing audible
        { 50, 40, 0.0, 100 },
        { 50, 200, 0.0, 210 },           // never shorter than the note and 10 ms
        { 1800, 100, 1500.4, 1800 },
    };

    for (const auto& c : cases)
    {
        // The span is passed in samples, 48 to the millisecond at 48 kHz. 1500.4 ms is 72019.2
        // samples, rounded to 72019.
        const auto span = (int) std::llround (c.spanMs * 48.0);
        EXPECT_EQ (tanvo::deriveRetriggerMs (c.intervalMs, c.noteMs, span, 48000.0), c.expected)
            << c.intervalMs << " ms, span " << c.spanMs << " ms";
    }

    // With normalised settings the result never exceeds 10 s.
    for (const auto interval : { 10, 500, 9999, 10000 })
        for (const auto span : { 0, 480000, 4800000 })
            EXPECT_LE (tanvo::deriveRetriggerMs (tanvo::normaliseMidiSamplingSettings (testRunSettings (1, 1, 2, 1, interval, 5)).triggerIntervalMs,
                                                 10, span, 48000.0), 10000);
}

TEST (InstrumentRunStart, NoiseFloorFromTheQuietestBlock)
{
    // Values from 0.000001 to 0.1 pass through, and 0.5 is cut to 0.1. A reading of 1.0 breaks
    // that pattern: it gives the lowest floor instead of the cap, so a plain clamp would fail
    // here.
    const struct { float lowestRms, floor; } cases[] = {
        { 0.5f, 0.1f }, { 0.05f, 0.05f }, { 0.0000005f, 0.000001f }, { 0.0f, 0.000001f }, { 1.0f, 0.000001f }, { 0.000001f, 0.000001f } };

    for (const auto& c : cases)
        EXPECT_EQ (tanvo::preRunNoiseFloor (c.lowestRms), c.floor) << c.lowestRms;
}

//============================================================================== starting
TEST (InstrumentRunStart, PreconditionsInTheirOrder)
{
    TanvoAudioProcessor plugin;
    prepare (plugin, 48000.0, 512);
    auto unprepared = makeStandaloneProcessor();
    auto empty = makeStandaloneProcessor();
    prepare (*empty, 48000.0, 512);
    auto unrouted = makeInstrumentProcessor ("TanvoTestSine");

    // The rows follow the order of the checks, and the first three also lack what later rows test.
    // The unprepared processor has no instrument either, yet must report the audio device, so
    // swapping those checks would change the message.
    const RefusalCase cases[] = {
        { "plug-in", &plugin, "Virtual Instrument hosting is available in Standalone only" },
        { "no audio device (and no instrument)", unprepared.get(), "Audio device is unavailable" },
        { "no instrument (and no route)", empty.get(), "Load a VST3 instrument first" },
        { "nothing routed", unrouted.get(), "Route at least one instrument output to a Tanvo slot" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        addSamples (*c.processor, risingTakes (3));
        const auto revision = c.processor->libraryRevision.load();
        juce::String error;

        EXPECT_FALSE (c.processor->startVirtualInstrumentSampling (testRunSettings (2, 2, 2), error));
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (c.processor->libraryRevision.load(), revision) << "the session is untouched";
        EXPECT_TRUE (c.processor->hasRecordedSamples());
        EXPECT_FALSE (c.processor->preRunActive.load());
        EXPECT_EQ (c.processor->sourceMode.load(), 0);
    }
}

TEST (InstrumentRunStart, RenderModesAndThePreparedSession)
{
    const struct { int mode; bool job; } modes[] = { { 0, true }, { 1, true }, { 2, false } };

    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.mode);
        auto p = makeInstrumentProcessor ("TanvoTestSine");
        p->routeInstrumentOutputToSlot (0, 0);
        addSamples (*p, risingTakes (3));
        // Leftovers are planted here and in error below, because finding an empty value proves
        // nothing if it was empty before the start.
        p->setInstrumentFailureText ("old failure");
        p->instrumentFloorMask = 1;
        const auto columnsBefore = p->getColumnCount();
        const auto rowsBefore = p->rows.load();
        // The run asks for four velocity layers. If the matrix already had four columns, an
        // unchanged count could not show that the resize was put off.
        ASSERT_NE (columnsBefore, 4);

        juce::String error = "stale";
        ASSERT_TRUE (p->startVirtualInstrumentSampling (testRunSettings (4, 3, m.mode), error));
        EXPECT_EQ (error, "");
        EXPECT_EQ (p->offlineJobActive.load(), m.job);

        if (! m.job)
        {
            // The realtime run waits for the audio callback, in its pre-run; the session stays
            // the user's until the pre-run has heard every routed output.
            EXPECT_TRUE (p->hasRecordedSamples());
            EXPECT_EQ (p->getColumnCount(), columnsBefore);
            EXPECT_EQ (p->rows.load(), rowsBefore);
            EXPECT_EQ (p->sourceMode.load(), 2);
            EXPECT_EQ (p->recordingMode.load(), 3);
            EXPECT_TRUE (p->preRunActive.load());
            EXPECT_FALSE (p->captureArmed.load());
            EXPECT_EQ (p->instrumentFloorMask.load(), 0);
            EXPECT_EQ (p->getMidiSamplingSettings().velocityLayers, 4);

            const auto status = p->getVirtualInstrumentStatus();
            EXPECT_EQ (status.failureText, "");
            EXPECT_TRUE (status.preRunActive && status.running);
            EXPECT_EQ (status.triggerCount, 3) << "three probe notes";
        }

        p->stopVirtualInstrumentPlayback();
        p->waitForVirtualInstrumentJob();
        EXPECT_FALSE (p->offlineJobActive.load());
        EXPECT_EQ (p->getCaptureStatus().sampleCount, 3) << "a run stopped before its planned run leaves the matrix";
        EXPECT_EQ (p->getColumnCount(), columnsBefore);
    }
}

TEST (InstrumentRunStart, OfflineStartFromAWorkerThreadIsRefused)
{
    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);

    juce::String error;
    bool started = true;
    // The thread is joined in the same statement, so its writes to started and error are complete
    // before they are read. started begins as true, so the check needs the call to return false.
    std::thread ([&] { started = p->startVirtualInstrumentSampling (testRunSettings (2, 2, 0), error); }).join();

    EXPECT_FALSE (started);
    EXPECT_EQ (error, "Offline render must be started from the application thread");
    EXPECT_FALSE (p->offlineJobActive.load());
    EXPECT_EQ (p->recordingMode.load(), 0);
    EXPECT_FALSE (p->preRunActive.load());
    EXPECT_EQ (p->getVirtualInstrumentStatus().failureText, "");
    EXPECT_FALSE (p->getInstrumentHost().getSlots().front()->offline);
}

//============================================================================== the pre-run measurement
TEST (InstrumentRunStart, PreRunMeasuresOnsetSpanAndSilentSlots)
{
    // The two-bus instrument: slot 0 on its stereo bus (channels 0-1), slot 1 on its mono bus
    // (channel 2), slot 2 unrouted. The blocks below are made up, as the instrument might render them.
    for (const auto slotOneSilent : { true, false })
    {
        SCOPED_TRACE (slotOneSilent ? "slot 1 silent" : "both slots sound");
        auto p = makeInstrumentProcessor ("TanvoTestTwoBus");
        p->routeInstrumentOutputToSlot (0, 0);
        p->routeInstrumentOutputToSlot (1, 1);

        juce::String error;
        ASSERT_TRUE (p->startVirtualInstrumentSampling (testRunSettings (2, 2, 2, 40, 400, 100), error)) << error;

        juce::AudioBuffer<float> block (64, 512);
        // Fills samples from up to, but not including, to with a wave of alternating sign, then
        // hands the block to the analysis. Slot 0 gets its signal on channel 1 alone, so reading
        // just the first channel of its bus would find it silent. The silent slot holds 0.000009
        // rather than zeros, so silence has to be judged by a threshold.
        auto play = [&] (const tanvo::MidiTriggerBlockResult& result, int from, int to, float level)
        {
            block.clear();

            for (int k = from; k < to; ++k)
            {
                block.setSample (1, k, k % 2 == 0 ? level : -level);
                block.setSample (2, k, slotOneSilent ? 0.000009f : level * 0.5f);
            }

            p->analyseInstrumentPreRunBlock (block, 512, result);
        };

        // Note 1 sounds from sample 100 to 1099 after its note-on; notes 2 and 3 from 50 to 549.
        play (probeBlock (0), 100, 512, 0.3f);
        play ({}, 0, 512, 0.3f);
        play ({}, 0, 76, 0.3f);
        // The note starts at sample 10 and its sound at 60, an onset of 50. This block holds 452
        // sounding samples and the next one 48, a span of 500 across the block boundary.
        play (probeBlock (10), 60, 512, 0.2f);
        play ({}, 0, 48, 0.2f);
        play (probeBlock (0), 50, 512, 0.2f);
        play ({}, 0, 38, 0.2f);
        EXPECT_TRUE (p->preRunActive.load());
        play (probeRunEnd(), 0, 0, 0.0f);

        EXPECT_FALSE (p->preRunActive.load());
        // The onset is the earliest of 100, 50 and 50. The tail is the longest span counted from a
        // note's own onset: 412 + 512 + 76 = 1000 samples for note 1, not the 1050 from the
        // earliest onset to its end.
        EXPECT_EQ (p->instrumentOnsetSamples.load(), 50);
        EXPECT_EQ (p->instrumentTailSamples.load(), 1000);
        EXPECT_EQ (p->instrumentRetriggerMs.load(), 400) << "21 ms of sound + 100 ms is shorter than the interval";
        EXPECT_EQ (p->instrumentNoiseFloor[0], 0.000001f) << "the quietest block during a note was silent";

        const auto status = p->getVirtualInstrumentStatus();
        EXPECT_EQ (status.onsetMs, 1);
        EXPECT_EQ (status.tailMs, 21);

        if (slotOneSilent)
        {
            EXPECT_EQ (p->silentSlotMask.load(), 0b10) << "slot 2 has no channels and never counts";
            EXPECT_EQ (p->instrumentFloorMask.load(), 0b01);
            // One silent routed slot is enough to end the run, although slot 0 was heard and has
            // its floor marked in the mask.
            EXPECT_FALSE (p->instrumentCaptureActive.load() || p->captureArmed.load());
            EXPECT_EQ (p->recordingMode.load(), 0);
            EXPECT_EQ (status.silentSlotsText, "SL2 OUTPUT 2");
        }
        else
        {
            // The run's job replaces the session, then starts the planned run.
            ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->instrumentCaptureActive.load(); }));
            EXPECT_EQ (p->silentSlotMask.load(), 0);
            EXPECT_EQ (p->instrumentFloorMask.load(), 0b11);
            EXPECT_TRUE (p->instrumentCaptureActive.load() && p->captureArmed.load());
            EXPECT_EQ (p->recordingMode.load(), 3);
            const auto planned = p->getVirtualInstrumentStatus();
            EXPECT_TRUE (planned.running && ! planned.preRunActive);
            EXPECT_EQ (planned.triggerCount, 4) << "the planned run has started";
        }
    }
}

TEST (InstrumentRunStart, RealtimeRunOfTheSineFillsTheMatrix)
{
    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);
    const auto settings = testRunSettings (5, 5, 2, 40, 400, 100);

    juce::String error;
    ASSERT_TRUE (p->startVirtualInstrumentSampling (settings, error)) << error;

    // The pre-run's three probe notes sound 5 s apart, whatever the run's interval.
    const auto preRunBlocks = playBlocks (*p, 512, 40 * 94, [&p] { return ! p->preRunActive.load(); });
    // 15 s is 720000 samples, or 1406.25 blocks of 512, so the count cannot match exactly. The
    // limit of 40 * 94 blocks is about 40 s, as 94 blocks last just over a second.
    EXPECT_NEAR (preRunBlocks * 512, 15 * 48000, 2 * 512);
    EXPECT_EQ (p->silentSlotMask.load(), 0);
    EXPECT_EQ (p->instrumentRetriggerMs.load(), 400);
    // With the 100 ms margin the sound needs about 205 ms, which is why the 400 ms interval above
    // stands.
    EXPECT_NEAR (p->getVirtualInstrumentStatus().tailMs, 105, 2);

    // The run's job replaces the session and starts the planned run; blocks played before it has
    // (a busy machine delays it) would only render the instrument.
    ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->instrumentCaptureActive.load(); }));
    // 25 triggers 400 ms apart take about 10 s, well within the limit of about 60 s. playBlocks
    // then waits for the capture worker, so the last hits are stored before the cells are counted.
    playBlocks (*p, 512, 60 * 94, [&p] { return p->runComplete.load(); });

    const auto status = p->getVirtualInstrumentStatus();
    EXPECT_TRUE (status.completed);
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.triggersSent, 25);
    EXPECT_FALSE (p->captureArmed.load());
    EXPECT_EQ (p->recordingMode.load(), 0);

    const auto capture = p->getCaptureStatus();
    EXPECT_EQ (capture.filledCells, 25);

    // Columns are velocity layers and rows are round robins, so the five rows of a column share
    // one expected level.
    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 5; ++row)
            EXPECT_NEAR (cellPeak (*p, column, row), sineLevel (tanvo::velocityForLayer (settings, column)), 0.02f)
                << column << "/" << row;
}

TEST (InstrumentRunStart, ARealtimeRunWhoseOutputCheckFailsLeavesTheMatrix)
{
    auto p = makeInstrumentProcessor ("TanvoTestSilent");
    p->routeInstrumentOutputToSlot (0, 0);
    addSamples (*p, risingTakes (3));
    const auto columns = p->getColumnCount();
    // Read after the takes are added. Comparing it at the end can reveal a replaced session that
    // an equal sample count would hide.
    const auto revision = p->libraryRevision.load();

    juce::String error;
    ASSERT_TRUE (p->startVirtualInstrumentSampling (testRunSettings (2, 3, 2), error)) << error;
    playBlocks (*p, 512, 40 * 94, [&p] { return ! p->preRunActive.load(); });
    ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->jobFinished.load(); })) << "the run's job ends with the failed check";

    const auto status = p->getVirtualInstrumentStatus();
    EXPECT_EQ (status.silentSlotMask, 1);
    EXPECT_EQ (status.silentSlotsText, "SL1 Main");
    EXPECT_EQ (status.failureText, "");
    EXPECT_FALSE (status.running);
    EXPECT_FALSE (status.completed) << "three probe notes are no finished run";
    EXPECT_FALSE (p->captureArmed.load());

    // The instrument renders on until the user leaves, and the matrix stays as it was.
    playBlocks (*p, 512, 10 * 94, [] { return false; });
    p->stopVirtualInstrumentPlayback();
    p->waitForVirtualInstrumentJob();
    EXPECT_EQ (p->libraryRevision.load(), revision);
    EXPECT_EQ (p->getCaptureStatus().sampleCount, 3);
    EXPECT_EQ (p->getColumnCount(), columns);
}
