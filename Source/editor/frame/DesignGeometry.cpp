/*
 * Converts between design units and window pixels with stateless functions. What matters is the
 * rounding direction: scaleToUi() grows outwards to cover everything a design rectangle touches,
 * while wholePixelsWithin() shrinks inwards. The way back to design units does not round.
 */
#include "editor/frame/DesignGeometry.h"

#include <cmath>

namespace tanvo::editor
{
float uiScaleFactor (int preset) noexcept
{
    return preset == 1 ? 1.5f : (preset == 2 ? 2.0f : 1.0f);
}

juce::Point<int> scaledEditorSize (int preset) noexcept
{
    const auto s = uiScaleFactor (preset);
    // Preset 1 gives 1050 x 860, the height rounded from 859.5.
    return { juce::roundToInt ((float) designWidth * s), juce::roundToInt ((float) designHeight * s) };
}

juce::Rectangle<int> scaleToUi (juce::Rectangle<float> design, float scale) noexcept
{
    const auto x = (int) std::floor (design.getX() * scale);
    const auto y = (int) std::floor (design.getY() * scale);
    const auto right = (int) std::ceil (design.getRight() * scale);
    const auto bottom = (int) std::ceil (design.getBottom() * scale);
    // The size comes from the rounded edges, not from a scaled width. At 1.5, x 1 with width 1
    // spans 1.5 to 3 and becomes pixels 1 to 3, so neighbours may overlap but leave no gap.
    return { x, y, right - x, bottom - y };
}

juce::Rectangle<int> scaleToUi (juce::Rectangle<int> design, float scale) noexcept
{
    return scaleToUi (design.toFloat(), scale);
}

juce::Rectangle<int> wholePixelsWithin (juce::Rectangle<float> area) noexcept
{
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    // An area from 0.2 to 0.8 gives left 1 and right 0, hence the test against a negative size.
    return right > left && bottom > top ? juce::Rectangle<int> (left, top, right - left, bottom - top) : juce::Rectangle<int>();
}

juce::Point<float> toDesignPoint (juce::Point<float> pixel, float scale) noexcept
{
    // The scale must not be 0; uiScaleFactor() returns at least 1.
    return pixel / scale;
}

juce::Rectangle<float> toDesignRect (juce::Rectangle<int> pixel, float scale) noexcept
{
    return { (float) pixel.getX() / scale, (float) pixel.getY() / scale,
             (float) pixel.getWidth() / scale, (float) pixel.getHeight() / scale };
}

juce::Rectangle<int> centredTextBounds (const juce::Font& font, const juce::String& caption, int centreX)
{
    // At least one pixel, so an empty caption still yields a non-empty box.
    const auto width = juce::jmax (1, (int) std::ceil (font.getStringWidthFloat (caption)));
    const auto height = juce::jmax (1, (int) std::ceil (font.getHeight()));
    return { centreX - width / 2, 54 - height / 2, width, height };
}
} // namespace tanvo::editor
