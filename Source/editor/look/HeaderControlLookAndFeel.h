#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The look of the header and tool controls. It keeps no state of its own: every decision comes
    from properties stored on each control, its component ID and its JUCE colours, read again at
    every paint.

    Button properties: importAnalysisIcon (text; present: no background; "zoomIn", "zoomOut",
    "fit" or any other non-empty value for the speaker draw an icon instead of the text),
    headerTextOnly, uiScale, scaleCornerWithUi, buttonCornerSize, activeFillAlpha,
    transparentFill, borderUsesButtonColour, hoverFillAlpha, pressedFillAlpha, borderAlpha,
    forceDimmed (drawn dimmed while still enabled), secondaryLabel (two-line caption),
    carouselSideAction, panelLabel (small caption above the text). Label property: valueLabel.
    IDs with their own drawing: "slotBankSelector", "uiScaleButton", "helpButton". */
class HeaderControlLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HeaderControlLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** Enabled (with its parents) and not drawn dimmed on purpose. */
    static bool isActive (const juce::Component& component);

    /** The forceDimmed property's name, made once: a name made from text is looked up in JUCE's
        string pool each time, and the poll reads it on every pass. */
    static const juce::Identifier& forceDimmedProperty();

    /** The SVG text of an import-review icon, before its colour is put in ("black" and
        "#000000" stand for the icon colour). muted: the speaker with its cross. */
    static juce::String getIconSvg (const juce::String& iconName, bool muted);

private:
    void drawIcon (juce::Graphics&, juce::TextButton&, const juce::String& iconName, bool active, bool highlighted, bool down);
    void drawMagnifier (juce::Graphics&, juce::Button&, juce::Colour colour);
};
} // namespace tanvo::editor
