#include <gtest/gtest.h>

#include "editor/StatusLine.h"

using namespace tanvo::editor;

namespace
{
/** Live source, one ready slot with its noise floor, an empty 5 x 5 matrix that can record. */
ControlSnapshot readyLiveSession()
{
    ControlSnapshot s;
    s.capture.canRecord = true;
    s.capture.noiseFloorsReady = true;
    s.capture.cellCount = 25;
    s.anySlotReady = true;
    return s;
}

/** A complete matrix whose range covers it: REC plays the matrix. */
ControlSnapshot playableSession()
{
    auto s = readyLiveSession();
    s.capture.canRecord = false;
    s.capture.matrixFull = true;
    s.capture.filledCells = 25;
    s.capture.sampleCount = 25;
    return s;
}

struct Clock
{
    double nowMs = 0.0;
    StatusMessage message { [this] { return nowMs; } };
};
} // namespace

TEST (StatusLine, FirstMatchingStateWins)
{
    struct Case
    {
        const char* name;
        std::function<void (ControlSnapshot&)> setUp;
        juce::String expected;
    };

    const Case cases[] {
        { "pre-run beats the run", [] (ControlSnapshot& s) { s.instrument.preRunActive = s.instrument.running = true; s.instrument.triggersSent = 2; s.instrument.triggerCount = 3; },
          "PRE-RUN 2 / 3   CALIBRATING ONSET / TAIL   MONITOR MUTED" },
        { "sampling run", [] (ControlSnapshot& s) { s.instrument.running = true; s.instrument.triggersSent = 4; s.instrument.triggerCount = 25; s.instrument.velocity = 96; s.instrument.roundRobin = 2; },
          "SAMPLING 4 / 25   VEL 96   RR 3 / 5" },
        { "review, pause pending, armed", [] (ControlSnapshot& s) { s.reviewing = s.pausePending = s.capture.armed = true; }, "FINISHING CURRENT HIT" },
        { "review, pause pending, idle", [] (ControlSnapshot& s) { s.reviewing = s.pausePending = true; }, "FINISHING CURRENT HIT" },
        { "review, capturing", [] (ControlSnapshot& s) { s.reviewing = s.capture.armed = s.capture.hitInProgress = true; }, "CAPTURING HIT" },
        { "review, armed", [] (ControlSnapshot& s) { s.reviewing = s.capture.armed = true; }, "RECORDING IN ORDER" },
        { "review, full", [] (ControlSnapshot& s) { s.reviewing = s.capture.matrixFull = true; }, "REVIEW - READY TO DISTRIBUTE" },
        { "review, paused", [] (ControlSnapshot& s) { s.reviewing = true; }, "REVIEW - PAUSED" },
        { "REC START pending shows the message", [] (ControlSnapshot& s) { s.recStartPending = s.matrixPlaybackActive = true; }, "LAST MESSAGE" },
        { "paused shows the message", [] (ControlSnapshot& s) { s.recordingPaused = s.capture.matrixFull = true; }, "LAST MESSAGE" },
        { "playback", [] (ControlSnapshot& s) { s.matrixPlaybackActive = true; s.playbackOrderName = "VV"; }, "PLAYBACK VV" },
        { "full", [] (ControlSnapshot& s) { s.capture.matrixFull = true; }, "FULL" },
        { "ready", [] (ControlSnapshot&) {}, "READY" },
        { "recording", [] (ControlSnapshot& s) { s.capture.canRecord = false; s.capture.armed = true; }, "RECORDING" },
        { "nothing applies", [] (ControlSnapshot& s) { s.capture.canRecord = false; }, "LAST MESSAGE" },
    };

    Clock clock;
    clock.message = "LAST MESSAGE";

    for (const auto& c : cases)
    {
        auto snapshot = readyLiveSession();
        c.setUp (snapshot);
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), c.expected) << c.name;
    }
}

TEST (StatusLine, AFreshFailureOutranksTheStateForAFewSeconds)
{
    Clock clock;
    auto full = playableSession();

    clock.message = "SAVE FAILED: DISK FULL";
    EXPECT_EQ (chooseStatusText (full, clock.message), "SAVE FAILED: DISK FULL");

    auto recording = readyLiveSession();
    recording.reviewing = recording.capture.armed = true;
    EXPECT_EQ (chooseStatusText (recording, clock.message), "SAVE FAILED: DISK FULL");

    clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
    EXPECT_EQ (chooseStatusText (full, clock.message), "FULL");

    const auto pending = juce::String::fromUTF8 ("PROJECT ACTION PENDING \xe2\x80\x94 FINISHING CURRENT OPERATION");
    clock.message = pending;
    EXPECT_EQ (chooseStatusText (full, clock.message), pending);

    for (const auto* text : { "OPEN FAILED: Cannot open project", "PROCESSING FAILED", "EXPORT FAILED: 2 / 5 FILES" })
        EXPECT_TRUE (StatusMessage::needsAttention (text)) << text;

    // An ordinary message never outranks a state, however new it is.
    clock.message = "MATRIX CLEARED";
    EXPECT_EQ (chooseStatusText (full, clock.message), "FULL");
    EXPECT_FALSE (StatusMessage::needsAttention ("PROJECT SAVED"));
    EXPECT_FALSE (StatusMessage::needsAttention ("UNFAILEDX"));
}

TEST (StatusLine, AnIgnoredHitShowsOverTheRecordingStatesForItsHoldTime)
{
    Clock clock;
    IgnoredHitNotice notice ([&clock] { return clock.nowMs; });
    const juce::String ignored ("HIT IGNORED - PREVIOUS TAKE STILL RUNNING");

    // The count the editor first sees is history: only a rise after it is news.
    notice.update (4);
    EXPECT_FALSE (notice.isShowing());
    notice.update (4);
    EXPECT_FALSE (notice.isShowing());

    clock.nowMs = 10000.0;
    notice.update (5);
    ASSERT_TRUE (notice.isShowing());

    struct Case
    {
        const char* name;
        std::function<void (ControlSnapshot&)> setUp;
        juce::String withoutNotice;
    };

    const Case cases[] {
        { "armed and ready for the next hit", [] (ControlSnapshot& s) { s.capture.armed = true; }, "READY" },
        { "armed, a take running", [] (ControlSnapshot& s) { s.capture.armed = s.capture.hitInProgress = true; s.capture.canRecord = false; }, "RECORDING" },
        { "review, a take running", [] (ControlSnapshot& s) { s.reviewing = s.capture.armed = s.capture.hitInProgress = true; }, "CAPTURING HIT" },
        { "review, armed", [] (ControlSnapshot& s) { s.reviewing = s.capture.armed = true; }, "RECORDING IN ORDER" },
        { "the last take filled the matrix", [] (ControlSnapshot& s) { s.capture.matrixFull = true; s.capture.canRecord = false; }, "FULL" },
    };

    for (const auto& c : cases)
    {
        auto snapshot = readyLiveSession();
        c.setUp (snapshot);
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), c.withoutNotice) << c.name;
        snapshot.hitIgnoredRecently = notice.isShowing();
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), ignored) << c.name;
        EXPECT_EQ (formatStatusLine (chooseStatusText (snapshot, clock.message), 3, 25, -18.4f),
                   ignored + "   3 / 25   IN -18.4 dBFS")
            << c.name;
    }

    // A fresh failure report still comes first.
    auto recording = readyLiveSession();
    recording.capture.armed = true;
    recording.hitIgnoredRecently = true;
    clock.message = "SAVE FAILED: DISK FULL";
    EXPECT_EQ (chooseStatusText (recording, clock.message), "SAVE FAILED: DISK FULL");
    clock.message = "READY";

    // Shown for the hold time after the last rise; another ignored hit starts it again.
    clock.nowMs += IgnoredHitNotice::holdMs - 1.0;
    notice.update (5);
    EXPECT_TRUE (notice.isShowing());
    clock.nowMs += 2.0;
    notice.update (5);
    EXPECT_FALSE (notice.isShowing());
    recording.hitIgnoredRecently = notice.isShowing();
    EXPECT_EQ (chooseStatusText (recording, clock.message), "READY");

    notice.update (7);
    EXPECT_TRUE (notice.isShowing());
    clock.nowMs += IgnoredHitNotice::holdMs - 1.0;
    EXPECT_TRUE (notice.isShowing());
}

TEST (StatusLine, LineFormat)
{
    EXPECT_EQ (formatStatusLine ("READY", 12, 25, -18.4f), "READY   12 / 25   IN -18.4 dBFS");
    EXPECT_EQ (formatStatusLine ("", 0, 25, 20.0f), "   0 / 25   IN +12.0 dBFS");
}

TEST (StatusLine, InputLevelHoldsTwoRefreshesThenDecaysAndSnaps)
{
    InputLevelDisplay display;
    EXPECT_EQ (display.getDisplayedDb(), -60.0f);

    display.update (-10.0f);
    EXPECT_EQ (display.getDisplayedDb(), -10.0f);
    display.update (-40.0f);
    display.update (-40.0f);
    EXPECT_EQ (display.getDisplayedDb(), -10.0f);

    display.update (-40.0f);
    EXPECT_NEAR (display.getDisplayedDb(), -10.0f - 30.0f * 0.32f, 1.0e-4f);

    for (int i = 0; i < 40 && display.getDisplayedDb() != -40.0f; ++i)
        display.update (-40.0f);

    EXPECT_EQ (display.getDisplayedDb(), -40.0f);

    display.update (-100.0f);
    display.update (-100.0f);
    display.update (-100.0f);
    EXPECT_GE (display.getDisplayedDb(), -60.0f);
    display.update (25.0f);
    EXPECT_EQ (display.getDisplayedDb(), 12.0f);
}

TEST (HeaderControls, RecEnablementAndDimming)
{
    struct Case
    {
        const char* name;
        ControlSnapshot snapshot;
        bool enabled, dimmed;
    };

    auto noFloor = readyLiveSession();
    noFloor.capture.noiseFloorsReady = false;
    auto noFloorFull = playableSession();
    noFloorFull.capture.noiseFloorsReady = false;
    auto noSlot = readyLiveSession();
    noSlot.anySlotReady = false;
    auto noSlotArmed = noSlot;
    noSlotArmed.capture.armed = true;
    auto stems = noSlot;
    stems.sourceMode = 1;
    auto instrument = noSlot;
    instrument.sourceMode = 2;
    auto partialRange = noFloorFull;
    partialRange.clampRangeFull = false;

    const Case cases[] {
        { "ready slot without floor", noFloor, true, true },
        { "complete matrix plays", noFloorFull, true, false },
        { "partial range records", partialRange, true, true },
        { "no ready slot", noSlot, false, false },
        { "no ready slot but armed", noSlotArmed, true, false },
        { "stems", stems, true, false },
        { "instrument", instrument, true, false },
    };

    for (const auto& c : cases)
    {
        const auto states = computeHeaderControlStates (c.snapshot);
        EXPECT_EQ (states.recEnabled, c.enabled) << c.name;
        EXPECT_EQ (states.recForceDimmed, c.dimmed) << c.name;
    }
}

TEST (HeaderControls, EnablementTable)
{
    auto idle = playableSession();
    auto states = computeHeaderControlStates (idle);
    EXPECT_TRUE (states.playbackOrderEnabled);
    EXPECT_TRUE (states.resetEnabled);
    EXPECT_TRUE (states.importEnabled);
    EXPECT_TRUE (states.exportEnabled);
    EXPECT_TRUE (states.selectorEnabled);
    EXPECT_TRUE (states.matrixSizeEnabled);
    EXPECT_TRUE (states.retriggerEnabled);

    auto armed = idle;
    armed.capture.armed = true;
    states = computeHeaderControlStates (armed);
    EXPECT_FALSE (states.playbackOrderEnabled);
    EXPECT_FALSE (states.resetEnabled);
    EXPECT_FALSE (states.selectorEnabled);
    EXPECT_FALSE (states.matrixSizeEnabled);
    EXPECT_TRUE (states.retriggerEnabled);

    auto busy = idle;
    busy.operationRunning = true;
    states = computeHeaderControlStates (busy);
    EXPECT_FALSE (states.importEnabled);
    EXPECT_FALSE (states.selectorEnabled);
    EXPECT_TRUE (states.resetEnabled);

    auto review = idle;
    review.reviewing = true;
    review.recordingPaused = true;
    states = computeHeaderControlStates (review);
    EXPECT_FALSE (states.exportEnabled);
    EXPECT_FALSE (states.selectorEnabled);
    EXPECT_TRUE (states.playbackOrderEnabled);   // paused, but in take review

    review.reviewing = false;
    EXPECT_FALSE (computeHeaderControlStates (review).playbackOrderEnabled);

    auto stems = idle;
    stems.sourceMode = 1;
    states = computeHeaderControlStates (stems);
    EXPECT_FALSE (states.matrixSizeEnabled);
    EXPECT_FALSE (states.retriggerEnabled);

    auto standalone = idle;
    standalone.standalone = true;
    EXPECT_FALSE (computeHeaderControlStates (standalone).importEnabled);
    standalone.sourceMode = 1;
    EXPECT_TRUE (computeHeaderControlStates (standalone).importEnabled);
}

TEST (HeaderControls, CarouselCaptionsFollowThePosition)
{
    struct Case { int mode; bool showsExport; std::array<const char*, 3> captions; };
    const Case cases[] {
        { 0, false, { "EXPORT", "LIVE", "INSTR" } },
        { 2, false, { "LIVE", "INSTR", "IMPORT" } },
        { 1, false, { "INSTR", "IMPORT", "EXPORT" } },
        { 1, true, { "IMPORT", "EXPORT", "LIVE" } },
    };

    for (const auto& c : cases)
    {
        auto s = readyLiveSession();
        s.sourceMode = c.mode;
        s.selectorShowsExport = c.showsExport;
        const auto states = computeHeaderControlStates (s);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (states.carouselCaptions[i], juce::String (c.captions[i])) << c.mode << " " << i;
    }

    auto exportNotFull = readyLiveSession();
    exportNotFull.selectorShowsExport = true;
    const auto states = computeHeaderControlStates (exportNotFull);
    EXPECT_FALSE (states.carouselCentreEnabled);
    EXPECT_TRUE (states.carouselSidesEnabled);
}
