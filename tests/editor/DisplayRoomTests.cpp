#include <gtest/gtest.h>

#include "editor/frame/UiScaleChoice.h"

using namespace tanvo::editor;

// What fits is judged by the display's user area and what the window adds around the editor,
// never by the window's current size: a maximised window is as large as the screen.
TEST (DisplayRoom, AllowancesComeFromTheWindowsAdditionsNotItsSize)
{
    struct Case
    {
        const char* label;
        juce::BorderSize<int> frame;
        juce::Point<int> editorInWindow;
        int horizontal, vertical;
        bool fits150, fits200;
    };

    // A user area of 1600 x 1300: 200 % needs 1400 x 1146 plus the allowances.
    const Case cases[] = {
        { "maximised, no frame reported", {}, {}, 24, 72, true, true },
        { "system title bar and border", { 30, 2, 2, 2 }, {}, 24, 72, true, true },
        { "muted-input bar above the editor", { 30, 2, 2, 2 }, { 0, 30 }, 24, 72, true, true },
        { "a frame the window draws itself", { 0, 0, 0, 0 }, { 100, 140 }, 200, 240, true, false },
    };

    for (const auto& c : cases)
    {
        const auto room = makeDisplayRoom ({ 0, 0, 1600, 1300 }, c.frame, c.editorInWindow);
        EXPECT_TRUE (room.known) << c.label;
        EXPECT_EQ (room.horizontalAllowance, c.horizontal) << c.label;
        EXPECT_EQ (room.verticalAllowance, c.vertical) << c.label;
        EXPECT_EQ (uiScaleFitsDisplay (1, room), c.fits150) << c.label;
        EXPECT_EQ (uiScaleFitsDisplay (2, room), c.fits200) << c.label;
    }

    // A frame larger than the default allowances counts in full.
    const auto framed = makeDisplayRoom ({ 0, 0, 1424, 1218 }, { 60, 20, 20, 20 }, { 0, 30 });
    EXPECT_EQ (framed.horizontalAllowance, 40);
    EXPECT_EQ (framed.verticalAllowance, 110);
    EXPECT_FALSE (uiScaleFitsDisplay (2, framed));
}
