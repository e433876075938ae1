#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Where the main window goes at start: its stored top-left corner kept inside the work area
    of the display nearest to it, or the centre of the main display when none is stored. */
namespace tanvo
{
struct DisplayArea
{
    juce::Rectangle<int> totalArea; // the whole display
    juce::Rectangle<int> userArea;  // without panels and docks
    bool isMain = false;
};

/** The window's bounds for its size. A stored corner is "not stored" when either coordinate
    equals notStored. With no display at all the window keeps the stored corner, or 0, 0. */
juce::Rectangle<int> placeMainWindow (juce::Point<int> storedTopLeft,
                                      int notStored,
                                      juce::Point<int> size,
                                      const std::vector<DisplayArea>& displays);
} // namespace tanvo
