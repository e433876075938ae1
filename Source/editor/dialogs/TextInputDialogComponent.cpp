/*
 * Runs a small name prompt drawn inside the editor window. Every way of accepting ends in confirm
 * and every way of dismissing in cancel, and these only pass the event to the opener's callbacks.
 * Sizes follow the width of the owner, not of the dialog. The message is painted while the field
 * and buttons are child components, yet both are placed from the same content rectangle, so the
 * offsets in resized and paint have to be changed together.
 */
#include "editor/dialogs/TextInputDialogComponent.h"

#include "editor/look/EditorResources.h"

namespace tanvo::editor
{
using dialog::r;

// The owner is kept by reference and asked for its width at each layout, paint and press, so it
// must outlive the dialog.
TextInputDialogComponent::TextInputDialogComponent (juce::Component& ownerEditor, juce::String titleText, juce::String messageText,
                                                    const juce::String& initialText,
                                                    std::function<void (const juce::String&)> ok, std::function<void()> cancelled)
    : owner (ownerEditor), title (std::move (titleText)), message (std::move (messageText)),
      onOk (std::move (ok)), onCancel (std::move (cancelled))
{
    textField.setJustification (juce::Justification::centredLeft);
    // The first key typed replaces the suggested name as a whole.
    textField.setSelectAllWhenFocused (true);
    textField.setIndents (6, 1);
    textField.setReturnKeyStartsNewLine (false);
    // Return and Escape are used up by the field, so closing the dialog with them does not also
    // trigger a key handler of a parent component.
    textField.setEscapeAndReturnKeysConsumed (true);
    textField.setText (initialText, false);
    textField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xb8000000));
    textField.setColour (juce::TextEditor::outlineColourId, dialog::accent.withAlpha ((juce::uint8) 0x9e));
    textField.setColour (juce::TextEditor::focusedOutlineColourId, dialog::accent);
    textField.setColour (juce::TextEditor::textColourId, dialog::lightText);
    textField.setColour (juce::TextEditor::highlightColourId, dialog::accent.withAlpha ((juce::uint8) 0x4c));
    textField.setColour (juce::TextEditor::highlightedTextColourId, dialog::lightText);
    textField.onReturnKey = [this] { confirm(); };
    textField.onEscapeKey = [this] { cancel(); };
    textField.getProperties().set ("helpText", "Enter the name to use for this settings preset.");
    okButton.getProperties().set ("helpText", "Save the entered preset name and close this dialog.");
    cancelButton.getProperties().set ("helpText", "Close without changing the preset name.");

    for (auto* button : { &cancelButton, &okButton })
    {
        buttonLookAndFeel.attachTo (*button);
        addAndMakeVisible (*button);
    }

    cancelButton.onClick = [this] { cancel(); };
    okButton.onClick = [this] { confirm(); };
    addAndMakeVisible (textField);
}

TextInputDialogComponent::~TextInputDialogComponent()
{
    // The buttons let go of the shared look-and-feel while it still exists, whatever order the
    // members are declared in.
    cancelButton.setLookAndFeel (nullptr);
    okButton.setLookAndFeel (nullptr);
}

void TextInputDialogComponent::confirm()
{
    if (onOk != nullptr)
        onOk (textField.getText());
}

void TextInputDialogComponent::cancel()
{
    if (onCancel != nullptr)
        onCancel();
}

juce::Rectangle<int> TextInputDialogComponent::getPanelBounds() const
{
    const auto s = scale();
    return dialog::centredPanel (getLocalBounds(), r (308.0f * s), r (128.0f * s));
}

juce::Rectangle<int> TextInputDialogComponent::getContentBounds() const
{
    return dialog::contentOf (getPanelBounds(), scale());
}

void TextInputDialogComponent::resized()
{
    const auto s = scale();
    const auto content = getContentBounds();
    // Limiting the offset to the content height keeps fieldTop at or above the content's bottom,
    // so the field height on the next line cannot turn negative in a tiny window.
    const auto fieldTop = content.getY() + juce::jmin (content.getHeight(), r (48.0f * s));
    const auto fieldHeight = juce::jmin (content.getBottom() - fieldTop, r (23.0f * s));
    textField.setBounds (content.getX(), fieldTop, content.getWidth(), fieldHeight);
    // The initial text is already in the field, and setFont alone would only affect text added
    // later.
    textField.applyFontToAllText (typingFont (11.0f * s, juce::Font::bold));

    const auto buttonWidth = r (82.0f * s), gap = r (10.0f * s), buttonHeight = r (22.0f * s);
    // Centres the two buttons as one group: at scale 1 it is 2 * 82 + 10 = 174 wide.
    const auto x = content.getX() + (content.getWidth() - (2 * buttonWidth + gap)) / 2;
    const auto y = content.getBottom() - buttonHeight;
    cancelButton.setBounds (x, y, buttonWidth, buttonHeight);
    okButton.setBounds (x + buttonWidth + gap, y, buttonWidth, buttonHeight);
}

void TextInputDialogComponent::paint (juce::Graphics& g)
{
    const auto s = scale();
    const auto panel = getPanelBounds();
    const auto titleHeight = dialog::paintPanelAndTitle (g, getLocalBounds(), panel, s, false, title);

    // The message starts below the title height that the panel painter returns, and takes at most
    // 24 units so that it stays clear of the field.
    auto rest = getContentBounds().withTrimmedTop (titleHeight);
    rest.removeFromTop (juce::jmin (rest.getHeight(), r (3.0f * s)));
    const auto messageStrip = rest.withHeight (juce::jmin (rest.getHeight(), r (24.0f * s)));

    g.setColour (juce::Colour (0xdbf6f1e2));
    g.setFont (juce::Font (11.0f * s, juce::Font::bold));
    g.drawFittedText (message, messageStrip, juce::Justification::centred, 2, 0.78f);
}

void TextInputDialogComponent::mouseDown (const juce::MouseEvent& event)
{
    // Presses on the field or buttons go to those children; what arrives here is the panel's own
    // surface, which is ignored, or the area around it.
    if (! getPanelBounds().contains (event.getPosition()))
        cancel();
}
} // namespace tanvo::editor
