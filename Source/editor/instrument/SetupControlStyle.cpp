/*
 * Gives the setup screen's labels, sliders and list boxes their common look and stores help texts
 * on the controls. The helpers work on the control passed in and keep no state, apart from one
 * listener object shared by the styled list boxes.
 */
#include "editor/instrument/SetupControlStyle.h"

#include "platform/UncoveredAreaPaint.h"

#include <cmath>

namespace tanvo::editor::instrument
{
using namespace setupstyle;

void setHelp (juce::Component& component, const juce::String& text)
{
    // The text lives in the component's own property set, so whoever shows it must read the same
    // key; a second call replaces it.
    component.getProperties().set ("helpText", text);
}

void styleLabel (juce::Label& label, const juce::String& text, bool heading)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, heading ? headingColour.withAlpha ((juce::uint8) 0xf5)
                                                        : bodyColour.withAlpha ((juce::uint8) 0xe0));
    label.setFont (juce::Font (heading ? 12.5f : 10.5f, heading ? juce::Font::bold : juce::Font::plain));
    // Clicks fall through to whatever lies behind the label.
    label.setInterceptsMouseClicks (false, false);
}

void styleSlider (juce::Slider& slider, double minimum, double maximum, double interval)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setRange (minimum, maximum, interval);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 78, 20);
    // Lets the user type a value as well as drag the bar.
    slider.setTextBoxIsEditable (true);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xc7));
    slider.setColour (juce::Slider::trackColourId, accentColour.withAlpha ((juce::uint8) 0x6b));
    slider.setColour (juce::Slider::thumbColourId, accentColour);
    slider.setColour (juce::Slider::textBoxTextColourId, bodyColour);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff000000));
    slider.setColour (juce::Slider::textBoxOutlineColourId, accentColour.withAlpha ((juce::uint8) 0x8a));
}

namespace
{
/** Puts what a list box's menu covered back on the screen before the box's change is acted on:
    a box tells its listeners of a change before its onChange runs, on a message after the one
    that removed the menu's window. */
struct UncoveredAreaPainter final : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override { tanvo::platform::paintUncoveredAreasNow(); }
};
} // namespace

void styleComboBox (juce::ComboBox& box, juce::uint8 outlineAlpha)
{
    // The box keeps only a pointer to its listener, so this object must outlive every styled box,
    // hence static. It has no state to mix up between boxes, and styling a box twice does not
    // register it twice.
    static UncoveredAreaPainter uncoveredAreaPainter;
    box.addListener (&uncoveredAreaPainter);

    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::textColourId, bodyColour);
    box.setColour (juce::ComboBox::arrowColourId, accentColour);
    box.setColour (juce::ComboBox::outlineColourId, accentColour.withAlpha (outlineAlpha));
    box.setEditableText (false);
}

int wholeValue (const juce::Slider& slider)
{
    // Rounds instead of truncating, because stepped doubles can land just short of a whole number:
    // 6.9999999 gives 7, where a plain cast would give 6.
    return (int) std::lround (slider.getValue());
}
} // namespace tanvo::editor::instrument
