// What the editor keeps of the cell it was editing when the library is cleared or replaced:
// nothing, whichever way the new library came.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScratchFolder.h"

using tanvo::test::EditorFixture;

namespace
{
/** A full 3 x 3 live matrix with V02 RR02 selected, a fade typed into its draft and REC START
    set there. */
void startEditing (EditorFixture& f)
{
    // The matrix is filled in the processor first and a timer tick follows, so the editor has run
    // once on the full library before a cell is picked.
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 1);
    f.runTimer (16.0);
    // Column and row count from zero, so (1, 1) is the V02 RR02 cell.
    ASSERT_TRUE (f.editor->selectAndPlayCell (1, 1, true));
    f.snapshot();
    ASSERT_TRUE (f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre(), 1));
    f.snapshot();
    // The entry has to be opened, filled and committed in this order. The false sends no change
    // message, so the value reaches the draft through the commit.
    f.editor->beginDraftValueEntry (3);
    TanvoEditorTestAccess::getDraftValueEditor (*f.editor).setText ("75", false);
    f.editor->commitDraftValueEntry();
    ASSERT_TRUE (f.editor->isDraftPending());
    ASSERT_TRUE (f.editor->setRecStartFromSelection());

    // Asked again because REC START must not drop the draft. Without both in place, the checks
    // after the replacement would pass with nothing to clear.
    ASSERT_TRUE (f.editor->isDraftPending());
    ASSERT_TRUE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);
    ASSERT_EQ (f.processor->captureColumn.load(), 1);
}

/** Answers the project questions: OPEN to replace, DON'T SAVE for unsaved changes. */
void answerProjectPrompts (EditorFixture& f)
{
    // The limit of three rounds keeps a prompt that comes back again and again from hanging the
    // test.
    for (int i = 0; i < 3; ++i)
    {
        tanvo::test::dispatchPendingMessages();
        auto* prompt = TanvoEditorTestAccess::getProjectPrompt (*f.editor);

        if (prompt == nullptr)
            return;

        // A primary button reading OPEN is pressed. For any other prompt the secondary button is
        // the answer.
        tanvo::test::pressAndDispatch (prompt->getPrimaryButton().getButtonText() == "OPEN" ? prompt->getPrimaryButton()
                                                                                              : prompt->getSecondaryButton());
    }
}
} // namespace

TEST (LibraryReplaced, NoDraftSelectionOrRecStartSurvivesTheOldLibrary)
{
    const auto folder = tanvo::test::makeScratchFolder ("library-replaced");
    // A project whose file holds no editor state of its own.
    const auto bare = folder.getChildFile ("bare.tanvo");
    juce::String message;
    ASSERT_TRUE (tanvo::test::saveSmallMatrixProject (bare, juce::XmlElement ("NOT_EDITOR"), message)) << message;

    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> replace;
    };

    // The first three entries need no answers, while the two project entries go through prompts.
    // The last one captures the file by reference, which holds because the file object outlives
    // the loop.
    const Case cases[] {
        { "clear matrix", [] (EditorFixture& f) { f.editor->clearMatrix(); } },
        { "reset all", [] (EditorFixture& f) { f.editor->resetAllToDefaults(); } },
        { "new session", [] (EditorFixture& f) { f.editor->startNewSession(); } },
        { "new project", [] (EditorFixture& f) { f.editor->newProject(); answerProjectPrompts (f); } },
        { "project without editor state", [&bare] (EditorFixture& f)
          {
              f.editor->openProject (bare);
              answerProjectPrompts (f);
              ASSERT_TRUE (f.runUntilIdle());
              ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
              // Two columns tell the opened project from the old three-column matrix, so the
              // checks below cannot be run on the old library by mistake.
              ASSERT_EQ (f.processor->getColumnCount(), 2);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f (true);
        startEditing (f);
        c.replace (f);
        // The checks come after a tick, so they also catch old state that the timer would bring
        // back.
        f.runTimer (16.0);

        EXPECT_FALSE (f.editor->isDraftPending());
        EXPECT_FALSE (TanvoEditorTestAccess::getOpenDraft (*f.editor).valid);

        for (int cell = 0; cell < tanvo::cellCount; ++cell)
            EXPECT_FALSE (TanvoEditorTestAccess::getCellDraft (*f.editor, cell).valid) << cell;

        EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), -1);
        EXPECT_EQ (TanvoEditorTestAccess::getSelectedRow (*f.editor), -1);
        const auto& recording = TanvoEditorTestAccess::getRecordingState (*f.editor);
        EXPECT_EQ (recording.punchColumn, -1);
        EXPECT_EQ (recording.punchRow, -1);
        EXPECT_FALSE (recording.recStartPending);
        EXPECT_FALSE (recording.rangeRecordingActive);
        // This was 1 after startEditing, so -1 shows that the reset reached the processor and not
        // only the editor's own record.
        EXPECT_EQ (f.processor->captureColumn.load(), -1);
        EXPECT_EQ (f.processor->captureRow.load(), -1);
    }

    folder.deleteRecursively();
}
