/*
 * Checks the choice and text input dialogs by building each one, giving it bounds, and then
 * measuring its parts or driving its buttons, keys and mouse handler. Button clicks and key
 * presses are followed by dispatchPendingMessages before their callbacks are counted, because the
 * results travel through the message queue. Expected sizes grow with the editor, from scale 1 at
 * 700 pixels wide to a limit of 2. The dialogs differ on a press outside the panel: the choice
 * dialog ignores it, while the text dialog cancels.
 */
#include "EditorTestSupport.h"

#include "editor/dialogs/ChoiceDialogComponent.h"
#include "editor/frame/EditorFormatting.h"
#include "editor/dialogs/TextInputDialogComponent.h"

using namespace tanvo::editor;

namespace
{
// An empty cancelText leaves the dialog with two buttons. The secondary callback is empty, so a
// test that needs CLEAR MATRIX to act must build its own dialog.
std::unique_ptr<ChoiceDialogComponent> makeChoice (int editorWidth, int editorHeight, const juce::String& message,
                                                   const juce::String& cancelText, std::function<void()> onPrimary = {},
                                                   std::function<void()> onCancel = {})
{
    auto dialog = std::make_unique<ChoiceDialogComponent> ("RESET", message, "RESET ALL", "CLEAR MATRIX", std::move (onPrimary),
                                                           std::function<void()>(), cancelText, std::move (onCancel));
    dialog->setBounds (0, 0, editorWidth, editorHeight);
    return dialog;
}

// Builds a single press without a drag, with p in the component's own coordinates. It is passed
// straight to mouseDown, so no hit test or child component comes between.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time(), p, juce::Time(), 1, false);
}
} // namespace

TEST (ChoiceDialog, GeometryAtTwoScales)
{
    struct Case { int width, height; int panelWidth, panelHeight, buttonWidth, gap, buttonHeight; };
    // The rows are one layout at s = 1, 1.5 and 2, for example 320, 480 and 640 for the panel
    // width. Without the limit, 1600 / 700 would give about 2.29 and a panel 731 wide.
    const Case cases[] {
        { 700, 573, 320, 132, 74, 8, 22 },
        { 1050, 860, 480, 198, 111, 12, 33 },
        { 1600, 1300, 640, 264, 148, 16, 44 },   // wider than 1400 pixels keeps s = 2
    };

    for (const auto& c : cases)
    {
        const auto dialog = makeChoice (c.width, c.height, "Short.", "CANCEL");
        const auto panel = dialog->getPanelBounds();
        EXPECT_EQ (panel.getWidth(), c.panelWidth) << c.width;
        EXPECT_EQ (panel.getHeight(), c.panelHeight) << c.width;
        EXPECT_EQ (panel.getCentre(), juce::Rectangle<int> (c.width, c.height).getCentre()) << c.width;

        auto& cancel = dialog->getCancelButton();
        auto& secondary = dialog->getSecondaryButton();
        auto& primary = dialog->getPrimaryButton();
        EXPECT_TRUE (cancel.isVisible());
        EXPECT_EQ (cancel.getWidth(), c.buttonWidth) << c.width;
        EXPECT_EQ (cancel.getHeight(), c.buttonHeight) << c.width;
        EXPECT_EQ (secondary.getX() - cancel.getRight(), c.gap) << c.width;
        EXPECT_LT (secondary.getX(), primary.getX());
        EXPECT_EQ (primary.getBottom(), dialog->getContentBounds().getBottom()) << c.width;
        // Whole-pixel division can put the middle of the row one pixel off the panel's, hence the
        // tolerance.
        EXPECT_NEAR ((cancel.getX() + primary.getRight()) / 2, panel.getCentreX(), 1) << c.width;
    }
}

TEST (ChoiceDialog, TwoButtonsAndALongMessage)
{
    const auto dialog = makeChoice (700, 573, "Short.", "");
    EXPECT_FALSE (dialog->getCancelButton().isVisible());
    EXPECT_EQ (dialog->getPrimaryButton().getWidth(), 104);
    EXPECT_EQ (dialog->getPrimaryButton().getX() - dialog->getSecondaryButton().getRight(), 12);

    juce::String longMessage;
    for (int i = 0; i < 12; ++i)
        longMessage << "Sentence number " << i << " explains what happens to the matrix. ";

    const auto tall = makeChoice (700, 573, longMessage, "CANCEL");
    EXPECT_GT (tall->getPanelBounds().getHeight(), 132);

    // The panel grows with its text: 80 fixed pixels plus the height of the message wrapped at
    // 284, which is 320 less 36. The sum is rounded once, so a text height of 150.4 would give
    // 230.
    const auto layout = createWrappedMessageLayout (longMessage, 320.0f - 36.0f, 11.0f);
    EXPECT_EQ (tall->getPanelBounds().getHeight(), juce::roundToInt (80.0f + layout.getHeight()));
}

TEST (ChoiceDialog, ACaptionTheRowWouldCutGetsItsRoom)
{
    for (const auto width : { 700, 1400 })
    {
        ChoiceDialogComponent dialog ("BATCH PROCESSING PAUSED", "Short.", "RESUME PROCESSING", "SETTINGS", {}, {}, "CANCEL", {});
        dialog.setBounds (0, 0, width, 573);
        auto& primary = dialog.getPrimaryButton();
        auto& secondary = dialog.getSecondaryButton();
        auto& cancel = dialog.getCancelButton();
        DialogButtonLookAndFeel look;

        // The needed width is measured at the height the button really got, so the check holds at
        // both editor widths without fixed numbers.
        EXPECT_GE (primary.getWidth(), look.getCaptionWidth (primary, primary.getHeight(), false)) << "the caption is cut, " << width;
        EXPECT_EQ (secondary.getWidth(), cancel.getWidth()) << "captions that fit keep the row's width, " << width;
        EXPECT_EQ (primary.getX() - secondary.getRight(), secondary.getX() - cancel.getRight()) << width;
        EXPECT_TRUE (dialog.getContentBounds().contains (cancel.getBounds().getUnion (primary.getBounds()))) << width;
        EXPECT_NEAR ((cancel.getX() + primary.getRight()) / 2, dialog.getPanelBounds().getCentreX(), 1) << width;
    }
}

TEST (ChoiceDialog, ClicksPostTheCallbackAndOutsideClicksAreIgnored)
{
    int primaryRuns = 0, cancelRuns = 0;
    auto dialog = makeChoice (700, 573, "Clear everything?", "CANCEL", [&] { ++primaryRuns; }, [&] { ++cancelRuns; });

    dialog->getPrimaryButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (primaryRuns, 1);

    // The posted copy runs even when the click's handler deleted the dialog.
    dialog->getCancelButton().onClick();
    // onClick was called directly because triggerClick only posts the click, which a deleted
    // button would not receive. The dialog is gone before the queue runs, so the posted callback
    // must not reach back into it.
    dialog.reset();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (cancelRuns, 1);

    auto other = makeChoice (700, 573, "Clear everything?", "CANCEL", [&] { ++primaryRuns; }, [&] { ++cancelRuns; });
    // The 320 x 132 panel is centred in 700 x 573 and starts near (190, 220), so this point lies
    // outside it. The counters carry over from the first dialog and must both stay at 1.
    other->mouseDown (pressAt (*other, { 5.0f, 5.0f }));
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (cancelRuns, 1);
    EXPECT_EQ (primaryRuns, 1);
}

TEST (ChoiceDialog, HelpTextsAndWarningAccent)
{
    EXPECT_EQ (ChoiceDialogComponent::helpTextForButton ("cancel", "BATCH PROCESSING PAUSED"),
               "Cancel the remaining batch. Already saved instruments are kept.");
    EXPECT_EQ (ChoiceDialogComponent::helpTextForButton ("Cancel", "RESET"), "Close this dialog without performing the requested action.");
    EXPECT_EQ (ChoiceDialogComponent::helpTextForButton ("ok", "X"), "Acknowledge this message and close the dialog.");
    EXPECT_EQ (ChoiceDialogComponent::helpTextForButton ("REPLACE", "X"),
               "Replace the current matrix with the new source. Unexported samples will be lost.");
    // Case matters for this caption: lower case falls back to the general text, while cancel is
    // recognised in both spellings above.
    EXPECT_EQ (ChoiceDialogComponent::helpTextForButton ("replace", "X"), "Perform the action described in this dialog.");

    auto dialog = makeChoice (700, 573, "Start?", "CANCEL");
    EXPECT_EQ (dialog->getPrimaryButton().getProperties()["helpText"].toString(),
               "Clear samples and restore the working session to defaults. Keep UI scale.");
    dialog->setWarningAccent();
    EXPECT_EQ (dialog->getPrimaryButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xffc44b08));
}

TEST (TextInputDialog, GeometryReturnEscapeAndOutsideClicks)
{
    juce::Component editor;
    // This width gives scale 1.5, so the panel expected below is 308 x 1.5 = 462 wide and the
    // button gap 10 x 1.5 = 15.
    editor.setSize (1050, 860);
    juce::StringArray accepted;
    int cancels = 0;

    TextInputDialogComponent dialog (editor, "SAVE PRESET", "Name the preset.", "",
                                     [&] (const juce::String& text) { accepted.add (text); }, [&] { ++cancels; });
    dialog.setBounds (editor.getLocalBounds());

    const auto panel = dialog.getPanelBounds();
    EXPECT_EQ (panel.getWidth(), 462);
    EXPECT_EQ (panel.getHeight(), 192);
    EXPECT_EQ (dialog.getOkButton().getWidth(), 123);
    EXPECT_EQ (dialog.getOkButton().getX() - dialog.getCancelButton().getRight(), 15);
    EXPECT_EQ (dialog.getTextField().getWidth(), dialog.getContentBounds().getWidth());

    // Return with an empty field still hands the empty text over.
    dialog.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tanvo::test::dispatchPendingMessages();
    // One empty string, not an empty list: this tells an accepted empty name from a callback that
    // never ran.
    EXPECT_EQ (accepted, juce::StringArray (""));

    dialog.getTextField().setText ("Snare bright", false);
    dialog.getOkButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    // StringArray returns an empty string for an index it lacks, so a lost second callback fails
    // this comparison instead of crashing.
    EXPECT_EQ (accepted[1], "Snare bright");

    dialog.getTextField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (cancels, 1);

    // A press inside the panel must change nothing; only the one near the corner cancels. No
    // messages are dispatched here, so the callback has to run within mouseDown.
    dialog.mouseDown (pressAt (dialog, panel.getCentre().toFloat()));
    EXPECT_EQ (cancels, 1);
    dialog.mouseDown (pressAt (dialog, { 3.0f, 3.0f }));
    EXPECT_EQ (cancels, 2);
}
