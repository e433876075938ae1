/*
 * Holds the arithmetic of the header's value boxes and keeps no state: a press is sorted into a
 * zone, the number's area is scaled from the box height, and typed text becomes an int. The side
 * zones and the text area can overlap, so the caller settles which of them it asks first.
 */
#include "editor/frame/HeaderValueBoxes.h"

#include <limits>

namespace tanvo::editor::headervalues
{
Zone zoneAt (juce::Point<float> point, juce::Rectangle<int> box) noexcept
{
    const auto b = box.toFloat();

    if (box.isEmpty() || point.x < b.getX() || point.x >= b.getRight() || point.y < b.getY() || point.y >= b.getBottom())
        return Zone::outside;

    if (point.x < b.getX() + 0.32f * b.getWidth())
        return Zone::decrement;

    // In a box 100 wide at x 0, a press at 31 steps down, one at 50 is in the middle and one at 69
    // steps up.
    if (point.x > b.getRight() - 0.32f * b.getWidth())
        return Zone::increment;

    return Zone::middle;
}

juce::Rectangle<int> textArea (juce::Rectangle<int> box) noexcept
{
    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return {};

    const auto s = (float) box.getHeight() / 33.0f;
    const auto inset = juce::roundToInt (18.0f * s) + 2;
    return { box.getX() + inset, box.getY() + juce::roundToInt (14.0f * s), juce::jmax (0, box.getWidth() - 2 * inset),
             juce::roundToInt (16.0f * s) };
}

std::optional<int> parseEntry (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (! trimmed.containsAnyOf ("0123456789") || ! trimmed.containsOnly ("-+0123456789"))
        return std::nullopt;

    auto digits = trimmed.getCharPointer();
    auto negative = false;

    if (*digits == '-' || *digits == '+')
        negative = *digits++ == '-';

    // After the one leading sign only digits may follow.
    if (! juce::String (digits).containsOnly ("0123456789"))
        return std::nullopt;

    constexpr long long limit = (long long) std::numeric_limits<int>::max() + 1;
    long long value = 0;

    // Capping after each digit keeps the product far inside long long, however long the text is.
    for (; ! digits.isEmpty(); ++digits)
        value = juce::jmin (limit, value * 10 + (long long) (*digits - '0'));

    // The cap is one above the largest int so that "-2147483648" survives; the same digits without
    // a sign come down to 2147483647.
    value = negative ? -value : juce::jmin (value, limit - 1);
    return (int) juce::jmax ((long long) std::numeric_limits<int>::min(), value);
}
} // namespace tanvo::editor::headervalues
