#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tanvo::editor
{
/** The editor is laid out, painted and hit-tested in one fixed space of 700 x 573 units; the UI
    scale preset (0, 1, 2 for 100, 150, 200 %) multiplies it into pixels. */
inline constexpr int designWidth = 700;
inline constexpr int designHeight = 573;

/** 1.0, 1.5 or 2.0 for the presets 0, 1, 2; any other value counts as 1.0. */
float uiScaleFactor (int preset) noexcept;

/** The editor's size in pixels at a preset: round(700 s) x round(573 s). */
juce::Point<int> scaledEditorSize (int preset) noexcept;

/** A design rectangle in pixels: the start rounded down, the end rounded up. */
juce::Rectangle<int> scaleToUi (juce::Rectangle<float> design, float scale) noexcept;
juce::Rectangle<int> scaleToUi (juce::Rectangle<int> design, float scale) noexcept;

/** The pixels lying wholly inside an area of pixels: the start rounded up, the end rounded down;
    empty when none does. */
juce::Rectangle<int> wholePixelsWithin (juce::Rectangle<float> area) noexcept;

/** A pixel point or rectangle back in design units. */
juce::Point<float> toDesignPoint (juce::Point<float> pixel, float scale) noexcept;
juce::Rectangle<float> toDesignRect (juce::Rectangle<int> pixel, float scale) noexcept;

/** The box that a caption in this font needs, centred on x and on the header's text line (y 54). */
juce::Rectangle<int> centredTextBounds (const juce::Font& font, const juce::String& caption, int centreX);
} // namespace tanvo::editor
