// Hover help in a real window on a private X display: the pointer is moved on the display and
// rests there while the editor's own poll timer runs, as a user's pointer would.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "SetupScreenTestSupport.h"
#include "processor/ProcessorTestSupport.h"

using tanvo::test::EditorFixture;

namespace
{
// Rests the real pointer on parts of the editor and compares the hint then shown with the text
// expected there, at two UI scales. The tests switch hints on, show the editor in a window and
// hand points in design units to restingHint, which moves the pointer and pushes the editor's
// clock past the rest time. The first test visits the main screen's parts, then opens dialogs one
// at a time over a matrix cell, whose own hint must give way to the dialog's. The second does the
// same for the setup screen's output meters.
const char* const slotTileText = "Select this slot. Double-click to enable or disable it.";
const char* const dialogText = "Review this message and choose an action below.";
const char* const cellText = "Preview this sample cell. Columns are velocity; rows are round-robin.";

/** Moves the display's pointer onto the design point of the editor, lets it rest for the hint's
    time on the editor's clock while its poll timer runs, and gives the hint then shown. */
juce::String restingHint (EditorFixture& f, juce::Point<float> design)
{
    auto& editor = *f.editor;
    // Design points are scaled to the editor's pixels first: at a scale of 2 the point 66, 10
    // becomes 132, 20. Rounding to whole pixels lets the position read back be compared exactly.
    const auto target = editor.localPointToGlobal ((design * editor.getUiScaleFactor()).roundToInt());
    juce::Desktop::setMousePosition (target);
    // The move goes through the display, so messages are dispatched until the desktop reports the
    // new position. Polling earlier could give the hint of the previous point.
    EXPECT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { return juce::Desktop::getMousePosition() == target; }, 3000));
    f.runTimer (16.0);
    // The first poll lets the editor see the pointer at its new place; then the fixture's clock
    // jumps by the whole rest time, so the second poll can show the hint without a real wait.
    f.clock.nowMs += tanvo::editor::HoverRestTimer::restMs;
    f.runTimer (16.0);
    return TanvoEditorTestAccess::getHoverHintText (editor);
}

juce::Point<float> centre (juce::Rectangle<int> r)
{
    return r.toFloat().getCentre();
}

/** A standalone editor in a window with hints on: a 5 x 5 matrix recorded on slots 1-3, no inputs. */
struct HoverSession
{
    // The fixture is built first, then the inputs are cleared and the matrix filled. One poll runs
    // before the help button is pressed, so the editor can take up the new state; the press is
    // what switches the hints on.
    explicit HoverSession (int preset) : f (true, preset)
    {
        tanvo::test::setSlotInputs (*f.processor, {});
        tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
        f.runTimer (16.0);
        tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getHelpButton (*f.editor));
    }

    EditorFixture f;
};
} // namespace

// Each scale gets a fresh session and window. The table of parts is checked first, while nothing
// covers the main screen; the dialogs follow, each opened and closed again before the next.
TEST (WindowHoverHelp, SlotTilePartsMetersAndPromptsEachHaveTheirOwnText)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        HoverSession s (preset);
        auto& f = s.f;
        auto& editor = *f.editor;
        // The help button was pressed once in the session; if that did not leave hints on, the
        // comparisons below would say nothing about the texts.
        ASSERT_TRUE (editor.isHoverHelpEnabled());
        tanvo::test::EditorWindow window (editor, "Tanvo hover " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        const auto& layout = editor.getLayout();
        const auto tile = [&layout] (int slot) { return layout.slotTiles[(size_t) slot].toFloat(); };
        // The LEARN hint depends on whether the noise floor can be measured, so the expected text
        // is chosen from the processor's own answer.
        const auto learnText = f.processor->canLearnNoiseFloor()
                                   ? "Measure the room noise floor for all active slot inputs for 5 seconds before sampling."
                                   : "Configure at least one available input before measuring the noise floor.";

        struct Case
        {
            const char* where;
            // In design units, as restingHint does the scaling; one table therefore serves both
            // scales.
            juce::Point<float> point;
            const char* text;
        };

        // The descriptions count slots from 1 and the arrays from 0, so slotToggleA[1] is the SOLO
        // of slot 2 and tile (4) belongs to slot 5.
        const Case cases[] {
            { "SOLO of slot 2", centre (layout.slotToggleA[1]),
              "Hear only this slot during playback and Live Monitor. Hold Cmd/Ctrl to solo several slots." },
            { "MUTE of slot 2", centre (layout.slotToggleB[1]), "Silence this slot during playback and Live Monitor. Recording stays active." },
            { "stereo rings of slot 1", tile (0).getTopLeft() + juce::Point<float> (66.0f, 10.0f),
              "Shows assigned input format: bright linked rings mean stereo." },
            { "name of slot 3", centre (layout.slotSecondBoxes[2]).translated (-20.0f, 0.0f),
              "Double-click the slot name to rename exported files and folders." },
            { "input meter", centre (layout.slotTabs[0]), "Input level meter for the selected slot, with peak hold." },
            { "phase of slot 1", centre (layout.slotIcons[0]), "This slot uses normal phase. Use the INFO phase button to invert it." },
            { "phase of slot 4, no audio", centre (layout.slotIcons[3]), "Phase state becomes available after this slot records or imports audio." },
            { "gain of slot 1", centre (layout.slotGainBoxes[0]),
              "Drag to change this slot's output level. Double-click to enter an exact dB value." },
            { "lead star of slot 1", centre (layout.slotLeadMarkers[0]), "Set the lead slot used for hit detection and trimming." },
            { "tile of slot 2", tile (1).getTopLeft() + juce::Point<float> (24.0f, 10.0f), slotTileText },
            { "tile of slot 5, no input", tile (4).getTopLeft() + juce::Point<float> (24.0f, 10.0f),
              "Assign an audio input in Settings before this slot can record." },
            { "live waveform", layout.headerDisplay.toFloat().getTopLeft() + juce::Point<float> (40.0f, 14.0f),
              "Live waveform and noise threshold for the selected slot. LEARN measures background noise." },
            { "LEARN", centre (layout.headerDisplayTab), learnText },
            { "a matrix cell", editor.getCellBounds (layout.matrixGrid, 0, 0).getTopLeft().translated (8.0f, 8.0f), cellText },
        };

        for (const auto& c : cases)
            EXPECT_EQ (restingHint (f, c.point), juce::String (c.text)) << c.where;

        // The hint over SOLO, as it looks.
        restingHint (f, centre (layout.slotToggleA[1]));
        editor.repaint();
        tanvo::test::pumpMessages (300);
        screen.takeScreenshot ("hover-solo-window-" + percent, shown->requestedBounds());

        // Each question of the editor covers the matrix beneath it: the cell's hint never shows through.
        const auto overCell = editor.getCellBounds (layout.matrixGrid, 0, 0).getTopLeft().translated (8.0f, 8.0f);
        // createTempFile only picks an unused name, so the folder has to be made before a file can
        // be put in it.
        const auto scratch = juce::File::createTempFile ("hover-replace");
        ASSERT_TRUE (scratch.createDirectory());
        // The chooser below answers with snare.wav, yet the file already here is snare.tanvo. The
        // REPLACE PROJECT case relies on the save asking about that existing project.
        ASSERT_TRUE (scratch.getChildFile ("snare.tanvo").replaceWithText ("another project"));
        TanvoEditorTestAccess::setFileChooserLauncher (editor, [scratch] (const TanvoAudioProcessorEditor::FileChooserRequest&, std::function<void (juce::String)> callback)
                                       {
                                           // The answer is posted as a message, so it arrives
                                           // after the launcher has returned, as with a real
                                           // chooser. The callback and the folder are copied,
                                           // since both lambdas may run after this statement is
                                           // over.
                                           juce::MessageManager::callAsync ([callback, scratch]
                                                                            { callback (scratch.getChildFile ("snare.wav").getFullPathName()); });
                                       });

        using Dialog = TanvoAudioProcessorEditor::ChoiceDialogComponent;
        struct Prompt
        {
            // Names the case in a failure and picks the one to picture; it is not compared with
            // the dialog's own title.
            const char* title;
            // Opens the dialog and returns it, or null if it did not appear. The steps are stored
            // rather than run in the table, because one dialog must be gone before the next is
            // opened.
            std::function<Dialog*()> open;
            const char* text;
        };

        const Prompt prompts[] {
            { "UNSAVED PROJECT",
              [&]
              {
                  // A signature that matches no real state makes the project count as changed,
                  // which brings up the question about unsaved work.
                  f.processor->storedStateSignature = "taken before a change";
                  editor.confirmProjectReplace ([] {}, false);
                  return TanvoEditorTestAccess::getProjectPrompt (editor);
              },
              dialogText },
            { "OPEN PROJECT",
              [&]
              {
                  // Clears the mismatch left by the case before, so that the unsaved question does
                  // not come first, and gives the project a path for this one.
                  f.processor->storedStateSignature.clear();
                  f.processor->projectPath = scratch.getChildFile ("kit.tanvo").getFullPathName();
                  editor.confirmProjectReplace ([] {}, true);
                  return TanvoEditorTestAccess::getProjectPrompt (editor);
              },
              dialogText },
            { "REPLACE PROJECT",
              [&]
              {
                  editor.saveProject (true);
                  // The chooser's answer is still queued when saveProject returns, so the prompt
                  // exists only after messages have been dispatched.
                  tanvo::test::dispatchMessagesUntil ([&] { return TanvoEditorTestAccess::getProjectPrompt (editor) != nullptr; });
                  return TanvoEditorTestAccess::getProjectPrompt (editor);
              },
              dialogText },
            { "PRESET FALLBACK",
              [&]
              {
                  editor.showPresetFallbackDialog ({ "The audio device of the preset is missing." });
                  return TanvoEditorTestAccess::getPresetFallbackDialog (editor);
              },
              dialogText },
            { "EXPORT COMPLETE",
              [&]
              {
                  TanvoAudioProcessor::ExportSummary summary;
                  // Planned and written counts agree, so the summary describes an export that
                  // wrote all its files.
                  summary.filesWritten = summary.filesPlanned = summary.slotFilesWritten = 25;
                  editor.showExportSummary (summary, scratch, {}, true);
                  return TanvoEditorTestAccess::getExportSummaryDialog (editor);
              },
              dialogText },
            { "RESET",
              [&]
              {
                  editor.showResetDialog();
                  return TanvoEditorTestAccess::getResetDialog (editor);
              },
              "Confirm the selected reset operation or cancel." },
        };

        for (const auto& prompt : prompts)
        {
            SCOPED_TRACE (prompt.title);
            // Checked anew before each dialog: it shows that the previous one no longer covers the
            // cell, so the changed hint below is due to the new dialog alone.
            EXPECT_EQ (restingHint (f, overCell), cellText);
            auto* dialog = prompt.open();
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (restingHint (f, overCell), juce::String (prompt.text));

            if (juce::String (prompt.title) == "UNSAVED PROJECT")
            {
                editor.repaint();
                tanvo::test::pumpMessages (300);
                screen.takeScreenshot ("hover-unsaved-project-window-" + percent, shown->requestedBounds());
            }

            // Away it goes as the user would close it: CANCEL where there is one, else the second button.
            tanvo::test::pressAndDispatch (dialog->getCancelButton().isVisible() ? dialog->getCancelButton() : dialog->getSecondaryButton());
            // The dialog may be destroyed by the press, so its pointer is not used again. The
            // editor is asked instead, and waiting on all four getters covers whichever kind was
            // open.
            tanvo::test::dispatchMessagesUntil ([&] { return TanvoEditorTestAccess::getProjectPrompt (editor) == nullptr && TanvoEditorTestAccess::getResetDialog (editor) == nullptr
                                                             && TanvoEditorTestAccess::getPresetFallbackDialog (editor) == nullptr
                                                             && TanvoEditorTestAccess::getExportSummaryDialog (editor) == nullptr; });
        }

        scratch.deleteRecursively();
    }
}

// Tests both sides of the meters' edge: the centre must give the meter text, and a point 4 design
// units left of them the setup screen's general text, so the meter hint does not spill over its
// area.
TEST (WindowHoverHelp, TheSetupScreensOutputMetersHaveTheirText)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        tanvo::test::SetupFixture setup ({ "TanvoTestSine" }, preset);
        auto& f = *setup.editor;
        tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getHelpButton (*f.editor));
        tanvo::test::EditorWindow window (*f.editor, "Tanvo setup hover " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        auto probe = setup.open();
        // The meter area is relative to the setup screen; adding the screen's position gives it in
        // the editor's pixels.
        const auto meters = probe.screen.getOutputMeterArea() + probe.screen.getPosition();
        // An empty area would still have a centre to point at, but the hint found there would
        // prove nothing about the meters.
        ASSERT_FALSE (meters.isEmpty());
        // Back to design units, because restingHint multiplies by the UI scale itself; a pixel
        // rectangle would be scaled twice at 200 percent.
        const auto inDesign = f.editor->toDesignRect (meters);

        EXPECT_EQ (restingHint (f, inDesign.getCentre()), "Output level and peak hold. Red indicates clipping.");
        EXPECT_EQ (restingHint (f, inDesign.getTopLeft().translated (-4.0f, inDesign.getHeight() / 2.0f)),
                   "Set up an instrument, MIDI notes and output slots, then start sampling.");

        f.editor->repaint();
        tanvo::test::pumpMessages (300);
        // The last check left the pointer beside the meters, so it is rested on them again to have
        // their hint in the picture.
        restingHint (f, inDesign.getCentre());
        tanvo::test::pumpMessages (300);
        screen.takeScreenshot ("hover-setup-meters-window-" + percent, shown->requestedBounds());
    }
}
