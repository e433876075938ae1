#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::test
{
/** How many pixels of the area are more opaque than minAlpha. */
inline int countPaintedPixels (const juce::Image& image, juce::Rectangle<int> area, int minAlpha)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
                ++count;

    return count;
}

/** Whether two images have the same size and the same pixels. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** A mouse event at a point of the component, for calling its handlers directly. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time(), p, juce::Time(), 1, false);
}
} // namespace tanvo::test
