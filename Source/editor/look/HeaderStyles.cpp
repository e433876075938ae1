/*
 * Prepares controls for painting: each function stores properties and colours on a control, and
 * HeaderControlLookAndFeel reads them when it draws. The functions can be layered, since each one
 * replaces only the keys it names and leaves the rest, so with overlapping keys the last call
 * wins. Two of the button styles and the slider style also attach a look, which JUCE keeps by
 * reference and which has to outlive the controls or be detached first.
 */
#include "editor/look/HeaderStyles.h"

namespace tanvo::editor::headerstyle
{
namespace
{
void setButtonColours (juce::Button& button, juce::Colour off, juce::Colour on, juce::Colour textOff, juce::Colour textOn)
{
    button.setColour (juce::TextButton::buttonColourId, off);
    button.setColour (juce::TextButton::buttonOnColourId, on);
    button.setColour (juce::TextButton::textColourOffId, textOff);
    button.setColour (juce::TextButton::textColourOnId, textOn);
}

// A value already stored under the same name is replaced. The names have to match those the look
// asks for exactly, since a misspelt one is silently ignored and the default applies.
void setProperties (juce::Component& c, std::initializer_list<std::pair<const char*, juce::var>> values)
{
    for (const auto& [name, value] : values)
        c.getProperties().set (name, value);
}
} // namespace

// Sets the base values that the narrower styles can then change. Applied after one of them, it
// would put back the radius, fill alpha and colours given here.
void applyHeaderButtonStyle (juce::Button& button, juce::LookAndFeel& lookAndFeel)
{
    button.setLookAndFeel (&lookAndFeel);
    setProperties (button, { { "buttonCornerSize", 3.0 }, { "scaleCornerWithUi", true }, { "activeFillAlpha", 0.14 } });
    setButtonColours (button, juce::Colour (0xff020304), gold, labelBlue, gold);
}

void applySlotBankStyle (juce::Button& button)
{
    // The ID makes drawButtonText draw the caption between brackets. An ID set earlier is lost, as
    // a component has only one.
    button.setComponentID ("slotBankSelector");
    setProperties (button, { { "transparentFill", true }, { "borderAlpha", 0.0 }, { "hoverFillAlpha", 0.0 },
                             { "pressedFillAlpha", 0.0 }, { "activeFillAlpha", 0.0 } });
    // With no visible box, the text alone shows the state: about a third of full strength when
    // off, full when on.
    setButtonColours (button, juce::Colours::transparentBlack, juce::Colours::transparentBlack, labelBlue.withAlpha (0.34f), labelBlue);
    // A click does not flip the state, so the code that owns the button has to set it.
    button.setClickingTogglesState (false);
}

void applyTransparentStyle (juce::Button& button)
{
    // Hover and pressed alphas are not touched, so the button still lights up under the mouse.
    setProperties (button, { { "transparentFill", true }, { "borderAlpha", 0.0 } });
}

void applyTextOnlyStyle (juce::Button& button, bool sideAction)
{
    setProperties (button, { { "headerTextOnly", true }, { "transparentFill", true }, { "borderUsesButtonColour", true },
                             { "borderAlpha", 0.0 }, { "hoverFillAlpha", 0.08 }, { "pressedFillAlpha", 0.14 } });

    // The property is only ever set here, so a later call with false does not remove it.
    if (sideAction)
        button.getProperties().set ("carouselSideAction", true);

    // With all four colours alike, the toggle state does not change the text.
    setButtonColours (button, accent, accent, accent, accent);
}

void applySmallFooterStyle (juce::Button& button, const juce::String& componentId)
{
    button.setComponentID (componentId);
    setProperties (button, { { "transparentFill", true }, { "borderUsesButtonColour", true }, { "buttonCornerSize", 2.0 },
                             { "hoverFillAlpha", 0.0 }, { "pressedFillAlpha", 0.0 }, { "borderAlpha", 0.72 } });
    // The border follows the button colour, so accent colours the outline as well as the text.
    setButtonColours (button, accent, accent, accent, accent);
}

void applyProjectButtonStyle (juce::Button& button)
{
    // The radius of 7 scales with the interface only if scaleCornerWithUi is already on the
    // button, as applyHeaderButtonStyle sets it: at uiScale 1.5 it is then 10.5.
    setProperties (button, { { "borderAlpha", 0.86 }, { "buttonCornerSize", 7.0 } });
}

void applyIconButtonStyle (juce::DrawableButton& button, const juce::Drawable* icon, juce::LookAndFeel& lookAndFeel)
{
    button.setLookAndFeel (&lookAndFeel);
    button.setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    button.setEdgeIndent (3);

    // Without an icon the button keeps the images it had.
    if (icon != nullptr)
        button.setImages (icon);

    // Border and overlays take the button colour and multiply its alpha. The transparent colour
    // set below keeps them invisible until a colour with some alpha replaces it.
    setProperties (button, { { "transparentFill", true }, { "borderUsesButtonColour", true }, { "buttonCornerSize", 7.0 },
                             { "hoverFillAlpha", 0.1 }, { "pressedFillAlpha", 0.18 }, { "borderAlpha", 0.92 } });
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

void applySettingsButtonStyle (juce::Button& button)
{
    setProperties (button, { { "buttonCornerSize", 2.0 }, { "hoverFillAlpha", 0.0 }, { "pressedFillAlpha", 0.0 }, { "borderAlpha", 0.72 } });
}

void applyHeaderSliderStyle (juce::Slider& slider, juce::Label& label, const juce::String& caption, juce::LookAndFeel& lookAndFeel)
{
    // The caption is set without notifying, so listeners of the label do not take it for an edit.
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, labelBlue);
    // Matches the size getLabelFont returns for a label without valueLabel.
    label.setFont (juce::Font (11.0f));
    label.setLookAndFeel (&lookAndFeel);

    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    // The true makes the text box read-only, so the value changes through the buttons and not by
    // typing.
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 34, 24);
    slider.setColour (juce::Slider::textBoxTextColourId, lightText);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::thumbColourId, gold);
    slider.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::TextButton::buttonOnColourId, gold);
    slider.setColour (juce::TextButton::textColourOffId, lightText);
    slider.setColour (juce::TextButton::textColourOnId, lightText);
}
} // namespace tanvo::editor::headerstyle
