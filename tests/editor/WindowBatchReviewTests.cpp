// The batch review panel in a real window on a private X display.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "support/ScratchFolder.h"

using tanvo::test::EditorFixture;

// Puts a saved batch in its reviewing state into a real editor window at each of two UI scales and
// checks that the panel opens with the stored name of the current key. The state goes to the
// processor as XML, the editor reads it back, and a project menu result then opens the panel. The
// test is skipped where the private screen cannot be used.
TEST (WindowBatchReview, ReviewPanelAtOneAndTwoHundredPercent)
{
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for its display before the test";

    const auto folder = tanvo::test::makeScratchFolder ("batch-window");

    for (const auto preset : { 0, 2 })
    {
        EditorFixture f (true, preset);
        tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);

        // A project reopened in review: RESUME BATCH… shows the panel over the restored matrix.
        tanvo::editor::EditorStateRecord record;
        record.batch.active = record.batch.reviewing = true;
        record.batch.index = 1;
        record.batch.saved = 1;
        record.batch.request.keys = { 36, 38, 40 };
        // Index 1 points at the second key, 38, so the name stored under 38 is the one the panel's
        // name field must show below.
        record.batch.request.names[38] = "Snare Top";
        record.batch.request.destinationFolder = folder.getFullPathName();
        f.processor->setEditorStateText (tanvo::editor::writeEditorStateXml (record, nullptr)->toString());
        f.editor->readEditorState();
        f.editor->handleProjectMenuResult (14);
        ASSERT_NE (TanvoEditorTestAccess::getBatchReview (*f.editor), nullptr);
        f.runTimer (16.0);

        const auto file = tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo batch review " + juce::String (preset),
                                                               "batch-review-window-" + juce::String (preset == 0 ? 100 : 200));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (TanvoEditorTestAccess::getBatchReview (*f.editor)->getNameField().getText(), "Snare Top");
        f.editor->stopPlayback (true);
    }

    folder.deleteRecursively();
}
