/*
 * Checks how hover help is chosen, timed, placed and drawn, first piece by piece and then through
 * a whole editor. lookupEditorHelp picks the text for a point from a HoverHelpState, so the rows
 * of hints can be tested without building a window. HoverRestTimer holds a text back until the
 * pointer has rested, and layoutHoverBubble sizes and places its box. ValueBoxHover separately
 * tracks which value box is under the pointer and what area to repaint. The last test joins text,
 * timer and drawing on the fixture's clock; its steps build on each other, so their order matters.
 */
#include "EditorTestSupport.h"

#include "editor/frame/HoverHelp.h"

using namespace tanvo::editor;
using tanvo::test::EditorFixture;

TEST (HoverRestTimer, ShowsAfterTheRestAndHidesOnAnyChange)
{
    // One timer runs through all the steps, so each row depends on the state left by the rows
    // before it. Inserting or reordering a row shifts the expectations after it.
    HoverRestTimer timer;

    // ms is an absolute time, not a delay. text is what lies under the pointer, shown is the hint
    // expected after the update, and repaint is the expected return value, true just in the rows
    // where the shown text changes.
    struct Step { double ms; const char* text; const char* shown; bool repaint; };
    const Step steps[] {
        { 1000.0, "", "", false },              // nothing under the pointer: no candidate
        { 1010.0, "A", "", false },             // a candidate from here
        { 2000.0, "A", "", false },             // moving within the control keeps it
        { 2809.0, "A", "", false },
        { 2810.0, "A", "A", true },             // 1800 ms after the pointer first reached it
        { 3500.0, "A", "A", false },
        { 3600.0, "B", "", true },              // another text hides the bubble at once
        { 5399.0, "B", "", false },             // and restarts the rest
        { 5400.0, "B", "B", true },
        { 5500.0, "", "", true },
    };

    for (const auto& step : steps)
    {
        // update has to come first, because getHintText reads the state it leaves. The time is
        // printed to tell which row failed.
        EXPECT_EQ (timer.update (step.text, step.ms), step.repaint) << step.ms;
        EXPECT_EQ (timer.getHintText(), juce::String (step.shown)) << step.ms;
    }

    // Ending on an empty text resets the candidate as well as the hint. With its start time back
    // at 0, no earlier rest can count towards the next control.
    EXPECT_TRUE (timer.getCandidateText().isEmpty());
    EXPECT_EQ (timer.getCandidateSinceMs(), 0.0);
}

TEST (HoverBubble, PlacementNearTheEdgesAndWrapping)
{
    // x and y are the pointer, boxX and boxY the expected top left corner. The box normally starts
    // 12 right of and 12 below the pointer. A flipped box keeps the same gap: 400 - 12 - 290 = 98,
    // and 550 - 12 - 32 = 506.
    struct Case { float x, y; int boxX, boxY; };
    // The flips compare the far side of the box with an editor of 694 x 567. At x = -50 the box
    // would start at -38 and is pushed to 6, while at x = 0 it starts at 12 and needs no clamp.
    const Case cases[] {
        { 100.0f, 100.0f, 112, 112 },
        { 400.0f, 100.0f, 98, 112 },     // 400 + 12 + 290 > 694: opens to the left
        { 100.0f, 550.0f, 112, 506 },    // 550 + 12 + 32 > 567: opens above
        { -50.0f, 0.0f, 6, 12 },         // clamped into the editor
        { 0.0f, 0.0f, 12, 12 },
    };

    for (const auto& c : cases)
    {
        // Size and position are compared together, so a change of font or padding that alters 290
        // x 32 fails every row, even where the placement still holds.
        const auto bubble = layoutHoverBubble ("Show microphone/input slots 1 through 5.", { c.x, c.y });
        EXPECT_EQ (bubble.box, juce::Rectangle<int> (c.boxX, c.boxY, 290, 32)) << c.x << "," << c.y;
    }

    const juce::String longText ("Switch between automatic END and a manual clamp at the current end. Moving the clamp stages an edit; "
                                 "returning to AUTO discards the manual end, not Fade edits.");
    const auto wrapped = layoutHoverBubble (longText, { 50.0f, 50.0f });
    // More than two lines must also make the box taller than the 32 of the short hint, or the text
    // would run out of it.
    EXPECT_GT (wrapped.text.getNumLines(), 2);
    EXPECT_GT (wrapped.box.getHeight(), 32);
    EXPECT_LE (wrapped.text.getWidth(), 274.0f);

    // The width of the layout as a whole does not prove that the lines fit, so the right end of
    // each line is measured too, with half a pixel of slack for fractional glyph positions.
    for (int i = 0; i < wrapped.text.getNumLines(); ++i)
        EXPECT_LE (wrapped.text.getLine (i).getLineBoundsX().getEnd(), 274.5f);
}

namespace
{
/** A header as the standalone editor lays it out, with nothing open. */
HoverHelpState standaloneHeader()
{
    // The points in the cases below are picked against these rectangles, so moving one can make a
    // case land on another control. The noise floor box lies inside the live waveform, which lets
    // one point test which of the two wins.
    HoverHelpState s;
    s.recButton = { 84, 284, 73, 29 };
    s.noiseFloorBox = { 335, 45, 48, 10 };
    s.liveWaveform = { 251, 11, 217, 48 };
    s.slotBank1 = { 7, 269, 73, 13 };
    s.slotBank2 = { 84, 269, 73, 13 };
    s.resetButton = { 84, 350, 73, 29 };
    s.playbackOrder = { 84, 317, 73, 29 };
    s.sourceSelector = { 483, 14, 200, 27 };
    s.previousAction = { 515, 48, 28, 12 };
    s.centreAction = { 570, 48, 32, 12 };
    s.nextAction = { 627, 48, 32, 12 };
    s.settingsButton = { 637, 552, 16, 16 };
    s.projectButton = { 275, 552, 150, 14 };
    s.helpButton = { 657, 552, 16, 16 };
    s.uiScaleButton = { 677, 552, 16, 16 };
    s.wordmark = { 24, 10, 130, 50 };
    s.retriggerBox = { 7, 284, 73, 29 };
    s.velocityBox = { 7, 317, 73, 29 };
    s.roundRobinBox = { 7, 350, 73, 29 };
    s.matrixArea = { 163, 76, 527, 463 };
    // With samples and noise floors present and the clamp left at its default, REC means playback.
    // Cases about recording or learning change these flags.
    s.hasSamples = true;
    s.noiseFloorsReady = true;
    return s;
}
} // namespace

TEST (HoverHelp, CascadeOfRows)
{
    // change edits a fresh standaloneHeader, and an empty one leaves it as it is. A case sets the
    // flags its row needs, sometimes two at once to show which of them wins.
    struct Case
    {
        const char* name;
        std::function<void (HoverHelpState&)> change;
        juce::Point<float> point;
        const char* text;
    };

    // Many points fit several rows, which pins the precedence. (100, 300) lies on REC, yet the
    // processing text is given, and with batchSampling also set the sampling text replaces it.
    // (359, 50) lies in both the noise floor box and the live waveform and gives the noise floor
    // text. Some points sit just outside their box: x = 4 still reaches the velocity box, which
    // starts at 7, because its hover area is grown by 4.
    const Case cases[] {
        { "nothing there", {}, { 200, 565 }, "" },
        { "processing covers all", [] (auto& s) { s.processingOverlay = true; }, { 100, 300 }, "Processing audio. Wait for this operation to finish." },
        { "batch sampling", [] (auto& s) { s.processingOverlay = s.batchSampling = true; }, { 100, 300 },
          "Sampling is in progress. Use CANCEL to stop; in batch mode this pauses the queue." },
        { "preset name before message dialog", [] (auto& s) { s.presetNameDialog = s.messageDialog = true; }, { 100, 300 },
          "Name this settings preset, then confirm or cancel." },
        { "import review strip", [] (auto& s) { s.importReview = true; s.importWaveformStrip = { 20, 80, 660, 120 }; }, { 30, 90 },
          "Select hits or drag across them. Shift selects a range; Cmd/Ctrl adds hits. The waveform does not reorder samples." },
        { "import review elsewhere", [] (auto& s) { s.importReview = true; s.importWaveformStrip = { 20, 80, 660, 120 }; }, { 30, 300 },
          "Review detected hits before import. Excluded hits stay in the source files." },
        { "message dialog", [] (auto& s) { s.messageDialog = true; }, { 110, 298 }, "Review this message and choose an action below." },
        { "About link", [] (auto& s) { s.aboutShown = s.aboutLinkHovered = true; }, { 350, 370 }, "Open the support page in your browser." },
        { "settings window: its button", [] (auto& s) { s.settingsOpen = true; }, { 645, 560 },
          "Close Settings and restore values that have not been confirmed." },
        { "settings window: scale", [] (auto& s) { s.settingsOpen = true; }, { 685, 560 },
          "Change interface scale: 100%, 150%, or 200%. Settings remains open." },
        { "settings window: elsewhere", [] (auto& s) { s.settingsOpen = true; }, { 300, 300 },
          "Configure audio routing, playback timing, sample processing, and export file naming." },
        { "REC: review stopped", [] (auto& s) { s.reviewStopped = s.reviewActive = true; }, { 100, 295 },
          "Reopen recording review, or continue an incomplete set. Existing recordings are preserved." },
        { "REC: ready to distribute", [] (auto& s) { s.liveTakeReady = s.reviewActive = true; }, { 100, 295 },
          "Accept the reviewed recordings and distribute them by level into Velocity / Round Robin." },
        { "REC: no floor", [] (auto& s) { s.hasSamples = false; s.noiseFloorsReady = false; }, { 100, 295 },
          "Start or stop automatic sample recording into the matrix. Available after LEARN measures the noise floor (NF)." },
        { "REC: partial clamp", [] (auto& s) { s.clampRangeFull = false; }, { 100, 295 },
          "Record or overwrite the selected clamp range. Recording starts after confirmation." },
        { "REC: full clamp plays", {}, { 100, 295 }, "Play the matrix using the selected RAND, VV, or RR mode." },
        { "NF grown 3 left and 2 up", [] (auto& s) { s.manualFloor = true; }, { 332.5f, 43.5f },
          "Manual noise floor overrides LEARN and applies the same threshold to every slot." },
        { "NF stems measured", [] (auto& s) { s.sourceMode = 1; s.slotHasOfflineFloor = true; }, { 359, 50 },
          "Noise floor was measured automatically for this imported audio channel." },
        { "NF cannot learn", {}, { 359, 50 }, "Configure at least one available input before measuring the noise floor." },
        { "live waveform beside the LEARN tab", {}, { 300, 30 },
          "Live waveform and noise threshold for the selected slot. LEARN measures background noise." },
        { "instrument setup: its output meters", [] (auto& s) { s.instrumentSetup = true; s.instrumentOutputMeters = { 20, 120, 200, 150 }; },
          { 100, 200 }, "Output level and peak hold. Red indicates clipping." },
        { "instrument setup: elsewhere", [] (auto& s) { s.instrumentSetup = true; s.instrumentOutputMeters = { 20, 120, 200, 150 }; },
          { 300, 200 }, "Set up an instrument, MIDI notes and output slots, then start sampling." },
        { "reset dialog", [] (auto& s) { s.resetDialog = true; }, { 400, 300 }, "Confirm the selected reset operation or cancel." },
        { "selector left zone", [] (auto& s) { s.sourceMode = 2; }, { 483 + 46, 27 },
          "Show the previous action: Live, Instrument, Import or Export." },
        { "selector middle, export", [] (auto& s) { s.selectorShowsExport = true; }, { 483 + 103, 27 },
          "Choose file format, sample rate and slots to export the current matrix." },
        { "centre action, stems", [] (auto& s) { s.sourceMode = 1; }, { 585, 54 }, "Import audio stems" },
        { "wordmark", {}, { 50, 30 }, "Click to show product and version information." },
        { "help", {}, { 665, 560 }, "Turn hover hints on or off to learn what each control does." },
        { "VELOCITY grown by 4", {}, { 4, 320 }, "Set how many velocity columns are recorded in the matrix. Existing cells are preserved." },
        { "ROUND ROBIN other source", [] (auto& s) { s.sourceMode = 2; }, { 40, 360 },
          "Switch the source to Live Input to change the matrix size." },
        { "RETRIGGER stems measured", [] (auto& s) { s.sourceMode = 1; s.stemsAutoRetriggerMs = 412; }, { 40, 290 },
          "AUTO uses the longest detected hit in the lead file (412 ms)." },
        { "RETRIGGER instrument", [] (auto& s) { s.sourceMode = 2; s.instrumentSpacingMs = 350; }, { 40, 290 },
          "Automatic spacing follows the longest instrument output tail (350 ms)." },
        { "the slot strip's text", [] (auto& s) { s.slotStrip = "Hear only this slot."; }, { 105, 85 }, "Hear only this slot." },
        { "a value box before the strip", [] (auto& s) { s.slotStrip = "Strip"; }, { 40, 330 },
          "Set how many velocity columns are recorded in the matrix. Existing cells are preserved." },
        { "matrix", {}, { 400, 300 }, "Sample matrix: velocity layers across columns, round-robin takes across rows." },
    };

    for (const auto& c : cases)
    {
        // A new state for each case keeps the flags set by one from leaking into the next.
        auto state = standaloneHeader();

        // An empty std::function compares equal to nullptr and throws when called, so the cases
        // written with {} must skip the call.
        if (c.change != nullptr)
            c.change (state);

        EXPECT_EQ (lookupEditorHelp (state, c.point), juce::String (c.text)) << c.name;
    }
}

TEST (ValueBoxHover, FlagsChangeOnlyWhenTheBoxUnderThePointerDoes)
{
    // The hovered box is remembered between calls. update compares it with the box now under the
    // pointer and returns an area to repaint when the two differ, so the calls below depend on
    // their order.
    ValueBoxHover hover;
    // The position in this array is the index isHovered takes: 0 velocity, 1 round robin, 2
    // retrigger. It is not the order on screen, where the retrigger box is the topmost.
    const ValueBoxHover::Boxes boxes { juce::Rectangle<int> (7, 317, 73, 29), juce::Rectangle<int> (7, 350, 73, 29),
                                       juce::Rectangle<int> (7, 284, 73, 29) };
    // Together the boxes span x 7 to 80 and y 284 to 379. Grown by 2 on each side that is 5, 282,
    // 77 x 99: one area covers the box left and the box entered.
    const auto repaintArea = juce::Rectangle<int> (5, 282, 77, 99);

    EXPECT_FALSE (hover.update ({ 300, 300 }, boxes, false).has_value());
    EXPECT_EQ (hover.update ({ 7, 317 }, boxes, false), repaintArea) << "left and top inclusive";
    EXPECT_TRUE (hover.isHovered (0));
    EXPECT_FALSE (hover.update ({ 20, 320 }, boxes, false).has_value());
    // 80 is 7 + 73, the first column past the box, so the pointer has left it and the change is
    // reported.
    EXPECT_TRUE (hover.update ({ 80, 320 }, boxes, false).has_value()) << "right exclusive";
    EXPECT_FALSE (hover.isHovered (0));

    hover.update ({ 20, 290 }, boxes, false);
    EXPECT_TRUE (hover.isHovered (2));
    // The point is the same as before and just the last argument differs. The box that was lit has
    // to be redrawn, hence an area although the pointer did not move.
    EXPECT_EQ (hover.update ({ 20, 290 }, boxes, true), repaintArea) << "the About card clears it";
    EXPECT_FALSE (hover.isHovered (2));
    // The update above already cleared the hover, so clear finds no change and asks for no
    // repaint.
    EXPECT_FALSE (hover.clear (boxes).has_value());
}

TEST (EditorHoverHelp, HintsOffThenComponentTextWinsThenTheCascade)
{
    EditorFixture f (true);
    auto& editor = *f.editor;
    // The hover calls take design coordinates, so the button's bounds are converted before the
    // centre is taken.
    const juce::Point<float> overRec = editor.toDesignRect (TanvoEditorTestAccess::getRecButton (editor).getBounds()).getCentre();

    editor.updateHoverHint (overRec);
    EXPECT_TRUE (editor.getHoverHelpText (overRec).isEmpty()) << "hints off";
    EXPECT_TRUE (TanvoEditorTestAccess::getHoverHintText (editor).isEmpty());

    // Sets the toggle without notifying listeners, so the lookup has to follow the toggle state
    // itself and not a click handler.
    TanvoEditorTestAccess::getHelpButton (editor).setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (editor.getHoverHelpText (overRec),
               "Start or stop automatic sample recording into the matrix. Available after LEARN measures the noise floor (NF).");

    // Pointer and editor state stay as they were, so the property alone makes the difference in
    // the next check.
    TanvoEditorTestAccess::getRecButton (editor).getProperties().set ("helpText", "Own text");
    EXPECT_EQ (editor.getHoverHelpText (overRec), "Own text");

    // The rest timer runs on the editor's clock.
    editor.updateHoverHint (overRec);
    // The update above starts the rest. 1799 ms is one short of the 1800 needed, and moving the
    // fixture's clock by hand hits that edge exactly, without real waiting.
    f.clock.nowMs += 1799.0;
    editor.updateHoverHint (overRec);
    EXPECT_TRUE (TanvoEditorTestAccess::getHoverHintText (editor).isEmpty());
    f.clock.nowMs += 1.0;
    editor.updateHoverHint (overRec);
    EXPECT_EQ (TanvoEditorTestAccess::getHoverHintText (editor), "Own text");

    // The bubble shows in the editor's image.
    const auto withBubble = f.snapshot();
    // The bubble opens 12 right of and below the pointer, so an offset of 20 lands 8 inside its
    // top left corner.
    const auto bubbleCorner = (overRec + juce::Point<float> (20.0f, 20.0f)).toInt();
    EXPECT_GT (withBubble.getPixelAt (bubbleCorner.x, bubbleCorner.y).getAlpha(), 200);

    // Switching hints off hides it.
    TanvoEditorTestAccess::getHelpButton (editor).triggerClick();
    // triggerClick posts the click as a message, so the hint is still there when it returns.
    // Messages have to be dispatched until the click has been handled.
    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { return TanvoEditorTestAccess::getHoverHintText (editor).isEmpty(); }));

    // A dialog's own button text wins over the dialog row; elsewhere on the dialog the row applies.
    TanvoEditorTestAccess::getHelpButton (editor).setToggleState (true, juce::dontSendNotification);
    auto& dialog = editor.showChoiceDialog ("RESET SESSION", "Clear?", "RESET ALL", "CLEAR MATRIX", {}, {}, "CANCEL");
    dialog.getPrimaryButton().getProperties().set ("helpText", "Reset everything.");
    // The button's bounds are relative to the dialog, so the dialog's position is added to get
    // editor coordinates before the conversion.
    const auto overPrimary = editor.toDesignRect (dialog.getPrimaryButton().getBounds() + dialog.getPosition()).getCentre();
    EXPECT_EQ (editor.getHoverHelpText (overPrimary), "Reset everything.");
    EXPECT_EQ (editor.getHoverHelpText ({ 20.0f, 20.0f }), "Review this message and choose an action below.");
}
