#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** What the editor's in-window dialogs share: their scale, the dimmed backdrop with the centred
    panel, and the look of their buttons. */
namespace dialog
{
inline const juce::Colour accent { 0xffd9c186 };
inline const juce::Colour warning { 0xffc44b08 };
inline const juce::Colour lightText { 0xfff6f1e2 };
inline const juce::Colour panelTint { 0xfff2e8d1 };

/** s = width / 700, limited to 1..2: a dialog is as wide as the editor. */
float scaleForWidth (int width) noexcept;

/** x * s rounded to whole pixels. */
inline int r (float x) noexcept { return juce::roundToInt (x); }

/** A panel of that size centred in the dialog's bounds (integer halves). */
juce::Rectangle<int> centredPanel (juce::Rectangle<int> bounds, int width, int height) noexcept;

/** The panel less 18 s at the sides and 13 s at the top and bottom. */
juce::Rectangle<int> contentOf (juce::Rectangle<int> panel, float s) noexcept;

/** Dims the whole dialog, draws the panel in the accent (or the warning colour) and its title in
    the top strip of the content area; returns the height of that strip. */
int paintPanelAndTitle (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Rectangle<int> panel, float s,
                        bool warningAccent, const juce::String& title);
} // namespace dialog

/** The dialog buttons: dark fill, a thin outline and bold text in the accent or, with the warning
    flag, the warning colour; the buttons' own text colours are not read. */
class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Gives a dialog button this look: transparent fills, accent text colours. */
    void attachTo (juce::TextButton& button);

    void setWarningAccent (bool shouldWarn) noexcept { warningAccent = shouldWarn; }

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** The width a button of that height needs to draw its caption whole: unsqueezed (natural),
        or squeezed as far as its text is ever squeezed. */
    int getCaptionWidth (juce::TextButton& button, int buttonHeight, bool natural);
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

private:
    juce::Colour colour() const noexcept { return warningAccent ? dialog::warning : dialog::accent; }

    bool warningAccent = false;
};
} // namespace tanvo::editor
