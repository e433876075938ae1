#pragma once

#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <optional>

namespace tanvo::editor::matrix
{
/** Where the cells of the matrix grid lie and how the grid is walked: plain maths shared by the
    grid's painting, its hit test and the editor's cell selection. Positions are design units. */
namespace grid
{
struct CellPosition
{
    int column = -1;
    int row = -1;
    bool operator== (const CellPosition& other) const noexcept { return column == other.column && row == other.row; }
};

/** The gap between cells: it follows the grid's width only, so rows and columns share it. */
float cellGap (juce::Rectangle<int> grid) noexcept;

/** The rectangle of a cell of a columns x rows matrix inside the grid rectangle. */
juce::Rectangle<float> cellBounds (juce::Rectangle<int> grid, int columns, int rows, int column, int row) noexcept;

/** The cell whose rectangle holds the point (left and top edges inside, right and bottom
    outside); nothing in the gaps or outside the matrix. */
std::optional<CellPosition> findCellAt (juce::Rectangle<int> grid, int columns, int rows, juce::Point<float> point) noexcept;

using HasSample = std::function<bool (int column, int row)>;

/** The arrow-key walk: from the selected cell, when it is inside the matrix and holds a sample,
    the first filled cell in the direction (dColumn, dRow); nothing when the walk leaves the matrix.
    Without such a selection, the first filled cell in rows-then-columns order. */
std::optional<CellPosition> walkToFilledCell (int columns, int rows, CellPosition selected, int dColumn, int dRow,
                                              const HasSample& hasSample);

/** The first filled cell, rows from the top and columns from the left within a row. */
std::optional<CellPosition> firstFilledCell (int columns, int rows, const HasSample& hasSample);

/** A cell level as the grid prints it: -60 for silence, otherwise dB clamped to -60..+12 with one
    decimal and "+" above 0. */
juce::String gainToDecibelText (float gain);

/** The status text of a click on an empty cell (or while recording): "SELECT V03 RR01". */
juce::String selectCellStatus (int column, int row);

/** The status text of an audition: "PLAY RECORDING #7" in take review, else "PLAY #7 V3 RR1". */
juce::String playCellStatus (int takeNumber, int column, int row, bool reviewing);

/** The tone of a slot's cells: the slot colour lightened for soft columns and darkened for loud
    ones (columnPosition 0..1), darker again for a turned-down slot. */
juce::Colour cellToneColour (juce::Colour slotColour, float outputGainDb, float columnPosition);

/** How much a slot's output gain darkens its cells: 0 at 0 dB and above, 1 at -68 dB. */
float gainDepth (float outputGainDb) noexcept;

/** Points of a cell's circular waveform glyph: finer for small matrices, 36..512. */
int glyphPointCount (int columns, int rows, float diameter) noexcept;

/** The slot switch sweep of one cell: 0 before its turn, 1 once it has faded in (150 ms each, the
    last cell starting 280 ms after the first). */
float switchWeight (double elapsedMs, int cellIndex) noexcept;

/** The recording-order indexes [first, end) of the retake corridor; nothing when none is drawn.
    retakeStart/retakeEnd are the processor's pending retake (-1 when none); selectedIndex is the
    selected cell's recording-order index (-1 when no cell is selected). */
std::optional<std::pair<int, int>> retakeCorridor (int retakeStart, int retakeEnd, bool fromHere, int selectedIndex,
                                                  int cellCount) noexcept;
} // namespace grid
} // namespace tanvo::editor::matrix
