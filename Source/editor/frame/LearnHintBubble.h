#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tanvo::editor
{
/** The "NOISE FLOOR REQUIRED" bubble under the noise-floor box, in design units; alpha 0..1
    fades it and slides it up 3 units as it goes. Nothing is drawn at alpha 0. */
void paintLearnHintBubble (juce::Graphics& g, juce::Rectangle<int> noiseFloorBox, float alpha);

/** The noise-floor box as a click target: 3 units more to the left, 2 up, 6 wider, 4 taller. */
juce::Rectangle<float> noiseFloorClickArea (juce::Rectangle<int> noiseFloorBox) noexcept;
} // namespace tanvo::editor
