#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <optional>

#include "editor/frame/EditorLayout.h"

namespace tanvo::editor::matrix
{
/** The colour of a slot (index clamped to 0..9), used by every view that shows a slot. */
juce::Colour slotColour (int slot) noexcept;

/** The rules of the slot strip, apart from its painting and the editor's wiring. Design units. */
namespace slotstrip
{
using SlotFlags = std::array<bool, 10>;

/** A click on a slot's SOLO: without the command modifier the slot becomes the only soloed one
    (or none, when it was soloed); with it only this slot toggles. */
SlotFlags applySoloClick (SlotFlags solo, int slot, bool additive) noexcept;

/** A typed gain: a sign only first, at most one point (a comma counts as one), at least one digit,
    nothing else. Rounded to 0.1 dB (halves away from zero) and limited to -68..+6 dB. */
std::optional<float> parseGainText (const juce::String& text);

/** The gain while dragging: the whole box width sweeps the 74 dB range; limited to -68..+6 dB. */
float dragGain (float startDb, float startX, float x, float boxWidth) noexcept;

/** The gain entry's first text: one decimal, no sign for positive values ("-3.5", "2.0"). */
juce::String gainEntryText (float gainDb);

/** The gain box's text: one decimal, "+" before positive values ("+3.5", "0.0", "-68.0"). */
juce::String gainBoxText (float gainDb);

/** The selection glow after some 4 ms ticks: 16 % of the distance per tick, snapping when closer
    than 0.01. */
float advanceGlow (float glow, float target, int ticks) noexcept;

/** The outline of a tile; with a glow it reaches out to the meter column and wraps it. */
juce::Path tileOutline (juce::Rectangle<int> tile, juce::Rectangle<int> meter, float glow);

/** The strip's own double click: the same slot clicked again within 360 ms. */
class TileClickTracker
{
public:
    static constexpr double windowMs = 360.0;

    bool isDoubleClick (int slot, double nowMs) const noexcept { return slot == lastSlot && nowMs - lastMs <= windowMs; }
    void remember (int slot, double nowMs) noexcept { lastSlot = slot; lastMs = nowMs; }
    void forget() noexcept { lastSlot = -1; lastMs = 0.0; }

private:
    int lastSlot = -1;
    double lastMs = 0.0;
};

enum class Element
{
    none,
    solo,
    mute,
    gain,
    lead,
    tile
};

struct Hit
{
    Element element = Element::none;
    int slot = -1;
    bool onName = false;   // a tile hit inside the name box grown by 3
};

/** What a press at the point hits, in the strip's order: SOLO, MUTE, gain box, lead box, tile. The
    selected tile is found by its glowing outline, the others by their rectangles narrowed by 2 at
    the right. */
Hit hitTest (const EditorLayout& layout, juce::Point<float> point, int selectedSlot, float selectedGlow);

/** What the hover help needs to know of the slot under the pointer. */
struct HelpFacts
{
    bool hasRecordedSamples = false;
    std::array<bool, 10> active {}, usedBySamples {}, polarityInverted {};
    int selectedSlot = -1;
    float selectedGlow = 0.0f;
};

/** The strip's hover text at a point: the bank buttons, the gain box grown by 2 and the lead box
    grown by 3; then per tile its phase icon, stereo rings, SOLO, MUTE, name (grown by 3), the meter
    and the tile itself (the selected one by its outline). Empty outside the strip. */
juce::String helpTextAt (const EditorLayout& layout, juce::Point<float> point, const HelpFacts& facts);

/** The slot whose lead box grown by 3 holds the point; -1 when none. */
int findLeadBoxAt (const EditorLayout& layout, juce::Point<float> point) noexcept;

/** The slot whose gain box grown by 2 holds the point; -1 when none. */
int findGainBoxAt (const EditorLayout& layout, juce::Point<float> point) noexcept;
} // namespace slotstrip
} // namespace tanvo::editor::matrix
