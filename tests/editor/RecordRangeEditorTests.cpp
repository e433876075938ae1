// The record range through the editor: handles pressed, dragged and released with the mouse, the
// reset box, the RECORD RANGE question, and a range recorded again through processBlock.

#include "EditorTestAccess.h"
#include "LiveSessionSupport.h"
#include "RecordRangeSupport.h"
#include "editor/matrix/RecordRangeModel.h"

using tanvo::test::EditorFixture;
using tanvo::test::LiveSession;
using tanvo::test::RangePointer;
using namespace tanvo::editor;

namespace
{
juce::Rectangle<int> asRect (const ClampRange& r)
{
    return { r.velocityStart, r.roundRobinStart, r.velocityEnd - r.velocityStart, r.roundRobinEnd - r.roundRobinStart };
}
} // namespace

TEST (RecordRangeEditor, HandlesDragTheRangeMoveRecStartAndResetToTheFullMatrix)
{
    EditorFixture empty;
    RangePointer none (*empty.editor);
    int kind = -1;
    EXPECT_FALSE (empty.editor->findClampRangeHandle (none.columnHandle (none.cell (0, 0).getX() + 4.0f), kind));
    EXPECT_EQ (kind, 0);

    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::fillDrumMatrix (p, 4, 4, 1);
    f.runTimer (16.0);
    RangePointer m (*f.editor);
    const auto& recording = TanvoEditorTestAccess::getRecordingState (*f.editor);

    // Hovering a column handle lights the column handles only.
    m.move (m.columnHandle (m.cell (1, 0).getCentreX()));
    f.runTimer (60.0);
    EXPECT_GT (TanvoEditorTestAccess::recordRange (*f.editor).getGlowLevels().x, 0.9f);
    EXPECT_EQ (TanvoEditorTestAccess::recordRange (*f.editor).getGlowLevels().y, 0.0f);
    m.move ({ 5.0f, 5.0f });
    f.runTimer (200.0);
    EXPECT_EQ (TanvoEditorTestAccess::recordRange (*f.editor).getGlowLevels().x, 0.0f);

    // A press on a handle of the whole matrix keeps a REC START set with Return and says nothing.
    ASSERT_TRUE (f.editor->selectAndPlayCell (2, 1, true));
    ASSERT_TRUE (f.editor->setRecStartFromSelection());
    m.press (m.columnHandle (m.cell (0, 0).getX() + 3.0f));
    EXPECT_EQ (TanvoEditorTestAccess::recordRange (*f.editor).getDragHandle(), matrix::recordrange::firstColumnHandle);
    EXPECT_TRUE (recording.recStartPending);
    EXPECT_EQ (f.editor->statusMessage.getText(), "REC START V03 RR02");

    // The first column dragged right: the range starts at column 1 and REC START stays inside it.
    m.drag (m.columnHandle (m.cell (1, 0).getX() + 10.0f));
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (1, 0, 3, 4));
    EXPECT_EQ (juce::Point<int> (recording.punchColumn, recording.punchRow), juce::Point<int> (2, 1));
    EXPECT_TRUE (recording.recStartPending);
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (2, 1));
    EXPECT_TRUE (f.editor->isPunchInMode());
    m.release (m.columnHandle (m.cell (1, 0).getX() + 10.0f));
    EXPECT_EQ (TanvoEditorTestAccess::recordRange (*f.editor).getDragHandle(), 0);

    // The end column dragged past the first keeps one column; the first row dragged down moves REC
    // START. (Handles are grabbed clear of the reset box at the grid's corner, which comes first.)
    m.dragHandle (m.columnHandle (m.cell (3, 0).getRight() - 12.0f), m.columnHandle ((float) m.grid().getX() - 20.0f));
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (1, 0, 1, 4));
    m.dragHandle (m.rowHandle (m.cell (0, 0).getY() + 12.0f), m.rowHandle (m.cell (0, 2).getY() + 5.0f));
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (1, 2, 1, 2));
    EXPECT_EQ (juce::Point<int> (recording.punchColumn, recording.punchRow), juce::Point<int> (1, 2));
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (1, 2));

    // Hover help names what is under the pointer.
    TanvoEditorTestAccess::getHelpButton (*f.editor).setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (f.editor->getHoverHelpText (m.rowHandle (m.cell (0, 3).getCentreY())),
               "Drag to set the first or last round-robin row included in the working range.");
    EXPECT_EQ (f.editor->getHoverHelpText (m.resetBox()), "Reset Velocity and Round Robin clamps to the full matrix without changing samples.");
    EXPECT_EQ (f.editor->getHoverHelpText (m.cell (0, 0).getCentre()),
               "This cell is outside the clamp and is preserved but excluded from range playback and editing.");
    EXPECT_EQ (f.editor->getHoverHelpText (m.cell (1, 2).getCentre()), "Preview this sample cell. Columns are velocity; rows are round-robin.");
    TanvoEditorTestAccess::getHelpButton (*f.editor).setToggleState (false, juce::dontSendNotification);

    // While capture is armed the handles and the reset box stay put.
    p.captureArmed = true;
    EXPECT_FALSE (f.editor->findClampRangeHandle (m.rowHandle (m.cell (0, 2).getY() + 12.0f), kind));
    EXPECT_FALSE (f.editor->hitsClampRangeResetBox (m.resetBox()));
    p.captureArmed = false;

    // The reset box ends the range and the REC START.
    m.press (m.resetBox());
    m.release (m.resetBox());
    EXPECT_EQ (f.editor->statusMessage.getText(), "FULL RANGE");
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (0, 0, 4, 4));
    EXPECT_EQ (recording.punchColumn, -1);
    EXPECT_FALSE (recording.recStartPending);
    EXPECT_FALSE (f.editor->hitsClampRangeResetBox (m.resetBox()));
    EXPECT_FALSE (f.editor->isPunchInMode());

    // Dragging a handle back to the whole matrix resets the same way.
    m.dragHandle (m.rowHandle (m.cell (0, 3).getBottom() - 2.0f), m.rowHandle (m.cell (0, 1).getY()));
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (0, 0, 4, 1));
    f.editor->statusMessage = "";
    m.dragHandle (m.rowHandle (m.cell (0, 0).getBottom() - 2.0f), m.rowHandle (m.cell (0, 3).getBottom() + 3.0f));
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (0, 0, 4, 4));
    EXPECT_EQ (f.editor->statusMessage.getText(), "FULL RANGE");
    EXPECT_FALSE (recording.recStartPending);
}

TEST (RecordRangeEditor, RecAsksOnceAndRecordRefusesWhatCannotBeRecorded)
{
    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::fillDrumMatrix (p, 4, 4, 1);
    tanvo::test::learnAllFloors (p);
    p.setClampRange (2, 4, 1, 3);
    f.runTimer (16.0);

    f.editor->onMainAction();
    auto* dialog = TanvoEditorTestAccess::getRecordRangeDialog (*f.editor);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitle(), "RECORD RANGE");
    EXPECT_EQ (dialog->getMessage(), "Recording starts at V03 / RR02 and overwrites cells in order through the end of the clamp range.");
    EXPECT_EQ (dialog->getPrimaryButton().getButtonText(), "RECORD");
    EXPECT_EQ (dialog->getSecondaryButton().getButtonText(), "CANCEL");
    EXPECT_FALSE (dialog->getCancelButton().isVisible());
    EXPECT_EQ (dialog->getBounds(), f.editor->getLocalBounds());
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (2, 1));

    // REC again only brings the open question to the front.
    f.editor->onMainAction();
    EXPECT_EQ (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor), dialog);

    tanvo::test::pressAndDispatch (dialog->getSecondaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor), nullptr);
    EXPECT_FALSE (p.isCaptureArmed());

    // Refusals leave the range and REC START alone.
    p.dynamicsPending = true;
    f.editor->startRangeRecording();
    EXPECT_EQ (f.editor->statusMessage.getText(), "APPLY OR CANCEL DYNAMICS CHANGES");
    p.dynamicsPending = false;
    p.sourceMode = 1;
    f.editor->showRecordRangeDialog();
    EXPECT_EQ (f.editor->statusMessage.getText(), "SELECT LIVE SOURCE FOR PUNCH IN");
    EXPECT_EQ (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor), nullptr);
    p.sourceMode = 0;
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (2, 1, 2, 2));

    // RECORD closes the question and arms a Punch run from the REC START cell.
    f.editor->showRecordRangeDialog();
    ASSERT_NE (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor), nullptr);
    tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor)->getPrimaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getRecordRangeDialog (*f.editor), nullptr);
    EXPECT_TRUE (p.isCaptureArmed());
    EXPECT_EQ (f.editor->statusMessage.getText(), "RECORDING RANGE");
    EXPECT_EQ (p.recordingMode.load(), 1);
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (2, 1));
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);

    // An incomplete matrix has no range recording.
    EditorFixture partial;
    tanvo::test::addDrumTakes (*partial.processor, 4, 4, 5, 1, 0.1f, 0.05f);
    partial.editor->showRecordRangeDialog();
    EXPECT_EQ (partial.editor->statusMessage.getText(), "COMPLETE MATRIX BEFORE RETAKE");
    EXPECT_EQ (TanvoEditorTestAccess::getRecordRangeDialog (*partial.editor), nullptr);
}

TEST (RecordRangeEditor, RecordRefusesARangeWhoseColumnsCannotBeJudged)
{
    // The first column raised above the third: the second column's neighbours leave it no corridor.
    EditorFixture f;
    auto& p = *f.processor;
    tanvo::test::fillDrumMatrix (p, 4, 4, 1);
    tanvo::test::learnAllFloors (p);
    ASSERT_TRUE (p.matrixFull.load());

    for (int r = 0; r < 4; ++r)
        p.samples[(size_t) p.sampleAtCell (0, r)].dynamicsGainDb = 20.0f;

    p.setClampRange (1, 4, 0, 4);
    f.runTimer (16.0);

    f.editor->startRangeRecording();
    EXPECT_EQ (f.editor->statusMessage.getText(), "CHECK NEIGHBOUR RR BOUNDS - PUNCH UNAVAILABLE");
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (*f.editor).rangeRecordingActive);
}

TEST (RecordRangeEditor, ADraggedRangeIsPunchedInThroughProcessBlock)
{
    LiveSession s (3, 2);
    auto& p = *s.f.processor;
    auto& editor = *s.f.editor;

    // A whole matrix recorded and accepted (without the Auto Trim that follows): columns of about 0.1, 0.3 and 0.7.
    editor.takeReviewHooks.startAutoTrim = nullptr;
    editor.onMainAction();
    ASSERT_TRUE (p.isCaptureArmed());

    for (const auto level : { 0.1f, 0.12f, 0.3f, 0.33f, 0.7f, 0.75f })
        s.play (level);

    s.play (0.0f, 0.1);
    ASSERT_TRUE (editor.isLiveTakeReadyToDistribute());
    editor.onMainAction();
    ASSERT_FALSE (p.isReviewingTakes());
    ASSERT_TRUE (p.matrixFull.load());

    std::array<float, 6> before {};

    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            before[(size_t) (c * 2 + r)] = p.getCellInfo (c, r).peak;

    // The middle column dragged out of the handles.
    RangePointer m (editor);
    m.dragHandle (m.columnHandle (m.cell (0, 0).getX() + 3.0f), m.columnHandle (m.cell (1, 0).getX() + 4.0f));
    m.dragHandle (m.columnHandle (m.cell (2, 0).getRight() - 12.0f), m.columnHandle (m.cell (2, 0).getX() + 4.0f));
    ASSERT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (1, 0, 1, 2));

    editor.onMainAction();
    ASSERT_NE (TanvoEditorTestAccess::getRecordRangeDialog (editor), nullptr);
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordRangeDialog (editor)->getMessage().startsWith ("Recording starts at V02 / RR01 "));
    tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getRecordRangeDialog (editor)->getPrimaryButton());
    ASSERT_TRUE (p.isCaptureArmed());
    EXPECT_EQ (s.status(), "RECORDING RANGE");
    EXPECT_TRUE (TanvoEditorTestAccess::getRecordingState (editor).rangeRecordingActive);
    EXPECT_EQ (p.recordingMode.load(), 1);

    // Two hits inside the column's corridor replace its two cells in order; then the run ends.
    s.play (0.31f);
    EXPECT_EQ (p.getPunchStatus().lastVerdict, 1);
    EXPECT_TRUE (p.getCellInfo (1, 0).punchRecorded);
    EXPECT_FALSE (p.getCellInfo (1, 1).punchRecorded);
    s.play (0.32f);
    s.play (0.0f, 0.1);
    s.f.runTimer (16.0);

    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (s.status(), "RETAKE FINISHED");
    EXPECT_EQ (asRect (p.getClampRange()), juce::Rectangle<int> (0, 0, 3, 2));
    EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (editor).rangeRecordingActive);
    EXPECT_NEAR (p.getCellInfo (1, 0).peak, 0.31f, 0.01f);
    EXPECT_NEAR (p.getCellInfo (1, 1).peak, 0.32f, 0.01f);

    for (const auto c : { 0, 2 })
        for (int r = 0; r < 2; ++r)
        {
            EXPECT_EQ (p.getCellInfo (c, r).peak, before[(size_t) (c * 2 + r)]) << c << " " << r;
            EXPECT_FALSE (p.getCellInfo (c, r).punchRecorded);
        }
}
