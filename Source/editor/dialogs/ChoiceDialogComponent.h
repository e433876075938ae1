#pragma once

#include "editor/dialogs/DialogPanel.h"

namespace tanvo::editor
{
/** The editor's in-window question: a title, a message and two or three buttons over the dimmed
    editor. A click posts a copy of that button's callback, which runs after the click has been
    handled (it usually deletes the dialog); the dialog never closes itself and handles no keys
    (the editor presses its Escape button for Escape). */
class ChoiceDialogComponent : public juce::Component
{
public:
    using ButtonLookAndFeel = DialogButtonLookAndFeel;

    /** The secondary and cancel buttons are shown only when their texts are not empty. */
    ChoiceDialogComponent (juce::String title, juce::String message,
                           juce::String primaryText, juce::String secondaryText,
                           std::function<void()> onPrimary, std::function<void()> onSecondary,
                           juce::String cancelText, std::function<void()> onCancel);
    ~ChoiceDialogComponent() override;

    /** The warning colour for buttons, title and outline (destructive or batch confirmations). */
    void setWarningAccent();

    juce::Rectangle<int> getPanelBounds() const;
    juce::Rectangle<int> getContentBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getPrimaryButton() noexcept { return primaryButton; }
    juce::TextButton& getSecondaryButton() noexcept { return secondaryButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    /** The button Escape presses: CANCEL where it is shown, else the second button (the editor's
        questions put their CANCEL, BACK, OK or CLOSE there), else the only one. */
    juce::TextButton& getEscapeButton() noexcept;
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }

    /** The hover text of a dialog button by its caption and the dialog's title. */
    static juce::String helpTextForButton (const juce::String& buttonText, const juce::String& dialogTitle);

private:
    float scale() const noexcept { return dialog::scaleForWidth (getWidth()); }
    void wireButton (juce::TextButton& button, const std::function<void()>& callback);

    juce::String title, message;
    std::function<void()> onPrimary, onSecondary, onCancel;
    bool warningAccent = false;
    ButtonLookAndFeel buttonLookAndFeel;
    juce::TextButton primaryButton, secondaryButton, cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceDialogComponent)
};
} // namespace tanvo::editor
