/*
 * Drives by hand the pieces of editor logic that depend on time and checks them against exact
 * numbers. The tests pass in tick counts or millisecond timestamps instead of waiting for a real
 * timer, so each expected value can be worked out on paper. Most of the objects carry state from
 * one call to the next, which makes the order and spacing of the calls part of what is tested. The
 * later cases cover pure decisions: the progress of a sampling run and what follows when it ends.
 */
#include <gtest/gtest.h>

#include "editor/matrix/MatrixPlayback.h"
#include "editor/frame/PollTimerDuties.h"

using namespace tanvo::editor;
using tanvo::editor::matrix::MatrixPlayback;

TEST (PollCadence, SlowDutiesAndPeriodicChecks)
{
    PollCadence cadence;
    std::vector<int> slowTicks, scaleChecks, routeChecks, presetChecks;

    // 960 ticks is the shortest run that reaches the rarest check once. It also gives 960 / 4 =
    // 240 slow passes, 960 / 240 = 4 scale checks and 960 / 120 = 8 route checks.
    for (int tick = 1; tick <= 4 * 240; ++tick)
    {
        const auto t = cadence.next();

        if (t.slow) slowTicks.push_back (tick);
        if (t.checkUiScale) scaleChecks.push_back (tick);
        if (t.checkAudioRoutes) routeChecks.push_back (tick);
        if (t.checkPreset) presetChecks.push_back (tick);
        // Reads as an implication: a tick that asks for one of the periodic checks must also be a
        // slow tick. Otherwise a check would be requested on a tick whose slow part does not run.
        EXPECT_TRUE (t.slow || ! (t.checkUiScale || t.checkAudioRoutes || t.checkPreset)) << tick;
    }

    ASSERT_EQ (slowTicks.size(), 240u);
    EXPECT_EQ (slowTicks.front(), 4);                                  // 16 ms
    EXPECT_EQ (scaleChecks, (std::vector<int> { 240, 480, 720, 960 })); // every 60 slow passes, ~0.96 s
    EXPECT_EQ (routeChecks.size(), 8u);
    EXPECT_EQ (routeChecks.front(), 120);                               // every 30 slow passes, ~0.48 s
    EXPECT_EQ (presetChecks, (std::vector<int> { 960 }));               // every 240 slow passes, ~3.84 s
}

// The windows paint after every slow pass; while none runs (an operation's ticks return early),
// every fourth tick all the same, counted from the last paint.
TEST (PollCadence, PaintsAfterASlowPassAndEveryFourthTickWithoutOne)
{
    PollCadence cadence;
    std::vector<int> paints;
    // Index 2 is tick 3, whose slow pass paints at once. Ticks 4 to 6 stay idle and tick 7 is the
    // fourth since that paint. The slow pass on tick 10 paints early and restarts the count, so
    // tick 11 does not paint. A count on fixed multiples of four would have given 4 and 8 instead.
    const std::vector<bool> slowRan { false, false, true, false, false, false, false, false, false, true, false };

    for (size_t tick = 0; tick < slowRan.size(); ++tick)
        if (cadence.paintDue (slowRan[tick]))
            paints.push_back ((int) tick + 1);

    EXPECT_EQ (paints, (std::vector<int> { 3, 7, 10 }));
}

TEST (PollTimerAnimations, FlashAttackAndDecay)
{
    EXPECT_FLOAT_EQ (flashLevelAt (0.0), 0.0f);
    // Halfway through the 40 ms attack the level is 1 - 0.5 cubed, so the rise is steep at first.
    // The decay takes the next 350 ms: 215 is its midpoint, where 0.5 squared gives 0.25.
    EXPECT_FLOAT_EQ (flashLevelAt (20.0), 1.0f - 0.125f);
    EXPECT_FLOAT_EQ (flashLevelAt (40.0), 1.0f);
    EXPECT_FLOAT_EQ (flashLevelAt (215.0), 0.25f);
    EXPECT_FLOAT_EQ (flashLevelAt (390.0), 0.0f);
    EXPECT_FLOAT_EQ (flashLevelAt (5000.0), 0.0f);
}

TEST (PollTimerAnimations, ApproachSnapsAndUsesItsDirectionsFactor)
{
    // With five arguments the third is the factor for rising and the fourth the one for falling: 0
    // + 1 * 0.1 = 0.1, and 1 - 1 * 0.075 = 0.925.
    EXPECT_FLOAT_EQ (approach (0.0f, 1.0f, 0.1f, 0.075f, 0.002f), 0.1f);
    EXPECT_FLOAT_EQ (approach (1.0f, 0.0f, 0.1f, 0.075f, 0.002f), 0.925f);
    // With four arguments one factor serves both directions and the last value is the snap
    // distance. The gap of 0.001 is below 0.002, so the result is the target itself; without the
    // snap it would be 0.9991.
    EXPECT_FLOAT_EQ (approach (0.999f, 1.0f, 0.1f, 0.002f), 1.0f);

    float value = 0.0f;
    int passes = 0;

    // The exact comparison ends the loop only because of the snap. The gap shrinks as 0.88 to the
    // power of the passes and falls below 0.002 after about 49 of them. The cap of 1000 turns a
    // value that never arrives into a failed test instead of a hang.
    while (value != 1.0f && passes < 1000)
    {
        value = approach (value, 1.0f, 0.12f, 0.002f);
        ++passes;
    }

    EXPECT_LT (passes, 60);
}

TEST (MatrixPlaybackClock, StepsAtTheTempoAndRestartsAfterAStall)
{
    // A beat at 120 lasts 60000 / 120 = 500 ms. A sixteenth is a quarter of that, 125 ms, and a
    // thirty-second an eighth, 62.5 ms. A division of 8 gets the sixteenth's interval, not 250 ms.
    EXPECT_DOUBLE_EQ (MatrixPlayback::stepIntervalMs (120, 16), 125.0);
    EXPECT_DOUBLE_EQ (MatrixPlayback::stepIntervalMs (120, 32), 62.5);
    EXPECT_DOUBLE_EQ (MatrixPlayback::stepIntervalMs (40, 16), 375.0);
    EXPECT_DOUBLE_EQ (MatrixPlayback::stepIntervalMs (120, 8), 125.0);

    MatrixPlayback playback;
    const auto step = 125.0;
    ASSERT_TRUE (playback.start ({ { 0, 0 }, { 1, 0 } }, 0.0, step));

    std::vector<double> fired;

    // A step fires on the first poll at or after its due time, and the next one is due 125 ms
    // after the previous due time, not after the poll. Due times 125, 250, 375 and 500 therefore
    // fire at 128, 252, 376 and 500. Counting from the poll would let the lateness add up: 128 +
    // 125 = 253 would fire at 256.
    for (double t = 0.0; t <= 500.0; t += 4.0)
        if (playback.advanceClock (t, step))
            fired.push_back (t);

    EXPECT_EQ (fired, (std::vector<double> { 128.0, 252.0, 376.0, 500.0 }));

    // A one-second stall: one step fires, then the clock runs one step ahead of now.
    EXPECT_TRUE (playback.advanceClock (1500.0, step));
    // Eight steps had come due from 625 to 1500, and the single call above used them up. The next
    // one is due at 1500 + 125 = 1625, so both of these polls come too early.
    EXPECT_FALSE (playback.advanceClock (1520.0, step));
    EXPECT_FALSE (playback.advanceClock (1620.0, step));
    EXPECT_TRUE (playback.advanceClock (1625.0, step));

    playback.stop();
    EXPECT_FALSE (playback.advanceClock (5000.0, step));
}

TEST (MatrixPlaybackOrder, ListsFollowTheOrderAndTheRange)
{
    auto filled = [] (int, int) { return true; };
    juce::Random random (42);
    // The ends are exclusive: columns 0 to 3 and rows 1 to 2 counted from 0, which makes 4 * 2 = 8
    // cells.
    ClampRange range { 0, 4, 1, 3 };   // columns 1..4, rows 2..3 counted from 1

    // Mode 1 walks across the columns before it moves to the next row, so index 4 is back at
    // column 0, one row on. Mode 2 below exhausts the rows of a column first.
    const auto vv = MatrixPlayback::buildList (1, false, 5, 5, range, filled, random);
    ASSERT_EQ (vv.size(), 8u);
    EXPECT_EQ (vv[0], (MatrixPlayback::Cell { 0, 1 }));
    EXPECT_EQ (vv[3], (MatrixPlayback::Cell { 3, 1 }));
    EXPECT_EQ (vv[4], (MatrixPlayback::Cell { 0, 2 }));

    const auto rr = MatrixPlayback::buildList (2, false, 5, 5, range, filled, random);
    EXPECT_EQ (rr[1], (MatrixPlayback::Cell { 0, 2 }));

    const auto randomOrder = MatrixPlayback::buildList (0, false, 5, 5, { 0, 5, 0, 5 }, [] (int c, int) { return c != 2; }, random);
    ASSERT_EQ (randomOrder.size(), 4u);   // one cell per filled column

    for (size_t i = 0; i < randomOrder.size(); ++i)
        EXPECT_NE (randomOrder[i].column, 2);

    // The review list ignores both the range, which would exclude row 0, and the across-first
    // order of mode 1. It goes column by column over the whole grid, and the filled test drops (1,
    // 1).
    const auto review = MatrixPlayback::buildList (1, true, 2, 2, range, [] (int c, int r) { return c + r < 2; }, random);
    EXPECT_EQ (review, (std::vector<MatrixPlayback::Cell> { { 0, 0 }, { 0, 1 }, { 1, 0 } }));

    EXPECT_EQ (MatrixPlayback::orderName (0), "RAND");
    EXPECT_EQ (MatrixPlayback::orderName (2), "RR");
    EXPECT_EQ (MatrixPlayback::orderName (9), "RAND");
}

TEST (MatrixPlaybackOrder, ChangingTheOrderContinuesAfterTheCellJustHeard)
{
    MatrixPlayback playback;
    playback.setMode (1);
    ASSERT_TRUE (playback.start ({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }, 0.0, 125.0));
    playback.takeNextCell();
    playback.setLastAuditioned (playback.takeNextCell());   // (1, 0) just played

    playback.cycleOrder ([] (int mode)
    {
        EXPECT_EQ (mode, 2);
        return std::vector<MatrixPlayback::Cell> { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
    });

    // In the new list (1, 0) sits at index 2, so playback goes on at index 3. Keeping the old
    // position, also 2, would have played (1, 0) a second time.
    EXPECT_EQ (playback.takeNextCell(), (MatrixPlayback::Cell { 1, 1 }));
    EXPECT_EQ (playback.takeNextCell(), (MatrixPlayback::Cell { 0, 0 }));   // the list repeats
    // An empty list is refused, and the refusal also ends the playback that was running.
    EXPECT_FALSE (playback.start ({}, 0.0, 125.0));
    EXPECT_FALSE (playback.isActive());
}

TEST (ValueBoxRepeat, SpeedsUpAndStopsAtTheEndOfTheRange)
{
    juce::Slider slider;
    slider.setRange (1.0, 12.0, 1.0);
    slider.setValue (9.0, juce::dontSendNotification);

    ValueBoxRepeat repeat;
    repeat.begin (slider, 1, 0.0);
    repeat.tick (299.0, true);          // the first repeat waits 300 ms
    EXPECT_EQ (slider.getValue(), 9.0);

    repeat.tick (300.0, true);
    EXPECT_EQ (slider.getValue(), 10.0);
    // Each repeat shortens the wait by the factor 0.88: 100 becomes 88, then 77.44. The following
    // repeats are thus due at 300 + 88 = 388 and 388 + 77.44 = 465.44.
    EXPECT_DOUBLE_EQ (repeat.getIntervalMs(), 88.0);

    repeat.tick (387.0, true);
    EXPECT_EQ (slider.getValue(), 10.0);
    repeat.tick (388.0, true);
    repeat.tick (465.44, true);
    EXPECT_EQ (slider.getValue(), 12.0);
    // Reaching the maximum does not end the repeat by itself. It ends on the next due tick, which
    // finds that the value no longer moves.
    EXPECT_TRUE (repeat.isActive());

    repeat.tick (10000.0, true);   // no further change: the repeat ends
    EXPECT_FALSE (repeat.isActive());
    EXPECT_DOUBLE_EQ (repeat.getIntervalMs(), ValueBoxRepeat::initialIntervalMs);

    // Worked out in the test's own arithmetic: nine steps give about 31.6, the tenth would give
    // 27.9, and from there the floor of 30 holds.
    double interval = 100.0;
    for (int i = 0; i < 30; ++i)
        interval = juce::jmax (30.0, interval * 0.88);
    EXPECT_DOUBLE_EQ (interval, 30.0);

    repeat.begin (slider, -1, 0.0);
    repeat.tick (200.0, false);        // button released
    EXPECT_FALSE (repeat.isActive());
    EXPECT_EQ (slider.getValue(), 12.0);

    repeat.begin (slider, -1, 0.0);
    slider.setEnabled (false);
    repeat.tick (200.0, true);
    EXPECT_FALSE (repeat.isActive());
}

TEST (PunchLevelTrace, GlidesFasterUpThanDown)
{
    PunchLevelTrace trace;
    trace.setLiveLevel (-20.0f);
    EXPECT_FALSE (trace.advance (1000.0));                 // the segment starts now
    EXPECT_FLOAT_EQ (trace.getShownDb(), -60.0f);

    trace.advance (1016.0);
    EXPECT_NEAR (trace.getShownDb(), -40.0f, 0.01f);        // halfway through 32 ms, smoothstep 0.5
    trace.advance (1032.0);
    EXPECT_FLOAT_EQ (trace.getShownDb(), -20.0f);
    EXPECT_FALSE (trace.advance (1040.0));

    // The falling segment starts when the rising one ended (1032), not when the level changed.
    trace.setLiveLevel (-40.0f);
    // This call picks up the new target and dates the segment back to 1032, so 1072 is 40 of 80
    // ms: -20 - 20 * 0.5 = -30. A start at 1040 would give about -27 and fail.
    trace.advance (1040.0);
    trace.advance (1072.0);
    EXPECT_NEAR (trace.getShownDb(), -30.0f, 0.01f);        // halfway through 80 ms
    trace.advance (2000.0);
    EXPECT_FLOAT_EQ (trace.getShownDb(), -40.0f);

    trace.reset();
    EXPECT_FLOAT_EQ (trace.getShownDb(), -60.0f);
}

TEST (SlotMeters, RiseAtOnceFallSlowlyAndHoldPeaks)
{
    SlotMeters meters;
    EXPECT_FLOAT_EQ (meters.update (3, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (meters.getLevelDb (3), 0.0f);
    // The return value is the level of the input itself, down to -100, while the displayed level
    // has its floor at -60 and falls by 16 percent of the remaining distance per tick.
    EXPECT_FLOAT_EQ (meters.update (3, 0.0f), -100.0f);
    EXPECT_NEAR (meters.getLevelDb (3), -60.0f * 0.16f, 1.0e-4f);
    EXPECT_FLOAT_EQ (meters.getPeakHoldDb (3), 0.0f);

    for (int i = 0; i < SlotMeters::peakHoldTicks; ++i)
        meters.update (3, 0.0f);

    EXPECT_FLOAT_EQ (meters.getPeakHoldDb (3), -60.0f);
    EXPECT_FLOAT_EQ (meters.getLevelDb (0), -60.0f);
}

TEST (SlotMeters, APassOfFourTicksKeepsTheDurationsOfTicks)
{
    // The poll runs the meters every 16 ms: the hold still lasts 2.4 s and the fall keeps its speed.
    SlotMeters perTick, perPass;
    perTick.update (1, 1.0f);
    perPass.update (1, 1.0f, 4);

    for (int i = 0; i < 4; ++i)
        perTick.update (1, 0.01f);

    // Four ticks leave 0.84 to the fourth power, about 0.498, of the distance. A pass has to
    // compound the factor in the same way; taking 4 * 16 percent would leave 0.36.
    perPass.update (1, 0.01f, 4);
    EXPECT_NEAR (perPass.getLevelDb (1), perTick.getLevelDb (1), 1.0e-4f);

    int passes = 0;

    while (perPass.getPeakHoldDb (1) == 0.0f && passes < 1000)
    {
        perPass.update (1, 0.01f, 4);
        ++passes;
    }

    EXPECT_EQ (passes, 600 / 4);   // 150 passes of 16 ms: 2.4 s
    EXPECT_FLOAT_EQ (perPass.getPeakHoldDb (1), -40.0f);
}

TEST (NoiseFloorIndicator, CutoutOpensDuringAMeasurementAndEmphasisMarksAChange)
{
    NoiseFloorIndicator indicator;

    for (int i = 0; i < 30; ++i)
        indicator.update (true, 0, -9999.0f);

    EXPECT_FLOAT_EQ (indicator.stripCutout, 1.0f);
    EXPECT_GT (indicator.shhhOpacity, 0.9f);

    for (int i = 0; i < 200; ++i)
        indicator.update (false, 0, -9999.0f);

    // The exact comparison with zero requires the fade to land on its end value, not just come
    // close to it.
    EXPECT_EQ (indicator.stripCutout, 0.0f);
    EXPECT_EQ (indicator.shhhOpacity, 0.0f);

    indicator.update (false, 0, -57.6f);
    EXPECT_EQ (indicator.noiseFloorEmphasis, 1.0f);
    indicator.update (false, 0, -57.6f);
    EXPECT_FLOAT_EQ (indicator.noiseFloorEmphasis, 0.84f);
    // Here the slot changes together with the value. Showing another slot's floor is not a change
    // of that floor, so the emphasis drops to zero at once.
    indicator.update (false, 1, -40.0f);
    EXPECT_EQ (indicator.noiseFloorEmphasis, 0.0f);

    indicator.learnGlow = 1.0f;
    for (int i = 0; i < 16; ++i)
        indicator.update (false, 1, -40.0f);
    EXPECT_EQ (indicator.learnGlow, 0.0f);
}

TEST (VirtualSamplingOverlay, Progress)
{
    VirtualInstrumentStatus status;
    status.preRunActive = status.running = true;
    status.triggersSent = 1;
    status.triggerCount = 2;
    // With the flag set, the pre-run fills the first fifth: 0.2 * 1 / 2 = 0.1. The main run fills
    // the rest, 0.2 + 0.8 * 5 / 10 = 0.6. Without the flag the main run has the whole bar, 5 / 10
    // = 0.5.
    EXPECT_FLOAT_EQ (samplingTargetProgress (status, true), 0.1f);

    status.preRunActive = false;
    status.triggersSent = 5;
    status.triggerCount = 10;
    EXPECT_FLOAT_EQ (samplingTargetProgress (status, true), 0.6f);
    EXPECT_FLOAT_EQ (samplingTargetProgress (status, false), 0.5f);

    status.running = false;
    status.completed = true;
    EXPECT_FLOAT_EQ (samplingTargetProgress (status, true), 1.0f);
}

TEST (VirtualSamplingOverlay, EndOfRun)
{
    // The rows are filled by position, and five neighbouring fields are bools, so a changed field
    // order would still compile and silently alter the cases. Together the rows fix which
    // condition wins: silent outputs over completion, completion over a device end, and in a batch
    // a device end over a message. A retry needs a batch, a message, no custom map and fewer than
    // three retries so far.
    const struct
    {
        const char* name;
        const char* message;
        bool silentOutputs, completed, stoppedByDevice, batch, customMap;
        int retries;
        SamplingRunEnd end;
    } cases[] {
        { "no usable audio in a batch", "NO USABLE AUDIO", false, true, false, true, false, 0, SamplingRunEnd::retryBatchKey },
        { "the third retry", "BUILD THE MATRIX", false, true, false, true, false, 2, SamplingRunEnd::retryBatchKey },
        { "retries used up", "BUILD THE MATRIX", false, true, false, true, false, 3, SamplingRunEnd::keepShowing },
        { "a custom velocity map", "NO ATTACK FOUND", false, true, false, true, true, 0, SamplingRunEnd::keepShowing },
        { "a batch key sampled", "", false, true, false, true, false, 0, SamplingRunEnd::showBatchReview },
        { "a single run sampled", "", false, true, false, false, false, 0, SamplingRunEnd::reportComplete },
        { "a single run stopped", "", false, false, false, false, false, 0, SamplingRunEnd::reportStopped },
        // The realtime output check leaves no message, only the silent outputs.
        { "a silent output", "", true, true, false, false, false, 0, SamplingRunEnd::keepShowing },
        { "a silent output in a batch", "", true, false, false, true, false, 0, SamplingRunEnd::keepShowing },
        // A batch key that stops short pauses the batch instead of leaving it waiting for nothing.
        { "a batch key stopped short", "", false, false, false, true, false, 0, SamplingRunEnd::pauseBatch },
        { "a batch key whose device ended", "", false, false, true, true, false, 0, SamplingRunEnd::pauseBatch },
        { "a device end over a message", "NO USABLE AUDIO", false, false, true, true, false, 0, SamplingRunEnd::pauseBatch },
        { "a single run whose device ended", "", false, false, true, false, false, 0, SamplingRunEnd::reportDeviceLost },
        { "a device end after the run completed", "", false, true, true, false, false, 0, SamplingRunEnd::reportComplete },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decideSamplingRunEnd (c.message, c.silentOutputs, c.completed, c.stoppedByDevice, c.batch, c.customMap, c.retries), c.end)
            << c.name;
}
