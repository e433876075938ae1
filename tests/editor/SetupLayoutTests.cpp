/*
 * Pins the set-up screen's layout to exact numbers. One test compares rectangles at the design
 * size of 700 x 573 with a table; the other checks how the same function treats larger, taller and
 * narrower windows, mostly against that design result. The function gets nothing but a width and a
 * height, so the checks need no component and no order of calls.
 */
#include <gtest/gtest.h>

#include "editor/instrument/SetupLayout.h"

using tanvo::editor::instrument::computeSetupLayout;
using Rect = juce::Rectangle<int>;

TEST (SetupLayout, DesignSizeRectangles)
{
    const auto l = computeSetupLayout (700, 573);

    // The numbers check each other: 17 + 666 + 17 is the full width, and the two panels of the
    // upper row leave 7 between 346 and 353. Where two buttons share an odd width the second gets
    // the spare pixel: 155 + 4 + 156 = 315. The ten slots run down two columns of five, 25 apart,
    // so index 4 ends the first column at y 170 and index 5 starts the second at y 70. Moving one
    // row shifts the expected y of what lies below it.
    const struct Case { const char* what; Rect actual, expected; } cases[] = {
        { "title", l.title, { 17, 17, 666, 21 } },
        { "instrument panel", l.instrumentPanel, { 17, 45, 329, 153 } },
        { "instrument heading", l.instrumentHeading, { 24, 52, 315, 14 } },
        { "instrument box", l.instrumentBox, { 24, 70, 315, 21 } },
        { "RESCAN", l.rescanButton, { 24, 95, 155, 21 } },
        { "PLUGIN UI", l.pluginUiButton, { 183, 95, 156, 21 } },
        { "meters", l.meterArea, { 24, 120, 315, 71 } },
        { "routing panel", l.routingPanel, { 353, 45, 330, 153 } },
        { "routing heading", l.routingHeading, { 360, 52, 316, 14 } },
        { "SL1 label", l.slotLabels[0], { 360, 70, 28, 21 } },
        { "SL1 box", l.routeBoxes[0], { 388, 70, 128, 21 } },
        { "SL5 box", l.routeBoxes[4], { 388, 170, 128, 21 } },
        { "SL6 label", l.slotLabels[5], { 520, 70, 28, 21 } },
        { "SL10 box", l.routeBoxes[9], { 548, 170, 128, 21 } },
        { "MIDI panel", l.midiPanel, { 17, 205, 666, 240 } },
        { "MIDI heading", l.midiHeading, { 24, 212, 652, 14 } },
        { "selection label", l.selectionLabel, { 24, 226, 478, 21 } },
        { "CH", l.channelCaption, { 506, 218, 20, 21 } },
        { "channel menu", l.channelMenu, { 530, 218, 50, 21 } },
        { "DETECT KEYS", l.detectKeysButton, { 584, 218, 92, 21 } },
        { "keyboard", l.keyboard, { 24, 247, 652, 71 } },
        { "batch range", l.batchRange, { 24, 318, 652, 9 } },
        { "velocity map", l.velocityMap, { 24, 331, 226, 107 } },
        { "SET GLOBAL", l.setGlobalButton, { 254, 331, 92, 12 } },
        { "COPY", l.copyButton, { 254, 347, 44, 12 } },
        { "PASTE", l.pasteButton, { 302, 347, 44, 12 } },
        { "INCLUDE", l.includeButton, { 254, 363, 44, 12 } },
        { "EXCLUDE", l.excludeButton, { 302, 363, 44, 12 } },
        { "VELOCITY caption", l.velocityCaption, { 258, 383, 84, 9 } },
        { "VV minus", l.velocityMinus, { 258, 392, 22, 11 } },
        { "POINTS", l.velocityValue, { 280, 392, 40, 11 } },
        { "VV plus", l.velocityPlus, { 320, 392, 22, 11 } },
        { "ROUND-ROBIN caption", l.roundRobinCaption, { 258, 414, 84, 9 } },
        { "RR minus", l.roundRobinMinus, { 258, 423, 22, 11 } },
        { "RR plus", l.roundRobinPlus, { 320, 423, 22, 11 } },
        { "inspector", l.inspectorPanel, { 353, 331, 323, 106 } },
        { "inspector title", l.inspectorRows[0], { 358, 334, 313, 18 } },
        { "summary line 3", l.inspectorRows[3], { 358, 394, 313, 18 } },
        { "grid line", l.gridLine, { 358, 414, 156, 20 } },
        { "advice line", l.adviceLine, { 514, 414, 157, 20 } },
        { "timing panel", l.timingPanel, { 17, 452, 329, 76 } },
        { "NOTE LENGTH", l.noteLengthCaption, { 24, 477, 94, 12 } },
        { "note length slider", l.noteLengthSlider, { 118, 477, 221, 12 } },
        { "interval slider", l.intervalSlider, { 118, 493, 221, 12 } },
        { "render box", l.renderBox, { 118, 509, 221, 12 } },
        { "sampling panel", l.samplingPanel, { 353, 452, 330, 76 } },
        { "MODE", l.modeCaption, { 360, 477, 46, 12 } },
        { "mode box", l.modeBox, { 406, 477, 270, 12 } },
        { "CHOOSE FOLDER", l.folderButton, { 406, 493, 270, 12 } },
        { "status", l.statusLine, { 17, 535, 357, 21 } },
        { "CANCEL", l.cancelButton, { 381, 535, 96, 21 } },
        { "OK", l.okButton, { 484, 535, 96, 21 } },
        { "START", l.startButton, { 587, 535, 96, 21 } },
    };

    // The rectangles are printed as text too, so a failure shows both sets of numbers beside the
    // name.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what << ": " << c.actual.toString() << " instead of " << c.expected.toString();
}

TEST (SetupLayout, ScaleAndExtraRoom)
{
    // Kept as the reference for the taller and narrower windows below.
    const auto design = computeSetupLayout (700, 573);
    const auto doubled = computeSetupLayout (1400, 1146);
    EXPECT_EQ (doubled.title.getPosition(), juce::Point<int> (34, 34));
    EXPECT_EQ (doubled.keyboard.getHeight(), 142);
    // Multiplying a rectangle scales its position as well as its size, so this covers both.
    EXPECT_EQ (doubled.startButton, Rect (587, 535, 96, 21) * 2);
    EXPECT_EQ (doubled.keyboardScrollButtonWidth, 26);
    // Text grows more slowly than the boxes: at twice the size its factor is about 1.41.
    EXPECT_FLOAT_EQ (doubled.fontScale, std::sqrt (2.0f));

    // 7 x 1.5 = 10.5 rounds to 10 (half to even).
    EXPECT_EQ (computeSetupLayout (1050, 860).title.getPosition(), juce::Point<int> (25, 25));

    // Extra height goes to the keyboard only.
    const auto tall = computeSetupLayout (700, 700);
    // 700 - 573 leaves 127 spare pixels, and 71 + 127 = 198.
    EXPECT_EQ (tall.keyboard.getHeight(), 198);
    EXPECT_EQ (tall.instrumentPanel, design.instrumentPanel);
    // What lies under the keyboard moves down by the same 127 and keeps its size, while the panels
    // above it stay in place.
    EXPECT_EQ (tall.velocityMap, design.velocityMap.translated (0, 127));
    EXPECT_EQ (tall.startButton, design.startButton.translated (0, 127));

    // Narrower than the design keeps its lengths; only the widths that take the rest shrink.
    const auto narrow = computeSetupLayout (600, 573);
    EXPECT_EQ (narrow.title.getHeight(), 21);
    EXPECT_EQ (narrow.startButton.getWidth(), 96);
    EXPECT_EQ (narrow.keyboard.getHeight(), 71);
    // With the scale held at 1, the missing 100 pixels must come out of stretchable widths such as
    // the status line and the route boxes.
    EXPECT_LT (narrow.statusLine.getWidth(), design.statusLine.getWidth());
    EXPECT_LT (narrow.routeBoxes[0].getWidth(), design.routeBoxes[0].getWidth());
}
