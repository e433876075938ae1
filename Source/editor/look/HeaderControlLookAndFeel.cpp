/*
 * Paints buttons in two passes, which a JUCE TextButton calls one after the other:
 * drawButtonBackground fills and outlines the box, then drawButtonText chooses one drawing routine
 * for the content and returns after the first match. The two passes have to agree on
 * importAnalysisIcon and headerTextOnly, which leave out the box in the first pass and select the
 * content in the second. Labels take a separate path through drawLabel and getLabelFont. Sizes
 * follow from the control's height or its uiScale property, and widths and heights are clamped at
 * zero so that a control not yet laid out can still be painted.
 */
#include "editor/look/HeaderControlLookAndFeel.h"

namespace tanvo::editor
{
namespace
{
// The fallback is returned only when the property is absent; a stored 0 counts as a value. That is
// how a style can switch off a border or an overlay whose default alpha is above zero.
float property (const juce::Component& c, const char* name, float fallback)
{
    const auto* value = c.getProperties().getVarPointer (name);
    return value != nullptr ? (float) *value : fallback;
}

// A missing property reads as false, so a control has to opt in to each special case.
bool flag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// Subtracting insets from a very small control gives negative sizes: a button 0 wide less a 1
// pixel outline would be -1 wide, and becomes 0 here. The position is passed on as it is.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

// Border and overlay colour of buttons that do not set borderUsesButtonColour.
const juce::Colour boxBlue (0xff0095bf);
const juce::Colour labelBlue (0xff86c1d9);

constexpr const char* zoomInSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<g fill="none" stroke="black" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<circle cx="10" cy="10" r="7"/><path d="M15 15 L21 21 M7 10 H13 M10 7 V13"/></g></svg>)";

// Shares its lens and handle coordinates with zoomInSvg, so a change of shape has to be made in
// both for the pair to match.
constexpr const char* zoomOutSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<g fill="none" stroke="black" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<circle cx="10" cy="10" r="7"/><path d="M15 15 L21 21 M7 10 H13"/></g></svg>)";

// Fit to width: brackets above and below, two triangles pointing outwards and a bar between them.
constexpr const char* fitSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 582 582" width="582" height="582"><g fill="#000000">)"
    R"(<path d="M41 41 H541 V141 H491 V91 H91 V141 H41 Z"/>)"
    R"(<path d="M41 541 H541 V441 H491 V491 H91 V441 H41 Z"/>)"
    R"(<path d="M41 291 L171 201 V381 Z"/><path d="M541 291 L411 201 V381 Z"/>)"
    R"(<path d="M196 266 H386 V316 H196 Z"/></g></svg>)";

// The speaker's outline ends at x 380, or 405 with half of the 50 wide stroke. The cross starts at
// 475, or 450 with its stroke, so the two stay apart, and its right edge at 665 still fits the 684
// wide view box.
constexpr const char* speakerPath = R"(<path d="M60 225 H200 L380 75 V575 L200 425 H60 Z"/>)";
constexpr const char* crossPath = R"(<path d="M475 235 L640 415 M640 235 L475 415"/>)";

// The view box is the same with and without the cross, so the speaker keeps its place and size
// when the state changes.
juce::String speakerSvg (bool muted)
{
    // The first piece has to be a juce::String: the paths are plain character pointers, which
    // cannot be joined with + on their own.
    return juce::String (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 684 650" width="684" height="650">)"
                         R"(<g fill="none" stroke="black" stroke-width="50" stroke-linecap="round" stroke-linejoin="round">)")
           + speakerPath + (muted ? crossPath : "") + "</g></svg>";
}
} // namespace

HeaderControlLookAndFeel::HeaderControlLookAndFeel()
{
    // These are defaults of the look, used by the base class when drawPopupMenuItem hands the item
    // on to it. The highlight is the text colour at alpha 0x33, one fifth, so the dark background
    // shows through it.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff050604));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd9c186));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x33d9c186));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff6f1e2));
}

const juce::Identifier& HeaderControlLookAndFeel::forceDimmedProperty()
{
    // A function-local static is built at the first call, so callers do not depend on the order in
    // which static objects of different source files are initialised.
    static const juce::Identifier name { "forceDimmed" };
    return name;
}

bool HeaderControlLookAndFeel::isActive (const juce::Component& component)
{
    // An absent property gives an empty var, which converts to false, so a control that was never
    // dimmed follows isEnabled alone.
    return component.isEnabled() && ! (bool) component.getProperties()[forceDimmedProperty()];
}

juce::String HeaderControlLookAndFeel::getIconSvg (const juce::String& iconName, bool muted)
{
    if (iconName == "zoomIn")
        return zoomInSvg;

    if (iconName == "zoomOut")
        return zoomOutSvg;

    if (iconName == "fit")
        return fitSvg;

    // Any name not matched above ends here, and muted matters only on this path.
    return speakerSvg (muted);
}

juce::Font HeaderControlLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The limits are design sizes: the editor lays its controls out in pixels of the UI scale.
    const auto scale = property (button, "uiScale", 1.0f);
    // With uiScale 1 a height of 29 gives 12.47, a height of 20 gives 8.6 and is raised to 11, and
    // a height of 40 gives 17.2 and is cut to 16. With uiScale 2 the limits are 22 and 32.
    return juce::Font (juce::jlimit (11.0f * scale, 16.0f * scale, (float) buttonHeight * 0.43f), juce::Font::bold);
}

juce::Font HeaderControlLookAndFeel::getLabelFont (juce::Label& label)
{
    return flag (label, "valueLabel") ? juce::Font (13.0f, juce::Font::bold) : juce::Font (11.0f);
}

void HeaderControlLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool highlighted, bool down)
{
    // The icon property counts here by its presence, while drawButtonText asks for non-empty text.
    // A button holding an empty value therefore has no box but still shows its caption.
    if (button.getProperties().contains ("importAnalysisIcon") || flag (button, "headerTextOnly"))
        return;

    // The half pixel inset puts the centre of the 1 pixel outline on pixel centres, so at a
    // display scale of 1 its straight sides fill whole pixels instead of blurring over two, and
    // none of it is clipped at the edge.
    const auto area = nonNegative (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);
    // The stored radius is a design size only when scaleCornerWithUi is set: 3 at uiScale 1.5
    // becomes 4.5. Without the flag it is used as pixels.
    const auto corner = property (button, "buttonCornerSize", 3.0f)
                        * (flag (button, "scaleCornerWithUi") ? property (button, "uiScale", 1.0f) : 1.0f);
    const auto on = button.findColour (juce::TextButton::buttonOnColourId);
    const auto base = flag (button, "borderUsesButtonColour") ? button.findColour (juce::TextButton::buttonColourId) : boxBlue;
    const auto active = isActive (button);
    juce::Colour border;

    if (button.getToggleState())
    {
        // A toggled button takes both border and fill from its on colour. borderAlpha,
        // transparentFill and the dimmed state play no part in this branch; a dimmed button only
        // loses its overlay below.
        border = on.withMultipliedAlpha (0.92f);
        g.setColour (on.withMultipliedAlpha (property (button, "activeFillAlpha", 0.14f)));
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        // The dimmed alpha is fixed, so borderAlpha has an effect only while the control is
        // active. Both multiply the colour's own alpha, so a fully transparent button colour gives
        // no border at all.
        border = base.withMultipliedAlpha (active ? property (button, "borderAlpha", 0.88f) : 0.32f);

        if (! flag (button, "transparentFill"))
        {
            g.setColour (juce::Colour (0x9e020304));
            g.fillRoundedRectangle (area, corner);
        }
    }

    // Pressed wins over hovered, since a pressed button is normally under the mouse as well. An
    // inactive control gets no overlay, so it does not seem to respond.
    const auto overlay = ! active ? 0.0f
                                  : (down ? property (button, "pressedFillAlpha", 0.22f)
                                          : (highlighted ? property (button, "hoverFillAlpha", 0.13f) : 0.0f));

    if (overlay > 0.0f)
    {
        g.setColour (base.withMultipliedAlpha (overlay));
        g.fillRoundedRectangle (area, corner);
    }

    // The outline comes last so that neither the fill nor the overlay tints it.
    g.setColour (border);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

void HeaderControlLookAndFeel::drawIcon (juce::Graphics& g, juce::TextButton& button, const juce::String& iconName,
                                         bool active, bool highlighted, bool down)
{
    auto colour = button.findColour (juce::TextButton::buttonColourId);

    if (active && highlighted)
        colour = colour.brighter (0.18f);

    // The hex text holds red, green and blue only. The colour's alpha is dropped here, and
    // transparency comes from the opacity given to drawWithin.
    const auto rgb = "#" + colour.toDisplayString (false).toLowerCase();
    // The toggle state means sound on: an untoggled button shows the speaker with its cross. Both
    // spellings of black are replaced because the icons use one or the other.
    const auto svgText = getIconSvg (iconName, ! button.getToggleState()).replace ("#000000", rgb).replace ("black", rgb);
    const auto svg = juce::parseXML (svgText);
    const auto drawable = svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;

    // SVG text that cannot be parsed or turned into a drawable leaves the button empty.
    if (drawable == nullptr)
        return;

    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // At a height of 28 the inset is 3.64, which leaves 20.72; the icon box takes 85 percent of
    // that, about 17.6. The 1.5 minimum holds for heights below about 11.5.
    const auto inset = juce::jmax (1.5f, h * 0.13f);
    const auto inner = nonNegative (inset, inset, w - 2.0f * inset, h - 2.0f * inset);
    const auto box = inner.withSizeKeepingCentre (inner.getWidth() * 0.85f, inner.getHeight() * 0.85f);
    // Dimmed wins over hovered and pressed, as it does for the overlay in drawButtonBackground.
    const auto opacity = ! active ? 0.4f : (highlighted || down ? 1.0f : 0.7f);
    drawable->drawWithin (g, box, juce::RectanglePlacement::centred, opacity);
}

void HeaderControlLookAndFeel::drawMagnifier (juce::Graphics& g, juce::Button& button, juce::Colour colour)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The margin is two sevenths of the height on each side: a 28 by 28 button leaves a 12 by 12
    // area. drawHelpMark uses the same margin, which keeps the two signs alike in size.
    const auto inset = juce::jmax (1.0f, h * 2.0f / 7.0f);
    const auto inner = nonNegative (inset, inset, w - 2.0f * inset, h - 2.0f * inset);
    const auto W = inner.getWidth(), H = inner.getHeight();
    // The lens is moved up and left to leave room for the handle. In a 12 by 12 area it is 6.96
    // across and shifted by 0.96 both ways.
    const auto circle = inner.withSizeKeepingCentre (0.58f * W, 0.58f * H).translated (-0.08f * W, -0.08f * H);
    // 0.34 of the width along both axes is about 0.48 of it along the diagonal, just inside the
    // rim at 0.5, so the strokes of handle and lens overlap without a gap.
    const auto handleStart = circle.getCentre() + juce::Point<float> (0.34f * circle.getWidth(), 0.34f * circle.getHeight());
    const auto handleEnd = inner.getBottomRight() - juce::Point<float> (0.08f * W, 0.08f * H);

    juce::Path glyph;
    glyph.addEllipse (circle);
    glyph.startNewSubPath (handleStart);
    glyph.lineTo (handleEnd);

    g.setColour (colour);
    g.strokePath (glyph, juce::PathStrokeType (juce::jmax (1.0f, 0.13f * H), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

namespace
{
// The secondary label in small type above the button text.
void drawSecondaryLabelled (juce::Graphics& g, juce::TextButton& button, const juce::String& secondary, juce::Colour tc)
{
    const auto width = button.getWidth(), height = button.getHeight();
    // The layout is drawn for a height of 29. There the small label takes rows 4 to 11 and the
    // caption rows 11 to 26; at 58 all of these double.
    const auto u = (float) height / 29.0f;
    const auto r = [] (float v) { return juce::roundToInt (v); };
    g.setFont (juce::Font (11.0f * u));
    g.setColour (tc.withMultipliedAlpha (0.72f));
    g.drawFittedText (secondary, 0, r (4.0f * u), width, r (7.0f * u), juce::Justification::centred, 1, 0.72f);
    g.setColour (tc);
    g.drawFittedText (button.getButtonText(), r (3.0f * u), r (11.0f * u), juce::jmax (0, width - r (6.0f * u)), r (15.0f * u),
                      juce::Justification::centred, 1, 0.72f);
}

// Text without a box: a faint halo around it while hovered.
void drawHeaderTextOnly (juce::Graphics& g, juce::TextButton& button, juce::Colour colour, bool active, bool highlighted)
{
    const auto scale = property (button, "uiScale", 1.0f);
    auto c = colour;
    // An inactive button and a resting side action share the same faint alpha; hovering tells them
    // apart, because only an active one lights up below.
    auto alpha = ! active ? 0.26f : (flag (button, "carouselSideAction") ? 0.26f : 0.68f);

    g.setFont (juce::Font (11.0f * scale));

    if (active && highlighted)
    {
        c = c.brighter (0.16f);
        alpha = 0.98f;

        // The halo is four copies of the text shifted by at least one pixel, each at alpha 20 of
        // 255. They go under the real text, which is drawn after them.
        const auto d = juce::jmax (1, juce::roundToInt (scale));
        const juce::Point<int> shifts[] { { -d, 0 }, { d, 0 }, { 0, -d }, { 0, d } };
        g.setColour (c.withAlpha ((juce::uint8) 20));

        for (const auto shift : shifts)
            g.drawText (button.getButtonText(), button.getLocalBounds() + shift, juce::Justification::centred, false);
    }

    // withAlpha replaces the alpha instead of multiplying it, so the dimming comes from the value
    // chosen above; this is why the caller passes the plain colour and not tc.
    g.setColour (c.withAlpha (alpha));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void drawSlotBankSelector (juce::Graphics& g, juce::TextButton& button, const juce::Font& font, juce::Colour tc)
{
    const auto width = button.getWidth(), height = button.getHeight();
    const auto half = juce::jmax (5, height / 2);
    // The brackets are served first and the caption gets the rest. At 60 by 28 each bracket has 14
    // and the caption 30; at a width of 10 the left bracket takes 8, and the right one and the
    // caption get 0.
    const auto s = juce::jmax (0, juce::jmin (width - 2, half));
    const auto s2 = juce::jmax (0, juce::jmin (width - 2 - s, half));
    g.setFont (font);
    g.setColour (tc);
    g.drawText ("[", 1, 0, s, height, juce::Justification::centredLeft, false);
    g.drawFittedText (button.getButtonText(), s + 1, 0, juce::jmax (0, width - 2 - s - s2), height, juce::Justification::centred, 1, 0.78f);
    g.drawText ("]", width - 1 - s2, 0, s2, height, juce::Justification::centredRight, false);
}

void drawHelpMark (juce::Graphics& g, juce::TextButton& button, juce::Colour tc)
{
    const auto width = button.getWidth(), height = button.getHeight();
    const auto inset = juce::jmax (1.0f, (float) height * 2.0f / 7.0f);
    const auto box = nonNegative (inset, inset, (float) width - 2.0f * inset, (float) height - 2.0f * inset).toNearestInt();
    // The font is deliberately larger than the box: a box 12 high gives 16.2. The 11 design pixel
    // minimum keeps the mark readable on low buttons.
    g.setFont (juce::Font (juce::jmax (11.0f * property (button, "uiScale", 1.0f), (float) box.getHeight() * 1.35f), juce::Font::bold));
    g.setColour (tc);
    g.drawFittedText (button.getButtonText(), box, juce::Justification::centred, 1, 0.5f);
}

void drawPanelLabelled (juce::Graphics& g, juce::TextButton& button, juce::Rectangle<int> textArea, bool active, juce::Colour tc)
{
    const auto& properties = button.getProperties();
    const auto scale = property (button, "uiScale", 1.0f);
    // The small label takes 11 design pixels off the top and the caption gets what is left: of an
    // area 25 high at uiScale 1, 14 remain. The minimum keeps the strip inside a lower area.
    const auto strip = textArea.withHeight (juce::jmin (textArea.getHeight(), juce::roundToInt (11.0f * scale)));
    g.setFont (juce::Font (11.0f * scale));
    g.setColour (labelBlue.withMultipliedAlpha (active ? 0.84f : 0.34f));
    g.drawFittedText (properties["panelLabel"].toString().toUpperCase(), strip, juce::Justification::centred, 1, 0.75f);
    g.setFont (juce::Font (12.0f * scale, juce::Font::bold));
    g.setColour (tc);
    g.drawFittedText (button.getButtonText().toUpperCase(), textArea.withTrimmedTop (strip.getHeight()),
                      juce::Justification::centred, 1, 0.72f);
}

// The plain upper-case caption: one line, two lines, or one line ending in a menu arrow.
void drawCaption (juce::Graphics& g, juce::TextButton& button, juce::Rectangle<int> textArea, const juce::Font& font, juce::Colour tc)
{
    auto text = button.getButtonText().toUpperCase();
    g.setFont (font);
    g.setColour (tc);

    // The menu arrow ending a caption is drawn as a triangle: the embedded typeface has no glyph for it.
    constexpr juce::juce_wchar menuArrow = 0x25be;

    // An empty caption gives the null character here, so it falls through to the plain case at the
    // end.
    if (text.getLastCharacter() == menuArrow)
    {
        text = text.dropLastCharacters (1).trimEnd();
        const auto current = g.getCurrentFont();
        const auto side = current.getHeight() * 0.42f;
        const auto gap = side * 0.7f;
        const auto area = textArea.toFloat();
        // Text and arrow are centred as one group. With a font height of 12 the arrow is 5.04 wide
        // and the gap 3.53, so text 30 wide makes a group of 38.57. Long text is limited to the
        // space beside the arrow and is then squeezed by drawFittedText.
        const auto textWidth = juce::jmax (0.0f, juce::jmin (area.getWidth() - side - gap, current.getStringWidthFloat (text)));
        const auto left = area.getCentreX() - (textWidth + gap + side) * 0.5f;
        g.drawFittedText (text, juce::Rectangle<float> (left, area.getY(), textWidth + 1.0f, area.getHeight()).toNearestInt(),
                          juce::Justification::centred, 1, 0.75f);

        // The triangle is 0.6 of its side high and starts 0.3 above the middle, so it is centred
        // vertically.
        const auto x = left + textWidth + gap, y = area.getCentreY() - side * 0.3f;
        juce::Path arrow;
        arrow.addTriangle (x, y, x + side, y, x + side * 0.5f, y + side * 0.6f);
        g.fillPath (arrow);
        return;
    }

    if (text.containsChar ('\n'))
    {
        // Two lines share the height: each gets at most the small caption size.
        const auto lineHeight = juce::jmin (g.getCurrentFont().getHeight(), (float) textArea.getHeight() / 2.2f,
                                            11.5f * property (button, "uiScale", 1.0f));
        // Dividing by 2.2 leaves some room between the lines. A button 29 high has an area of 25,
        // which gives 11.36, just under the 11.5 limit at uiScale 1.
        g.setFont (juce::Font (lineHeight, juce::Font::bold));
        g.drawFittedText (text, textArea, juce::Justification::centred, 2, 0.75f);
        return;
    }

    g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.75f);
}
} // namespace

void HeaderControlLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto active = isActive (button);
    const auto width = button.getWidth(), height = button.getHeight();
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                    : juce::TextButton::textColourOffId);
    const auto tc = colour.withMultipliedAlpha (active ? 1.0f : 0.42f);
    const juce::Rectangle<int> textArea (4, 2, juce::jmax (0, width - 8), juce::jmax (0, height - 4));
    const auto& properties = button.getProperties();

    // The order of these checks is the priority when a control carries several markers: secondary
    // label, icon, text only, component ID, panel label, and last the plain caption.
    if (const auto secondary = properties["secondaryLabel"].toString(); secondary.isNotEmpty())
        return drawSecondaryLabelled (g, button, secondary, tc);

    if (const auto icon = properties["importAnalysisIcon"].toString(); icon.isNotEmpty())
        return drawIcon (g, button, icon, active, highlighted, down);

    if (flag (button, "headerTextOnly"))
        return drawHeaderTextOnly (g, button, colour, active, highlighted);

    const auto id = button.getComponentID();

    if (id == "slotBankSelector")
        return drawSlotBankSelector (g, button, getTextButtonFont (button, height), tc);

    if (id == "uiScaleButton")
        return drawMagnifier (g, button, tc);

    if (id == "helpButton")
        return drawHelpMark (g, button, tc);

    if (properties.contains ("panelLabel"))
        return drawPanelLabelled (g, button, textArea, active, tc);

    drawCaption (g, button, textArea, getTextButtonFont (button, height), tc);
}

void HeaderControlLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                  bool isActiveItem, bool isHighlighted, bool, bool hasSubMenu,
                                                  const juce::String& text, const juce::String& shortcutKeyText,
                                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    // No menu of these controls shows a tick.
    juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActiveItem, isHighlighted, false, hasSubMenu, text,
                                             shortcutKeyText, icon, textColour);
}

void HeaderControlLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto width = label.getWidth(), height = label.getHeight();

    if (flag (label, "valueLabel"))
    {
        const auto box = nonNegative (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
        g.setColour (juce::Colour (0xd105070a));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colour (0xd92b4f63));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
    }

    // While the label is edited its text editor shows the text, and drawing it here too would show
    // it twice. The value box above is still painted as the background.
    if (label.isBeingEdited())
        return;

    // The font comes from getLabelFont, so a font set on the label itself has no effect here.
    g.setFont (getLabelFont (label));
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.42f));
    g.drawFittedText (label.getText(), 3, 0, juce::jmax (0, width - 6), height, label.getJustificationType(), 1, 0.78f);
}
} // namespace tanvo::editor
