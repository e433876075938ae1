#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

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

/** Where warm text on a dark ground lies along one axis of an area: the runs of rows (or of
    columns) holding a pixel whose red is above the level, in image coordinates. Runs with at most
    `join` clear lines between them count as one, as the glyphs of one number do. */
inline std::vector<juce::Range<int>> inkRuns (const juce::Image& image, juce::Rectangle<int> area, bool alongRows, int join = 0,
                                              int level = 0x70)
{
    area = area.getIntersection (image.getBounds());
    const auto lines = alongRows ? juce::Range<int> (area.getY(), area.getBottom()) : juce::Range<int> (area.getX(), area.getRight());
    const auto across = alongRows ? juce::Range<int> (area.getX(), area.getRight()) : juce::Range<int> (area.getY(), area.getBottom());
    std::vector<juce::Range<int>> runs;

    for (int line = lines.getStart(); line < lines.getEnd(); ++line)
    {
        bool inked = false;

        for (int i = across.getStart(); i < across.getEnd() && ! inked; ++i)
            inked = (alongRows ? image.getPixelAt (i, line) : image.getPixelAt (line, i)).getRed() > level;

        if (! inked)
            continue;

        if (! runs.empty() && line - runs.back().getEnd() <= join)
            runs.back().setEnd (line + 1);
        else
            runs.emplace_back (line, line + 1);
    }

    return runs;
}

/** A mouse event at a point of the component, for calling its handlers directly. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time(), p, juce::Time(), 1, false);
}
} // namespace tanvo::test
