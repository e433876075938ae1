#pragma once

#include "ImageProbes.h"

#include <cmath>

namespace tanvo::test
{
/** The numbers drawn in a picture of the setup screen's velocity map at a UI scale, counted as the
    runs of ink they make: the round robins' down its left edge, the velocities' along its top. Two
    numbers that run together count as one; the glyphs of one number, a pixel or two apart, as one. */
struct VelocityMapNumbers
{
    size_t roundRobins = 0, velocities = 0;
};

inline VelocityMapNumbers countVelocityMapNumbers (const juce::Image& picture, float scale)
{
    const auto s = [scale] (float length) { return (int) std::lround (length * scale); };
    const auto w = picture.getWidth(), h = picture.getHeight();

    // Inside the outline, clear of the plot's lines and markers.
    const auto leftEdge = juce::Rectangle<int> (s (4.0f), s (3.0f), s (18.0f), h - s (6.0f));
    const auto top = juce::Rectangle<int> (s (3.0f), s (4.0f), w - s (6.0f), s (14.0f));
    return { inkRuns (picture, leftEdge, true, 1, 0x30).size(), inkRuns (picture, top, false, s (2.0f)).size() };
}
} // namespace tanvo::test
