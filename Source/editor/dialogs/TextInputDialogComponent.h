#pragma once

#include "editor/dialogs/DialogPanel.h"

namespace tanvo::editor
{
/** The editor's in-window name prompt: a title, a message, a one-line text field, CANCEL and OK.
    OK and Return hand the whole text to onOk at once (also an empty one: the opener decides);
    CANCEL, Escape and a press outside the panel call onCancel. The opener closes the dialog. */
class TextInputDialogComponent : public juce::Component
{
public:
    using ButtonLookAndFeel = DialogButtonLookAndFeel;

    TextInputDialogComponent (juce::Component& owner, juce::String title, juce::String message, const juce::String& initialText,
                              std::function<void (const juce::String&)> onOk, std::function<void()> onCancel);
    ~TextInputDialogComponent() override;

    juce::Rectangle<int> getPanelBounds() const;
    juce::Rectangle<int> getContentBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    juce::TextEditor& getTextField() noexcept { return textField; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    /** Sized by the editor it covers. */
    float scale() const noexcept { return dialog::scaleForWidth (owner.getWidth()); }
    void confirm();
    void cancel();

    juce::Component& owner;
    juce::String title, message;
    std::function<void (const juce::String&)> onOk;
    std::function<void()> onCancel;
    ButtonLookAndFeel buttonLookAndFeel;
    juce::TextEditor textField;
    juce::TextButton cancelButton { "CANCEL" }, okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputDialogComponent)
};
} // namespace tanvo::editor
