/*
 * Implements a number field with minus and plus buttons around a label that can be typed into.
 * Button clicks and typed text both end in setValue, which clamps, snaps to the step grid,
 * refreshes buttons and text, and reports through onValueChange when asked. The stored value is an
 * integer; the display scale is applied when formatting and taken out again when parsing. The
 * label is rewritten silently, so showing a value does not start another parse.
 */
#include "editor/settings/SettingsValueStepperComponent.h"

#include "editor/frame/TypedNumber.h"
#include "editor/look/MinimalAudioSettingsLookAndFeel.h"

#include <cmath>

namespace tanvo::editor::settings
{
namespace
{
using LookAndFeel = MinimalAudioSettingsLookAndFeel;

const juce::Colour textColour (0xfff6f1e2);

/** Half-pixel inset of the whole component, as every rounded outline of the window uses. */
juce::Rectangle<float> outlineArea (const juce::Component& c)
{
    // The clamps at zero keep a component that has no size yet from giving a negative rectangle.
    return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f), juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
}
} // namespace

//==============================================================================
SettingsValueStepperComponent::StepperButton::StepperButton (const juce::String& caption) : juce::TextButton (caption)
{
    setColour (juce::TextButton::textColourOffId, LookAndFeel::accent);
    setColour (juce::TextButton::textColourOnId, LookAndFeel::accent);
}

void SettingsValueStepperComponent::StepperButton::setFontHeight (float height)
{
    fontHeight = height;
    repaint();
}

void SettingsValueStepperComponent::StepperButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (down || highlighted)
    {
        g.setColour (LookAndFeel::accentAt (down ? 0.18f : 0.09f));
        g.fillRect (getLocalBounds());
    }

    g.setColour (LookAndFeel::accent.withAlpha ((juce::uint8) (isEnabled() ? 0xff : 0x57)));
    g.setFont (juce::Font (fontHeight, juce::Font::bold));
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (3, 1, getWidth() - 6, getHeight() - 2), juce::Justification::centred, 1,
                      0.82f);
}

//==============================================================================
SettingsValueStepperComponent::SettingsValueStepperComponent (int minimumValue, int maximumValue, int stepSize, juce::String unit,
                                                              int initialValue, bool plusSign, float scale, int decimalPlaces)
    : decreaseButton (juce::String::fromUTF8 ("\xe2\x88\x92")),
      increaseButton ("+"),
      minimum (minimumValue),
      maximum (juce::jmax (minimumValue, maximumValue)),
      step (juce::jmax (1, stepSize)),
      suffix (std::move (unit)),
      showPlusSign (plusSign),
      displayScale (scale),
      decimals (juce::jmax (0, decimalPlaces)),
      value (juce::jlimit (minimum, maximum, initialValue))
{
    decreaseButton.setTooltip ("Decrease value");
    increaseButton.setTooltip ("Increase value");

    for (auto* button : { &decreaseButton, &increaseButton })
    {
        // Holding a button repeats its click: after 300 ms, then every 100 ms, speeding up towards
        // 30 ms.
        button->setRepeatSpeed (300, 100, 30);
        addAndMakeVisible (*button);
    }

    // Both buttons ask for one step beyond the value and leave the limits to setValue, so a step
    // past the end lands inside the range.
    decreaseButton.onClick = [this] { setValue (value - step, true); };
    increaseButton.onClick = [this] { setValue (value + step, true); };

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setMinimumHorizontalScale (0.62f);
    // A double click opens the editor, a single click does not, and losing the focus keeps the
    // typed text instead of discarding it.
    valueLabel.setEditable (false, true, false);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::textColourId, textColour);
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xf5));
    valueLabel.setColour (juce::Label::textWhenEditingColourId, textColour);
    valueLabel.setColour (juce::Label::outlineWhenEditingColourId, LookAndFeel::accent);
    valueLabel.onEditorShow = [this]
    {
        if (auto* editor = valueLabel.getCurrentTextEditor())
        {
            // No character filter: it would turn "1e2" into 12; the reader keeps the value instead.
            editor->setInputRestrictions (16);
            editor->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
            // The editor starts with the bare number, since the label may show the unit as well;
            // selecting it lets the first key replace it.
            editor->setText (formatValue (false), false);
            editor->selectAll();
        }
    };
    valueLabel.onTextChange = [this] { parseTypedText (valueLabel.getText()); };
    addAndMakeVisible (valueLabel);

    updateButtons();
    updateText();
}

SettingsValueStepperComponent::~SettingsValueStepperComponent() = default;

void SettingsValueStepperComponent::setValue (int requested, bool notify)
{
    const auto clamped = juce::jlimit (minimum, maximum, requested);
    // The grid starts at minimum, not at zero. With minimum 0 and step 10, a request for 25 gives
    // 2.5, rounds to 2 and becomes 20, while 35 gives 3.5, rounds to 4 and becomes 40.
    const auto k = std::nearbyint ((double) (clamped - minimum) / (double) step); // halves to even
    // The second clamp is for a range that is not a whole number of steps: with 0 to 26 in steps
    // of 10, a request for 26 snaps to 30 and is brought back to 26.
    const auto snapped = juce::jlimit (minimum, maximum, minimum + (int) k * step);

    // The value stands, but the label may still hold typed text that rounded to it, so the text is
    // written again and no change is reported.
    if (snapped == value)
    {
        updateText();
        return;
    }

    value = snapped;
    updateButtons();
    updateText();
    repaint();

    if (notify && onValueChange != nullptr)
        onValueChange (value);
}

void SettingsValueStepperComponent::setFontHeight (float height)
{
    fontHeight = juce::jmax (11.0f, height);
    decreaseButton.setFontHeight (fontHeight);
    increaseButton.setFontHeight (fontHeight);

    if (const juce::Font font (fontHeight, juce::Font::bold); valueLabel.getFont() != font)
        valueLabel.setFont (font);

    updateText();
}

juce::String SettingsValueStepperComponent::formatValue (bool withSuffix) const
{
    juce::String text;

    if (showPlusSign && value > 0)
        text << "+";

    const auto shown = (double) value * (double) displayScale;

    // Without fixed decimals, a whole number is printed as an integer so that no decimal part
    // appears; the size limit keeps the cast within 64 bits.
    if (decimals > 0)
        text << juce::String (shown, decimals);
    else if (std::floor (shown) == shown && std::abs (shown) < 1.0e15)
        text << juce::String ((juce::int64) shown);
    else
        text << juce::String (shown);

    if (withSuffix)
        text << suffix;

    return text;
}

void SettingsValueStepperComponent::parseTypedText (const juce::String& typed)
{
    // Typed numbers are in shown units and are divided back: with a scale of 0.1, "-5.5" becomes
    // -55. The test of the scale also keeps the division from meeting zero.
    if (const auto number = readTypedNumber (typed, suffix); number.has_value() && displayScale > 0.0f)
        setValue ((int) std::lround (*number / (double) displayScale), true);

    updateText();
}

void SettingsValueStepperComponent::updateText()
{
    const auto full = formatValue (true);
    // Four pixels are kept free beside the text. Before the first layout the label has no width,
    // so the unit is left out until resized calls this again.
    const auto fits = suffix.isEmpty() || valueLabel.getFont().getStringWidthFloat (full) <= (float) valueLabel.getWidth() - 4.0f;
    valueLabel.setText (fits ? full : formatValue (false), juce::dontSendNotification);
}

void SettingsValueStepperComponent::updateButtons()
{
    // A button goes dead at its end of the range, so setValue has to call this after a change.
    decreaseButton.setEnabled (minimum < value);
    increaseButton.setEnabled (value < maximum);
}

void SettingsValueStepperComponent::enablementChanged()
{
    // The label's colour is dimmed by hand, while the buttons dim themselves in paintButton: JUCE
    // reports a child as disabled when its parent is, whatever updateButtons set.
    valueLabel.setEnabled (isEnabled());
    valueLabel.setColour (juce::Label::textColourId, textColour.withAlpha ((juce::uint8) (isEnabled() ? 0xff : 0x57)));
    repaint();
}

void SettingsValueStepperComponent::paint (juce::Graphics& g)
{
    const auto area = outlineArea (*this);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
}

void SettingsValueStepperComponent::resized()
{
    const auto inner = getLocalBounds().reduced (1);
    const auto w = inner.getWidth();
    const auto h = getHeight();
    // Buttons are about 0.72 of the height wide, unless that would squeeze the number below 1.65
    // heights. At 100 by 20 the inner width is 98 and the buttons take 14 each, leaving 70; at 42
    // by 20 they shrink to 9 each, leaving 22.
    const auto b = juce::jmin (juce::jmax (10, juce::roundToInt (0.72f * (float) h)),
                               juce::jmax (9, (w - juce::jmax (30, juce::roundToInt (1.65f * (float) h))) / 2));

    auto area = inner;
    // These limits hold in very narrow fields, where the minimum of 9 would take more than a third
    // of the width.
    const auto left = juce::jmin (w / 3, b);
    decreaseButton.setBounds (area.removeFromLeft (left));
    increaseButton.setBounds (area.removeFromRight (juce::jmin ((w - left) / 2, b)));
    valueLabel.setBounds (area);
    valueLabel.setFont (juce::Font (fontHeight, juce::Font::bold));
    updateText();
}
} // namespace tanvo::editor::settings
