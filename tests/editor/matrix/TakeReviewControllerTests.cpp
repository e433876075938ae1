// The take review on its own: which step each button takes, what a step changes in the recording
// state and asks of the editor, and the capture it watches between presses.

#include <gtest/gtest.h>

#include "editor/frame/DesignGeometry.h"
#include "editor/matrix/TakeReviewController.h"

using tanvo::editor::matrix::TakeReviewController;
using Action = TakeReviewController::Action;

namespace
{
// The base reading that the tests copy and then alter by a field or two. Column 1 and row 2 differ
// on purpose in the checks: a swapped pair would show up as "startRetake 2 1" in the call log.
TakeReviewController::Reading reviewing()
{
    TakeReviewController::Reading r;
    r.reviewing = true;
    r.selectedColumn = 1;
    r.selectedRow = 2;
    r.selectedHasSample = true;
    return r;
}

// Holds the objects the controller works on, together with a log of the hooks it calls. The hooks
// capture this, so a fixture must stay where it was built: a copy's hooks would still write to the
// first one's log.
struct ReviewFixture
{
    tanvo::editor::EditorLayout layout = tanvo::editor::computeEditorLayout ({});
    std::array<juce::TextButton, 6> buttons;
    juce::TextButton rec, playbackOrder, reset;
    RecordingRangeState recording;
    juce::StringArray calls;
    // The answers the hooks give. They are read through this when a hook runs, so a test can
    // change them between two presses.
    bool floorLearned = true, stepSucceeds = true, hitStillRunning = false, captureActive = true;
    // Members are built in the order they are declared, so the review must stay below the layout,
    // buttons and recording state it is given.
    TakeReviewController review { { layout, buttons, { &rec, &playbackOrder, &reset }, recording }, makeHooks() };

    TakeReviewController::Hooks makeHooks()
    {
        TakeReviewController::Hooks h;
        // Builds a hook that logs its name and returns nothing. The inner lambda keeps the bare
        // pointer, which is fine for string literals because they live as long as the program.
        const auto note = [this] (const char* name) { return [this, name] { calls.add (name); }; };
        // A scale other than 1 makes unscaled button bounds fail the comparison in the button
        // test. This hook and captureActive leave no entry in the log, so the expected strings do
        // not mention them.
        h.uiScale = [] { return 2.0f; };
        h.stopPlayback = note ("stopPlayback");
        h.stopAfterCurrentHit = [this] { calls.add ("stopAfterCurrentHit"); return hitStillRunning; };
        h.requestPause = note ("requestPause");
        h.requireNoiseFloorLearned = [this] { calls.add ("requireNoiseFloorLearned"); return floorLearned; };
        h.startRetake = [this] (int c, int r, bool fromHere)
        {
            // The suffix appears only for a true flag, so the log tells the two retake modes
            // apart.
            calls.add ("startRetake " + juce::String (c) + " " + juce::String (r) + (fromHere ? " from here" : ""));
            return stepSucceeds;
        };
        h.removeTake = [this] (int c, int r) { calls.add ("removeTake " + juce::String (c) + " " + juce::String (r)); return stepSucceeds; };
        h.undoTakeRemoval = [this] { calls.add ("undoTakeRemoval"); return stepSucceeds; };
        h.acceptTakes = [this] { calls.add ("acceptTakes"); return stepSucceeds; };
        h.armCapture = [this] { calls.add ("armCapture"); return stepSucceeds; };
        h.captureActive = [this] { return captureActive; };
        h.refreshTakeReview = note ("refreshTakeReview");
        h.updateButtons = note ("updateButtons");
        h.refreshViews = note ("refreshViews");
        h.repaint = note ("repaint");
        h.startAutoTrim = note ("startAutoTrim");
        h.clearCellSelection = note ("clearCellSelection");
        h.selectCell = [this] (int c, int r) { calls.add ("selectCell " + juce::String (c) + " " + juce::String (r)); };
        h.reloadSelectedCell = note ("reloadSelectedCell");
        h.setStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        return h;
    }

    // Presses one button and returns the hooks it called, in order. The log is emptied first, but
    // the recording state is not, so flags carry over from one press to the next within a test.
    juce::String pressed (int index, const TakeReviewController::Reading& r)
    {
        calls.clear();
        review.press (index, r);
        return calls.joinIntoString (", ");
    }
};
} // namespace

// Checks the whole table of button index against situation. The mapping is a static function of
// the index and the reading, so no fixture is needed.
TEST (TakeReviewController, EachButtonMapsToItsStepOnlyInLiveReviewWhileIdle)
{
    auto armed = reviewing();
    armed.armed = true;
    auto hit = reviewing();
    hit.hitInProgress = true;
    auto ready = reviewing();
    ready.readyToDistribute = true;
    auto stopped = reviewing();
    stopped.stopped = true;
    auto stems = reviewing();
    stems.sourceMode = 1;
    auto running = reviewing();
    running.operationRunning = true;

    // Each row gives the expected action for buttons 0 to 5. Button 0 changes most: it continues
    // when idle, accepts when ready and pauses when armed. Stop stays available during an armed
    // capture or a hit, but not once the reading is stopped, in another source mode or busy with
    // an operation.
    const struct
    {
        const char* name;
        TakeReviewController::Reading reading;
        std::array<Action, 6> actions;
    } cases[] = {
        { "idle", reviewing(),
          { Action::continueRecording, Action::retake, Action::toggleFromHere, Action::deleteTake, Action::undoDelete, Action::stop } },
        { "ready", ready, { Action::accept, Action::retake, Action::toggleFromHere, Action::deleteTake, Action::undoDelete, Action::stop } },
        { "armed", armed, { Action::pause, Action::none, Action::none, Action::none, Action::none, Action::stop } },
        { "hit", hit, { Action::none, Action::none, Action::none, Action::none, Action::none, Action::stop } },
        { "not reviewing", {}, { Action::none, Action::none, Action::none, Action::none, Action::none, Action::none } },
        { "stopped", stopped, { Action::none, Action::none, Action::none, Action::none, Action::none, Action::none } },
        { "stems", stems, { Action::none, Action::none, Action::none, Action::none, Action::none, Action::none } },
        { "operation", running, { Action::none, Action::none, Action::none, Action::none, Action::none, Action::none } },
    };

    for (const auto& c : cases)
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ (TakeReviewController::actionFor (index, c.reading), c.actions[(size_t) index]) << c.name << " " << index;
}

// One fixture serves the whole test, so the order of the presses matters: the mode flipped by
// button 2 is what the later retake reads.
TEST (TakeReviewController, StepsAskTheEditorInOrderAndResetTheRecordingFlagsOnSuccess)
{
    auto armed = reviewing();
    armed.armed = true;
    auto ready = reviewing();
    ready.readyToDistribute = true;
    auto empty = reviewing();
    empty.selectedHasSample = false;

    ReviewFixture f;
    EXPECT_EQ (f.pressed (0, armed), "requestPause");
    // A retake of a cell without a sample gets past the noise floor check but never reaches
    // startRetake. The views are still refreshed, the take review is not.
    EXPECT_EQ (f.pressed (1, empty), "stopPlayback, requireNoiseFloorLearned, refreshViews");
    EXPECT_EQ (f.pressed (3, reviewing()), "stopPlayback, removeTake 1 2, refreshTakeReview, refreshViews");
    EXPECT_EQ (f.pressed (4, reviewing()), "stopPlayback, undoTakeRemoval, refreshTakeReview, refreshViews");
    // Accepting is the one step here that goes on to start the auto trim, and it does so last,
    // after the refreshes.
    EXPECT_EQ (f.pressed (0, ready), "stopPlayback, acceptTakes, refreshTakeReview, refreshViews, startAutoTrim");

    // ONE CELL / FROM HERE only flips the mode, which the next retake takes.
    EXPECT_EQ (f.pressed (2, reviewing()), "stopPlayback, updateButtons, repaint");
    EXPECT_TRUE (f.recording.fromHere);
    // Set by hand so that the check below proves a successful retake clears all three.
    f.recording.recStartPending = f.recording.punchPaused = f.recording.pausePending = true;
    EXPECT_EQ (f.pressed (1, reviewing()), "stopPlayback, requireNoiseFloorLearned, startRetake 1 2 from here, refreshTakeReview, refreshViews");
    EXPECT_TRUE (f.recording.reviewCaptureActive);
    EXPECT_FALSE (f.recording.recStartPending || f.recording.punchPaused || f.recording.pausePending);

    // A failed step changes no flag and chooses no take.
    f.stepSucceeds = false;
    // The retake above cleared this flag, so it is set again to show that a failed accept leaves
    // it alone.
    f.recording.punchPaused = true;
    // Compared with the successful accept, refreshTakeReview and startAutoTrim are missing, while
    // refreshViews still runs.
    EXPECT_EQ (f.pressed (0, ready), "stopPlayback, acceptTakes, refreshViews");
    EXPECT_TRUE (f.recording.punchPaused);

    // Without a noise floor CONTINUE stops after saying why.
    f.floorLearned = false;
    // The missing floor ends the step before armCapture, and here not even refreshViews follows.
    EXPECT_EQ (f.pressed (0, reviewing()), "stopPlayback, requireNoiseFloorLearned");
    // With a default reading the button maps to no action, so playback is not stopped either.
    EXPECT_EQ (f.pressed (0, {}), "");
}

// A pause stays pending if the reading is armed or the editor answers that a hit is still running.
// With neither, as in the first row, stopping leaves nothing to wait for.
TEST (TakeReviewController, StopLeavesAPausePendingWhileAHitIsStillTaken)
{
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::tuple.
    for (const auto& [armed, hitStillRunning, pending] : { std::tuple { false, false, false }, { true, false, true }, { false, true, true } })
    {
        // A new fixture for each row keeps the flags of one case out of the next.
        ReviewFixture f;
        f.hitStillRunning = hitStillRunning;
        f.recording.recStartPending = f.recording.punchPaused = true;
        auto r = reviewing();
        r.armed = armed;
        EXPECT_EQ (f.pressed (5, r), "stopPlayback, stopAfterCurrentHit, refreshViews");
        EXPECT_EQ (f.recording.pausePending, pending) << armed << hitStillRunning;
        EXPECT_FALSE (f.recording.recStartPending || f.recording.punchPaused);
    }
}

TEST (TakeReviewController, TrackingPausesOnceWhenACaptureBegunInReviewEnds)
{
    ReviewFixture f;
    auto capturing = reviewing();
    capturing.armed = true;
    // An armed reading only marks the capture as being watched. No hook is called until it ends.
    f.review.track (capturing);
    EXPECT_TRUE (f.recording.reviewCaptureActive);
    EXPECT_TRUE (f.calls.isEmpty());

    f.recording.pausePending = f.recording.punchStopPending = true;
    // The reading is neither armed nor in a hit any more, which counts as the end of the watched
    // capture. The pending pause turns into a real one and both pending flags go.
    f.review.track (reviewing());
    EXPECT_EQ (f.calls.joinIntoString (", "), "refreshTakeReview, refreshViews");
    EXPECT_TRUE (f.recording.punchPaused);
    EXPECT_FALSE (f.recording.pausePending || f.recording.punchStopPending || f.recording.reviewCaptureActive);

    // Idle again: nothing more.
    f.review.track (reviewing());
    EXPECT_EQ (f.calls.size(), 2);

    // A full matrix ends the capture without a pause; outside review nothing is watched.
    auto full = reviewing();
    full.matrixFull = true;
    // punchPaused is still true from the pause above, so these two calls have to clear it for the
    // check to pass.
    f.review.track (capturing);
    f.review.track (full);
    EXPECT_FALSE (f.recording.punchPaused);
    f.review.track (capturing);
    f.review.track ({});
    EXPECT_FALSE (f.recording.reviewCaptureActive);
    // Two calls came from the first pause, so both later endings together add just two more.
    EXPECT_EQ (f.calls.size(), 4);
}

TEST (TakeReviewController, RefreshSelectsTheNewestTakeAndSaysHowFarTheReviewIs)
{
    ReviewFixture f;
    CaptureStatus status;
    status.filledCells = 4;
    status.columns = 3;
    status.rows = 2;
    status.cellCount = 6;
    // Numbers the takes column by column: column 0 holds 1 and 2, column 1 holds 3 and 4, column 2
    // holds 5 and 6. Every cell has its own number, so a newest take of 3 can only mean column 1,
    // row 0.
    const auto takeAt = [] (int column, int row) { return column * 2 + row + 1; };   // recording order

    f.review.refresh (status, true, 3, takeAt);
    EXPECT_EQ (f.calls.joinIntoString (", "), "clearCellSelection, selectCell 1 0, reloadSelectedCell, status REVIEW 4 / 6");

    f.calls.clear();
    // With the second argument false no cell is selected, although take 3 still exists, and the
    // status no longer gives the count of filled cells.
    f.review.refresh (status, false, 3, takeAt);
    EXPECT_EQ (f.calls.joinIntoString (", "), "clearCellSelection, reloadSelectedCell, status MATRIX READY");
}

TEST (TakeReviewController, ButtonsShowOnlyInReviewModeOverTheHeaderButtons)
{
    ReviewFixture f;
    f.review.updateButtons (reviewing());
    EXPECT_TRUE (f.buttons[5].isVisible());
    // Only the end of the text is compared, so whatever stands before the word is left open.
    EXPECT_TRUE (f.buttons[5].getButtonText().endsWith (" STOP")) << f.buttons[5].getButtonText();
    EXPECT_FALSE (f.rec.isVisible() || f.playbackOrder.isVisible() || f.reset.isVisible());

    // The same situation as reviewing(), passed straight to the function that computes the button
    // states. Its bounds are in layout units, so they are scaled by the fixture's factor of 2
    // before they are compared.
    tanvo::editor::matrix::liverecording::ReviewInputs in;
    in.reviewMode = true;
    in.selectedHasSample = true;
    in.velocityBox = f.layout.velocityBox;
    in.roundRobinBox = f.layout.roundRobinBox;
    in.retriggerBox = f.layout.retriggerBox;
    const auto states = tanvo::editor::matrix::liverecording::computeReviewButtons (in);

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (f.buttons[i].getBounds(), tanvo::editor::scaleToUi (states[i].bounds, 2.0f)) << i;
        EXPECT_EQ (f.buttons[i].isEnabled(), states[i].enabled) << i;
    }

    // A default reading is outside review, so the three header buttons must come back.
    f.review.updateButtons ({});
    EXPECT_TRUE (f.rec.isVisible() && f.playbackOrder.isVisible() && f.reset.isVisible());
}

// The controller compares the number of finished runs with the position it last noted. The second
// argument stands for punch-in mode, the third tells whether the capture is idle.
TEST (TakeReviewController, FinishedPunchRunsEndTheRetakeOnceTheCaptureIsIdle)
{
    ReviewFixture f;
    f.review.setCapturePosition (3);

    EXPECT_FALSE (f.review.takeCompletedPunchRuns (3, false, true));   // no new run
    // The position must stay at 3 while waiting. If it moved to 4 here, the next call would see no
    // new run and the retake would never be ended.
    EXPECT_FALSE (f.review.takeCompletedPunchRuns (4, false, false));  // still capturing: wait
    EXPECT_EQ (f.review.getCapturePosition(), 3);
    EXPECT_TRUE (f.review.takeCompletedPunchRuns (4, false, true));
    EXPECT_FALSE (f.review.takeCompletedPunchRuns (4, false, true));   // once
    // The position moves to 5 although the capture is not idle, so this run is not reported later
    // as the end of a retake.
    EXPECT_FALSE (f.review.takeCompletedPunchRuns (5, true, false));   // punch-in mode only notes it
    EXPECT_EQ (f.review.getCapturePosition(), 5);
}
