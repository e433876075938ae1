/*
 * Works out, from the layout's boxes and plain values, what a press or hover on the slot strip
 * lands on, how solo clicks, typed text and drags become new values, and which shape a tile has.
 * Nothing is stored here: the caller passes the current state in and keeps the result. hitTest and
 * helpTextAt share the box tests and tileOutline, and the view paints with that same outline, so
 * changing it moves painting, pressing and hovering together. An empty box in the layout stands
 * for an element that cannot be hit.
 */
#include "editor/matrix/SlotStripModel.h"
#include "session/SessionLimits.h"

namespace tanvo::editor::matrix
{
juce::Colour slotColour (int slot) noexcept
{
    // The table must keep an entry for each index clampSlot can return, because the lookup below
    // does no check of its own.
    static constexpr juce::uint32 colours[10] { 0xffa83902, 0xffa87102, 0xffa2a802, 0xff00c179, 0xffef71ff,
                                                0xff00a8c6, 0xff4c78ff, 0xff8e63ff, 0xffe04f78, 0xffd45a32 };
    return juce::Colour (colours[tanvo::clampSlot (slot)]);
}

namespace slotstrip
{
namespace
{
// The view's gain bar repeats this range as +68 and / 74, so the limits and the bar must change
// together.
constexpr float minimumGainDb = -68.0f;
constexpr float maximumGainDb = 6.0f;

// The empty check comes before the growing: a box of no size grown by 3 would otherwise become a 6
// by 6 target around its corner.
bool holds (juce::Rectangle<int> box, int grow, juce::Point<float> point) noexcept
{
    return ! box.isEmpty() && box.expanded (grow).toFloat().contains (point);
}
} // namespace

SlotFlags applySoloClick (SlotFlags solo, int slot, bool additive) noexcept
{
    if (slot < 0 || slot >= (int) solo.size())
        return solo;

    // Read before the fill below clears it. With slots 0 and 3 soloed, a plain click on 3 leaves
    // none soloed, a plain click on 5 leaves only 5, and an additive click on 5 leaves 0, 3 and 5.
    const auto wasSoloed = solo[(size_t) slot];

    if (! additive)
        solo.fill (false);

    solo[(size_t) slot] = ! wasSoloed;
    return solo;
}

std::optional<float> parseGainText (const juce::String& typed)
{
    // The comma is replaced first, so "1,5" passes the point check below and is read as 1.5, while
    // "1,5.2" fails with two points.
    const auto text = typed.trim().replaceCharacter (',', '.');
    auto digits = 0, points = 0;

    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];

        if (c == '-' || c == '+')
        {
            // After the trim a sign may stand only at index 0, so "3-2" and "--3" are refused.
            if (i != 0)
                return std::nullopt;
        }
        else if (c == '.')
        {
            if (++points > 1)
                return std::nullopt;
        }
        else if (c >= '0' && c <= '9')
        {
            ++digits;
        }
        else
        {
            return std::nullopt;
        }
    }

    // Catches an empty text as well as a lone "-" or ".", which pass the character checks but hold
    // no number.
    if (digits == 0)
        return std::nullopt;

    // Rounds before limiting: "1,25" gives 12.5, then 13, then 1.3, and "-3.25" gives -3.3. A text
    // such as "99" is not refused but becomes +6.
    const auto value = text.getDoubleValue();
    const auto rounded = (float) (std::round (value * 10.0) / 10.0);
    return juce::jlimit (minimumGainDb, maximumGainDb, rounded);
}

float dragGain (float startDb, float startX, float x, float boxWidth) noexcept
{
    // The offset is taken from where the drag began, not from the last move, so steps do not add
    // up errors. In a box 37 wide each unit is 2 dB: from -10 dB, 5 units to the right give 0 dB.
    // A box without width leaves the start value, avoiding a division by zero.
    const auto offset = boxWidth > 0.0f ? (x - startX) / boxWidth * (maximumGainDb - minimumGainDb) : 0.0f;
    return juce::jlimit (minimumGainDb, maximumGainDb, startDb + offset);
}

juce::String gainEntryText (float gainDb)
{
    return juce::String (gainDb, 1);
}

juce::String gainBoxText (float gainDb)
{
    // The sign is chosen from the rounded value, so 0.04 shows "0.0" without a plus. The zero test
    // turns a negative zero, as from -0.04, into a plain one that prints no minus.
    const auto rounded = std::round (gainDb * 10.0f) / 10.0f;
    return (rounded > 0.0f ? "+" : "") + juce::String (rounded == 0.0f ? 0.0f : rounded, 1);
}

float advanceGlow (float glow, float target, int ticks) noexcept
{
    // From 0 towards 1 the glow goes 0.16, 0.2944 and so on, and snaps to 1 on the 27th tick.
    // Without the snap it would only creep closer, and a caller waiting for the target would wait
    // far longer. No ticks leave it unchanged.
    for (int i = 0; i < ticks; ++i)
    {
        glow += (target - glow) * 0.16f;

        if (std::abs (target - glow) < 0.01f)
            return target;
    }

    return glow;
}

juce::Path tileOutline (juce::Rectangle<int> tileBox, juce::Rectangle<int> meterBox, float glow)
{
    juce::Path path;

    if (tileBox.isEmpty())
        return path;

    const auto tile = tileBox.toFloat();

    // The glow only decides between the two shapes; above the threshold its size does not alter
    // the outline. The plain shape is inset by half a unit, so a stroke 1 wide stays within the
    // tile.
    if (juce::jlimit (0.0f, 1.0f, glow) <= 0.001f || meterBox.isEmpty())
    {
        path.addRoundedRectangle (tile.getX() + 0.5f, tile.getY() + 0.5f, tile.getWidth() - 1.0f, tile.getHeight() - 1.0f, 3.0f);
        return path;
    }

    const auto meter = meterBox.toFloat();
    // x, y, right and e are the tile's edges; o and b are the meter's top and bottom. With the
    // tile's right edge at 100, the meter part's left edge l is 102 and its corners begin at m,
    // 105. The path starts at the meter part's top left and runs clockwise.
    const auto x = tile.getX(), y = tile.getY(), right = tile.getRight(), e = tile.getBottom();
    const auto l = right + 2.0f, m = l + 3.0f, r = meter.getRight() + 2.0f, o = meter.getY(), b = meter.getBottom();

    path.startNewSubPath (m, o);
    path.lineTo (r - 3.0f, o);
    path.quadraticTo (r, o, r, o + 3.0f);
    path.lineTo (r, b - 3.0f);
    path.quadraticTo (r, b, r - 3.0f, b);
    path.lineTo (m, b);

    // Only a meter reaching more than 3 below the tile leaves an edge to draw there, with an outer
    // corner at the bottom and an inner one where it meets the tile. Otherwise a single curve
    // leads over to the tile.
    if (b - 3.0f > e)
    {
        path.quadraticTo (l, b, l, b - 3.0f);
        path.lineTo (l, e + 3.0f);
        path.quadraticTo (l, e, right, e);
    }
    else
    {
        path.quadraticTo (l, b, right, b);
    }

    path.lineTo (x + 3.0f, e);
    path.quadraticTo (x, e, x, e - 3.0f);
    path.lineTo (x, y + 3.0f);
    path.quadraticTo (x, y, x + 3.0f, y);

    // The same choice at the top, for a meter that starts more than 3 above the tile.
    if (y > o + 3.0f)
    {
        path.lineTo (right, y);
        path.quadraticTo (l, y, l, y - 3.0f);
        path.lineTo (l, o + 3.0f);
        path.quadraticTo (l, o, m, o);
    }
    else
    {
        path.lineTo (m, o);
    }

    path.closeSubPath();
    return path;
}

int findLeadBoxAt (const EditorLayout& layout, juce::Point<float> point) noexcept
{
    // Grown boxes of neighbours may overlap; the lowest slot then wins.
    for (int slot = 0; slot < 10; ++slot)
        if (holds (layout.slotLeadMarkers[(size_t) slot], 3, point))
            return slot;

    return -1;
}

int findGainBoxAt (const EditorLayout& layout, juce::Point<float> point) noexcept
{
    for (int slot = 0; slot < 10; ++slot)
        if (holds (layout.slotGainBoxes[(size_t) slot], 2, point))
            return slot;

    return -1;
}

juce::String helpTextAt (const EditorLayout& layout, juce::Point<float> point, const HelpFacts& facts)
{
    if (holds (layout.slotBankButtons[0], 0, point))
        return "Show microphone/input slots 1 through 5.";

    if (holds (layout.slotBankButtons[1], 0, point))
        return "Show microphone/input slots 6 through 10.";

    if (findGainBoxAt (layout, point) >= 0)
        return facts.hasRecordedSamples ? "Drag to change this slot's output level. Double-click to enter an exact dB value."
                                        : "Output gain becomes available after recording samples.";

    if (findLeadBoxAt (layout, point) >= 0)
        return "Set the lead slot used for hit detection and trimming.";

    for (size_t slot = 0; slot < 10; ++slot)
    {
        const auto& tile = layout.slotTiles[slot];

        if (tile.isEmpty())
            continue;

        if (holds (layout.slotIcons[slot], 2, point))
        {
            if (! facts.usedBySamples[slot])
                return "Phase state becomes available after this slot records or imports audio.";

            return facts.polarityInverted[slot] ? "This slot is phase-inverted for preview and export. Use the INFO phase button to change it."
                                                : "This slot uses normal phase. Use the INFO phase button to invert it.";
        }

        // This area encloses the rings the view paints at 59.75, 3.7 from the tile's corner, so
        // both have to move together.
        if (holds ({ tile.getX() + 57, tile.getY() + 1, 19, 18 }, 0, point))
            return "Shows assigned input format: bright linked rings mean stereo.";

        if (holds (layout.slotToggleA[slot], 2, point))
            return "Hear only this slot during playback and Live Monitor. Hold Cmd/Ctrl to solo several slots.";

        if (holds (layout.slotToggleB[slot], 2, point))
            return "Silence this slot during playback and Live Monitor. Recording stays active.";

        if (holds (layout.slotSecondBoxes[slot], 3, point))
            return "Double-click the slot name to rename exported files and folders.";

        if (holds (layout.slotTabs[slot], 2, point))
            return "Input level meter for the selected slot, with peak hold.";

        // The selected tile reaches the meter column through its glowing outline.
        const auto onTile = (int) slot == facts.selectedSlot
                                ? tileOutline (tile, layout.slotTabs[slot], facts.selectedGlow).contains (point, 1.0f)
                                : tile.toFloat().contains (point);

        if (onTile)
            return facts.active[slot] ? "Select this slot. Double-click to enable or disable it."
                                      : "Assign an audio input in Settings before this slot can record.";
    }

    return {};
}

Hit hitTest (const EditorLayout& layout, juce::Point<float> point, int selectedSlot, float selectedGlow)
{
    // The small elements are tested across all slots before any tile, so a press on a button that
    // lies on a tile does not count as a press on the tile.
    for (int slot = 0; slot < 10; ++slot)
        if (holds (layout.slotToggleA[(size_t) slot], 2, point))
            return { Element::solo, slot, false };

    for (int slot = 0; slot < 10; ++slot)
        if (holds (layout.slotToggleB[(size_t) slot], 2, point))
            return { Element::mute, slot, false };

    if (const auto slot = findGainBoxAt (layout, point); slot >= 0)
        return { Element::gain, slot, false };

    if (const auto slot = findLeadBoxAt (layout, point); slot >= 0)
        return { Element::lead, slot, false };

    auto tileSlot = -1;

    // The selected slot goes first because its outline can reach past its tile: with a glow, a
    // press on the meter column counts as its tile. The range check guards the indexing, as -1 may
    // come in. The 1.0f is the tolerance for flattening curves, not a margin.
    if (selectedSlot >= 0 && selectedSlot < 10
        && tileOutline (layout.slotTiles[(size_t) selectedSlot], layout.slotTabs[(size_t) selectedSlot], selectedGlow).contains (point, 1.0f))
        tileSlot = selectedSlot;

    for (int slot = 0; slot < 10 && tileSlot < 0; ++slot)
    {
        const auto& tile = layout.slotTiles[(size_t) slot];

        // The view paints unselected tiles 2 narrower than their box, and the press area follows
        // that.
        if (! tile.isEmpty() && tile.withWidth (juce::jmax (0, tile.getWidth() - 2)).toFloat().contains (point))
            tileSlot = slot;
    }

    if (tileSlot < 0)
        return {};

    return { Element::tile, tileSlot, holds (layout.slotSecondBoxes[(size_t) tileSlot], 3, point) };
}
} // namespace slotstrip
} // namespace tanvo::editor::matrix
