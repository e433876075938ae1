/*
 * Paints buttons, toggles, combo boxes and popup entries as translucent black shapes with
 * accent-coloured outlines. Text is sized from currentFontHeight, so that height has to be set
 * before a control is painted or laid out. Backgrounds are built up in a fixed order: dark fill,
 * then a faint accent wash for hover or press, then the outline on top. Enabled state comes from
 * isEnabledWithParent and shows as a lower alpha rather than as other colours.
 */
#include "editor/look/MinimalAudioSettingsLookAndFeel.h"

namespace tanvo::editor
{
const juce::Colour MinimalAudioSettingsLookAndFeel::accent (0xffd9c186);
const juce::Colour MinimalAudioSettingsLookAndFeel::text (0xfff6f1e2);

namespace
{
// A one-pixel stroke is centred on its path, so moving the path in by half a pixel lets the line
// cover whole pixels inside the component. A 100 x 24 component gives 99 x 23 at (0.5, 0.5); an
// empty one gives size zero, not a negative size.
juce::Rectangle<float> halfPixelInset (const juce::Component& c)
{
    return { 0.5f, 0.5f, juce::jmax (0.0f, (float) c.getWidth() - 1.0f), juce::jmax (0.0f, (float) c.getHeight() - 1.0f) };
}

juce::Colour blackAt (float alpha)
{
    return juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}
} // namespace

// A component without a parent counts by its own state alone, so the null test has to come before
// the parent is asked.
bool isEnabledWithParent (const juce::Component& component)
{
    const auto* parent = component.getParentComponent();
    return component.isEnabled() && (parent == nullptr || parent->isEnabled());
}

juce::Colour MinimalAudioSettingsLookAndFeel::accentAt (float alpha)
{
    // The given alpha replaces the accent's own: 0.92 becomes 234.6 and is stored as 235, 0.13
    // becomes 33.
    return accent.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f)));
}

// Raising the maximum to at least 11 keeps the range in setCurrentFontHeight the right way round.
// A maximum of 8 becomes 11, and every height set afterwards is then 11.
MinimalAudioSettingsLookAndFeel::MinimalAudioSettingsLookAndFeel (float maximum)
    : maximumFontHeight (juce::jmax (11.0f, maximum))
{
    // The base class looks these colours up when it paints menus, which is why drawPopupMenuItem
    // can forward to it.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff11130f));
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x38));
    setColour (juce::PopupMenu::highlightedTextColourId, text);
}

//==============================================================================
void MinimalAudioSettingsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                            bool highlighted, bool down)
{
    // The background colour passed in is ignored, so setting one on a button changes nothing here.
    const auto area = halfPixelInset (button);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x85));
    g.fillRoundedRectangle (area, 3.0f);

    // A press outranks a hover. The wash goes over the black fill but under the outline, which
    // keeps its full strength.
    if (down || highlighted)
    {
        g.setColour (accentAt (down ? 0.2f : 0.13f));
        g.fillRoundedRectangle (area, 3.0f);
    }

    g.setColour (accentAt (isEnabledWithParent (button) ? 0.92f : 0.32f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
}

// The button height is ignored: text follows the window's scale, not the size of the single
// button.
juce::Font MinimalAudioSettingsLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (currentFontHeight, juce::Font::bold);
}

void MinimalAudioSettingsLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // withAlpha replaces the alpha of the colour found, so a translucent text colour set on the
    // button is drawn opaque while enabled.
    g.setColour (button.findColour (colourId).withAlpha ((juce::uint8) (isEnabledWithParent (button) ? 0xff : 0x57)));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The text stays on one line and may be squeezed to 78 % of its width. An 80 px button leaves
    // 70 px for it.
    g.drawFittedText (button.getButtonText(), juce::Rectangle<int> (5, 1, button.getWidth() - 10, button.getHeight() - 2),
                      juce::Justification::centred, 1, 0.78f);
}

void MinimalAudioSettingsLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The 16 px box is centred vertically, at y = 4 for a height of 24. The caption starts at x =
    // 24, which leaves 8 px between them.
    drawTickBox (g, button, 0.0f, (float) (button.getHeight() - 16) / 2.0f, 16.0f, 16.0f, button.getToggleState(),
                 isEnabledWithParent (button), highlighted, down);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (currentFontHeight, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), juce::Rectangle<int> (24, 0, button.getWidth() - 24, button.getHeight()),
                      juce::Justification::centredLeft, 1, 0.82f);
}

void MinimalAudioSettingsLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                                   bool ticked, bool enabled, bool highlighted, bool)
{
    // One factor fades every layer of a disabled box alike: a ticked outline drops from 0.92 to
    // about 0.31.
    const auto o = enabled ? 1.0f : 0.34f;
    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (blackAt (0.54f * o));
    g.fillRoundedRectangle (box, 3.0f);

    if (highlighted)
    {
        g.setColour (accentAt (0.12f * o));
        g.fillRoundedRectangle (box, 3.0f);
    }

    g.setColour (accentAt ((ticked ? 0.92f : 0.46f) * o));
    g.drawRoundedRectangle (box, 3.0f, 1.2f);

    if (ticked)
    {
        const auto tick = getTickShape (1.0f);
        g.setColour (accentAt (0.96f * o));
        // The tick is scaled to the box less 4.5 px on each side, 7 x 7 px for a 16 px box, with
        // its proportions kept. The height passed to getTickShape therefore doesn't affect the
        // result.
        g.fillPath (tick, tick.getTransformToScaleToFit (box.reduced (4.5f), true));
    }
}

//==============================================================================
void MinimalAudioSettingsLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                         bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                                         const juce::String& itemText, const juce::String& shortcutKeyText,
                                                         const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Passing false in place of the ticked flag suppresses the tick; the other arguments go
    // through unchanged.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, false, hasSubMenu, itemText, shortcutKeyText,
                                       icon, textColour);
}

juce::Font MinimalAudioSettingsLookAndFeel::getPopupMenuFont()
{
    return juce::Font (currentFontHeight, juce::Font::bold);
}

void MinimalAudioSettingsLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                                    juce::ComboBox& box)
{
    const auto enabled = isEnabledWithParent (box);
    const auto area = halfPixelInset (box);
    g.setColour (blackAt (enabled ? 0.58f : 0.28f));
    g.fillRoundedRectangle (area, 3.0f);

    if (isButtonDown)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (area, 3.0f);
    }

    // Passing true also counts focus held by a child of the box, such as its text editor.
    g.setColour (box.hasKeyboardFocus (true) ? accent : accent.withAlpha ((juce::uint8) 0xc2));
    g.drawRoundedRectangle (area, 3.0f, 1.2f);

    const auto w = (float) width, h = (float) height;
    juce::Path chevron;
    // The arrow is centred 17 px from the right edge. A 120 x 24 box gives (99.5, 10.5), (103, 14)
    // and (106.5, 10.5).
    chevron.startNewSubPath (w - 20.5f, h / 2.0f - 1.5f);
    chevron.lineTo (w - 17.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 13.5f, h / 2.0f - 1.5f);
    g.setColour (accentAt (enabled ? 0.95f : 0.28f));
    g.strokePath (chevron, juce::PathStrokeType (1.2f));
}

juce::Font MinimalAudioSettingsLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (currentFontHeight, juce::Font::bold);
}

void MinimalAudioSettingsLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto h = box.getHeight();
    const auto x = juce::jmax (8, juce::roundToInt (0.33f * (float) h));
    // Both margins grow with the height, the right one to keep text off the arrow. A 120 x 24 box
    // gives x = 8 and a right margin of 35, so the label is 77 px wide.
    label.setBounds (x, 0, box.getWidth() - x - juce::roundToInt (1.45f * (float) h), h);
    label.setFont (getComboBoxFont (box));
    // A box without the "centreText" property is left-aligned. The property is read only here, so
    // a change shows after the text is positioned again.
    label.setJustificationType ((bool) box.getProperties().getWithDefault ("centreText", false) ? juce::Justification::centred
                                                                                               : juce::Justification::centredLeft);
}
} // namespace tanvo::editor
