// The record range's geometry, handle choice, drag maths and overlay, on a grid whose cells are
// 130 units wide and high with 4-unit gaps: column and row edges at 100/50, 234/184, 368/318,
// 502/452, and the last cell ending at 632/582.

#include <gtest/gtest.h>

#include "editor/matrix/RecordRangeModel.h"

using namespace tanvo::editor;

namespace
{
// Four cells of 130 and three gaps of 4 make 532, so edge i lies at 100 + 134 * i across and 50 +
// 134 * i down. The fifth bound breaks that step: no gap follows the last cell, so it is 632 and
// 582, not 636 and 586.
const juce::Rectangle<int> grid { 100, 50, 532, 532 };
constexpr int columns = 4, rows = 4;

// Bounds come as column start, column end, row start, row end, with the ends exclusive: range (1,
// 3, 0, 4) covers columns 1 and 2 and all four rows.
ClampRange range (int vs, int ve, int rs, int re) { return { vs, ve, rs, re }; }
} // namespace

TEST (RecordRangeGeometry, HandleLinesBoxesAndZonesSitOnHalfUnits)
{
    // Unequal column and row spans, so that swapped axes would show up in the zones below.
    const auto g = matrix::recordrange::makeGeometry (grid, columns, rows, range (1, 3, 1, 2));
    EXPECT_FLOAT_EQ (g.columnLineY, 45.5f);
    EXPECT_FLOAT_EQ (g.rowLineX, 635.5f);
    // Both boxes are centred where the two handle lines cross, at (635.5, 45.5). The clickable
    // reset box extends 4 units past the drawn corner box on each side.
    EXPECT_EQ (g.cornerBox, juce::Rectangle<float> (632.0f, 42.0f, 7.0f, 7.0f));
    EXPECT_EQ (g.resetBox, juce::Rectangle<float> (628.0f, 38.0f, 15.0f, 15.0f));
    // A zone reaches 6 units beyond the selected cells at both ends. Columns 1 and 2 span 234 to
    // 498, giving 228 to 504; row 1 spans 184 to 314, giving 178 to 320.
    EXPECT_FLOAT_EQ (g.columnZone.left, 228.0f);
    EXPECT_FLOAT_EQ (g.columnZone.right, 504.0f);
    EXPECT_FLOAT_EQ (g.rowZone.top, 178.0f);
    EXPECT_FLOAT_EQ (g.rowZone.bottom, 320.0f);

    EXPECT_TRUE (matrix::recordrange::isFull (range (0, 4, 0, 4), columns, rows));
    EXPECT_FALSE (matrix::recordrange::isFull (range (0, 3, 0, 4), columns, rows));
    EXPECT_FALSE (matrix::recordrange::isFull (range (0, 4, 1, 4), columns, rows));
}

// A point must first lie in a zone, within 5 units of its line; then the nearer line picks the
// axis, and the nearer end of the range picks the handle. Ties go to columns and to the first end.
TEST (RecordRangeHandles, PointsPickTheNearerEndOfTheNearerLine)
{
    struct Case
    {
        ClampRange range;
        juce::Point<float> point;
        int kind;
    };

    // The partial range spans x 234 to 498, midpoint 366; its rows, like the full range's, span y
    // 50 to 582, midpoint 316. Only the full range's column zone, ending at 638, reaches the row
    // line's zone near the corner, which is why the overlap cases use it.
    const auto partial = range (1, 3, 0, 4), full = range (0, 4, 0, 4);
    const Case cases[] {
        { partial, { 240.0f, 45.5f }, matrix::recordrange::firstColumnHandle },
        { partial, { 490.0f, 45.5f }, matrix::recordrange::endColumnHandle },
        { partial, { 366.0f, 45.5f }, matrix::recordrange::firstColumnHandle },   // equally far from both ends
        { partial, { 228.0f, 45.5f }, matrix::recordrange::firstColumnHandle },   // zones include their start...
        { partial, { 227.9f, 45.5f }, matrix::recordrange::noHandle },
        { partial, { 504.0f, 45.5f }, matrix::recordrange::noHandle },            // ...and exclude their end
        { partial, { 300.0f, 40.5f }, matrix::recordrange::firstColumnHandle },
        { partial, { 300.0f, 50.5f }, matrix::recordrange::noHandle },
        { partial, { 100.0f, 45.5f }, matrix::recordrange::noHandle },            // left of the range's columns
        { partial, { 635.5f, 100.0f }, matrix::recordrange::firstRowHandle },
        { partial, { 635.5f, 570.0f }, matrix::recordrange::endRowHandle },
        { partial, { 635.5f, 316.0f }, matrix::recordrange::firstRowHandle },     // equally far from top and bottom
        { partial, { 640.5f, 316.0f }, matrix::recordrange::noHandle },
        { partial, { 300.0f, 300.0f }, matrix::recordrange::noHandle },           // inside the grid
        { full, { 633.0f, 45.5f }, matrix::recordrange::endColumnHandle },        // both zones: on the column line
        { full, { 635.5f, 48.0f }, matrix::recordrange::firstRowHandle },         // both zones: on the row line
        { full, { 634.5f, 46.5f }, matrix::recordrange::endColumnHandle },        // both zones, equally far: columns
    };

    for (const auto& c : cases)
        EXPECT_EQ (matrix::recordrange::findHandle (grid, columns, rows, c.range, c.point), c.kind) << c.point.toString();

    // An empty grid has no handles, even for a full range.
    EXPECT_EQ (matrix::recordrange::findHandle ({}, columns, rows, full, { 0.0f, 0.0f }), matrix::recordrange::noHandle);
}

// The pointer snaps to one of the five edges, then the result is held at least one cell away from
// the opposite bound, which never moves. Dragging the first column to 620 snaps to edge 4, but
// with the end at 3 it stops at 2.
TEST (RecordRangeDrag, TheDraggedBoundSnapsToTheNearestEdgeAndKeepsOneCell)
{
    struct Case
    {
        ClampRange from;
        int kind;
        // Only the coordinate along the handle's axis counts, so the other one is set to arbitrary
        // values such as 0 or 999.
        juce::Point<float> point;
        ClampRange to;
    };

    const auto start = range (1, 3, 1, 3);
    const Case cases[] {
        { start, matrix::recordrange::firstColumnHandle, { 110.0f, 0.0f }, range (0, 3, 1, 3) },
        { start, matrix::recordrange::firstColumnHandle, { 167.0f, 0.0f }, range (0, 3, 1, 3) },   // tie between 100 and 234: the first
        { start, matrix::recordrange::firstColumnHandle, { 168.0f, 0.0f }, range (1, 3, 1, 3) },
        { start, matrix::recordrange::firstColumnHandle, { 620.0f, 0.0f }, range (2, 3, 1, 3) },   // past the end: one column before it
        { start, matrix::recordrange::endColumnHandle, { 640.0f, 0.0f }, range (1, 4, 1, 3) },
        { start, matrix::recordrange::endColumnHandle, { 90.0f, 0.0f }, range (1, 2, 1, 3) },     // left of the first column: one column
        { start, matrix::recordrange::endColumnHandle, { 370.0f, 999.0f }, range (1, 2, 1, 3) },
        { start, matrix::recordrange::firstRowHandle, { 0.0f, 60.0f }, range (1, 3, 0, 3) },
        { start, matrix::recordrange::firstRowHandle, { 0.0f, 590.0f }, range (1, 3, 2, 3) },
        { start, matrix::recordrange::endRowHandle, { 0.0f, 575.0f }, range (1, 3, 1, 4) },
        { start, matrix::recordrange::endRowHandle, { 0.0f, 10.0f }, range (1, 3, 1, 2) },
        { start, matrix::recordrange::noHandle, { 0.0f, 10.0f }, start },
    };

    for (const auto& c : cases)
    {
        const auto to = matrix::recordrange::dragRange (grid, columns, rows, c.from, c.kind, c.point);
        // The rectangle merely packs the four bounds into one comparable, printable value; its
        // width and height slots hold the exclusive ends, not sizes.
        EXPECT_EQ (juce::Rectangle<int> (to.velocityStart, to.roundRobinStart, to.velocityEnd, to.roundRobinEnd),
                   juce::Rectangle<int> (c.to.velocityStart, c.to.roundRobinStart, c.to.velocityEnd, c.to.roundRobinEnd))
            << "kind " << c.kind << " at " << c.point.toString();
    }
}

TEST (RecordRangeTexts, RecStartStaysInsideAndTheQuestionNamesIt)
{
    // A start outside the range on either axis goes to the range's first cell as a whole, not to
    // the nearest cell: (1, 2) becomes (2, 1), not (2, 2). Row 3 counts as outside because the end
    // is exclusive, and -1, -1 stands for no start set.
    const auto r = range (2, 4, 1, 3);
    EXPECT_EQ (matrix::recordrange::recStartInside (r, 3, 2), juce::Point<int> (3, 2));
    EXPECT_EQ (matrix::recordrange::recStartInside (r, 1, 2), juce::Point<int> (2, 1));
    EXPECT_EQ (matrix::recordrange::recStartInside (r, 3, 3), juce::Point<int> (2, 1));
    EXPECT_EQ (matrix::recordrange::recStartInside (r, -1, -1), juce::Point<int> (2, 1));

    // Cells are counted from zero in code but from one in the text, padded to two digits.
    EXPECT_EQ (matrix::recordrange::dialogMessage (2, 1), "Recording starts at V03 / RR02 and overwrites cells in order through the end of the clamp range.");
    EXPECT_TRUE (matrix::recordrange::dialogMessage (11, 9).startsWith ("Recording starts at V12 / RR10 "));

    EXPECT_FLOAT_EQ (matrix::recordrange::easeHandleGlow (0.0f, true), 0.22f);
    // Levels close to either end must land on exactly 1 or 0 rather than keep creeping towards it.
    EXPECT_FLOAT_EQ (matrix::recordrange::easeHandleGlow (0.995f, true), 1.0f);
    EXPECT_FLOAT_EQ (matrix::recordrange::easeHandleGlow (0.005f, false), 0.0f);
}

TEST (RecordRangePaint, DarkensOutsideCellsAndShowsTheBoxAndOutlineOnlyWhenTheyApply)
{
    // Painting over opaque white makes any untouched pixel compare equal to white, and the image
    // is large enough to hold the corner box beyond the grid's right edge.
    const auto render = [] (const matrix::recordrange::PaintState& s)
    {
        juce::Image image (juce::Image::ARGB, 700, 600, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        matrix::recordrange::paint (g, grid, s);
        return image;
    };

    // The same state is changed step by step between renders, so each block below depends on the
    // values left by the one before.
    matrix::recordrange::PaintState s;
    s.columns = columns;
    s.rows = rows;
    s.range = range (1, 3, 0, 4);
    s.hasSamples = true;
    s.matrixFull = true;

    const auto partial = render (s);
    EXPECT_NEAR (partial.getPixelAt (160, 300).getRed(), 97, 2);             // column 0 darkened
    EXPECT_EQ (partial.getPixelAt (300, 300), juce::Colour (juce::Colours::white));   // inside the range
    EXPECT_EQ (partial.getPixelAt (100, 300), juce::Colour (juce::Colours::white));   // the inset edge of an outside cell
    EXPECT_NEAR (partial.getPixelAt (635, 45).getRed(), 0xd5, 6);            // the filled corner box
    // x 234 is the left edge of column 1, where the range begins. Comparing red with green checks
    // the hue without fixing the exact blended colour.
    const auto outline = partial.getPixelAt (234, 300);
    EXPECT_GT (outline.getRed(), outline.getGreen() + 60);                   // the red outline along the range
    EXPECT_LT (partial.getPixelAt (300, 45).getBlue(), 200);                 // a column handle segment
    EXPECT_EQ (partial.getPixelAt (150, 45), juce::Colour (juce::Colours::white));    // no segment outside the range

    // The range stays partial here, so the missing fill and outline come from the incomplete
    // matrix alone.
    s.matrixFull = false;
    const auto incomplete = render (s);
    EXPECT_EQ (incomplete.getPixelAt (635, 45), juce::Colour (juce::Colours::white)); // only outlined
    EXPECT_NE (incomplete.getPixelAt (632, 42), juce::Colour (juce::Colours::white));
    EXPECT_EQ (incomplete.getPixelAt (234, 300), juce::Colour (juce::Colours::white));

    // Restored so that the incomplete matrix plays no part in the last render, which has no
    // samples and a full range.
    s.matrixFull = true;
    s.hasSamples = false;
    s.range = range (0, 4, 0, 4);
    const auto empty = render (s);
    EXPECT_EQ (empty.getPixelAt (632, 42), juce::Colour (juce::Colours::white));      // no corner box
    EXPECT_GT (empty.getPixelAt (300, 45).getBlue(), 225);                   // faint handles (alpha 0.18)
    EXPECT_LT (empty.getPixelAt (300, 45).getBlue(), 255);
}
