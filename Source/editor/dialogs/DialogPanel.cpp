/*
 * Supplies the geometry, panel painting and button drawing that in-window dialogs share. A dialog
 * derives a scale from its width, centres a panel, takes the content area from it and lets
 * paintPanelAndTitle draw before its own text. Attached buttons take their colour from the look's
 * single warning flag, and the width reported for a caption is built from the same font, inset and
 * squeeze limit that the drawing uses.
 */
#include "editor/dialogs/DialogPanel.h"

#include <cmath>

namespace tanvo::editor
{
namespace dialog
{
float scaleForWidth (int width) noexcept
{
    // Width 1050 gives 1.5; anything below 700 stays at 1 and anything above 1400 at 2.
    return juce::jlimit (1.0f, 2.0f, (float) width / 700.0f);
}

juce::Rectangle<int> centredPanel (juce::Rectangle<int> bounds, int width, int height) noexcept
{
    return { bounds.getX() + (bounds.getWidth() - width) / 2, bounds.getY() + (bounds.getHeight() - height) / 2, width, height };
}

juce::Rectangle<int> contentOf (juce::Rectangle<int> panel, float s) noexcept
{
    return panel.reduced (r (18.0f * s), r (13.0f * s));
}

int paintPanelAndTitle (juce::Graphics& g, juce::Rectangle<int> bounds, juce::Rectangle<int> panel, float s,
                        bool warningAccent, const juce::String& title)
{
    const auto colour = warningAccent ? warning : accent;

    g.setColour (juce::Colour (0x9e000000));
    g.fillRect (bounds);

    const auto panelArea = panel.toFloat();
    g.setColour (juce::Colour (0xdb000000));
    g.fillRoundedRectangle (panelArea, 7.0f * s);
    // The cast picks the overload that takes 0 to 255, where 0x1a is about 10 %. The tint is inset
    // by s and its corner radius is s smaller, so its corners run parallel to the panel's.
    g.setColour ((warningAccent ? warning : panelTint).withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (panelArea.reduced (s), 6.0f * s);
    g.setColour (colour.withAlpha ((juce::uint8) 0xf5));
    g.drawRoundedRectangle (panelArea, 7.0f * s, juce::jmax (1.0f, s));

    const auto content = contentOf (panel, s);
    const auto titleHeight = juce::jmin (content.getHeight(), r (18.0f * s));
    g.setFont (juce::Font (12.0f * s, juce::Font::bold));
    g.drawFittedText (title, content.withHeight (titleHeight), juce::Justification::centred, 1, 0.78f);
    return titleHeight;
}
} // namespace dialog

// The button does not own the look: whoever holds it keeps it alive while buttons are attached, or
// detaches them first.
void DialogButtonLookAndFeel::attachTo (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, dialog::accent);
    button.setColour (juce::TextButton::textColourOnId, dialog::accent);
    button.setLookAndFeel (this);
}

juce::Font DialogButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button's height, so a 22 pixel button gets an 11 pixel font.
    return juce::Font ((float) buttonHeight * 11.0f / 22.0f, juce::Font::bold);
}

void DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    // The half-pixel inset puts the one-pixel outline on whole pixels: a 104 wide button is
    // outlined from 0.5 to 103.5.
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                       juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    g.setColour (juce::Colour (0x6b000000));
    g.fillRoundedRectangle (area, 4.0f);

    if (down || highlighted)
    {
        g.setColour (colour().withAlpha (down ? 0.22f : 0.12f));
        g.fillRoundedRectangle (area, 4.0f);
    }

    g.setColour (colour().withAlpha (button.isEnabled() ? 0.92f : 0.28f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

namespace
{
// The caption keeps this much room at each side, and is squeezed at most to this share of its width.
constexpr int captionInset = 4;
constexpr float captionSqueeze = 0.72f;
} // namespace

int DialogButtonLookAndFeel::getCaptionWidth (juce::TextButton& button, int buttonHeight, bool natural)
{
    const auto width = getTextButtonFont (button, buttonHeight).getStringWidthFloat (button.getButtonText());
    // A caption 154 wide needs 154 + 9 = 163 natural, or 111 + 9 = 120 squeezed, as 110.88 is
    // rounded up. The 9 is the two insets, which drawButtonText takes off again, and one spare
    // pixel.
    return (int) std::ceil (width * (natural ? 1.0f : captionSqueeze)) + 2 * captionInset + 1;
}

void DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour().withAlpha ((juce::uint8) (button.isEnabled() ? 0xff : 0x57)));
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (captionInset, 1, button.getWidth() - 2 * captionInset, button.getHeight() - 2),
                      juce::Justification::centred, 1, captionSqueeze);
}
} // namespace tanvo::editor
