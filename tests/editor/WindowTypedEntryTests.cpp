// Typed entry and the status line in a real window on a private X display, driven as the user
// drives them: presses through the editor's own handlers, keys through the window to whatever has
// the keyboard focus, the message loop running in between.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "support/ScratchFolder.h"

using tanvo::test::EditorFixture;
using tanvo::test::pumpMessages;

namespace
{
// Return commits a typed field, but with the focus on the editor itself it starts and finishes a
// REC START, so the tests below also check which of the two received it.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);

/** One typed field: where the user presses and how often, what is typed, and what must follow. */
struct TypedField
{
    // Not only a label for traces: the loop compares it with "OFFSET" and "VELOCITY" to expand the
    // panel and take screenshots, so renaming an entry silently drops those steps.
    const char* name;
    // A function rather than a stored point, because the table is built before any editor exists
    // and the panel's boxes have a place only once the expanded panel has been painted.
    std::function<juce::Point<float> (TanvoAudioProcessorEditor&)> where;   // design point
    int clicks;                                                            // the gesture its hint names
    // Several entries return the same text editor: OFFSET, END and FADE share the draft editor,
    // and the three header values share one field. Each entry must therefore close its field
    // before the next one opens it.
    std::function<juce::TextEditor& (TanvoAudioProcessorEditor&)> field;
    // Also the exact content expected in the field afterwards, so the typed text has to replace
    // whatever value the field opened with.
    const char* typed;
    // Asks the processor or the editor, not the field, since it runs after Return has hidden the
    // field.
    std::function<bool (EditorFixture&)> applied;
};

// Aims at the middle of the value's text area inside the header box, which need not be the middle
// of the box itself.
juce::Point<float> headerValuePoint (TanvoAudioProcessorEditor& e, juce::Rectangle<int> box)
{
    return TanvoEditorTestAccess::getHeaderValueTextArea (e, box).toFloat().getCentre();
}

/** A full 5 x 5 matrix on three slots, the header showing its size. */
void fillMatrix (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    // The matrix was filled directly in the processor, so the editor is synced and given one poll
    // step before anything reads its layout or its status line.
    f.editor->syncAfterSettingsApplied();
    f.runTimer (16.0);
}

/** A screenshot of the window once it has painted what the editor shows now. */
bool screenshotNow (EditorFixture& f, tanvo::test::XvfbSession& screen, const tanvo::test::WindowInfo& shown, const juce::String& name)
{
    f.runTimer (200.0);   // overlays fade on the poll
    f.editor->repaint();
    // A repaint only marks the editor as dirty; the painting happens while messages are
    // dispatched, so without this wait the shot could show the previous state.
    pumpMessages (400);
    // True means only that an image file was written; its pixels are not compared with anything.
    return screen.takeScreenshot (name, shown.requestedBounds()).existsAsFile();
}

// Compares just the start of the line, so text after the expected part does not matter. The call
// is not a pure query: it runs the poll for 16 ms before it reads.
bool statusLineStartsWith (EditorFixture& f, const juce::String& text)
{
    f.runTimer (16.0);   // a slow pass of the poll writes the line
    return TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith (text);
}
} // namespace

// Runs one table of fields at two editor sizes. Each entry is pressed open, typed into and
// committed with Return, and the result is then read back from the session. The entries run in
// table order on one editor, so later ones depend on the state earlier ones leave, such as the
// expanded panel. Escape and a press elsewhere are tried on the velocity field at the end.
TEST (WindowTypedEntry, EachFieldOpenedByAPressKeepsTheFocusForTypedDigitsAndReturn)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    // The private display must be up before JUCE first looks for one. A process that looked
    // earlier has an empty display list and can show no window, so the test is skipped instead of
    // failing.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    // In this order: the header fields last, since a new matrix size changes the session.
    const TypedField fields[] {
        { "slot gain", [] (TanvoAudioProcessorEditor& e) { return e.getLayout().slotGainBoxes[1].toFloat().getCentre(); }, 2,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getSlotGainField (e); }, "-3",
          [] (EditorFixture& f) { return f.processor->getSlotInfo (1).outputGainDb == -3.0f; } },
        { "slot name", [] (TanvoAudioProcessorEditor& e) { return e.getLayout().slotSecondBoxes[0].toFloat().getCentre(); }, 2,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getSlotRenameField (e); }, "KICK",
          [] (EditorFixture& f) { return f.processor->getSlotName (0) == "KICK"; } },
        { "OFFSET", [] (TanvoAudioProcessorEditor& e) { return TanvoEditorTestAccess::getInfoPanelHitBoxes (e).offsetBox.getCentre(); }, 1,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getDraftValueEditor (e); }, "-9",
          [] (EditorFixture& f) { return f.editor->getSelectedStartOffsetMs() == -9; } },
        { "END", [] (TanvoAudioProcessorEditor& e) { return TanvoEditorTestAccess::getInfoPanelHitBoxes (e).endBox.getCentre(); }, 1,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getDraftValueEditor (e); }, "250",
          [] (EditorFixture& f) { const auto tail = f.editor->getSelectedSlotTail(); return tail.manual && tail.endMs == 250; } },
        { "FADE", [] (TanvoAudioProcessorEditor& e) { return TanvoEditorTestAccess::getInfoPanelHitBoxes (e).fadeBox.getCentre(); }, 1,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getDraftValueEditor (e); }, "90",
          [] (EditorFixture& f) { return f.editor->getSelectedSlotTail().fadeMs == 90; } },
        { "VELOCITY", [] (TanvoAudioProcessorEditor& e) { return headerValuePoint (e, e.getLayout().velocityBox); }, 2,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getHeaderValueField (e); }, "9",
          [] (EditorFixture& f) { return f.processor->getColumnCount() == 9; } },
        { "ROUND ROBIN", [] (TanvoAudioProcessorEditor& e) { return headerValuePoint (e, e.getLayout().roundRobinBox); }, 2,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getHeaderValueField (e); }, "6",
          [] (EditorFixture& f) { return f.processor->rows.load() == 6; } },
        { "RETRIGGER", [] (TanvoAudioProcessorEditor& e) { return headerValuePoint (e, e.getLayout().retriggerBox); }, 2,
          [] (TanvoAudioProcessorEditor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getHeaderValueField (e); }, "120",
          [] (EditorFixture& f) { return f.processor->retriggerMs.load() == 120; } },
    };

    // Presets 0 and 2 show the editor at 100 % and 200 %, so the same design points must land on
    // the same boxes at both sizes.
    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        // Each size gets a fresh session. The first pass ends with 6 rows and a retrigger time of
        // 120 ms, and on a reused editor those checks would already hold before anything was
        // typed.
        EditorFixture f (true, preset);
        fillMatrix (f);

        // Declared after the fixture, so it is destroyed first, while the editor it shows still
        // exists.
        tanvo::test::EditorWindow window (*f.editor, "Tanvo typing " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
        auto& e = *f.editor;
        for (const auto& field : fields)
        {
            SCOPED_TRACE (juce::String (field.name) + " at " + percent + " %");

            // Done once, on reaching OFFSET: the END and FADE entries that follow rely on the same
            // cell staying selected and the panel staying expanded.
            if (juce::String (field.name) == "OFFSET")
            {
                // The typed sample values live in the expanded panel of a selected cell.
                tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 2, 1).getCentre(), 1);
                f.snapshot();   // a paint lays out the panel's boxes
                // The grip's box comes from the paint just before, and the boxes of the expanded
                // panel only from the paint after this press, so neither snapshot can be left out.
                tanvo::test::clickEditor (e, TanvoEditorTestAccess::getInfoPanelHitBoxes (e).grip.getCentre(), 1);
                f.snapshot();
                // An empty box still has a centre, so without this check the press would land
                // somewhere unrelated and the failure would show up far from its cause.
                ASSERT_FALSE (TanvoEditorTestAccess::getInfoPanelHitBoxes (e).offsetBox.isEmpty());
            }

            // Bound before the press: the text editor exists already, and the press is expected to
            // make it visible.
            auto& text = field.field (e);
            // Keys go to whatever has the keyboard focus, so the window's focus is asserted again
            // for every entry before it is pressed.
            ASSERT_TRUE (tanvo::test::focusWindowOf (screen, e));
            tanvo::test::clickEditorTimes (e, field.where (e), field.clicks);
            // Focus changes arrive through the message loop. A field that opens and loses the
            // focus again straight away would pass a check made right after the press, but not one
            // made after this wait.
            pumpMessages (100);
            ASSERT_TRUE (text.isVisible()) << "the field stays open";
            ASSERT_TRUE (text.hasKeyboardFocus (false)) << "the field keeps the focus";

            tanvo::test::typeText (e, field.typed);
            // Equality also shows that the old value was replaced: had "9" been added to an
            // earlier 5, the field would hold two digits.
            EXPECT_EQ (text.getText(), field.typed);

            // Taken here because the field is still open with its text; the Return below hides it.
            if (juce::String (field.name) == "VELOCITY" || juce::String (field.name) == "OFFSET")
            {
                EXPECT_TRUE (screenshotNow (f, screen, *shown, "typed-" + juce::String (field.name).toLowerCase() + "-" + percent));
            }

            EXPECT_TRUE (tanvo::test::pressKey (e, returnKey));
            pumpMessages (50);
            EXPECT_FALSE (text.isVisible());
            EXPECT_TRUE (field.applied (f));
            EXPECT_TRUE (e.hasKeyboardFocus (false)) << "the focus is back on the editor";

            // Return went to the field alone, not to the editor as well.
            EXPECT_FALSE (TanvoEditorTestAccess::getRecordingState (e).recStartPending);
            // Two signs of a Return that also reached the editor: a REC START left pending when a
            // cell is selected, or this request for one when none is. The slot fields are typed
            // before the loop presses a cell, the others after.
            EXPECT_NE (e.statusMessage.getText(), "SELECT A CELL FOR REC START");
        }

        // Escape closes a field without applying it, and a press elsewhere commits it.
        const auto velocity = headerValuePoint (e, e.getLayout().velocityBox);
        tanvo::test::clickEditorTimes (e, velocity, 2);
        tanvo::test::typeText (e, "3");
        tanvo::test::pressKey (e, juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (TanvoEditorTestAccess::getHeaderValueField (e).isVisible());
        // Still the 9 that the table's VELOCITY entry set, so the typed 3 was discarded.
        EXPECT_EQ (f.processor->getColumnCount(), 9);

        tanvo::test::clickEditorTimes (e, velocity, 2);
        tanvo::test::typeText (e, "7");
        // The cell's bounds are worked out while the matrix still has 9 columns; the press itself
        // then commits the 7.
        tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 0, 0).getCentre(), 1);
        pumpMessages (100);
        EXPECT_FALSE (TanvoEditorTestAccess::getHeaderValueField (e).isVisible());
        EXPECT_EQ (f.processor->getColumnCount(), 7);
        // A commit by pressing elsewhere must hand the keyboard back just as Return does, or the
        // editor's own keys would stop working.
        EXPECT_TRUE (e.hasKeyboardFocus (false));
    }
}

// The waveform panel's boxes keep the separator the user types and read a decimal as the Settings
// fields do, with a comma or a point, rounded to whole ms: "-3,5" in OFFSET is -4 ms, not -35.
TEST (WindowTypedEntry, TheWaveformBoxesReadADecimalWithACommaOrAPoint)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    EditorFixture f (true, 0);
    fillMatrix (f);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo typed decimals");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
    auto& e = *f.editor;

    // The boxes live in the expanded panel of a selected cell.
    tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 2, 1).getCentre(), 1);
    f.snapshot();
    tanvo::test::clickEditor (e, TanvoEditorTestAccess::getInfoPanelHitBoxes (e).grip.getCentre(), 1);
    f.snapshot();

    // The boxes are copied as the table is built, so it has to come after the second snapshot.
    // Each text tells rounding from a lost separator: "-3,5" gives -4 and not -35, "250.4" gives
    // 250 and not 2504, "90,5" gives 91 and not 905. Halves go away from zero.
    const struct
    {
        const char* name;
        juce::Rectangle<float> box;
        const char* typed;
        std::function<bool()> applied;
    } entries[] {
        { "OFFSET", TanvoEditorTestAccess::getInfoPanelHitBoxes (e).offsetBox, "-3,5", [&] { return e.getSelectedStartOffsetMs() == -4; } },
        { "END", TanvoEditorTestAccess::getInfoPanelHitBoxes (e).endBox, "250.4",
          [&] { const auto tail = e.getSelectedSlotTail(); return tail.manual && tail.endMs == 250; } },
        { "FADE", TanvoEditorTestAccess::getInfoPanelHitBoxes (e).fadeBox, "90,5", [&] { return e.getSelectedSlotTail().fadeMs == 91; } },
    };

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name);
        ASSERT_FALSE (entry.box.isEmpty());
        auto& text = TanvoEditorTestAccess::getDraftValueEditor (e);
        tanvo::test::clickEditorTimes (e, entry.box.getCentre(), 1);
        pumpMessages (100);
        // One shared text editor serves all three boxes, so this also shows that it opened again
        // after the previous entry's Return closed it.
        ASSERT_TRUE (text.isVisible() && text.hasKeyboardFocus (false));

        tanvo::test::typeText (e, entry.typed);
        EXPECT_EQ (text.getText(), entry.typed) << "the separator stays in the box";

        if (juce::String (entry.name) == "OFFSET")
        {
            EXPECT_TRUE (screenshotNow (f, screen, *shown, "typed-offset-decimal-100"));
        }

        EXPECT_TRUE (tanvo::test::pressKey (e, returnKey));
        pumpMessages (50);
        EXPECT_FALSE (text.isVisible());
        EXPECT_TRUE (entry.applied());
    }
}

// Text that is no number, typed into a field that takes a number, stays in the field as typed
// and leaves the value as it was: nothing is dropped as it is typed, so "1e2" never becomes 12
// nor "--3" 3, and "1e999" no 1999.
TEST (WindowTypedEntry, TextThatIsNoNumberKeepsEachNumberFieldsValue)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    using Editor = TanvoAudioProcessorEditor;
    const auto draftField = [] (Editor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getDraftValueEditor (e); };
    const auto headerField = [] (Editor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getHeaderValueField (e); };
    // Asks for the boxes at each call, because the table below is built before the editor is
    // painted. The table's lambdas hold this one by reference, so both must stay in the same
    // scope.
    const auto boxes = [] (Editor& e) { return TanvoEditorTestAccess::getInfoPanelHitBoxes (e); };

    const struct
    {
        const char* name;
        std::function<juce::Point<float> (Editor&)> where; // design point
        int clicks;
        std::function<juce::TextEditor& (Editor&)> field;
        // Everything is read as a double so that decibels, milliseconds and counts share one
        // comparison. END reads -1 while the tail is not manual, so a refused text that merely
        // switched the tail to manual would count as a change too.
        std::function<double (EditorFixture&)> value;
    } fields[] {
        { "slot gain", [] (Editor& e) { return e.getLayout().slotGainBoxes[0].toFloat().getCentre(); }, 2,
          [] (Editor& e) -> juce::TextEditor& { return TanvoEditorTestAccess::getSlotGainField (e); },
          [] (EditorFixture& f) { return (double) f.processor->getSlotInfo (0).outputGainDb; } },
        { "OFFSET", [&] (Editor& e) { return boxes (e).offsetBox.getCentre(); }, 1, draftField,
          [] (EditorFixture& f) { return (double) f.editor->getSelectedStartOffsetMs(); } },
        { "END", [&] (Editor& e) { return boxes (e).endBox.getCentre(); }, 1, draftField,
          [] (EditorFixture& f) { const auto tail = f.editor->getSelectedSlotTail(); return tail.manual ? (double) tail.endMs : -1.0; } },
        { "FADE", [&] (Editor& e) { return boxes (e).fadeBox.getCentre(); }, 1, draftField,
          [] (EditorFixture& f) { return (double) f.editor->getSelectedSlotTail().fadeMs; } },
        { "VELOCITY", [] (Editor& e) { return headerValuePoint (e, e.getLayout().velocityBox); }, 2, headerField,
          [] (EditorFixture& f) { return (double) f.processor->getColumnCount(); } },
        { "RETRIGGER", [] (Editor& e) { return headerValuePoint (e, e.getLayout().retriggerBox); }, 2, headerField,
          [] (EditorFixture& f) { return (double) f.processor->retriggerMs.load(); } },
    };

    // One session serves all 30 combinations of six fields and five texts: no value may change, so
    // there is nothing to reset between them.
    EditorFixture f (true, 0);
    fillMatrix (f);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo typed text");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
    auto& e = *f.editor;

    // The waveform boxes live in the expanded panel of a selected cell.
    tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 2, 1).getCentre(), 1);
    f.snapshot();
    tanvo::test::clickEditor (e, boxes (e).grip.getCentre(), 1);
    f.snapshot();
    ASSERT_FALSE (boxes (e).offsetBox.isEmpty());

    for (const auto& field : fields)
    {
        // A lenient reading would find a number in most of these. "1e2" is 1 if read up to the
        // letter, 12 if the letter is dropped and 100 as an exponent; "+2+" would be 2; "1e999" is
        // beyond the range of a double; "abc" has no digit and could pass for 0.
        for (const auto* typed : { "1e999", "--3", "1e2", "+2+", "abc" })
        {
            SCOPED_TRACE (juce::String (field.name) + ": " + typed);
            // Read afresh for each text, before the field opens, so one failing text does not make
            // the following ones fail as well.
            const auto before = field.value (f);
            auto& text = field.field (e);
            tanvo::test::clickEditorTimes (e, field.where (e), field.clicks);
            pumpMessages (100);
            ASSERT_TRUE (text.isVisible() && text.hasKeyboardFocus (false));

            tanvo::test::typeText (e, typed);
            EXPECT_EQ (text.getText(), typed) << "nothing typed is dropped";
            EXPECT_TRUE (tanvo::test::pressKey (e, returnKey));
            pumpMessages (50);
            // A refused text closes the field just as a valid one does; it does not hold the user
            // in it.
            EXPECT_FALSE (text.isVisible());
            // Exact comparison is right even for the gain, since a value left alone keeps its
            // bits.
            EXPECT_EQ (field.value (f), before);
        }
    }
}

// Follows the status line through a save, a refused save and a retake. Each message must take the
// place of FULL while the count 25 / 25 stays behind it, and FULL must return once the message has
// aged, which gives the next step a known start.
TEST (WindowStatusLine, ConfirmationsShowOverAFullMatrix)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    const auto folder = tanvo::test::makeScratchFolder ("confirmations");

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        EditorFixture f (true, preset);
        fillMatrix (f);
        // The starting point for everything below: 5 x 5 cells, all filled, with no message
        // showing.
        ASSERT_TRUE (statusLineStartsWith (f, "FULL   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);

        // Both sizes share the scratch folder, so the name carries the percentage and the second
        // pass does not save over the first one's project.
        const auto project = folder.getChildFile ("kit-" + percent + ".tanvo");
        // Stands in for the file dialog and must be set before the first Ctrl+S, which would
        // otherwise open a real chooser that nobody answers.
        TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [project] (const TanvoAudioProcessorEditor::FileChooserRequest&,
                                                     std::function<void (juce::String)> callback)
        {
            // The answer comes later through the message loop, as from a real chooser. The
            // callback and the path are captured by value because the launcher has returned by the
            // time this runs.
            juce::MessageManager::callAsync ([callback, project] { callback (project.getFullPathName()); });
        });

        tanvo::test::EditorWindow window (*f.editor, "Tanvo status " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
        auto& e = *f.editor;

        // Ctrl+S, the chooser's answer, the save on its worker.
        tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
        // The save finishes on a worker, so the poll is run until the message appears rather than
        // for a fixed time.
        ASSERT_TRUE (f.runTimerUntil ([&] { return e.statusMessage.getText() == "PROJECT SAVED"; }));
        EXPECT_TRUE (project.existsAsFile());
        EXPECT_TRUE (statusLineStartsWith (f, "PROJECT SAVED   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);
        EXPECT_TRUE (screenshotNow (f, screen, *shown, "status-project-saved-" + percent));

        // Runs the poll for the whole period in which a message counts as fresh; after it the line
        // must fall back to FULL.
        f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);
        EXPECT_TRUE (statusLineStartsWith (f, "FULL   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);

        // Ctrl+S over the project once the user has made it read-only: refused, said, the file kept.
        juce::MemoryBlock saved, afterRefusal;
        // The project's bytes before the refused save, compared below to show that the refusal
        // left the file untouched.
        ASSERT_TRUE (project.loadFileAsData (saved));
        ASSERT_TRUE (project.setReadOnly (true));
        e.cyclePlaybackOrder();
        tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
        // Waits for the prefix alone, so that a failure for some other reason ends the wait and is
        // shown in full by the next check.
        ASSERT_TRUE (f.runTimerUntil ([&] { return e.statusMessage.getText().startsWith ("SAVE FAILED"); }));
        EXPECT_TRUE (statusLineStartsWith (f, "SAVE FAILED: Project file is read-only; use SAVE AS to save elsewhere   25 / 25"))
            << TanvoEditorTestAccess::getStatusLineText (e);
        EXPECT_TRUE (project.loadFileAsData (afterRefusal) && afterRefusal == saved);
        EXPECT_TRUE (screenshotNow (f, screen, *shown, "status-read-only-project-" + percent));
        // Made writable again before the scratch folder is deleted at the end.
        ASSERT_TRUE (project.setReadOnly (false));

        f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);
        EXPECT_TRUE (statusLineStartsWith (f, "FULL   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);

        // A cell, Return for a REC START there, Return again to finish the retake.
        tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 1, 2).getCentre(), 1);
        // With no field open, Return belongs to the editor. The cell pressed is column 1, row 2
        // counted from zero, which the line shows counted from one as V02 RR03.
        EXPECT_TRUE (tanvo::test::pressKey (e, returnKey));
        EXPECT_TRUE (statusLineStartsWith (f, "REC START V02 RR03   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);
        // The same key again ends the retake. No audio is fed in between, and the matrix must
        // still count 25 of 25.
        EXPECT_TRUE (tanvo::test::pressKey (e, returnKey));
        EXPECT_TRUE (statusLineStartsWith (f, "RETAKE FINISHED   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);
        EXPECT_TRUE (screenshotNow (f, screen, *shown, "status-retake-finished-" + percent));

        f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);
        EXPECT_TRUE (statusLineStartsWith (f, "FULL   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (e);
    }

    folder.deleteRecursively();
}

// The matrix keys reach the editor as a user's keys do: through the window's peer to the focused
// editor, its poll running.
TEST (WindowTypedEntry, ArrowKeysMoveTheSelectedCell)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        SCOPED_TRACE (preset == 0 ? "100 %" : "200 %");
        EditorFixture f (true, preset);
        fillMatrix (f);
        tanvo::test::EditorWindow window (*f.editor, "Tanvo matrix keys");
        ASSERT_TRUE (window.waitUntilShown (screen).has_value());
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor));
        auto& e = *f.editor;

        // Starts at column 2, row 1 of the 5 x 5 matrix, away from every edge, so each arrow has a
        // cell to move to.
        tanvo::test::clickEditor (e, e.getCellBounds (e.getLayout().matrixGrid, 2, 1).getCentre(), 1);
        f.runTimer (100.0);
        ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (e), 2);
        ASSERT_EQ (TanvoEditorTestAccess::getSelectedRow (e), 1);

        struct Move
        {
            // The column and row are where the selection must be after the key, not the distance
            // it moves.
            int key, column, row;
        };

        // The moves form a loop, each starting where the last one ended: (2,1), right to (3,1),
        // down to (3,2), left to (2,2), up to (2,1). Down raises the row number. Reordering the
        // entries would break the expected positions.
        for (const auto& move : { Move { juce::KeyPress::rightKey, 3, 1 }, Move { juce::KeyPress::downKey, 3, 2 },
                                  Move { juce::KeyPress::leftKey, 2, 2 }, Move { juce::KeyPress::upKey, 2, 1 } })
        {
            EXPECT_TRUE (tanvo::test::pressKey (e, juce::KeyPress (move.key)));
            f.runTimer (50.0);
            EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (e), move.column);
            EXPECT_EQ (TanvoEditorTestAccess::getSelectedRow (e), move.row);
        }

        // Arrow keys can also move the focus between components; here they must leave it on the
        // editor.
        EXPECT_TRUE (e.hasKeyboardFocus (false));
    }
}
