#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

using namespace tanvo;

TEST (MainWindowPlacement, StoredCornerStaysInsideTheNearestDisplay)
{
    constexpr int notStored = -100;
    const juce::Point<int> size (700, 603);

    // A laptop (main, with a 30-pixel panel at the top) and a monitor to its right.
    const std::vector<DisplayArea> displays = {
        { { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 }, true },
        { { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1400 }, false },
    };

    struct Case
    {
        const char* name;
        juce::Point<int> stored;
        juce::Point<int> expected;
    };

    const Case cases[] = {
        { "not stored: centred on the main display", { notStored, notStored }, { 610, 254 } },
        { "one coordinate not stored counts as not stored", { 300, notStored }, { 610, 254 } },
        { "inside: kept", { 100, 200 }, { 100, 200 } },
        { "under the panel: moved down", { 100, 0 }, { 100, 30 } },
        { "mostly on the monitor: kept there", { 3000, 500 }, { 3000, 500 } },
        { "off the monitor's right edge", { 4400, 500 }, { 3780, 500 } },
        { "monitor unplugged, far right: the nearest display", { 5000, 2000 }, { 3780, 797 } },
        { "far left of everything: the laptop", { -3000, 100 }, { 0, 100 } },
        { "below the laptop", { 500, 1500 }, { 500, 477 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (placeMainWindow (c.stored, notStored, size, displays).getPosition(), c.expected) << c.name;

    // A window larger than the work area keeps its top-left corner inside it.
    const std::vector<DisplayArea> small = { { { 0, 0, 640, 480 }, { 0, 0, 640, 480 }, true } };
    EXPECT_EQ (placeMainWindow ({ 50, 50 }, notStored, size, small).getPosition(), juce::Point<int> (0, 0));

    // No display reported: the stored corner, untouched.
    EXPECT_EQ (placeMainWindow ({ 50, 60 }, notStored, size, {}), juce::Rectangle<int> (50, 60, 700, 603));
}
