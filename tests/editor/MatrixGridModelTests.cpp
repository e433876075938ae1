/*
 * Checks the pure functions behind the sample matrix view: cell layout, hit testing, keyboard
 * walking, status texts, cell colours, glyph detail and the retake range. Each test passes plain
 * values and compares the result, so no editor, processor or audio is involved. The geometry and
 * hit tests share one grid rectangle, and several of their expected coordinates are worked out
 * from it by hand, so changing it means recalculating them. Columns and rows count from zero here,
 * while the status texts count from one.
 */
#include <gtest/gtest.h>

#include "editor/matrix/MatrixGridModel.h"
#include "editor/matrix/MatrixPlayback.h"

using namespace tanvo::editor;
using matrix::grid::CellPosition;

namespace
{
// Spans x 163 to 690 and y 76 to 539; the edge checks below repeat these sums as literals.
const juce::Rectangle<int> grid { 163, 76, 527, 463 };
}

TEST (MatrixGridGeometry, CellsTileTheGridWithOneGapFromTheWidth)
{
    struct Case
    {
        int columns, rows;
        float gap;
    };

    // The gap follows the width only (527 / 532 x 4); a grid narrower than 133 keeps a gap of 1.
    for (const auto& c : { Case { 1, 1, 3.962406f }, Case { 5, 5, 3.962406f }, Case { 12, 12, 3.962406f }, Case { 12, 3, 3.962406f } })
    {
        const auto gap = matrix::grid::cellGap (grid);
        EXPECT_NEAR (gap, c.gap, 1.0e-5f);

        // The two corner cells pin the outer edges: 163 + 527 = 690 on the right and 76 + 463 =
        // 539 at the bottom, whatever the matrix size.
        const auto first = matrix::grid::cellBounds (grid, c.columns, c.rows, 0, 0);
        const auto last = matrix::grid::cellBounds (grid, c.columns, c.rows, c.columns - 1, c.rows - 1);
        EXPECT_FLOAT_EQ (first.getX(), 163.0f) << c.columns << "x" << c.rows;
        EXPECT_FLOAT_EQ (first.getY(), 76.0f);
        EXPECT_NEAR (last.getRight(), 690.0f, 1.0e-3f);
        EXPECT_NEAR (last.getBottom(), 539.0f, 1.0e-3f);

        // A single column has no neighbour to measure a gap against.
        if (c.columns > 1)
        {
            EXPECT_NEAR (matrix::grid::cellBounds (grid, c.columns, c.rows, 1, 0).getX() - first.getRight(), gap, 1.0e-4f);
        }
    }

    EXPECT_EQ (matrix::grid::cellBounds (grid, 1, 1, 0, 0), grid.toFloat());   // one cell fills the grid
    // 100 / 532 x 4 is about 0.75, which is raised to the minimum of 1.
    EXPECT_FLOAT_EQ (matrix::grid::cellGap ({ 0, 0, 100, 100 }), 1.0f);
    EXPECT_EQ (matrix::grid::cellBounds (grid, 0, 0, 0, 0), grid.toFloat());   // an empty matrix counts as 1 x 1
}

TEST (MatrixGridGeometry, HitTestFindsCellsAndMissesGaps)
{
    // An inner cell, so the points just past its right and bottom edges fall in gaps and not
    // outside the grid.
    const auto cell = matrix::grid::cellBounds (grid, 12, 12, 4, 7);
    const auto gap = matrix::grid::cellGap (grid);

    struct Case
    {
        juce::Point<float> point;
        std::optional<CellPosition> expected;
    };

    // Right and bottom edges are exclusive. One whole gap past the right edge is the left edge of
    // column 5, which already belongs to that cell.
    const Case cases[] {
        { cell.getCentre(), CellPosition { 4, 7 } },
        { cell.getTopLeft(), CellPosition { 4, 7 } },                                   // left and top edges belong to the cell
        { { cell.getRight(), cell.getCentreY() }, std::nullopt },                        // right edge: in the gap
        { { cell.getRight() + gap * 0.5f, cell.getCentreY() }, std::nullopt },
        { { cell.getCentreX(), cell.getBottom() + gap * 0.5f }, std::nullopt },
        { { cell.getRight() + gap, cell.getCentreY() }, CellPosition { 5, 7 } },
        { { 100.0f, 100.0f }, std::nullopt },
        { { 689.9f, 538.9f }, CellPosition { 11, 11 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (matrix::grid::findCellAt (grid, 12, 12, c.point), c.expected) << c.point.toString();

    // Every matrix size fills the whole grid rectangle; an empty matrix has no cells.
    EXPECT_EQ (matrix::grid::findCellAt (grid, 2, 2, { 689.0f, 538.0f }), (CellPosition { 1, 1 }));
    EXPECT_EQ (matrix::grid::findCellAt (grid, 1, 1, { 163.0f, 76.0f }), (CellPosition { 0, 0 }));
    // Unlike cellBounds, which treats 0 x 0 as one cell, the hit test must report nothing here.
    EXPECT_EQ (matrix::grid::findCellAt (grid, 0, 0, { 300.0f, 300.0f }), std::nullopt);
}

TEST (MatrixGridNavigation, ArrowKeysWalkToFilledCellsOnly)
{
    // 4 x 3, filled: (0,0) (2,0) (3,0) (2,2); (1,0) and the rest empty.
    const auto filled = [] (int c, int r) { return (r == 0 && c != 1) || (c == 2 && r == 2); };

    struct Case
    {
        CellPosition from;
        // The step in columns and rows, repeated until a filled cell is met or the matrix ends.
        int dc, dr;
        std::optional<CellPosition> expected;
    };

    // The direction counts only when the start cell is filled: from the empty (1,0) a step right
    // gives (0,0), not (2,0). Going down from (2,0) passes the empty (2,1) and lands on (2,2).
    const Case cases[] {
        { { 0, 0 }, 1, 0, CellPosition { 2, 0 } },    // skips the empty cell
        { { 2, 0 }, 1, 0, CellPosition { 3, 0 } },
        { { 3, 0 }, 1, 0, std::nullopt },             // the walk leaves the matrix: nothing changes
        { { 2, 0 }, 0, 1, CellPosition { 2, 2 } },
        { { 2, 2 }, 0, -1, CellPosition { 2, 0 } },
        { { 0, 0 }, 0, -1, std::nullopt },
        { { 1, 0 }, 1, 0, CellPosition { 0, 0 } },    // empty selection: the first filled cell
        { { -1, -1 }, 0, 1, CellPosition { 0, 0 } },  // no selection
        { { 9, 9 }, -1, 0, CellPosition { 0, 0 } },   // outside the matrix
    };

    for (const auto& c : cases)
        EXPECT_EQ (matrix::grid::walkToFilledCell (4, 3, c.from, c.dc, c.dr, filled), c.expected)
            << c.from.column << "," << c.from.row << " by " << c.dc << "," << c.dr;

    EXPECT_EQ (matrix::grid::firstFilledCell (4, 3, [] (int c, int r) { return r == 1 && c >= 2; }), (CellPosition { 2, 1 }));
    // With nothing filled there is no first cell to fall back on either, so the result is empty.
    EXPECT_EQ (matrix::grid::walkToFilledCell (4, 3, { 0, 0 }, 1, 0, [] (int, int) { return false; }), std::nullopt);
}

TEST (MatrixGridTexts, LevelsAndStatusLines)
{
    struct Case
    {
        float gain;
        const char* text;
    };

    // Text is 20 x log10 of the gain, held between -60 and +12: 10 would be +20 and shows +12.0,
    // 0.0001 would be -80 and shows -60.0. Zero has no logarithm and takes the lower limit. Only
    // values above zero get a plus sign.
    for (const auto& c : { Case { 0.0f, "-60.0" }, Case { 1.0e-7f, "-60.0" }, Case { 1.0f, "0.0" }, Case { 1.4125375f, "+3.0" },
                           Case { 10.0f, "+12.0" }, Case { 0.5f, "-6.0" }, Case { 1.0e-4f, "-60.0" } })
        EXPECT_EQ (matrix::grid::gainToDecibelText (c.gain), c.text) << c.gain;

    // Selection texts pad both numbers to two digits; the play text below does not.
    EXPECT_EQ (matrix::grid::selectCellStatus (2, 0), "SELECT V03 RR01");
    EXPECT_EQ (matrix::grid::selectCellStatus (4, 1), "SELECT V05 RR02");
    EXPECT_EQ (matrix::grid::selectCellStatus (11, 11), "SELECT V12 RR12");
    EXPECT_EQ (matrix::grid::playCellStatus (7, 2, 0, false), "PLAY #7 V3 RR1");
    // With the last argument true the cell is left out and only the take number remains.
    EXPECT_EQ (matrix::grid::playCellStatus (7, 2, 0, true), "PLAY RECORDING #7");
}

TEST (MatrixGridTones, SoftColumnsLighterLoudColumnsAndQuietSlotsDarker)
{
    const juce::Colour base (0xff00a8c6);
    // The last argument is the column's place from softest (0) to loudest (1), the middle one the
    // slot's gain in dB.
    const auto soft = matrix::grid::cellToneColour (base, 0.0f, 0.0f);
    const auto loud = matrix::grid::cellToneColour (base, 0.0f, 1.0f);
    const auto quiet = matrix::grid::cellToneColour (base, -68.0f, 1.0f);

    EXPECT_EQ (soft, base.interpolatedWith (juce::Colours::white, 0.34f));
    EXPECT_EQ (loud, base.interpolatedWith (juce::Colours::black, 0.18f));
    EXPECT_GT (soft.getPerceivedBrightness(), loud.getPerceivedBrightness());
    // The slot's darkening is applied on top of the column's tone; -68 dB is already the full
    // amount.
    EXPECT_EQ (quiet, loud.interpolatedWith (juce::Colours::black, 0.62f));
    EXPECT_EQ (matrix::grid::cellToneColour (base, 6.0f, 1.0f), loud);   // a raised slot is not lighter

    // Depth grows linearly down to -68 dB: 34 / 68 = 0.5, and 80 / 68 is held at 1.
    EXPECT_FLOAT_EQ (matrix::grid::gainDepth (-34.0f), 0.5f);
    EXPECT_FLOAT_EQ (matrix::grid::gainDepth (-80.0f), 1.0f);
}

TEST (MatrixGridGlyphs, PointCountAndSwitchSweep)
{
    // At 12 x 12 the count is twice the size: 36 gives 72, while 10 would give 20 and is raised to
    // 36. At 5 x 5 a size of 80 gives 384 instead of 160.
    EXPECT_EQ (matrix::grid::glyphPointCount (12, 12, 36.0f), 72);
    EXPECT_EQ (matrix::grid::glyphPointCount (12, 12, 10.0f), 36);     // at least 36
    EXPECT_EQ (matrix::grid::glyphPointCount (1, 1, 400.0f), 512);     // at most 512
    EXPECT_EQ (matrix::grid::glyphPointCount (5, 5, 80.0f), 384);      // finer for small matrices

    // The first cell fades in over 150 ms; the last one starts 280 ms after it.
    EXPECT_FLOAT_EQ (matrix::grid::switchWeight (0.0, 0), 0.0f);
    EXPECT_FLOAT_EQ (matrix::grid::switchWeight (75.0, 0), 0.5f);
    EXPECT_FLOAT_EQ (matrix::grid::switchWeight (150.0, 0), 1.0f);
    // Index 143 is the last of 12 x 12 cells; its fade runs from 280 to 280 + 150 = 430 ms.
    EXPECT_FLOAT_EQ (matrix::grid::switchWeight (280.0, 143), 0.0f);
    EXPECT_FLOAT_EQ (matrix::grid::switchWeight (430.0, 143), 1.0f);
}

TEST (MatrixGridOverlays, RetakeCorridor)
{
    using Range = std::optional<std::pair<int, int>>;
    // Arguments are the pending retake's start and end (-1 for none), the FROM HERE switch, the
    // selected position and the last position.
    EXPECT_EQ (matrix::grid::retakeCorridor (3, 5, false, 7, 25), Range (std::make_pair (3, 5)));    // a pending retake wins
    EXPECT_EQ (matrix::grid::retakeCorridor (-1, -1, true, 7, 25), Range (std::make_pair (7, 25)));  // FROM HERE to the end
    EXPECT_EQ (matrix::grid::retakeCorridor (-1, -1, true, -1, 25), std::nullopt);                   // no selection
    EXPECT_EQ (matrix::grid::retakeCorridor (-1, -1, false, 7, 25), std::nullopt);                   // ONE CELL, nothing pending
    // A pending retake needs no selection, and its end is cut from 40 to the last position, 25.
    EXPECT_EQ (matrix::grid::retakeCorridor (20, 40, false, -1, 25), Range (std::make_pair (20, 25)));
}
