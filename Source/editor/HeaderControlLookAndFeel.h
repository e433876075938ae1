#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The look of the header and tool controls, driven by properties stored on each control
    (buttonCornerSize, scaleCornerWithUi, uiScale, activeFillAlpha, transparentFill,
    borderUsesButtonColour, hoverFillAlpha, pressedFillAlpha, borderAlpha, forceDimmed,
    headerTextOnly, carouselSideAction) and its JUCE colours. It keeps no state of its own. */
class HeaderControlLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HeaderControlLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** Enabled (with its parents) and not drawn dimmed on purpose. */
    static bool isActive (const juce::Component& component);
};
} // namespace tanvo::editor
