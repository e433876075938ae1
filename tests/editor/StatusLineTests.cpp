/*
 * Checks how a plain EditorSession snapshot becomes the status text and the enabled, dimmed and
 * caption states of the header controls. Most tests are tables: each row starts from a fresh ready
 * session, changes a few fields through a lambda and compares what chooseStatusText or
 * computeHeaderControlStates returns. The other input to the status text is a StatusMessage whose
 * age counts, so the tests give it a clock they move by hand and never wait in real time. The
 * small classes that feed the line, the ignored-hit notice and the input level display, are driven
 * step by step, and there the order of the calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include "editor/frame/StatusLine.h"

using namespace tanvo::editor;

namespace
{
/** Live source, one ready slot with its noise floor, an empty 5 x 5 matrix that can record. */
EditorSession readyLiveSession()
{
    // Fields not set here keep their defaults, and the tests lean on that: the source is live, no
    // device or slot input is reported missing, and nothing is armed, paused or under review. A
    // default changed in EditorSession shows up here as many failing rows.
    EditorSession s;
    s.capture.canRecord = true;
    s.capture.noiseFloorsReady = true;
    s.capture.cellCount = 25;
    s.anySlotReady = true;
    return s;
}

/** A complete matrix whose range covers it: REC plays the matrix. */
EditorSession playableSession()
{
    // canRecord goes off together with matrixFull, because the status chooser is expected to say
    // FULL here and READY for the session this one starts from. clampRangeFull keeps its default;
    // the REC test clears it to get a complete matrix that still records.
    auto s = readyLiveSession();
    s.capture.canRecord = false;
    s.capture.matrixFull = true;
    s.capture.filledCells = 25;
    s.capture.sampleCount = 25;
    return s;
}

// A hand-moved time source and the message that reads it. The message's lambda holds the address
// of this object, so a Clock must not be copied or moved: the copy's message would go on reading
// the first object's nowMs.
struct Clock
{
    // Milliseconds, moved only by the tests. It stands before message so that it is initialised
    // before the lambda can read it.
    double nowMs = 0.0;
    StatusMessage message { [this] { return nowMs; } };
};
} // namespace

// Pins the order of precedence between the states. Several rows set two or more competing flags at
// once, and the expected text tells which of them wins.
TEST (StatusLine, FirstMatchingStateWins)
{
    struct Case
    {
        const char* name;
        std::function<void (EditorSession&)> setUp;
        juce::String expected;
    };

    // Cell numbers are stored from zero and shown from one: roundRobin 2 gives RR 3, while
    // velocity 96 is shown as it is. The 5 after the slash is a default the row leaves alone.
    // dropoutTakes holds the total and then the takes to list, so 33 with four listed leaves 33 -
    // 4 = 29 MORE, and 2 with two listed adds nothing. A pending REC START or a pause without a
    // cell has no text of its own, so the message shows, even over playback or a full matrix.
    const Case cases[] {
        { "pre-run beats the run", [] (EditorSession& s) { s.instrument.preRunActive = s.instrument.running = true; s.instrument.triggersSent = 2; s.instrument.triggerCount = 3; },
          "PRE-RUN 2 / 3   CALIBRATING ONSET / TAIL   MONITOR MUTED" },
        { "sampling run", [] (EditorSession& s) { s.instrument.running = true; s.instrument.triggersSent = 4; s.instrument.triggerCount = 25; s.instrument.velocity = 96; s.instrument.roundRobin = 2; },
          "SAMPLING 4 / 25   VEL 96   RR 3 / 5" },
        { "review, pause pending, armed", [] (EditorSession& s) { s.reviewing = s.pausePending = s.capture.armed = true; }, "FINISHING CURRENT HIT" },
        { "review, pause pending, idle", [] (EditorSession& s) { s.reviewing = s.pausePending = true; }, "FINISHING CURRENT HIT" },
        { "review, capturing", [] (EditorSession& s) { s.reviewing = s.capture.armed = s.capture.hitInProgress = true; }, "CAPTURING HIT" },
        { "review, armed", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; }, "RECORDING IN ORDER" },
        { "review, full", [] (EditorSession& s) { s.reviewing = s.capture.matrixFull = true; }, "REVIEW - READY TO DISTRIBUTE" },
        { "review, paused", [] (EditorSession& s) { s.reviewing = true; }, "REVIEW - PAUSED" },
        { "review, dropouts", [] (EditorSession& s) { s.reviewing = true; s.dropoutTakes = { 2, { 3, 7 } }; }, "REVIEW - DROPOUT IN #3 #7" },
        { "review, full, many dropouts", [] (EditorSession& s) { s.reviewing = s.capture.matrixFull = true; s.dropoutTakes = { 33, { 1, 2, 5, 9 } }; },
          "REVIEW - DROPOUT IN #1 #2 #5 #9 AND 29 MORE" },
        { "review, recording past dropouts", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; s.dropoutTakes = { 1, { 4 } }; },
          "RECORDING IN ORDER" },
        { "REC START pending shows the message", [] (EditorSession& s) { s.recStartPending = s.matrixPlaybackActive = true; }, "LAST MESSAGE" },
        { "paused shows the message", [] (EditorSession& s) { s.recordingPaused = s.capture.matrixFull = true; }, "LAST MESSAGE" },
        { "playback", [] (EditorSession& s) { s.matrixPlaybackActive = true; s.playbackOrderName = "VV"; }, "PLAYBACK VV" },
        { "full", [] (EditorSession& s) { s.capture.matrixFull = true; }, "FULL" },
        { "ready", [] (EditorSession&) {}, "READY" },
        { "recording", [] (EditorSession& s) { s.capture.canRecord = false; s.capture.armed = true; }, "RECORDING" },
        { "nothing applies", [] (EditorSession& s) { s.capture.canRecord = false; }, "LAST MESSAGE" },
    };

    Clock clock;
    clock.message.setQuietly ("LAST MESSAGE");   // no news: the states alone decide

    for (const auto& c : cases)
    {
        // Built anew for each row, so flags set by one row cannot leak into the next.
        auto snapshot = readyLiveSession();
        c.setUp (snapshot);
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), c.expected) << c.name;
    }
}

// A failure must be seen even where a state would normally hide the message, but only for
// freshPeriodMs while the device is running.
TEST (StatusLine, AFreshFailureOutranksTheStateForAFewSeconds)
{
    Clock clock;
    auto full = playableSession();

    // Plain assignment stamps the message with the current time and makes it news, which
    // setQuietly does not.
    clock.message = "SAVE FAILED: DISK FULL";
    EXPECT_EQ (chooseStatusText (full, clock.message), "SAVE FAILED: DISK FULL");

    auto recording = readyLiveSession();
    // Without the failure this session reads RECORDING IN ORDER, as the last check on it below
    // shows.
    recording.reviewing = recording.capture.armed = true;
    EXPECT_EQ (chooseStatusText (recording, clock.message), "SAVE FAILED: DISK FULL");

    // One millisecond past the period, the failure is old and the state of the matrix shows again.
    clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
    EXPECT_EQ (chooseStatusText (full, clock.message), "FULL");

    // The escapes are the UTF-8 bytes of a dash, so the text has to go through fromUTF8; a plain
    // char literal is meant for ASCII.
    const auto pending = juce::String::fromUTF8 ("PROJECT ACTION PENDING \xe2\x80\x94 FINISHING CURRENT OPERATION");
    clock.message = pending;
    EXPECT_EQ (chooseStatusText (full, clock.message), pending);

    for (const auto* text : { "OPEN FAILED: Cannot open project", "PROCESSING FAILED", "EXPORT FAILED: 2 / 5 FILES" })
        EXPECT_TRUE (StatusMessage::needsAttention (text)) << text;

    // An ordinary message never outranks the capture's own states, however new it is.
    clock.message = "MATRIX CLEARED";
    EXPECT_EQ (chooseStatusText (recording, clock.message), "RECORDING IN ORDER");
    // FAILED counts only as a word of its own: it is found before a colon and at the end of a
    // text, but not inside UNFAILEDX. A plain substring search would break this.
    EXPECT_FALSE (StatusMessage::needsAttention ("PROJECT SAVED"));
    EXPECT_FALSE (StatusMessage::needsAttention ("UNFAILEDX"));
}

// In live mode a missing device ranks above review, pause and ignored-hit texts, but below fresh
// news. The two device states, lost and none, have a message each.
TEST (StatusLine, WithoutARunningDeviceLiveModeSaysSoOverEveryRecordingState)
{
    struct Case
    {
        const char* name;
        std::function<void (EditorSession&)> setUp;
    };

    // The states a recording can be left in when its device goes.
    const Case states[] {
        { "ready", [] (EditorSession&) {} },
        { "review, paused", [] (EditorSession& s) { s.reviewing = true; } },
        { "review, armed", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; } },
        { "review, pause pending", [] (EditorSession& s) { s.reviewing = s.pausePending = s.capture.armed = true; } },
        { "REC PAUSED", [] (EditorSession& s) { s.recordingPaused = s.capture.matrixFull = true; s.recStartColumn = s.recStartRow = 1; } },
        { "ignored hit", [] (EditorSession& s) { s.hitIgnoredRecently = true; } },
    };

    Clock clock;
    // Quiet text has no fresh period, so it cannot outrank the device message in the table below.
    clock.message.setQuietly ("LAST MESSAGE");

    for (const auto& state : states)
    {
        auto snapshot = readyLiveSession();
        state.setUp (snapshot);
        // Set after the row's setUp, then changed on the same snapshot, so both device states are
        // tried against exactly the same recording state.
        snapshot.audioDevice = AudioDeviceState::lost;
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), audioDeviceLostMessage) << state.name;
        snapshot.audioDevice = AudioDeviceState::none;
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), noAudioDeviceMessage) << state.name;
    }

    // The news of the user's own action still shows (a save), and a refusal outranks it all.
    auto reviewing = readyLiveSession();
    reviewing.reviewing = true;
    reviewing.audioDevice = AudioDeviceState::lost;
    clock.message = "PROJECT SAVED";
    // With a running device the take review would hide this news. The lost device lifts the line
    // out of the review texts, so fresh news shows first and the device message follows once it is
    // old.
    EXPECT_EQ (chooseStatusText (reviewing, clock.message), "PROJECT SAVED");
    clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
    EXPECT_EQ (chooseStatusText (reviewing, clock.message), audioDeviceLostMessage);

    // A failed action's report stays until another message follows (an open asked for at start
    // fails behind the device's alert); other news, a refusal of REC among it, gives way.
    for (const auto* failure : { "OPEN FAILED: Unsupported project format or version", "SAVE FAILED: Cannot write project" })
    {
        auto idle = readyLiveSession();
        idle.audioDevice = AudioDeviceState::none;
        clock.message = failure;
        // Ten times the usual period: without a device a failure does not age away, whereas over a
        // full matrix with a running device it gives way to FULL after one period.
        clock.nowMs += 10.0 * StatusMessage::freshPeriodMs;
        EXPECT_EQ (chooseStatusText (idle, clock.message), failure);
        // The refusal replaces the failure for good. Once it is old itself, the line falls back to
        // the device message and not to the earlier report.
        clock.message = noAudioDeviceRecMessage;
        clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
        EXPECT_EQ (chooseStatusText (idle, clock.message), noAudioDeviceMessage) << failure;
    }

    // An import or an instrument does not record from the device.
    for (const auto mode : { 1, 2 })
    {
        // The message left by the loop above is already old, so READY can only come from the
        // session's state.
        auto other = readyLiveSession();
        other.sourceMode = mode;
        other.audioDevice = AudioDeviceState::none;
        EXPECT_EQ (chooseStatusText (other, clock.message), "READY") << mode;
    }
}

// These texts hold no FAILED, yet they must show over take review, where ordinary news such as a
// save does not. The user pressed a button and nothing happened, so the reason has to be seen.
TEST (StatusLine, RefusalsOfRecAndLearnOutrankTheRecordingStates)
{
    Clock clock;
    auto reviewing = readyLiveSession();
    reviewing.reviewing = true;

    for (const auto& refusal : { juce::String (noAudioDeviceRecMessage), juce::String (noAudioDeviceLearnMessage),
                                 juce::String ("CHECK NEIGHBOUR RR BOUNDS - REC UNAVAILABLE") })
    {
        clock.message = refusal;
        EXPECT_EQ (chooseStatusText (reviewing, clock.message), refusal);
        clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
        // Unlike a failure without a device, a refusal lasts just one period, and the review text
        // returns.
        EXPECT_EQ (chooseStatusText (reviewing, clock.message), "REVIEW - PAUSED") << refusal;
    }
}

// Covers both halves of the notice: IgnoredHitNotice turns a rising count into a timed flag, and
// chooseStatusText ranks that flag above the recording states and below a fresh failure.
TEST (StatusLine, AnIgnoredHitShowsOverTheRecordingStatesForItsHoldTime)
{
    Clock clock;
    // Reads the test's clock by reference, so the clock has to be declared first and outlive the
    // notice.
    IgnoredHitNotice notice ([&clock] { return clock.nowMs; });
    const juce::String ignored ("HIT IGNORED - PREVIOUS TAKE STILL RUNNING");

    // The count the editor first sees is history: only a rise after it is news.
    notice.update (4);
    EXPECT_FALSE (notice.isShowing());
    notice.update (4);
    EXPECT_FALSE (notice.isShowing());

    clock.nowMs = 10000.0;
    // The step from 4 to 5 is the first rise since the first count seen, and it starts the hold
    // time at 10000 ms.
    notice.update (5);
    ASSERT_TRUE (notice.isShowing());

    struct Case
    {
        const char* name;
        std::function<void (EditorSession&)> setUp;
        // The text the same session gives before the flag is set, which proves that the notice
        // really replaced something.
        juce::String withoutNotice;
    };

    const Case cases[] {
        { "armed and ready for the next hit", [] (EditorSession& s) { s.capture.armed = true; }, "READY" },
        { "armed, a take running", [] (EditorSession& s) { s.capture.armed = s.capture.hitInProgress = true; s.capture.canRecord = false; }, "RECORDING" },
        { "review, a take running", [] (EditorSession& s) { s.reviewing = s.capture.armed = s.capture.hitInProgress = true; }, "CAPTURING HIT" },
        { "review, armed", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; }, "RECORDING IN ORDER" },
        { "the last take filled the matrix", [] (EditorSession& s) { s.capture.matrixFull = true; s.capture.canRecord = false; }, "FULL" },
    };

    for (const auto& c : cases)
    {
        auto snapshot = readyLiveSession();
        c.setUp (snapshot);
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), c.withoutNotice) << c.name;
        // The session carries only a flag. Whoever builds the snapshot has to ask the notice and
        // copy the answer, since chooseStatusText does not know the notice itself.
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
    // Replaces the failure, which could otherwise still outrank the states in the last check on
    // this session.
    clock.message = "READY";

    // Shown for the hold time after the last rise; another ignored hit starts it again.
    clock.nowMs += IgnoredHitNotice::holdMs - 1.0;
    // The same count again must not restart the hold time. The rise was holdMs - 1 ago here and
    // holdMs + 1 ago after the next step, so a restart at this call would leave the notice showing
    // there.
    notice.update (5);
    EXPECT_TRUE (notice.isShowing());
    clock.nowMs += 2.0;
    notice.update (5);
    EXPECT_FALSE (notice.isShowing());
    recording.hitIgnoredRecently = notice.isShowing();
    EXPECT_EQ (chooseStatusText (recording, clock.message), "READY");

    // A jump of two between updates, from 5 to 7, is a rise like any other and starts a full hold
    // time.
    notice.update (7);
    EXPECT_TRUE (notice.isShowing());
    clock.nowMs += IgnoredHitNotice::holdMs - 1.0;
    // No update since the clock moved: isShowing works out the age itself when asked.
    EXPECT_TRUE (notice.isShowing());
}


// Sets the age of a message against the state beneath it. Fresh news wins over ready, full, plain
// recording, pause and REC START, but loses to playback and take review, while a fresh failure
// wins over take review too.
TEST (StatusLine, AMessageShowsForItsHoldTimeAndThenGivesWayToTheState)
{
    // Decides how the row's text is put into the message, and whether needsAttention has to
    // recognise it.
    enum class Kind
    {
        news,      // set by an action
        quiet,     // the text an editor starts with
        failure
    };

    struct Case
    {
        const char* name;
        std::function<void (EditorSession&)> setUp;
        Kind kind;
        juce::String text;
        // How far the clock moves between setting the message and asking for the text.
        double ageMs;
        juce::String expected;
    };

    // Replaces the whole snapshot, so nothing of the ready session it is given remains.
    const auto full = [] (EditorSession& s) { s = playableSession(); };
    // Column 2 and row 1 count from zero, hence REC START V03 RR02 in the rows that use this.
    const auto fullWithRecStart = [] (EditorSession& s)
    {
        s = playableSession();
        s.recStartPending = true;
        s.recStartColumn = 2;
        s.recStartRow = 1;
    };
    const auto hold = StatusMessage::freshPeriodMs;

    // The hold time excludes its end: at hold - 1 the news still shows, at exactly hold it is
    // gone. Old news comes back only where no state has a text, as with canRecord off and nothing
    // armed, or a REC START without a cell. A pending pause has three texts: PAUSE PENDING alone,
    // a longer one while a hit is in progress, and STOPPING when finishAfterPause is set as well.
    // RAND is the default playback order, which that row leaves alone.
    const Case cases[] {
        { "a save over a full matrix", full, Kind::news, "PROJECT SAVED", 0.0, "PROJECT SAVED" },
        { "still within its hold time", full, Kind::news, "PROJECT SAVED", hold - 1.0, "PROJECT SAVED" },
        { "past its hold time", full, Kind::news, "PROJECT SAVED", hold, "FULL" },
        { "a finished retake over a full matrix", full, Kind::news, "RETAKE FINISHED", 10.0, "RETAKE FINISHED" },
        { "a range reset over a full matrix", full, Kind::news, "FULL RANGE", 10.0, "FULL RANGE" },
        { "a loaded preset over a ready capture", [] (EditorSession&) {}, Kind::news, "PRESET LOADED", 10.0, "PRESET LOADED" },
        { "old news under a ready capture", [] (EditorSession&) {}, Kind::news, "PRESET LOADED", hold + 1.0, "READY" },
        { "the start-up text is no news", full, Kind::quiet, "READY", 0.0, "FULL" },
        { "news while the capture records", [] (EditorSession& s) { s.capture.canRecord = false; s.capture.armed = true; },
          Kind::news, "PAUSE TO CHANGE TARGET", 10.0, "PAUSE TO CHANGE TARGET" },
        { "playback outranks news", [] (EditorSession& s) { s.matrixPlaybackActive = true; }, Kind::news, "PROJECT SAVED", 10.0,
          "PLAYBACK RAND" },
        { "take review outranks news", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; }, Kind::news, "PROJECT SAVED",
          10.0, "RECORDING IN ORDER" },
        { "a failure outranks take review", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; }, Kind::failure,
          "SAVE FAILED: DISK FULL", 10.0, "SAVE FAILED: DISK FULL" },
        { "old news is still the last resort", [] (EditorSession& s) { s.capture.canRecord = false; }, Kind::news,
          "MATRIX CLEARED", hold * 10.0, "MATRIX CLEARED" },

        // A REC START, a paused or a pausing recording: fresh news, else their own texts.
        { "news made with the REC START", fullWithRecStart, Kind::news, "REC START V03 RR02", 10.0, "REC START V03 RR02" },
        { "news made just now over a REC START", fullWithRecStart, Kind::news, "APPLY OR CANCEL DYNAMICS CHANGES", 10.0,
          "APPLY OR CANCEL DYNAMICS CHANGES" },
        { "old news under a REC START", fullWithRecStart, Kind::news, "AUTO TRIM: 9 CELLS. RAW RETAINED.", hold, "REC START V03 RR02" },
        { "the start-up text under a REC START", fullWithRecStart, Kind::quiet, "READY", 0.0, "REC START V03 RR02" },
        { "a paused recording", [] (EditorSession& s) { s.recordingPaused = true; s.recStartColumn = 1; s.recStartRow = 2; },
          Kind::news, "CURRENT CELL WAVEFORM EDITS CANCELLED", hold, "REC PAUSED V02 RR03" },
        { "a pause waiting for the hit", [] (EditorSession& s) { s.pausePending = s.capture.armed = s.capture.hitInProgress = true; },
          Kind::news, "POLARITY NORMAL", hold, "PAUSE PENDING - FINISHING CURRENT HIT" },
        { "a pause", [] (EditorSession& s) { s.pausePending = s.capture.armed = true; }, Kind::news, "POLARITY NORMAL", hold,
          "PAUSE PENDING" },
        { "a stop waiting for the hit", [] (EditorSession& s) { s.pausePending = s.finishAfterPause = s.capture.hitInProgress = true; },
          Kind::news, "POLARITY NORMAL", hold, "STOPPING - FINISHING HIT" },
        { "a REC START without a cell keeps the message", [] (EditorSession& s) { s.recStartPending = true; }, Kind::news,
          "OLD", hold, "OLD" },
    };

    for (const auto& c : cases)
    {
        // A new clock for each row, so every message is set at time zero and its age is exactly
        // ageMs.
        Clock clock;
        auto snapshot = readyLiveSession();
        c.setUp (snapshot);

        if (c.kind == Kind::quiet)
            clock.message.setQuietly (c.text);
        else
            clock.message = c.text;

        // Holds the table to its own labels: only the rows marked as failures may be texts that
        // call for attention.
        EXPECT_EQ (StatusMessage::needsAttention (c.text), c.kind == Kind::failure) << c.name;
        clock.nowMs += c.ageMs;
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), c.expected) << c.name;
    }
}

// The three parts are joined by three spaces, and the level has one decimal and an explicit sign.
TEST (StatusLine, LineFormat)
{
    EXPECT_EQ (formatStatusLine ("READY", 12, 25, -18.4f), "READY   12 / 25   IN -18.4 dBFS");
    // An empty text keeps its separator, so the line starts with three spaces. A level of 20 is
    // shown as +12.0, the top of the display's range.
    EXPECT_EQ (formatStatusLine ("", 0, 25, 20.0f), "   0 / 25   IN +12.0 dBFS");
}

// A rise shows at once. A fall is held for two updates, then closes part of the gap on each update
// and at last lands exactly on the input.
TEST (StatusLine, InputLevelHoldsTwoRefreshesThenDecaysAndSnaps)
{
    InputLevelDisplay display;
    // The bottom of the range is also the value before any update.
    EXPECT_EQ (display.getDisplayedDb(), -60.0f);

    display.update (-10.0f);
    EXPECT_EQ (display.getDisplayedDb(), -10.0f);
    display.update (-40.0f);
    display.update (-40.0f);
    EXPECT_EQ (display.getDisplayedDb(), -10.0f);

    display.update (-40.0f);
    // The third lower update ends the hold and covers 0.32 of the gap: 30 dB times 0.32 is 9.6, so
    // the display falls from -10 to -19.6.
    EXPECT_NEAR (display.getDisplayedDb(), -10.0f - 30.0f * 0.32f, 1.0e-4f);

    // Each step leaves 68 percent of the gap, which by itself only creeps towards -40. The exact
    // comparison therefore relies on the final snap, and the limit of 40 updates turns a missing
    // snap into a failed check instead of an endless loop.
    for (int i = 0; i < 40 && display.getDisplayedDb() != -40.0f; ++i)
        display.update (-40.0f);

    EXPECT_EQ (display.getDisplayedDb(), -40.0f);

    display.update (-100.0f);
    display.update (-100.0f);
    display.update (-100.0f);
    // However low the input, the display stays at or above -60.
    EXPECT_GE (display.getDisplayedDb(), -60.0f);
    display.update (25.0f);
    // The rise needs no hold or decay, but it stops at the upper limit of 12.
    EXPECT_EQ (display.getDisplayedDb(), 12.0f);
}

// Enabled and dimmed are separate answers: REC can look dimmed and still take a click, as with a
// ready slot whose noise floor is not there yet.
TEST (HeaderControls, RecEnablementAndDimming)
{
    struct Case
    {
        const char* name;
        EditorSession snapshot;
        bool enabled, dimmed;
    };

    auto noFloor = readyLiveSession();
    noFloor.capture.noiseFloorsReady = false;
    auto noFloorFull = playableSession();
    noFloorFull.capture.noiseFloorsReady = false;
    auto noSlot = readyLiveSession();
    noSlot.anySlotReady = false;
    // Copied from the session without a ready slot, so arming is the only difference: it keeps REC
    // enabled when no slot is ready.
    auto noSlotArmed = noSlot;
    noSlotArmed.capture.armed = true;
    auto stems = noSlot;
    stems.sourceMode = 1;
    auto instrument = noSlot;
    instrument.sourceMode = 2;
    // The matrix is complete but its range is not, so REC would record instead of play. The
    // missing noise floor then matters again and dims the button, which it does not do for
    // playback.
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

// Each block copies the idle session and changes one condition, so a control that differs from the
// first block differs because of that condition.
TEST (HeaderControls, EnablementTable)
{
    // A complete matrix, because the export check below needs something to export.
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
    // Arming locks what would change the matrix or the source, but leaves the retrigger setting
    // open.
    EXPECT_TRUE (states.retriggerEnabled);

    auto busy = idle;
    busy.operationRunning = true;
    states = computeHeaderControlStates (busy);
    EXPECT_FALSE (states.importEnabled);
    EXPECT_FALSE (states.selectorEnabled);
    // A running operation blocks import and the source selector, while reset stays available.
    EXPECT_TRUE (states.resetEnabled);

    auto review = idle;
    review.reviewing = true;
    review.recordingPaused = true;
    states = computeHeaderControlStates (review);
    EXPECT_FALSE (states.exportEnabled);
    EXPECT_FALSE (states.selectorEnabled);
    EXPECT_TRUE (states.playbackOrderEnabled);   // paused, but in take review

    review.reviewing = false;
    // Only the review flag was dropped. The pause left behind now disables the playback order,
    // which shows that review was what kept it enabled.
    EXPECT_FALSE (computeHeaderControlStates (review).playbackOrderEnabled);

    auto stems = idle;
    stems.sourceMode = 1;
    states = computeHeaderControlStates (stems);
    EXPECT_FALSE (states.matrixSizeEnabled);
    EXPECT_FALSE (states.retriggerEnabled);

    // Outside a host, import is off in the live source and on once the stems source is chosen.
    auto standalone = idle;
    standalone.standalone = true;
    EXPECT_FALSE (computeHeaderControlStates (standalone).importEnabled);
    standalone.sourceMode = 1;
    EXPECT_TRUE (computeHeaderControlStates (standalone).importEnabled);
}

// The captions are a window of three on the ring EXPORT, LIVE, INSTR, IMPORT, with the current
// position in the middle. The mode numbers do not follow the ring: 0 is LIVE, 2 is INSTR and 1 is
// IMPORT.
TEST (HeaderControls, CarouselCaptionsFollowThePosition)
{
    // Captions run left, centre, right. EXPORT is no source mode of its own, so showsExport is
    // what moves the window one step on from IMPORT, wrapping round to LIVE.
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
    // With the matrix not full there is nothing to confirm at EXPORT, but the sides must stay
    // enabled or the user could not leave that position.
    EXPECT_TRUE (states.carouselSidesEnabled);
}

// A lost slot input ranks like a lost device: above the ready, review and capture texts, below
// fresh news, and only in the live source.
TEST (StatusLine, ASlotsLostInputIsSaidOverTheRecordingStatesWhileItLasts)
{
    const std::pair<const char*, std::function<void (EditorSession&)>> states[] {
        { "ready", [] (EditorSession&) {} },
        { "review, armed", [] (EditorSession& s) { s.reviewing = s.capture.armed = true; } },
        { "capturing a hit", [] (EditorSession& s) { s.reviewing = s.capture.armed = s.capture.hitInProgress = true; } },
        { "review, paused", [] (EditorSession& s) { s.reviewing = true; } },
    };

    Clock clock;
    clock.message.setQuietly ("LAST MESSAGE");

    for (const auto& [name, setUp] : states)
    {
        auto snapshot = readyLiveSession();
        setUp (snapshot);
        // Taken from the session itself before the loss, so the last check can ask for exactly the
        // same text again without naming it for each state.
        const auto without = chooseStatusText (snapshot, clock.message);
        snapshot.slotInputsLost = "KICK INPUT DISCONNECTED";
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), "KICK INPUT DISCONNECTED") << name;

        // The news of an action shows for its hold time; an instrument or an import records from no input.
        clock.message = "PROJECT SAVED";
        // In the review states this news would be hidden if the input were there; the loss lets it
        // through for its hold time.
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), "PROJECT SAVED") << name;
        clock.nowMs += StatusMessage::freshPeriodMs + 1.0;
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), "KICK INPUT DISCONNECTED") << name;
        snapshot.sourceMode = 2;
        // Only the absence of the notice is checked, since the text shown instead depends on the
        // row's state.
        EXPECT_NE (chooseStatusText (snapshot, clock.message), "KICK INPUT DISCONNECTED") << name;
        // Puts back the quiet text, so this row's last check and the next row's starting text are
        // not affected by the save.
        clock.message.setQuietly ("LAST MESSAGE");
        snapshot.sourceMode = 0;
        snapshot.slotInputsLost.clear();
        // Clearing the text is enough to end the notice: nothing of the loss is remembered between
        // calls.
        EXPECT_EQ (chooseStatusText (snapshot, clock.message), without) << name;
    }
}
