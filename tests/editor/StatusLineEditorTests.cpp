// The editor's status line: the input meter between the poll's slow passes, and what a pending
// REC START shows once older messages have had their time.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "RecordRangeSupport.h"

using tanvo::test::EditorFixture;

TEST (StatusLineEditor, APaintOrARefreshBetweenSlowPassesKeepsTheInputPeak)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);
    ASSERT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).endsWith ("IN -60.0 dBFS")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);

    // A -6 dBFS hit, then a paint and an action's refresh before the next slow pass.
    f.processor->meters.overallPeak = 0.5f;
    f.snapshot();
    f.editor->refreshControlStates();
    f.editor->selectAndPlayCell (1, 1, true);
    f.snapshot();

    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).endsWith ("IN -6.0 dBFS")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
}

TEST (StatusLineEditor, APendingRecStartShowsItselfOnceAnOlderMessageHasHadItsTime)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);

    // The result of an Auto Trim a while ago, then a handle drag that sets a REC START.
    f.editor->statusMessage = "AUTO TRIM: 9 CELLS. RAW RETAINED.";
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("AUTO TRIM: 9 CELLS. RAW RETAINED.   25 / 25"))
        << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);

    tanvo::test::dragFiveByFiveRange (*f.editor);
    ASSERT_TRUE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("REC START V02 RR02   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
}
