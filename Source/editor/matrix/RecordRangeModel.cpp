/*
 * Works out where a cell range's handles lie on the matrix grid, which one a point grabs, what a
 * drag does to the range, and how it is all painted. Nothing is kept between calls. findHandle and
 * paint both take their positions from makeGeometry, so the lines drawn and the zones that can be
 * grabbed stay together. Range ends are exclusive: the last cell is looked up at end minus one,
 * which needs a range of at least one column and one row, and dragRange holds to that minimum.
 */
#include "editor/matrix/RecordRangeModel.h"
#include "editor/matrix/MatrixGridModel.h"
#include "editor/frame/PollTimerDuties.h"

#include <cmath>
#include <functional>

namespace tanvo::editor::matrix::recordrange
{
namespace
{
const juce::Colour handleColour (0xffd5bf7a);
const juce::Colour outlineColour (0xf5962828);

juce::Rectangle<float> cell (juce::Rectangle<int> grid, int columns, int rows, int column, int row) noexcept
{
    return grid::cellBounds (grid, columns, rows, column, row);
}

/** The index of the boundary nearest to v (the first one on ties) among the leading edges of
    count cells and the trailing edge of the last one. */
int nearestBoundary (float v, int count, const std::function<float (int)>& leadingEdge, float trailingEdge)
{
    // There is one more boundary than there are cells. Three cells spanning 0 to 30 have edges 0,
    // 10, 20 and 30, and v = 26 gives 3, the exclusive end after the last cell. No cell starts at
    // that final boundary, hence the separate trailingEdge.
    auto best = 0;
    auto bestDistance = std::abs (v - leadingEdge (0));

    for (int b = 1; b <= count; ++b)
    {
        const auto edge = b < count ? leadingEdge (b) : trailingEdge;

        if (const auto distance = std::abs (v - edge); distance < bestDistance)
        {
            best = b;
            bestDistance = distance;
        }
    }

    return best;
}
} // namespace

Geometry makeGeometry (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range) noexcept
{
    Geometry g;
    const auto lineY = std::round ((float) grid.getY() - 4.0f);
    const auto lineX = std::round ((float) grid.getRight() + 4.0f);
    // A one-unit line is centred on its coordinate, so the half unit makes it fill whole units.
    // With the grid's top at 100, lineY is 96 and the line at 95.5 covers 95 to 96.
    g.columnLineY = lineY - 0.5f;
    g.rowLineX = lineX - 0.5f;
    // Both boxes are centred on the point where the two lines would cross: 7 wide from lineX - 4
    // has its middle at lineX - 0.5, and so has 15 wide from lineX - 8.
    g.cornerBox = { lineX - 4.0f, lineY - 4.0f, 7.0f, 7.0f };
    g.resetBox = { lineX - 8.0f, lineY - 8.0f, 15.0f, 15.0f };

    const auto first = cell (grid, columns, rows, range.velocityStart, range.roundRobinStart);
    const auto last = cell (grid, columns, rows, range.velocityEnd - 1, range.roundRobinEnd - 1);
    // Each zone reaches 5 units to either side of its line and 6 past both ends of the range, so a
    // press just outside the range still finds a handle.
    g.columnZone = { first.getX() - 6.0f, g.columnLineY - 5.0f, last.getRight() + 6.0f, g.columnLineY + 5.0f };
    g.rowZone = { g.rowLineX - 5.0f, first.getY() - 6.0f, g.rowLineX + 5.0f, last.getBottom() + 6.0f };
    return g;
}

bool isFull (const ClampRange& range, int columns, int rows) noexcept
{
    // The ends are compared with >=, so a range that reaches beyond the matrix also counts as
    // full.
    return range.velocityStart == 0 && range.roundRobinStart == 0 && range.velocityEnd >= columns && range.roundRobinEnd >= rows;
}

int findHandle (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range, juce::Point<float> p) noexcept
{
    if (grid.isEmpty())
        return noHandle;

    const auto g = makeGeometry (grid, columns, rows, range);
    const auto first = cell (grid, columns, rows, range.velocityStart, range.roundRobinStart);
    const auto last = cell (grid, columns, rows, range.velocityEnd - 1, range.roundRobinEnd - 1);
    const auto inColumns = g.columnZone.contains (p), inRows = g.rowZone.contains (p);

    // Within the zone the nearer end of the range wins, and the start wins a tie. For a range from
    // x = 100 to 200, a point at 140 or 150 takes the first column and one at 160 the end column.
    if (inColumns && (! inRows || std::abs (p.x - g.rowLineX) >= std::abs (p.y - g.columnLineY)))
        return std::abs (p.x - last.getRight()) >= std::abs (p.x - first.getX()) ? firstColumnHandle : endColumnHandle;

    if (inRows)
        return std::abs (p.y - last.getBottom()) >= std::abs (p.y - first.getY()) ? firstRowHandle : endRowHandle;

    return noHandle;
}

ClampRange dragRange (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range, int kind,
                      juce::Point<float> p) noexcept
{
    // A kind that is neither a row nor a column handle falls through both branches and returns the
    // range unchanged.
    auto next = range;

    if (isRowHandle (kind))
    {
        // Row edges are read from column 0, so the point's x plays no part in a row drag.
        const auto b = nearestBoundary (p.y, rows, [&] (int r) { return cell (grid, columns, rows, 0, r).getY(); },
                                        cell (grid, columns, rows, 0, rows - 1).getBottom());

        // The fixed bound stops the moving one a cell short. With the end at 5, a start dragged to
        // boundary 7 becomes 4; with the start at 2, an end dragged to 0 becomes 3.
        if (kind == firstRowHandle)
            next.roundRobinStart = juce::jlimit (0, range.roundRobinEnd - 1, b);
        else
            next.roundRobinEnd = juce::jmax (range.roundRobinStart + 1, juce::jmin (rows, b));
    }
    else if (isColumnHandle (kind))
    {
        const auto b = nearestBoundary (p.x, columns, [&] (int c) { return cell (grid, columns, rows, c, 0).getX(); },
                                        cell (grid, columns, rows, columns - 1, 0).getRight());

        // The same limits as for rows: neither column bound can pass the other or leave the
        // matrix.
        if (kind == firstColumnHandle)
            next.velocityStart = juce::jlimit (0, range.velocityEnd - 1, b);
        else
            next.velocityEnd = juce::jmax (range.velocityStart + 1, juce::jmin (columns, b));
    }

    return next;
}

juce::Point<int> recStartInside (const ClampRange& range, int column, int row) noexcept
{
    if (column >= range.velocityStart && column < range.velocityEnd && row >= range.roundRobinStart && row < range.roundRobinEnd)
        return { column, row };

    return { range.velocityStart, range.roundRobinStart };
}

juce::String dialogMessage (int column, int row)
{
    // Indices count from 0 but are shown from 1 with two digits, so column 0 and row 4 read "V01 /
    // RR05".
    return "Recording starts at V" + juce::String (column + 1).paddedLeft ('0', 2) + " / RR" + juce::String (row + 1).paddedLeft ('0', 2)
           + " and overwrites cells in order through the end of the clamp range.";
}

float easeHandleGlow (float level, bool lit) noexcept
{
    return approach (level, lit ? 1.0f : 0.0f, 0.22f, 0.01f);
}

void paint (juce::Graphics& g, juce::Rectangle<int> grid, const PaintState& s)
{
    if (grid.isEmpty())
        return;

    const auto& range = s.range;
    const auto full = isFull (range, s.columns, s.rows);
    const auto inside = [&range] (int c, int r)
    {
        return c >= range.velocityStart && c < range.velocityEnd && r >= range.roundRobinStart && r < range.roundRobinEnd;
    };

    g.setColour (juce::Colour (0x9e000000));

    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c)
            if (! inside (c, r))
                g.fillRect (cell (grid, s.columns, s.rows, c, r).reduced (1.0f));

    const auto geometry = makeGeometry (grid, s.columns, s.rows, range);
    // With samples the alpha runs from 0.48 at rest to 0.92 at full glow. Without them the lines
    // stay at a faint 0.18 whatever the glow.
    const auto columnAlpha = s.hasSamples ? 0.48f + 0.44f * s.columnGlow : 0.18f;
    const auto rowAlpha = s.hasSamples ? 0.48f + 0.44f * s.rowGlow : 0.18f;

    g.setColour (handleColour.withAlpha (columnAlpha));

    for (int c = range.velocityStart; c < range.velocityEnd; ++c)
    {
        const auto b = cell (grid, s.columns, s.rows, c, 0);
        g.drawLine (b.getX(), geometry.columnLineY, b.getRight(), geometry.columnLineY, 1.0f);
    }

    g.setColour (handleColour.withAlpha (rowAlpha));

    for (int r = range.roundRobinStart; r < range.roundRobinEnd; ++r)
    {
        const auto b = cell (grid, s.columns, s.rows, 0, r);
        g.drawLine (geometry.rowLineX, b.getY(), geometry.rowLineX, b.getBottom(), 1.0f);
    }

    if (! s.hasSamples)
        return;

    // The corner stays hollow for a full range or a matrix that is not yet full, so the filled
    // corner and the outline below appear just for a partial range on a full matrix.
    if (full || ! s.matrixFull)
    {
        g.setColour (handleColour.withAlpha (0.36f));
        g.drawRect (geometry.cornerBox, 1.0f);
        return;
    }

    g.setColour (handleColour.withAlpha (0.96f));
    g.fillRect (geometry.cornerBox);

    const auto first = cell (grid, s.columns, s.rows, range.velocityStart, range.roundRobinStart);
    const auto last = cell (grid, s.columns, s.rows, range.velocityEnd - 1, range.roundRobinEnd - 1);
    g.setColour (outlineColour);
    g.drawRect (juce::Rectangle<float> (first.getTopLeft(), last.getBottomRight()), 1.0f);
}
} // namespace tanvo::editor::matrix::recordrange
