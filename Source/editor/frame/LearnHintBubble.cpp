/*
 * Draws a hint balloon below a box, with one alpha driving both its opacity and its position, and
 * computes the padded rectangle that takes the box's clicks. Neither function keeps state, so a
 * fade comes from the caller passing a new alpha at each paint.
 */
#include "editor/frame/LearnHintBubble.h"

namespace tanvo::editor
{
void paintLearnHintBubble (juce::Graphics& g, juce::Rectangle<int> box, float alpha)
{
    const auto a = juce::jlimit (0.0f, 1.0f, alpha);

    if (a <= 0.0f)
        return;

    // Integer halving puts the centre of an odd width half a unit to the left: x 10 and width 41
    // give 30.
    const auto cx = (float) (box.getX() + box.getWidth() / 2);
    const auto b = (float) box.getBottom();
    // At alpha 0.5 the slide is -1.5, so the body starts 5.5 below the box instead of 7, and the
    // tip moves with it.
    const auto slide = (1.0f - a) * -3.0f;
    const auto top = b + 7.0f + slide;

    juce::Path bubble;
    bubble.addRoundedRectangle (cx - 89.0f, top, 178.0f, 35.0f, 3.0f);
    juce::Path pointer;
    pointer.startNewSubPath (cx - 5.0f, top);
    pointer.lineTo (cx, b + 2.0f + slide);
    pointer.lineTo (cx + 5.0f, top);
    pointer.closeSubPath();
    bubble.addPath (pointer);
    bubble.setUsingNonZeroWinding (true);

    juce::DropShadow (juce::Colours::black.withAlpha (0.48f * a), 7, { 0, 2 }).drawForPath (g, bubble);
    g.setColour (juce::Colours::black.withAlpha (0.94f * a));
    g.fillPath (bubble);
    g.setColour (juce::Colour (0xff6e2601).withAlpha (a));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));

    const juce::Colour text (0xfff1ead7);
    g.setColour (text.withAlpha (0.96f * a));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawFittedText ("NOISE FLOOR REQUIRED", juce::Rectangle<float> (cx - 81.0f, top + 4.0f, 162.0f, 12.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.82f);
    g.setColour (text.withAlpha (0.72f * a));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText ("Keep quiet and press LEARN", juce::Rectangle<float> (cx - 81.0f, top + 16.0f, 162.0f, 15.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.82f);
}

juce::Rectangle<float> noiseFloorClickArea (juce::Rectangle<int> box) noexcept
{
    const auto area = box.toFloat();
    // Each offset is half the added size, which keeps opposite margins equal: 40 by 20 at (10, 10)
    // becomes 46 by 24 at (7, 8).
    return { area.getX() - 3.0f, area.getY() - 2.0f, juce::jmax (0.0f, area.getWidth() + 6.0f),
             juce::jmax (0.0f, area.getHeight() + 4.0f) };
}
} // namespace tanvo::editor
