/*
 * Lays out and paints a question panel with one to three buttons, and hands a click on one of them
 * to the message queue. The constructor decides by caption which optional buttons are visible, and
 * resized counts those when it places the row. The panel's height comes from the wrapped message,
 * measured at the font size and, up to rounding, the width that paint uses again, so button layout
 * and drawing both start from getPanelBounds.
 */
#include "editor/dialogs/ChoiceDialogComponent.h"
#include "editor/frame/EditorFormatting.h"

#include <array>

namespace tanvo::editor
{
using dialog::r;

ChoiceDialogComponent::ChoiceDialogComponent (juce::String titleText, juce::String messageText,
                                              juce::String primaryText, juce::String secondaryText,
                                              std::function<void()> primary, std::function<void()> secondary,
                                              juce::String cancelText, std::function<void()> cancel)
    : title (std::move (titleText)), message (std::move (messageText)),
      onPrimary (std::move (primary)), onSecondary (std::move (secondary)), onCancel (std::move (cancel)),
      primaryButton (std::move (primaryText)), secondaryButton (std::move (secondaryText)), cancelButton (std::move (cancelText))
{
    for (auto* button : { &primaryButton, &secondaryButton, &cancelButton })
    {
        buttonLookAndFeel.attachTo (*button);
        button->getProperties().set ("helpText", helpTextForButton (button->getButtonText(), title));
    }

    addAndMakeVisible (primaryButton);

    // Both are children in any case; an empty caption only hides them. resized goes by visibility
    // and getEscapeButton by caption, and the two agree because visibility is set from the caption
    // here.
    for (auto* optional : { &secondaryButton, &cancelButton })
    {
        addChildComponent (optional);
        optional->setVisible (optional->getButtonText().isNotEmpty());
    }

    // The click handlers refer to these callback members and copy them only when clicked.
    wireButton (primaryButton, onPrimary);
    wireButton (secondaryButton, onSecondary);
    wireButton (cancelButton, onCancel);
}

ChoiceDialogComponent::~ChoiceDialogComponent()
{
    // The look is a member of this dialog, and JUCE expects no component to be using a LookAndFeel
    // when it is destroyed, so the buttons let go of it first.
    for (auto* button : { &primaryButton, &secondaryButton, &cancelButton })
        button->setLookAndFeel (nullptr);
}

juce::TextButton& ChoiceDialogComponent::getEscapeButton() noexcept
{
    if (cancelButton.getButtonText().isNotEmpty())
        return cancelButton;

    return secondaryButton.getButtonText().isNotEmpty() ? secondaryButton : primaryButton;
}

void ChoiceDialogComponent::wireButton (juce::TextButton& button, const std::function<void()>& callback)
{
    // The copy outlives the dialog, which the callback may delete.
    button.onClick = [&callback]
    {
        // An empty callback is posted as well and checked only when the message runs, so a button
        // without an action does nothing.
        juce::MessageManager::callAsync ([action = callback]
        {
            if (action != nullptr)
                action();
        });
    };
}

// CANCEL, SETTINGS and OK match in upper or lower case, while the table compares exactly, so a
// caption written "Close" misses its entry and gets the general sentence at the end. The dialog
// title matters for CANCEL only.
juce::String ChoiceDialogComponent::helpTextForButton (const juce::String& buttonText, const juce::String& dialogTitle)
{
    if (buttonText.equalsIgnoreCase ("CANCEL"))
        return dialogTitle == "BATCH PROCESSING PAUSED" ? "Cancel the remaining batch. Already saved instruments are kept."
                                                        : "Close this dialog without performing the requested action.";

    if (buttonText.equalsIgnoreCase ("SETTINGS"))
        return "Open Settings to review audio devices and slot routing.";

    if (buttonText.equalsIgnoreCase ("OK"))
        return "Acknowledge this message and close the dialog.";

    static const std::pair<const char*, const char*> exact[] {
        { "RESET ALL", "Clear samples and restore the working session to defaults. Keep UI scale." },
        { "CLEAR MATRIX", "Remove samples while keeping matrix size, slot names and settings." },
        { "NEW SESSION", "Start a new empty session after export." },
        { "CLOSE", "Close this report and keep the current matrix." },
        { "REPLACE", "Replace the current matrix with the new source. Unexported samples will be lost." },
        { "START BATCH", "Replace the current matrix and sample the queued instruments one by one." },
        { "RESUME PROCESSING", "Continue the remaining batch from where it was paused." },
        { "RECORD", "Start recording from the selected cell and overwrite through the end of the selected range." },
        { "LOAD", "Load this settings preset. Current unexported samples will be cleared." },
        { "DELETE", "Permanently delete this user preset from disk." },
    };

    for (const auto& [text, help] : exact)
        if (buttonText == text)
            return help;

    return "Perform the action described in this dialog.";
}

// The look reads its own flag for the buttons, and paint passes this one on for the panel and
// title, so both have to be set.
void ChoiceDialogComponent::setWarningAccent()
{
    warningAccent = true;
    buttonLookAndFeel.setWarningAccent (true);

    for (auto* button : { &primaryButton, &secondaryButton, &cancelButton })
    {
        button->setColour (juce::TextButton::textColourOffId, dialog::warning);
        button->setColour (juce::TextButton::textColourOnId, dialog::warning);
    }

    repaint();
}

juce::Rectangle<int> ChoiceDialogComponent::getPanelBounds() const
{
    const auto s = scale();
    // A narrow window keeps 12 s free at each side: at width 700 the panel is 320 wide, while at
    // 300 the scale stays 1 and the panel is 276.
    const auto panelWidth = juce::jmin (r (320.0f * s), getWidth() - r (24.0f * s));
    const auto layout = createWrappedMessageLayout (message, (float) panelWidth - 36.0f * s, 11.0f * s);
    // The 80 s hold 26 s of margins, the 18 s title, a 4 s gap and the 30 s button strip, with 2 s
    // to spare. At scale 1 a text 60 high gives 140, and one of 52 or less gives the minimum of
    // 132. A change to those strips in paint has to be matched here.
    const auto panelHeight = juce::jmax (r (132.0f * s), r (80.0f * s + layout.getHeight()));
    return dialog::centredPanel (getLocalBounds(), panelWidth, panelHeight);
}

juce::Rectangle<int> ChoiceDialogComponent::getContentBounds() const
{
    return dialog::contentOf (getPanelBounds(), scale());
}

void ChoiceDialogComponent::resized()
{
    const auto s = scale();
    const auto content = getContentBounds();
    const auto withCancel = cancelButton.isVisible();
    const auto count = 1 + (secondaryButton.isVisible() ? 1 : 0) + (withCancel ? 1 : 0);
    const auto buttonWidth = r ((withCancel ? 74.0f : 104.0f) * s);
    const auto gap = r ((withCancel ? 8.0f : 12.0f) * s);
    const auto buttonHeight = r (22.0f * s);
    const std::array<juce::TextButton*, 3> row { &cancelButton, &secondaryButton, &primaryButton };

    // A caption that its button would cut even squeezed gets the room it needs, and its natural
    // width when the row has room for it; the other buttons keep theirs.
    std::array<int, 3> widths {};
    auto rowWidth = (count - 1) * gap;

    for (size_t i = 0; i < row.size(); ++i)
    {
        if (! row[i]->isVisible())
            continue;

        widths[i] = juce::jmax (buttonWidth, buttonLookAndFeel.getCaptionWidth (*row[i], buttonHeight, false));
        rowWidth += widths[i];
    }

    for (size_t i = 0; i < row.size(); ++i)
    {
        // Captions that fit the standard width when squeezed keep that width; 0 marks a hidden
        // button.
        if (widths[i] == buttonWidth || widths[i] == 0)
            continue;

        // The limit is the button's present width plus what the row leaves free. At scale 1 with
        // two buttons in a content width of 284, a caption 154 wide takes 120 squeezed; with a 104
        // button and the 12 gap the row is 236, so 48 are free and the natural 171 is cut to 168.
        const auto natural = juce::jmin (buttonLookAndFeel.getCaptionWidth (*row[i], buttonHeight, true) + r (8.0f * s),
                                         widths[i] + content.getWidth() - rowWidth);
        // Counting the growth here leaves a later wide button only the room that is still free.
        // When nothing is free, the button stays at its squeezed width.
        rowWidth += juce::jmax (0, natural - widths[i]);
        widths[i] = juce::jmax (widths[i], natural);
    }

    auto x = content.getX() + (content.getWidth() - rowWidth) / 2;
    const auto y = content.getBottom() - buttonHeight;

    for (size_t i = 0; i < row.size(); ++i)
    {
        if (! row[i]->isVisible())
            continue;

        row[i]->setBounds (x, y, widths[i], buttonHeight);
        x += widths[i] + gap;
    }
}

void ChoiceDialogComponent::paint (juce::Graphics& g)
{
    const auto s = scale();
    const auto panel = getPanelBounds();
    const auto content = dialog::contentOf (panel, s);
    const auto titleHeight = dialog::paintPanelAndTitle (g, getLocalBounds(), panel, s, warningAccent, title);

    auto band = content.withTrimmedTop (titleHeight);
    band.removeFromTop (juce::jmin (band.getHeight(), r (4.0f * s)));
    // Keeps the text off the 22 s buttons and 8 s above them.
    band.removeFromBottom (juce::jmin (band.getHeight(), r (30.0f * s)));

    createWrappedMessageLayout (message, (float) content.getWidth(), 11.0f * s).draw (g, band.toFloat());
}
} // namespace tanvo::editor
