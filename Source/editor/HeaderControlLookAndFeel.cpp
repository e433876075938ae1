/*
 * Paints buttons and picks fonts from named properties stored on each component, with a fallback
 * for each one that is absent. JUCE draws a button in two calls, background and then text, and
 * both consult isActive and headerTextOnly so that the two layers agree. The properties are looked
 * up on every call, so a changed one shows at the next repaint.
 */
#include "HeaderControlLookAndFeel.h"

namespace tanvo::editor
{
namespace
{
// A property that is present wins even when it is 0; the fallback stands in only for a missing
// one.
float property (const juce::Component& c, const char* name, float fallback)
{
    const auto* value = c.getProperties().getVarPointer (name);
    return value != nullptr ? (float) *value : fallback;
}

bool flag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}
} // namespace

HeaderControlLookAndFeel::HeaderControlLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff050604));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd9c186));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x33d9c186));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff6f1e2));
}

// The forceDimmed flag affects the drawing alone: the component stays enabled, so JUCE still
// delivers its clicks.
bool HeaderControlLookAndFeel::isActive (const juce::Component& component)
{
    return component.isEnabled() && ! flag (component, "forceDimmed");
}

// The font is 43 % of the height within 11 to 16: a height of 30 gives 12.9, 20 gives 8.6 and is
// raised to 11, 40 gives 17.2 and is cut to 16.
juce::Font HeaderControlLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (juce::jlimit (11.0f, 16.0f, (float) buttonHeight * 0.43f), juce::Font::bold);
}

juce::Font HeaderControlLookAndFeel::getLabelFont (juce::Label& label)
{
    return flag (label, "valueLabel") ? juce::Font (13.0f, juce::Font::bold) : juce::Font (11.0f);
}

void HeaderControlLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool highlighted, bool down)
{
    if (flag (button, "headerTextOnly"))
        return;

    // The half-pixel inset puts the centre of the 1-pixel outline on pixel centres, which keeps it
    // sharp and inside the button. The jmax keeps a button without size from getting a negative
    // area.
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                       juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    const auto corner = property (button, "buttonCornerSize", 3.0f)
                        * (flag (button, "scaleCornerWithUi") ? property (button, "uiScale", 1.0f) : 1.0f);
    const auto on = button.findColour (juce::TextButton::buttonOnColourId);
    const auto base = flag (button, "borderUsesButtonColour") ? button.findColour (juce::TextButton::buttonColourId)
                                                              : juce::Colour (0xff0095bf);
    const auto active = isActive (button);
    juce::Colour border;

    // A toggled button takes fill and border from its on colour. In this branch transparentFill,
    // borderAlpha and the dimmed state have no effect.
    if (button.getToggleState())
    {
        border = on.withMultipliedAlpha (0.92f);
        g.setColour (on.withMultipliedAlpha (property (button, "activeFillAlpha", 0.14f)));
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        // An inactive button gets the fixed 0.32, whatever its borderAlpha says.
        border = base.withMultipliedAlpha (active ? property (button, "borderAlpha", 0.88f) : 0.32f);

        if (! flag (button, "transparentFill"))
        {
            g.setColour (juce::Colour (0x9e020304));
            g.fillRoundedRectangle (area, corner);
        }
    }

    // Pressed outranks hover, and an inactive button reacts to neither.
    const auto overlay = ! active ? 0.0f
                                  : (down ? property (button, "pressedFillAlpha", 0.22f)
                                          : (highlighted ? property (button, "hoverFillAlpha", 0.13f) : 0.0f));

    if (overlay > 0.0f)
    {
        g.setColour (base.withMultipliedAlpha (overlay));
        g.fillRoundedRectangle (area, corner);
    }

    // The border comes last, so neither the fill nor the overlay tints it.
    g.setColour (border);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void HeaderControlLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const auto active = isActive (button);
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                    : juce::TextButton::textColourOffId);

    if (flag (button, "headerTextOnly"))
    {
        // This alpha replaces the colour's own. A carousel side action rests at 0.26, as faint as
        // an inactive button, and rises to 0.98 under the mouse.
        const auto alpha = ! active ? 0.26f : (highlighted ? 0.98f : (flag (button, "carouselSideAction") ? 0.26f : 0.68f));
        g.setFont (juce::Font (11.0f * property (button, "uiScale", 1.0f)));
        g.setColour ((active && highlighted ? colour.brighter (0.16f) : colour).withAlpha (alpha));
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const juce::Rectangle<int> area (4, 2, juce::jmax (0, button.getWidth() - 8), juce::jmax (0, button.getHeight() - 4));
    const auto text = button.getButtonText().toUpperCase();
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour.withMultipliedAlpha (active ? 1.0f : 0.42f));
    // A line break in the caption allows two lines. Text that is too wide is squeezed to no less
    // than 75 % of its width before it is shortened.
    g.drawFittedText (text, area, juce::Justification::centred, text.containsChar ('\n') ? 2 : 1, 0.75f);
}
} // namespace tanvo::editor
