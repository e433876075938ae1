// The editor's status line: the input meter between the poll's slow passes.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"

using tanvo::test::EditorFixture;

TEST (StatusLineEditor, APaintOrARefreshBetweenSlowPassesKeepsTheInputPeak)
{
    EditorFixture f;
    tanvotest::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);
    ASSERT_TRUE (f.editor->getStatusLineText().endsWith ("IN -60.0 dBFS")) << f.editor->getStatusLineText();

    // A -6 dBFS hit, then a paint and an action's refresh before the next slow pass.
    f.processor->meters.overallPeak = 0.5f;
    f.snapshot();
    f.editor->refreshControlStates();
    f.editor->selectAndPlayCell (1, 1, true);
    f.snapshot();

    f.runTimer (16.0);
    EXPECT_TRUE (f.editor->getStatusLineText().endsWith ("IN -6.0 dBFS")) << f.editor->getStatusLineText();
}
