// The editor's live-recording controls driving the real processor, which is fed audio blocks
// as a device would feed it.

#include "LiveSessionSupport.h"
#include "support/DropoutCountingDevice.h"

using tanvo::test::EditorFixture;
using tanvo::test::LiveSession;
namespace lr = tanvo::editor::matrix::liverecording;

namespace
{
// The captions are built from code points, so the source needs no non-ASCII characters: U+2161
// looks like two pause bars and U+25B6 is a triangle pointing right.
const juce::String pauseCaption = juce::String::charToString (0x2161) + " PAUSE";
const juce::String continueCaption = juce::String::charToString (0x25b6) + " CONTINUE";
} // namespace

// Cells fill column by column, so in this 2 x 2 matrix the order is (0, 0), (0, 1), (1, 0), (1,
// 1). The steps build on each other: each press relies on the state the one before it left.
TEST (LiveRecordingEditor, RecordPauseContinueDeleteUndoRetakeAndAccept)
{
    LiveSession s (2, 2);
    auto& p = *s.f.processor;
    ASSERT_EQ (p.getColumnCount(), 2);
    ASSERT_EQ (p.rows.load(), 2);

    int autoTrims = 0;
    // The hook is replaced by a counter, so the test can tell that Auto Trim was asked for exactly
    // once.
    s.f.editor->takeReviewHooks.startAutoTrim = [&] { ++autoTrims; };

    // REC arms the capture; from the first take on the review buttons stand in the header.
    s.f.editor->onMainAction();
    ASSERT_TRUE (p.isCaptureArmed());
    s.play (0.8f);
    ASSERT_EQ (p.getCaptureStatus().filledCells, 1);
    EXPECT_TRUE (s.button (0).isVisible());
    EXPECT_FALSE (TanvoEditorTestAccess::getRecButton (*s.f.editor).isVisible());
    EXPECT_EQ (s.button (0).getButtonText(), pauseCaption);
    // One digit per review button, button 0 first: while recording, only PAUSE at 0 and STOP at 5
    // can be pressed.
    EXPECT_EQ (s.enabledMask(), "100001");

    // PAUSE waits for the capture to become idle; meanwhile PAUSE and STOP are disabled.
    s.press (0);
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (*s.f.editor).pausePending);
    EXPECT_EQ (s.status(), "PAUSE PENDING");
    EXPECT_EQ (s.enabledMask(), "000000");
    // The press only leaves a request. The processor has to be fed more audio before the capture
    // goes idle, and silence does that without adding a take.
    s.play (0.0f, 0.1);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*s.f.editor).pausePending);
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (*s.f.editor).punchPaused);
    EXPECT_EQ (s.status(), "REVIEW 1 / 4");
    EXPECT_EQ (s.button (0).getButtonText(), continueCaption);
    // Column and row are packed into a point so that one comparison covers both. The pause selects
    // the newest take, here the first cell.
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*s.f.editor), TanvoEditorTestAccess::getSelectedRow (*s.f.editor)), juce::Point<int> (0, 0));

    // CONTINUE records the rest of the matrix.
    s.press (0);
    ASSERT_TRUE (p.isCaptureArmed());

    // With the 0.8 already taken, the levels run 0.8, 0.2, 0.6, 0.4. They are out of order on
    // purpose, so that the sorting on ACCEPT has something to do.
    for (const auto level : { 0.2f, 0.6f, 0.4f })
        s.play (level);

    s.play (0.0f, 0.1);
    // The fourth take fills the matrix, and the capture ends with no press of PAUSE. Button 0 then
    // changes its role from CONTINUE to ACCEPT.
    ASSERT_TRUE (p.matrixFull.load());
    EXPECT_FALSE (p.isCaptureArmed());
    ASSERT_TRUE (s.f.editor->isLiveTakeReadyToDistribute());
    EXPECT_EQ (s.status(), "REVIEW 4 / 4");
    EXPECT_EQ (s.button (0).getButtonText(), "ACCEPT & DISTRIBUTE");
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*s.f.editor), TanvoEditorTestAccess::getSelectedRow (*s.f.editor)), juce::Point<int> (1, 1));
    const auto s100 = s.f.editor->getUiScaleFactor();
    // The layout works in unscaled units, so the expected 150 is multiplied by the UI scale and
    // rounded before it is compared with real pixels.
    EXPECT_EQ (s.button (0).getBounds().getWidth(), juce::roundToInt (150 * s100));
    EXPECT_EQ (s.button (1).getY(), s.f.editor->scaleToUi (s.f.editor->getLayout().velocityBox.translated (0, 33)).getY());

    // DELETE the newest take, UNDO brings it back.
    s.press (3);
    EXPECT_EQ (p.getCaptureStatus().filledCells, 3);
    EXPECT_EQ (s.status(), "REVIEW 3 / 4");
    // One empty cell is enough to block the distribution, and UNDO lifts the block by filling it
    // again.
    EXPECT_FALSE (s.f.editor->isLiveTakeReadyToDistribute());
    EXPECT_TRUE (s.button (4).isEnabled());
    s.press (4);
    EXPECT_EQ (p.getCaptureStatus().filledCells, 4);
    EXPECT_TRUE (s.f.editor->isLiveTakeReadyToDistribute());

    // RETAKE ONE CELL replaces the quiet take at V01 RR02 with a loud one.
    ASSERT_TRUE (s.f.editor->selectAndPlayCell (0, 1, true));
    s.press (1);
    ASSERT_TRUE (p.isCaptureArmed());
    // The range is in recording order and its end is exclusive: column 0 x 2 rows + row 1 gives 1,
    // and one cell makes the end 2.
    EXPECT_EQ (p.retakeStart.load(), 1);
    EXPECT_EQ (p.retakeEnd.load(), 2);
    s.play (0.9f);
    s.play (0.0f, 0.1);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (p.getCaptureStatus().filledCells, 4);
    // The old take here was played at 0.2, so a peak above 0.85 can only come from the new one.
    // The count stays at 4 because the retake fills the same cell.
    EXPECT_GT (p.getCellInfo (0, 1).peak, 0.85f);
    ASSERT_TRUE (s.f.editor->isLiveTakeReadyToDistribute());
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*s.f.editor), TanvoEditorTestAccess::getSelectedRow (*s.f.editor)), juce::Point<int> (0, 1));

    // ACCEPT deals the takes out quietest first and asks for Auto Trim.
    s.press (0);
    EXPECT_FALSE (p.isReviewingTakes());
    EXPECT_EQ (s.status(), "MATRIX READY");
    EXPECT_EQ (autoTrims, 1);
    EXPECT_FALSE (s.button (0).isVisible());
    EXPECT_TRUE (TanvoEditorTestAccess::getRecButton (*s.f.editor).isVisible());
    // Before ACCEPT the takes were played at 0.8, 0.9, 0.6 and 0.4 in recording order. Dealt out,
    // they should rise from the 0.4 take to the 0.9 one.
    const auto peaks = s.peaksInRecordingOrder();
    EXPECT_TRUE (std::is_sorted (peaks.begin(), peaks.end())) << peaks[0] << " " << peaks[1] << " " << peaks[2] << " " << peaks[3];
}

TEST (LiveRecordingEditor, PauseDuringAHitWaitsForItAndStopLeavesReview)
{
    LiveSession s (3, 2);
    auto& p = *s.f.processor;
    s.f.editor->onMainAction();
    s.play (0.5f);

    // The hit is started but not finished, so the pause below arrives in the middle of a take. The
    // assertion on isHitInProgress makes sure of that.
    s.startHit (0.7f);
    s.f.runTimer (16.0);
    ASSERT_TRUE (p.isHitInProgress());
    EXPECT_EQ (s.enabledMask(), "100001");
    s.f.editor->requestRecordingPause();
    EXPECT_EQ (s.status(), "PAUSE PENDING - FINISHING CURRENT HIT");

    // The running hit is kept; nothing after it is taken.
    s.play (0.0f, 0.6);
    // This hit comes after the pause took effect and must leave no take: the count of 2 stands for
    // the 0.5 and 0.7 hits alone.
    s.play (0.6f);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (p.getCaptureStatus().filledCells, 2);
    EXPECT_EQ (s.status(), "REVIEW 2 / 6");

    // STOP ends the review: the header boxes come back and REC resumes recording.
    s.press (5);
    EXPECT_TRUE (p.stopped.load());
    EXPECT_FALSE (s.button (5).isVisible());
    EXPECT_TRUE (TanvoEditorTestAccess::getRecButton (*s.f.editor).isVisible());
    s.f.editor->onMainAction();
    EXPECT_FALSE (p.stopped.load());
    EXPECT_TRUE (p.isCaptureArmed());
    EXPECT_TRUE (s.button (5).isVisible());

    // STOP while armed waits for the capture, and the review is stopped once it is idle.
    s.press (5);
    // STOP on an armed capture goes through the same pending flag as PAUSE. It differs in the end
    // state: stopped is set and the review buttons disappear.
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (*s.f.editor).pausePending);
    s.play (0.0f, 0.1);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_TRUE (p.stopped.load());
    EXPECT_FALSE (s.button (0).isVisible());
}

TEST (LiveRecordingEditor, AHitInsideARunningTakeIsReportedInTheStatusLine)
{
    LiveSession s (3, 3);
    auto& p = *s.f.processor;
    s.f.editor->onMainAction();
    ASSERT_TRUE (p.isCaptureArmed());

    // Two hits 400 ms apart: the second comes while the take of the first is still running.
    const auto rate = LiveSession::rate;
    // Both hits sit in one buffer, which fixes their distance to the sample. At 48 kHz it holds
    // 57600 samples, with the onsets at 2400 and 21600.
    juce::AudioBuffer<float> signal (2, (int) (rate * 1.2));
    signal.clear();

    for (const auto onset : { 0.05, 0.45 })
        for (int ch = 0; ch < 2; ++ch)
            tanvo::test::addBurst (signal, ch, (int) (rate * onset), ch == 0 ? 0.8f : 0.4f, rate, 0.03);

    s.feed (signal);
    s.f.runTimer (16.0);
    ASSERT_EQ (p.getCaptureStatus().filledCells, 1);
    // The second hit is counted as ignored but fills no cell, and the capture stays armed for the
    // next one.
    ASSERT_EQ (p.ignoredHitCount.load(), 1);
    EXPECT_TRUE (p.isCaptureArmed());
    // Three spaces separate the fields of the status line, so cutting at the first such gap leaves
    // only the notice.
    EXPECT_EQ (TanvoEditorTestAccess::getStatusLineText (*s.f.editor).upToFirstOccurrenceOf ("   ", false, false), "HIT IGNORED - PREVIOUS TAKE STILL RUNNING");
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*s.f.editor).contains ("   1 / 9   IN "));

    // It stays while the player plays on, then the recording state comes back.
    s.f.runTimer (tanvo::editor::IgnoredHitNotice::holdMs - 100.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*s.f.editor).startsWith ("HIT IGNORED"));
    s.f.runTimer (200.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*s.f.editor).startsWith ("RECORDING IN ORDER   1 / 9")) << TanvoEditorTestAccess::getStatusLineText (*s.f.editor);
}

// The same key sets REC START when none is pending and cancels it when one is. The processor's
// fields are set by hand, so no audio is needed.
TEST (LiveRecordingEditor, ReturnSetsAndCancelsRecStart)
{
    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::fillDrumMatrix (p, 4, 4, 1);
    f.runTimer (16.0);
    const juce::KeyPress enter (juce::KeyPress::returnKey);

    // Refusals first: nothing selected, then the stems source.
    f.editor->keyPressed (enter);
    EXPECT_EQ (f.editor->statusMessage.getText(), "SELECT A CELL FOR REC START");
    ASSERT_TRUE (f.editor->selectAndPlayCell (1, 2, true));
    // Each refusal is provoked by one condition, which is undone before the next, so every message
    // has a single cause.
    p.sourceMode = 1;
    EXPECT_FALSE (f.editor->setRecStartFromSelection());
    EXPECT_EQ (f.editor->statusMessage.getText(), "SELECT LIVE SOURCE FOR PUNCH IN");
    p.sourceMode = 0;
    p.captureArmed = true;
    EXPECT_FALSE (f.editor->setRecStartFromSelection());
    EXPECT_EQ (f.editor->statusMessage.getText(), "PAUSE RECORDING BEFORE SETTING REC START");
    p.captureArmed = false;
    // The selected cell is in column 1, below the first allowed column 2, while its row 2 lies
    // inside the range. The column alone causes the refusal.
    p.setClampRange (2, 4, 0, 4);
    EXPECT_FALSE (f.editor->setRecStartFromSelection());
    EXPECT_EQ (f.editor->statusMessage.getText(), "OUTSIDE RECORD RANGE");
    p.setClampRange (0, 4, 0, 4);
    // None of the refusals may leave a REC START behind, otherwise the key press below would
    // cancel it instead of setting it.
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);

    f.editor->keyPressed (enter);
    EXPECT_EQ (f.editor->statusMessage.getText(), "REC START V02 RR03");
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);
    EXPECT_EQ (p.captureColumn.load(), 1);
    EXPECT_EQ (p.captureRow.load(), 2);

    f.editor->keyPressed (enter);
    EXPECT_EQ (f.editor->statusMessage.getText(), "RETAKE FINISHED");
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);
    EXPECT_EQ (TanvoEditorTestAccess::getRecordingState (*f.editor).punchColumn, -1);
    // Cancelling clears the cell in the processor as well as in the editor, and -1 means no cell
    // in both.
    EXPECT_EQ (p.captureColumn.load(), -1);

    // An incomplete matrix has no REC START.
    EditorFixture partial;
    // Five takes for sixteen cells. The cell selected next is one of the five, so the refusal
    // comes from the matrix and not from an empty cell.
    tanvo::test::addDrumTakes (*partial.processor, 4, 4, 5, 1, 0.1f, 0.05f);
    partial.editor->selectAndPlayCell (0, 1, true);
    EXPECT_FALSE (partial.editor->setRecStartFromSelection());
    EXPECT_EQ (partial.editor->statusMessage.getText(), "COMPLETE MATRIX BEFORE RETAKE");
}

// With four rows, column 2 row 1 has the index 2 x 4 + 1 = 9. ONE CELL ends at 10, and FROM HERE
// runs to the end of the matrix at 3 x 4 = 12.
TEST (LiveRecordingEditor, RetakeRangeFollowsTheRetakeMode)
{
    for (const auto fromHere : { false, true })
    {
        EditorFixture f;
        auto& p = *f.processor;
        tanvo::test::fillDrumMatrix (p, 3, 4, 1);
        tanvo::test::learnAllFloors (p);
        // Setting the flag by hand puts the full matrix into review without recording it first.
        p.review = true;
        f.runTimer (16.0);
        ASSERT_TRUE (f.editor->selectAndPlayCell (2, 1, true));

        // ONE CELL is the mode at the start, so a single press of button 2 is enough to reach FROM
        // HERE.
        if (fromHere)
            f.editor->handleReviewButton (2);

        EXPECT_EQ (TanvoEditorTestAccess::getReviewButton (*f.editor, 2).getButtonText(), fromHere ? "FROM HERE" : "ONE CELL");
        f.editor->handleReviewButton (1);
        EXPECT_EQ (p.retakeStart.load(), 9);
        EXPECT_EQ (p.retakeEnd.load(), fromHere ? 12 : 10);
    }
}

TEST (LiveRecordingEditor, PausedRecordingFollowsAResizeAndCompletesAtTheEnd)
{
    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::addDrumTakes (p, 3, 3, 5, 1, 0.1f, 0.05f);
    f.runTimer (16.0);

    // A pause requested outside review lands on the next cell in recording order.
    p.captureArmed = true;
    f.editor->requestRecordingPause();
    EXPECT_EQ (f.editor->statusMessage.getText(), "PAUSE PENDING");
    p.captureArmed = false;
    f.runTimer (8.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (*f.editor).punchPaused);
    // Five takes are in, so the next index is 5. With three rows that is column 5 / 3 = 1 and row
    // 5 % 3 = 2, shown counting from one.
    EXPECT_EQ (f.editor->statusMessage.getText(), "REC PAUSED V02 RR03");

    // Four rows: the sixth cell is V02 RR02.
    TanvoEditorTestAccess::getRoundRobinSlider (*f.editor).setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (p.rows.load(), 4);
    EXPECT_EQ (f.editor->statusMessage.getText(), "REC PAUSED V02 RR02");
    EXPECT_EQ (TanvoEditorTestAccess::getRecordingState (*f.editor).punchRow, 1);

    // The last cell recorded before the pause took effect: the recording is complete.
    EditorFixture full;
    tanvo::test::fillDrumMatrix (*full.processor, 2, 2, 1);
    full.runTimer (16.0);
    // The same pause as above, but with all four cells filled there is no next cell to wait at.
    // The request is closed as complete and no paused state remains.
    full.processor->captureArmed = true;
    full.editor->requestRecordingPause();
    full.processor->captureArmed = false;
    full.runTimer (8.0);
    EXPECT_EQ (full.editor->statusMessage.getText(), "RECORDING COMPLETE");
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*full.editor).punchPaused);
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*full.editor).pausePending);
}

TEST (LiveRecordingEditor, TheRecMarkerResumesAPausedRecordingAndPausesAnArmedOne)
{
    LiveSession s (3, 3);
    auto& p = *s.f.processor;
    // Five takes in a 3 x 3 matrix put the marker on the sixth cell, column 1 row 2.
    tanvo::test::addDrumTakes (p, 3, 3, 5, 2, 0.1f, 0.05f);
    tanvo::test::learnAllFloors (p, -80.0f);
    s.f.runTimer (16.0);

    p.captureArmed = true;
    s.f.editor->requestRecordingPause();
    p.captureArmed = false;
    s.f.runTimer (16.0);
    ASSERT_EQ (s.status(), "REC PAUSED V02 RR03");

    const auto grid = s.f.editor->getLayout().matrixGrid;
    const auto marker = s.f.editor->getCellBounds (grid, 1, 2).getCentre();
    // A press on any other cell is not taken: it returns false, and the recording is still paused
    // for the next line.
    EXPECT_FALSE (s.f.editor->handleRecMarkerClick (s.f.editor->getCellBounds (grid, 0, 0).getCentre()));
    EXPECT_TRUE (s.f.editor->handleRecMarkerClick (marker));
    EXPECT_TRUE (p.isCaptureArmed());
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*s.f.editor).punchPaused);
    EXPECT_EQ (s.status(), "RECORDING");

    // Armed, the marker is the next cell; a press there asks for a pause.
    s.f.runTimer (16.0);
    EXPECT_TRUE (s.f.editor->handleRecMarkerClick (marker));
    EXPECT_EQ (s.status(), "PAUSE PENDING");
    // Silence adds no take, so the second pause lands on the same cell as the first.
    s.play (0.0f, 0.1);
    EXPECT_EQ (s.status(), "REC PAUSED V02 RR03");

    // Another source has no marker.
    p.sourceMode = 1;
    // The position is the one accepted before, so the source alone makes the difference.
    EXPECT_FALSE (s.f.editor->handleRecMarkerClick (marker));
}

TEST (LiveRecordingEditor, RecAcceptsAFullReviewAndAsksForAutoTrim)
{
    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::fillDrumMatrix (p, 2, 2, 1);
    p.review = true;
    f.runTimer (16.0);
    int autoTrims = 0;
    f.editor->takeReviewHooks.startAutoTrim = [&] { ++autoTrims; };
    ASSERT_TRUE (f.editor->isLiveTakeReadyToDistribute());

    // A retake still under way holds the distribution back.
    p.retakeNext = 2;
    EXPECT_FALSE (f.editor->isLiveTakeReadyToDistribute());
    p.retakeNext = -1;

    // The main action arms the capture in other states. On a full review that is ready, it accepts
    // the takes instead.
    f.editor->onMainAction();
    EXPECT_FALSE (p.isReviewingTakes());
    EXPECT_EQ (f.editor->statusMessage.getText(), "MATRIX READY");
    EXPECT_EQ (autoTrims, 1);
}

TEST (LiveRecordingEditor, TheReviewNamesTheTakesADropoutTouchedUntilTheyAreTakenAgain)
{
    LiveSession s (2, 2);
    auto& p = *s.f.processor;
    tanvo::test::DropoutCountingDevice device;
    // The processor's dropout tracker is given the test's own device, whose count can then be
    // raised at a chosen moment.
    p.getDeviceDropouts().audioDeviceAboutToStart (&device);
    const auto statusText = [&] { return TanvoEditorTestAccess::getStatusLineText (*s.f.editor).upToFirstOccurrenceOf ("   ", false, false); };

    // Take #1 whole; the device drops frames just after the attack of take #2.
    s.f.editor->onMainAction();
    s.play (0.8f);
    s.startHit (0.6f);
    // The count goes up between the start of the hit and the rest of its audio, so the dropout
    // falls inside take #2 and leaves take #1 untouched.
    device.dropouts = 1;
    s.play (0.0f);
    ASSERT_EQ (p.getCaptureStatus().filledCells, 2);

    // Paused, the review names take #2 (its badge is red in the grid).
    s.press (0);
    s.play (0.0f, 0.1);
    ASSERT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (statusText(), "REVIEW - DROPOUT IN #2");
    // Take numbers count from one in recording order, so #2 is column 0 row 1.
    EXPECT_TRUE (p.getCellInfo (0, 1).touchedByDropout);
    EXPECT_FALSE (p.getCellInfo (0, 0).touchedByDropout);

    const auto image = s.f.snapshot();
    const auto badgeFill = [&] (int column, int row)
    {
        // Samples a point just inside the cell's top left corner, past the inset of 3 units, where
        // the badge is drawn. The point is scaled because the image is in UI pixels and the layout
        // is not.
        const auto cell = s.f.editor->getCellBounds (s.f.editor->getLayout().matrixGrid, column, row).toNearestInt().reduced (3);
        const auto inside = s.f.editor->scaleToUi (cell.withSize (3, 3)).getCentre();
        return image.getPixelAt (inside.x, inside.y);
    };
    EXPECT_GT (badgeFill (0, 1).getRed(), 2 * badgeFill (0, 1).getGreen()) << badgeFill (0, 1).toDisplayString (true);
    // The extra 20 allows for very dark pixels: red 10 with green 0 is still not a red badge,
    // though it is more than twice the green.
    EXPECT_LT (badgeFill (0, 0).getRed(), 2 * badgeFill (0, 0).getGreen() + 20) << badgeFill (0, 0).toDisplayString (true);

    // RETAKE replaces it with a whole take under the same number, and the review reads as before.
    ASSERT_TRUE (s.f.editor->selectAndPlayCell (0, 1, true));
    s.press (1);
    ASSERT_TRUE (p.isCaptureArmed());
    s.play (0.7f);
    s.play (0.0f, 0.1);
    ASSERT_FALSE (p.isCaptureArmed());
    EXPECT_FALSE (p.getCellInfo (0, 1).touchedByDropout);
    // The retake clears the dropout mark but keeps the number of the take it replaces, instead of
    // counting on.
    EXPECT_EQ (p.getCellInfo (0, 1).takeNumber, 2);
    EXPECT_EQ (statusText(), "REVIEW - PAUSED");

    // The device is declared after the session and so is destroyed first. The tracker is told of
    // the stop while the device still exists.
    p.getDeviceDropouts().audioDeviceStopped();
}

TEST (LiveRecordingEditor, RecIsRefusedWhileTheDeviceRunsAtAnotherRateThanTheTakes)
{
    LiveSession s (3, 2);
    auto& p = *s.f.processor;
    // Acts out a device restart: release, new rate, prepare. Both later calls are needed, since
    // prepareToPlay does not itself change the rate that getSampleRate reports.
    const auto deviceRunsAt = [&p] (double rate) {
        p.releaseResources();
        p.setPlayConfigDetails (2, 2, rate, LiveSession::block);
        p.prepareToPlay (rate, LiveSession::block);
    };

    // A take at 48 kHz, paused in review.
    s.f.editor->onMainAction();
    s.play (0.5f);
    s.press (0);
    s.play (0.0f, 0.1);
    ASSERT_FALSE (p.isCaptureArmed());
    ASSERT_EQ (p.getCaptureStatus().filledCells, 1);

    // The device comes back at 44.1 kHz: neither CONTINUE nor REC after STOP records beside the take.
    deviceRunsAt (44100.0);
    const juce::String refusal ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz - REC UNAVAILABLE");
    s.press (0);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (s.status(), refusal);
    // After a tick the refusal must also stand in the status line, not only in the message set by
    // the press.
    s.f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*s.f.editor).startsWith (refusal)) << TanvoEditorTestAccess::getStatusLineText (*s.f.editor);
    s.press (5);
    ASSERT_TRUE (p.stopped.load());
    // Cleared so that the second refusal has to be written again by REC. Otherwise the text left
    // by CONTINUE would satisfy the check.
    s.f.editor->statusMessage = "";
    s.f.editor->onMainAction();
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (s.status(), refusal);

    // At the takes' rate REC records again.
    deviceRunsAt (LiveSession::rate);
    s.f.editor->onMainAction();
    EXPECT_TRUE (p.isCaptureArmed()) << s.status();
}
