/*
 * Works out the main window's start bounds from a stored corner, a size and the list of displays.
 * A stored corner selects a display by its whole area, and the window is then clamped to that
 * display's work area, each axis on its own. Without a stored corner the window is centred on the
 * main display's work area.
 */
#include "WindowPlacement.h"

#include <limits>

namespace tanvo
{
namespace
{
juce::int64 overlapArea (juce::Rectangle<int> a, juce::Rectangle<int> b) noexcept
{
    const auto common = a.getIntersection (b);
    // The cast comes before the multiplication, so the product is formed in 64 bits and cannot
    // overflow int.
    return (juce::int64) common.getWidth() * common.getHeight();
}

/** Squared distance between two rectangles (0 when they touch or overlap). */
juce::int64 gapBetween (juce::Rectangle<int> a, juce::Rectangle<int> b) noexcept
{
    // At most one difference is positive: with a spanning 0 to 100 and b starting at 150, dx is
    // 50; overlapping spans give 0.
    const auto dx = (juce::int64) juce::jmax (0, juce::jmax (a.getX() - b.getRight(), b.getX() - a.getRight()));
    const auto dy = (juce::int64) juce::jmax (0, juce::jmax (a.getY() - b.getBottom(), b.getY() - a.getBottom()));
    return dx * dx + dy * dy;
}

const DisplayArea* findNearestDisplay (juce::Rectangle<int> window, const std::vector<DisplayArea>& displays)
{
    const DisplayArea* best = nullptr;
    juce::int64 bestOverlap = 0;
    auto bestGap = std::numeric_limits<juce::int64>::max();

    for (const auto& display : displays)
    {
        const auto overlap = overlapArea (window, display.totalArea);
        const auto gap = gapBetween (window, display.totalArea);

        // The gap counts only while no display overlaps the window. Both comparisons are strict,
        // so on a tie the display listed first wins.
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && gap < bestGap))
        {
            best = &display;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }

    return best;
}

// Position 1800 with length 800 in an area from 0 to 1920 becomes 1120; with length 2500 the upper
// limit is raised to 0, so the result is 0.
int keepInside (int position, int length, int areaStart, int areaLength) noexcept
{
    // A window larger than the area keeps its top-left corner in it, so its title bar stays reachable.
    return juce::jlimit (areaStart, juce::jmax (areaStart, areaStart + areaLength - length), position);
}
} // namespace

juce::Rectangle<int> placeMainWindow (juce::Point<int> storedTopLeft,
                                      int notStored,
                                      juce::Point<int> size,
                                      const std::vector<DisplayArea>& displays)
{
    const auto stored = storedTopLeft.x != notStored && storedTopLeft.y != notStored;
    const juce::Rectangle<int> window (stored ? storedTopLeft.x : 0, stored ? storedTopLeft.y : 0, size.x, size.y);

    if (displays.empty())
        return window;

    if (! stored)
    {
        // The first display stands in when none is flagged as main.
        const DisplayArea* main = &displays.front();

        for (const auto& display : displays)
            if (display.isMain)
                main = &display;

        return window.withCentre (main->userArea.getCentre());
    }

    // The list is not empty here, and the first display beats the starting values, so the pointer
    // is not null.
    const auto& area = findNearestDisplay (window, displays)->userArea;
    return window.withPosition (keepInside (window.getX(), window.getWidth(), area.getX(), area.getWidth()),
                                keepInside (window.getY(), window.getHeight(), area.getY(), area.getHeight()));
}
} // namespace tanvo
