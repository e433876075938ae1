// The editor's typed-entry fields exist only while open: any living text field keeps JUCE's
// desktop-wide pointer watch running, so at rest the editor holds none.

#include "EditorTestSupport.h"
#include "processor/RawCaptureLibrary.h"
#include "support/ComponentChildren.h"

using tanvo::test::EditorFixture;

namespace
{
int textFieldsOf (const juce::Component& editor)
{
    return tanvo::test::countChildrenOfType<juce::TextEditor> (editor);
}

/** Two recorded hits, the first cell selected and the sample panel widened, so that every field
    can open. */
void prepareSession (EditorFixture& f)
{
    // Two cells in one row or column, enough for the two hits added below.
    f.processor->setMatrixSize (2, 1);

    // The passes give 0.3 and then 0.6, with 1 and then 2 as the last argument, so the two hits
    // are not the same sample. ASSERT_TRUE needs a void function, and a failure here returns from
    // this helper only.
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE (tanvo::test::addSample (*f.processor, tanvo::test::rawHit (2, 24000, 4800, 0.3f + 0.3f * (float) k, 48000.0, (unsigned) k + 1),
                                             4800, -1, ProcessingSettings()));

    f.runTimer (16.0);
    ASSERT_TRUE (f.editor->selectAndPlayCell (0, 0, true));
    f.snapshot();
    ASSERT_TRUE (f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre(), 1));
    f.snapshot();
}
} // namespace

// One fixture serves all cases in turn, so a field left behind by one case would also upset the
// count of the next.
TEST (TypedFieldsEditor, EachFieldIsMadeWhenOpenedAndGoneAfterTheSlowPassThatFollowsItsClose)
{
    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> open, close;
    };

    // The first three cases close by committing and the last by cancelling, so removal is checked
    // after both ways of closing.
    const Case cases[] = {
        { "header value",
          [] (EditorFixture& f) { TanvoEditorTestAccess::beginHeaderValueEntry (*f.editor, TanvoEditorTestAccess::getVelocitySlider (*f.editor), f.editor->getLayout().velocityBox); },
          [] (EditorFixture& f) { f.editor->commitHeaderValueEntry(); } },
        { "slot gain", [] (EditorFixture& f) { TanvoEditorTestAccess::beginSlotGainEntry (*f.editor, 0); },
          [] (EditorFixture& f) { f.editor->commitSlotGainEntry(); } },
        { "slot name", [] (EditorFixture& f) { f.editor->beginSlotRename (0); }, [] (EditorFixture& f) { f.editor->commitSlotRename(); } },
        { "sample value", [] (EditorFixture& f) { f.editor->beginDraftValueEntry (3); },
          [] (EditorFixture& f) { f.editor->cancelDraftValueEntry(); } },
    };

    EditorFixture f;
    prepareSession (f);
    EXPECT_EQ (textFieldsOf (*f.editor), 0) << "none at rest";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open (f);
        // Exactly one field means that opening made it and that nothing remains from the case
        // before. The later steps need it, hence ASSERT.
        ASSERT_EQ (textFieldsOf (*f.editor), 1);
        EXPECT_FALSE (f.editor->canUseMatrixKeys()) << "the open field takes the keys";

        // The timer runs while the field is open, to show that the pass which clears closed fields
        // leaves this one alone.
        f.runTimer (32.0);
        EXPECT_EQ (textFieldsOf (*f.editor), 1) << "an open field stays";

        c.close (f);
        // The count is taken after a timer run, not straight after the close, because the field
        // may outlive the closing call until then.
        f.runTimer (16.0);
        EXPECT_EQ (textFieldsOf (*f.editor), 0);
    }
}
