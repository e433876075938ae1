/*
 * Paints one frame of the slot strip from a snapshot, back to front, so that later steps cover
 * earlier ones. The unselected tiles come first, then the glowing outlines, including those of
 * slots whose glow is still fading, then the selected slot's meter, body, contents and border.
 * Opacities multiply: the tile's own share is handed down as e or opacity, and the parts scale it
 * by their state. Boxes come from the layout, and tiles, toggles and gain boxes that are empty
 * there are skipped.
 */
#include "editor/matrix/SlotStripView.h"
#include "editor/frame/EditorFormatting.h"
#include "editor/look/ClippedLayers.h"
#include "editor/matrix/SlotStripModel.h"

namespace tanvo::editor::matrix
{
namespace
{
// A slot that is not ready stays at 0.2 even when selected; selection only lifts a ready one from
// 0.6 to 1.
float tileOpacity (const SlotInfo& info, bool selected) noexcept
{
    return ! info.ready ? 0.2f : (selected ? 1.0f : 0.6f);
}

/** A colour lightened towards white, keeping the given share of its distance from white. */
juce::Colour lighter (juce::Colour c, float keep, float alpha)
{
    // Works on the distance from 255: with keep at 0.79, a channel of 0 becomes about 54 and one
    // of 255 stays. The alpha passed in replaces the colour's own.
    const auto channel = [keep] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), alpha);
}

juce::Colour darker (juce::Colour c, float keep, float alpha)
{
    // Scales towards 0, the counterpart of lighter: with keep at 0.69, a channel of 200 becomes
    // 138.
    const auto channel = [keep] (juce::uint8 v) { return (juce::uint8) juce::roundToInt ((float) v * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), alpha);
}
} // namespace

void SlotStripView::paint (juce::Graphics& g, const SlotStripSnapshot& s)
{
    if (s.layout == nullptr)
        return;

    const auto& layout = *s.layout;
    // The clamp makes the index usable for the arrays below even when the snapshot carries a slot
    // out of range.
    const auto selected = tanvo::clampSlot (s.selectedSlot);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto& tile = layout.slotTiles[(size_t) slot];

        if (tile.isEmpty() || slot == selected)
            continue;

        // Two units narrower than the layout's tile, matching the press area in hitTest. The half
        // unit offsets keep the border, 1 wide, inside that area, and the limits at 0 keep a tiny
        // tile from getting a negative size.
        const auto box = juce::Rectangle<float> ((float) tile.getX() + 0.5f, (float) tile.getY() + 0.5f,
                                                 juce::jmax (0.0f, (float) juce::jmax (0, tile.getWidth() - 2) - 1.0f),
                                                 juce::jmax (0.0f, (float) tile.getHeight() - 1.0f));
        // 0xbd of 255 is an opacity of about 0.74. The cast picks the overload for 0 to 255; a
        // plain int would be ambiguous between that one and the one taking a float.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xbd));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (slotColour (slot).withAlpha (0.82f * (s.slots[(size_t) slot].ready ? 0.6f : 0.2f)));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        paintSlotTile (g, s, slot, false);
    }

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        // Goes by glow rather than by selection, so a slot that has just lost the selection fades
        // out while the new one fades in.
        const auto glow = s.glow[(size_t) slot];

        if (glow <= 0.01f || layout.slotTiles[(size_t) slot].isEmpty())
            continue;

        const auto outline = slotstrip::tileOutline (layout.slotTiles[(size_t) slot], layout.slotTabs[(size_t) slot], glow);
        // This fill lies over the contents of an unselected tile painted above, which therefore
        // clear up as its glow falls. At a glow of 0.5 the black has an opacity of 0.42.
        g.setColour (juce::Colours::black.withAlpha (0.84f * glow));
        g.fillPath (outline);

        // The selected slot's border waits until the end of paint, since its meter and body are
        // still to come and would cover part of it.
        if (slot != selected)
        {
            g.setColour (slotColour (slot).withAlpha (0.98f * glow * (s.slots[(size_t) slot].ready ? 0.6f : 0.2f)));
            g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    const auto& tile = layout.slotTiles[(size_t) selected];

    // Empty when the selected slot has no tile in the current layout; its meter is then left out
    // as well.
    if (tile.isEmpty())
        return;

    {
        // The meter's segments have a fixed total height, so the clip cuts off what a lower column
        // cannot hold. The block ends the saved state, without which the tile and border below
        // would be clipped to the meter too.
        const juce::Graphics::ScopedSaveState saved (g);
        const auto& meter = layout.slotTabs[(size_t) selected];
        g.reduceClipRegion (meter);
        paintSlotMeter (g, meter, s.meterLevelDb, s.meterPeakDb);
    }

    // Covers the glow fill within the tile before the contents go on top. Unlike the other tiles,
    // this one uses the full width, as its outline continues from there to the meter.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle ((float) tile.getX() + 0.5f, (float) tile.getY() + 0.5f, juce::jmax (0.0f, (float) tile.getWidth() - 1.0f),
                            juce::jmax (0.0f, (float) tile.getHeight() - 1.0f), 3.0f);
    paintSlotTile (g, s, selected, true);

    const auto glow = s.glow[(size_t) selected];
    // The border's opacity follows the glow, so a slot just selected shows no border at a glow of
    // 0 and gains it as the glow rises. The glow has to stay within 0..1 to give valid alphas.
    g.setColour (slotColour (selected).withAlpha (0.98f * glow * (s.slots[(size_t) selected].ready ? 1.0f : 0.2f)));
    g.strokePath (slotstrip::tileOutline (tile, layout.slotTabs[(size_t) selected], glow), juce::PathStrokeType (1.0f));
}

// Uses the layout without a check; paint has already returned when there is none and has skipped
// empty tiles.
void SlotStripView::paintSlotTile (juce::Graphics& g, const SlotStripSnapshot& s, int slot, bool selected)
{
    const auto& layout = *s.layout;
    const auto index = (size_t) slot;
    const auto& info = s.slots[index];
    const auto tile = layout.slotTiles[index].toFloat();
    const auto colour = slotColour (slot);
    const auto e = tileOpacity (info, selected);

    g.setColour (colour.withAlpha (0.96f * e));
    g.setFont (juce::Font (11.7f, juce::Font::bold));
    g.drawFittedText ("SL" + juce::String (slot + 1), juce::Rectangle<float> (tile.getX() + 4.0f, tile.getY() + 3.0f, 28.0f, 14.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.72f);

    const auto star = makeStarPath (layout.slotLeadMarkers[index].toFloat());

    if (info.isLead)
    {
        g.setColour (juce::Colour (0xffd9c186).withAlpha (0.95f * e));
        g.fillPath (star);
    }
    else
    {
        g.setColour (colour.withAlpha (0.3f * e));
        g.strokePath (star, juce::PathStrokeType (0.9f));
    }

    // Lit only when both hold: a stereo slot that is inactive keeps its rings dim.
    paintSlotStereoRings (g, { tile.getX() + 59.75f, tile.getY() + 3.7f, 13.5f, 12.6f }, colour, e, info.stereo && info.active);

    // Both the array and the single icon may be missing, and the tile is then painted without one.
    if (s.phaseIcons != nullptr)
        if (const auto& icon = (*s.phaseIcons)[index]; icon != nullptr)
        {
            // A slot without samples shows the icon at 0.1 whatever its polarity. On a ready,
            // unselected tile an inverted slot ends at 0.6 * 0.96, about 0.58.
            const auto opacity = ! s.usedBySamples[index] ? 0.1f : (s.polarityInverted[index] ? 0.96f : 0.32f);
            drawWithinClipped (g, *icon, layout.slotIcons[index].toFloat(), juce::RectanglePlacement::centred, e * opacity);
        }

    paintSlotToggleButton (g, layout.slotToggleA[index], "S", colour, e, info.solo, selected);
    paintSlotToggleButton (g, layout.slotToggleB[index], "M", colour, e, info.muted, selected);

    // The name is left out while its slot is being renamed, so that it does not show along with
    // the text field opened there. A renameSlot of -1 matches no slot.
    if (s.renameSlot != slot)
    {
        g.setColour (juce::Colour (0xfff6f1e2).withAlpha (0.78f * e));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawFittedText (info.name, layout.slotSecondBoxes[index], juce::Justification::centredLeft, 1, 0.64f);
    }

    paintSlotGainBox (g, layout.slotGainBoxes[index], info.outputGainDb, colour, e, info.active && s.hasRecordedSamples);
}

void SlotStripView::paintSlotStereoRings (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, float e, bool lit)
{
    // For the tile's box of 13.5 by 12.6, r is about 4.28 and offset about 2.5. The centres lie 5
    // apart, less than the two radii together, so the rings overlap and look linked.
    const auto r = 0.34f * juce::jmin (box.getWidth(), box.getHeight());
    const auto offset = 0.35f * r + 1.0f;
    const auto cy = box.getCentreY();
    juce::Path rings;
    rings.addEllipse (box.getCentreX() - offset - r, cy - r, 2.0f * r, 2.0f * r);
    rings.addEllipse (box.getCentreX() + offset - r, cy - r, 2.0f * r, 2.0f * r);

    if (lit)
    {
        g.setColour (colour.withAlpha (0.92f * e));
        g.strokePath (rings, juce::PathStrokeType (1.15f));
        return;
    }

    // The layer needs a name to last until the function ends; a temporary would be gone before the
    // stroke.
    const ScopedClippedLayer layer (g, rings.getBounds(), 0.24f);
    g.setColour (colour.withAlpha (e));
    g.strokePath (rings, juce::PathStrokeType (1.15f));
}

void SlotStripView::paintSlotToggleButton (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& letter, juce::Colour colour,
                                           float e, bool on, bool selected)
{
    if (box.isEmpty())
        return;

    const auto area = box.toFloat();
    const juce::Rectangle<float> button (area.getX() + 0.4f, area.getY() + 0.4f, area.getWidth() - 0.8f, area.getHeight() - 0.8f);

    // Each branch leaves its last colour set for the letter below: black on the filled button, the
    // border's colour on the open one. A setColour added at the end of either branch would change
    // the letter.
    if (on)
    {
        g.setColour (colour.withAlpha (0.94f * e));
        g.fillRoundedRectangle (button, 1.4f);
        g.setColour (colour.withAlpha (0.98f * e));
        g.drawRoundedRectangle (button, 1.4f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 240));
    }
    else
    {
        const auto alpha = (selected ? 0.98f : 0.82f) * e;
        g.setColour (juce::Colours::black.withAlpha (0.12f * e));
        g.fillRoundedRectangle (button, 1.4f);
        g.setColour (colour.withAlpha (alpha));
        g.drawRoundedRectangle (button, 1.4f, 0.8f);
    }

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawFittedText (letter, box.withTrimmedLeft (1).withTrimmedRight (1), juce::Justification::centred, 1, 0.72f);
}

void SlotStripView::paintSlotGainBox (juce::Graphics& g, juce::Rectangle<int> boxInt, float gainDb, juce::Colour colour, float opacity,
                                      bool enabled)
{
    if (boxInt.isEmpty())
        return;

    const auto box = boxInt.toFloat();
    // A disabled box dims its bar, frame and text to 0.36, while the dark ground keeps the tile's
    // opacity.
    const auto factor = (enabled ? 1.0f : 0.36f) * opacity;
    // Maps -68..+6 dB to 0..1. In a box 40 wide the bar has 37 to fill: 0 dB gives 68 / 74 of it,
    // which is 34, and -31 dB gives half, 18.5. A gain outside the range stops at an end of the
    // bar, though the text still shows its number.
    const auto fraction = juce::jlimit (0.0f, 1.0f, (gainDb + 68.0f) / 74.0f);
    const juce::Rectangle<float> bar (box.getX() + 1.5f, box.getY() + 1.5f, juce::jmax (0.0f, box.getWidth() - 3.0f) * fraction,
                                      juce::jmax (0.0f, box.getHeight() - 3.0f));
    const auto textArea = juce::Rectangle<float> (box.getX() + 2.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 4.0f), box.getHeight())
                              .toNearestInt();
    const auto text = slotstrip::gainBoxText (gainDb);

    g.setColour (juce::Colours::black.withAlpha (0.58f * opacity));
    g.fillRect (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f), juce::jmax (0.0f, box.getHeight() - 1.0f));
    g.setColour (colour.withAlpha (0.78f * factor));
    g.fillRect (bar);
    g.setColour (colour.withAlpha (0.56f * factor));
    g.drawRect (box, 1.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (colour.withAlpha (0.86f * factor));
    g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.74f);

    // The value is drawn a second time in black, clipped to the bar, so digits half over the bar
    // change colour at its edge. Text, area and font must equal the first drawing's, or the two
    // would not line up. At -68 dB the bar has no width and this is skipped.
    if (bar.getWidth() > 1.0f)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bar.getSmallestIntegerContainer());
        g.setColour (juce::Colours::black.withAlpha (0.88f * factor));
        g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.74f);
    }
}

void SlotStripView::paintSlotMeter (juce::Graphics& g, juce::Rectangle<int> area, float levelDb, float peakDb)
{
    const auto x = (float) area.getX(), w = (float) area.getWidth();
    // 36 segments placed 5 apart, the last 3 high, make 35 * 5 + 3 = 178; starting 89 above the
    // middle centres them. The integer division keeps the top on a whole unit.
    const auto top = (float) (area.getY() + area.getHeight() / 2 - 89);
    const auto level = juce::jlimit (-60.0f, 12.0f, levelDb);
    const auto peak = juce::jlimit (-60.0f, 12.0f, peakDb);

    for (int i = 0; i < 36; ++i)
    {
        // Segment i covers m - 2 to m: the first 10 to 12 dB, the last -60 to -58 dB. Its colour
        // is taken at the middle of that span.
        const auto m = 12.0f - 2.0f * (float) i;
        const auto segmentTop = top + 5.0f * (float) i;
        const auto colour = meterColourForDecibels (m - 1.0f);
        // Kept because withAlpha replaces a colour's alpha rather than scaling it; the factors
        // below multiply this value to retain it.
        const auto alpha = colour.getFloatAlpha();

        g.setColour (juce::Colours::black);
        g.fillRect (x, segmentTop, w, 3.0f);
        g.setColour (colour.withAlpha (alpha * 0.13f));
        g.fillRect (x + 1.0f, segmentTop + 0.75f, juce::jmax (0.0f, w - 2.0f), 1.5f);

        // The lit share of this segment. At -5 dB the one covering -6 to -4 gets 0.5, those below
        // it 1 and those above it 0.
        const auto lit = juce::jlimit (0.0f, 1.0f, (level - (m - 2.0f)) / 2.0f);

        if (lit > 0.0f)
        {
            const auto height = 1.5f * lit;
            // Grows from the segment's bottom: a share of 0.5 is 0.75 high and starts 1.5 below
            // the segment's top.
            const juce::Rectangle<float> bar (x + 1.0f, segmentTop + 0.75f + 1.5f - height, juce::jmax (0.0f, w - 2.0f), height);
            // Runs from left to right only, as both ends have the same y: lighter at the left, the
            // plain colour just past the middle, darker at the right.
            juce::ColourGradient gradient (lighter (colour, 0.7936508f, alpha * 0.88f), bar.getX(), 0.0f,
                                           darker (colour, 0.6896551f, alpha * 0.72f), bar.getRight(), 0.0f, false);
            gradient.addColour (0.52, colour.withAlpha (alpha * 0.96f));
            g.setGradientFill (gradient);
            g.fillRect (bar);
            g.setColour (lighter (colour, 0.6896551f, alpha * lit * 0.18f));
            g.drawLine (x + 2.0f, bar.getY(), x + w - 2.0f, bar.getY(), 1.0f);
        }

        // The span is open below and closed above, so a peak on a boundary marks one segment, not
        // two: 0 dB belongs to the one covering -2 to 0. At -59.9 dB or less no bar is shown.
        if (peak > -59.9f && peak > m - 2.0f && peak <= m)
        {
            g.setColour (colour.withAlpha (alpha * 0.92f));
            g.fillRect (x + 1.0f, segmentTop + 0.75f, w - 2.0f, 1.5f);
        }

        // The frame starts to brighten once 0.35 of the segment is lit. A share of 0.5 gives d of
        // about 0.23 and a factor of about 0.33; a full one reaches 0.82.
        const auto d = juce::jlimit (0.0f, 1.0f, (lit - 0.35f) / 0.65f);
        g.setColour (colour.withAlpha (alpha * (0.18f + 0.64f * d)));
        g.drawRect (juce::Rectangle<float> (x, segmentTop, w, 3.0f), 1.0f);
    }
}
} // namespace tanvo::editor::matrix
