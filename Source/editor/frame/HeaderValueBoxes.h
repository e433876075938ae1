#pragma once

#include <juce_graphics/juce_graphics.h>
#include <optional>

namespace tanvo::editor
{
/** The header value boxes' interaction as plain maths: where a press lands in a box, where its
    number sits and how a typed value reads. */
namespace headervalues
{
/** The typed field holds at most this many characters: enough for any value of the three boxes
    with a sign, and far from an integer's range. */
inline constexpr int maxEntryLength = 6;

enum class Zone
{
    outside,
    decrement,   // the left 32 %
    middle,
    increment    // the right 32 %
};

/** Where a design point falls in a box: left and top edges inclusive, right and bottom exclusive. */
Zone zoneAt (juce::Point<float> point, juce::Rectangle<int> box) noexcept;

/** The number's area inside a box of height h (s = h / 33): inset round (18 s) + 2 on each side,
    top round (14 s) below the box's top, round (16 s) high; empty for an empty box. */
juce::Rectangle<int> textArea (juce::Rectangle<int> box) noexcept;

/** A typed value: digits with at most one leading sign, surrounding blanks ignored. Values
    beyond an int saturate at its ends instead of wrapping; none for anything else. */
std::optional<int> parseEntry (const juce::String& text);
} // namespace headervalues
} // namespace tanvo::editor
