/*
 * Draws the setup controls from three file-local colours and two fonts computed from uiScale on
 * each request. Painting picks up a new uiScale at the next repaint, but combo box labels and
 * slider text boxes are handed a font and keep it until they are positioned or created again.
 * isDimmed is asked by each painter, which lowers its alphas for a disabled control. Buttons
 * carrying the "axisArrow" property take a separate path through both the background and the text
 * painter.
 */
#include "editor/look/SetupLookAndFeel.h"

namespace tanvo::editor
{
namespace
{
const juce::Colour accent (0xffc44b08);
const juce::Colour heading (0xffff7540);
const juce::Colour body (0xffe97a48);
} // namespace

SetupLookAndFeel::SetupLookAndFeel()
{
    // Menu entries are painted by the base class, which reads these colours by their ids.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff080302));
    setColour (juce::PopupMenu::textColourId, body);
    setColour (juce::PopupMenu::headerTextColourId, accent);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x57));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff25b8d7));
}

juce::Font SetupLookAndFeel::boldFont() const
{
    // The size is 10.5 at scale 1 and 21 at scale 2; nothing here limits it, so uiScale has to be
    // positive.
    return juce::Font (10.5f * uiScale, juce::Font::bold);
}

juce::Font SetupLookAndFeel::plainFont() const
{
    return juce::Font (10.5f * uiScale, juce::Font::plain);
}

bool SetupLookAndFeel::isDimmed (const juce::Component& component)
{
    // The walk starts at the component itself and ends at the first disabled one, or past the
    // top-level component.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return true;

    return false;
}

juce::Rectangle<int> SetupLookAndFeel::buttonTextArea (int width, int height)
{
    return { 4, 1, juce::jmax (0, width - 8), juce::jmax (0, height - 2) };
}

void SetupLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted,
                                             bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // A missing property reads as false, so ordinary buttons pass on to the box below. Arrow
    // buttons get no box or outline, just a round wash under the pointer.
    if ((bool) button.getProperties()["axisArrow"])
    {
        if (isHighlighted || isDown)
        {
            g.setColour (accent.withAlpha (isDown ? 0.24f : 0.12f));
            g.fillEllipse (2.0f, 2.0f, w - 4.0f, h - 4.0f);
        }

        return;
    }

    const auto area = juce::Rectangle<float> (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    g.fillRoundedRectangle (area, 4.0f);

    const bool on = button.getToggleState();
    // The toggled state is tested first, so a button that is on keeps its 0.25 wash and doesn't
    // react visibly to hover or press.
    const float wash = on ? 0.25f : isDown ? 0.24f : isHighlighted ? 0.13f : 0.0f;

    if (wash > 0.0f)
    {
        g.setColour (accent.withAlpha (wash));
        g.fillRoundedRectangle (area, 4.0f);
    }

    // The outline is drawn last so that the wash can't tint it, and switches to the lighter
    // heading colour while the button is on.
    g.setColour ((on ? heading : accent).withAlpha (isDimmed (button) ? 0.28f : 0.92f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

juce::Font SetupLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return boldFont();
}

void SetupLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if ((bool) button.getProperties()["axisArrow"])
    {
        // The VV and RR steppers show a small arrow instead of their "-" and "+".
        const auto area = button.getLocalBounds().toFloat().reduced (juce::jmax (2.0f, (float) button.getHeight() * 0.2f));
        // The caption is never drawn on these buttons but still decides the direction: "+" points
        // right, anything else points left. Changing the caption would therefore turn the arrow.
        const bool up = button.getButtonText() == "+";
        juce::Path arrow;
        const auto side = juce::jmin (area.getWidth(), area.getHeight());
        const auto centre = area.getCentre();
        // The triangle is built pointing right. With side 12 and centre (15, 15) its back edge
        // runs from (9, 10.2) to (9, 19.8) and its tip is at (21, 15).
        arrow.addTriangle (centre.x - side * 0.5f, centre.y - side * 0.4f, centre.x - side * 0.5f, centre.y + side * 0.4f,
                           centre.x + side * 0.5f, centre.y);

        // Half a turn about the centre makes it point left while it stays in the same area.
        if (! up)
            arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, centre.x, centre.y));

        g.setColour (accent.withAlpha (isDimmed (button) ? 0.28f : 1.0f));
        g.fillPath (arrow);
        return;
    }

    g.setFont (boldFont());
    g.setColour ((button.getToggleState() ? juce::Colours::white : heading).withAlpha (isDimmed (button) ? 0.28f : 0.94f));
    g.drawFittedText (button.getButtonText(), buttonTextArea (button.getWidth(), button.getHeight()), juce::Justification::centred,
                      1, 0.72f);
}

void SetupLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    const auto dim = isDimmed (button) ? 0.28f : 1.0f;
    const auto h = (float) button.getHeight();
    // The box is 14 px at most and shrinks on low buttons: height 24 gives 14 px at top 5, height
    // 14 gives 10 px at top 2.
    const auto m = juce::jmin (h - 4.0f, 14.0f);
    const auto top = (h - m) / 2.0f;
    const auto box = juce::Rectangle<float> (2.0f, top, m, m);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb8));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (accent.withAlpha ((isHighlighted || isDown ? 0.95f : 0.68f) * dim));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    if (button.getToggleState())
    {
        juce::Path tick;
        // The corners of the tick are fractions of the box size, so it shrinks along with the box.
        tick.startNewSubPath (2.0f + 0.24f * m, top + 0.5f * m);
        tick.lineTo (2.0f + 0.43f * m, top + 0.75f * m);
        tick.lineTo (2.0f + 0.8f * m, top + 0.25f * m);
        g.setColour (heading.withAlpha (dim));
        g.strokePath (tick, juce::PathStrokeType (1.5f));
    }

    // The box starts at x = 2, so the caption begins 7 px after its right edge: at 23 for a 14 px
    // box.
    const int textX = juce::roundToInt (m + 9.0f);
    g.setFont (plainFont());
    g.setColour (body.withAlpha (0.92f * dim));
    g.drawFittedText (button.getButtonText(), { textX, 0, juce::jmax (0, button.getWidth() - textX), button.getHeight() },
                      juce::Justification::centredLeft, 1, 0.8f);
}

void SetupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbd));
    g.fillRoundedRectangle (area, 4.0f);

    // Disabled is tested first and wins over an open menu. isPopupActive keeps the outline bright
    // while the menu is showing, after the mouse button has been released.
    const auto line = accent.withAlpha (isDimmed (box) ? 0.28f : isButtonDown || box.isPopupActive() ? 1.0f : 0.82f);
    g.setColour (line);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    juce::Path chevron;
    chevron.startNewSubPath (w - 17.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 13.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 9.0f, h / 2.0f - 2.0f);
    // No new colour is set for the arrow, so it brightens and dims together with the outline.
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}

juce::Font SetupLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return boldFont();
}

void SetupLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 19 px before the right edge and the arrow begins 17 px before it, so the text
    // can't run into the arrow.
    label.setBounds (5, 1, juce::jmax (0, box.getWidth() - 24), juce::jmax (0, box.getHeight() - 2));
    label.setFont (boldFont());
}

void SetupLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // In the box's own colour, faded: JUCE's takes this look's colour, which no box here uses.
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (isDimmed (box) ? 0.28f : 0.5f));
    g.setFont (label.getFont());
    // This is the label's area less its border, so the placeholder sits where a selected entry's
    // text would.
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds());
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), 1, label.getMinimumHorizontalScale());
}

juce::Font SetupLookAndFeel::getPopupMenuFont()
{
    return boldFont();
}

// The font already contains uiScale, so the minimum grows with it: at scale 2 it is 21 * 1.8 =
// 37.8, rounded to 38. Taller text in the list raises the entries further.
int SetupLookAndFeel::getPopupMenuItemHeight (int listTextHeight)
{
    // 1.8 font heights: at 100 % the 19 px entries of the routing lists, whose text is never shrunk.
    return juce::jmax (listTextHeight, juce::roundToInt (getPopupMenuFont().getHeight() * 1.8f));
}

// The base class fills in the remaining options. The item height has to be set after that call,
// because the later value replaces the one before it: a label 16 px high at scale 1 gives entries
// of 19 px.
juce::PopupMenu::Options SetupLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The low lists of the timing and sampling panels would otherwise give their menus entries as
    // low as their text, too low for the menu's font.
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withStandardItemHeight (getPopupMenuItemHeight (label.getHeight()));
}

juce::Label* SetupLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class creates the label and the slider takes ownership, so no pointer to it is kept
    // here. Its font is fixed at this moment.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (plainFont());
    return label;
}
} // namespace tanvo::editor
