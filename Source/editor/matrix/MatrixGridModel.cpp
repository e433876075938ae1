/*
 * Maths, lookups and status texts for the matrix grid, as free functions without shared state.
 * cellBounds fixes the geometry, and findCellAt tests a point against those same rectangles, so a
 * hit agrees with what was painted. walkToFilledCell falls back on firstFilledCell when its
 * starting cell is unusable. The rest turns levels, gains and elapsed times into texts, colours,
 * point counts and fade weights.
 */
#include "editor/matrix/MatrixGridModel.h"
#include "editor/frame/EditorFormatting.h"
#include "editor/frame/PollTimerDuties.h"

namespace tanvo::editor::matrix::grid
{
float cellGap (juce::Rectangle<int> grid) noexcept
{
    // The scale is 4 units of gap at a grid width of 532: a width of 266 gives 2, and below 133
    // the floor of 1 takes over.
    return juce::jmax (1.0f, (float) grid.getWidth() / 532.0f * 4.0f);
}

juce::Rectangle<float> cellBounds (juce::Rectangle<int> grid, int columns, int rows, int column, int row) noexcept
{
    const auto c = (float) juce::jmax (1, columns);
    const auto r = (float) juce::jmax (1, rows);
    const auto gap = cellGap (grid);
    // The gaps come off before dividing, so the last cell ends on the grid's edge: 12 columns in a
    // width of 532 leave (532 - 44) / 12, about 40.7 units each.
    const auto width = ((float) grid.getWidth() - (c - 1.0f) * gap) / c;
    const auto height = ((float) grid.getHeight() - (r - 1.0f) * gap) / r;

    return { (float) grid.getX() + (float) column * (width + gap), (float) grid.getY() + (float) row * (height + gap),
             width, height };
}

std::optional<CellPosition> findCellAt (juce::Rectangle<int> grid, int columns, int rows, juce::Point<float> point) noexcept
{
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const auto cell = cellBounds (grid, columns, rows, column, row);

            if (point.x >= cell.getX() && point.x < cell.getRight() && point.y >= cell.getY() && point.y < cell.getBottom())
                return CellPosition { column, row };
        }

    return std::nullopt;
}

std::optional<CellPosition> firstFilledCell (int columns, int rows, const HasSample& hasSample)
{
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (hasSample (column, row))
                return CellPosition { column, row };

    return std::nullopt;
}

std::optional<CellPosition> walkToFilledCell (int columns, int rows, CellPosition selected, int dColumn, int dRow,
                                              const HasSample& hasSample)
{
    const auto inside = [&] (int column, int row) { return column >= 0 && column < columns && row >= 0 && row < rows; };

    if (! inside (selected.column, selected.row) || ! hasSample (selected.column, selected.row))
        return firstFilledCell (columns, rows, hasSample);

    if (dColumn == 0 && dRow == 0)
        return std::nullopt;

    // Starts one step away, so the selected cell is not found again. A step of 0, 0 would loop for
    // ever here, which is why it returns earlier.
    for (auto column = selected.column + dColumn, row = selected.row + dRow; inside (column, row); column += dColumn, row += dRow)
        if (hasSample (column, row))
            return CellPosition { column, row };

    return std::nullopt;
}

juce::String gainToDecibelText (float gain)
{
    // Keeps zero and negative gains away from the logarithm.
    if (gain <= 0.000001f)
        return formatDecibelValue (-60.0f);

    return formatDecibelValue (juce::jlimit (-60.0f, 12.0f, 20.0f * std::log10 (gain)));
}

juce::String selectCellStatus (int column, int row)
{
    return "SELECT V" + juce::String (column + 1).paddedLeft ('0', 2) + " RR" + juce::String (row + 1).paddedLeft ('0', 2);
}

juce::String playCellStatus (int takeNumber, int column, int row, bool reviewing)
{
    if (reviewing)
        return "PLAY RECORDING #" + juce::String (takeNumber);

    return "PLAY #" + juce::String (takeNumber) + " V" + juce::String (column + 1) + " RR" + juce::String (row + 1);
}

float gainDepth (float outputGainDb) noexcept
{
    return outputGainDb < 0.0f ? juce::jmin (1.0f, outputGainDb / -68.0f) : 0.0f;
}

juce::Colour cellToneColour (juce::Colour slotColour, float outputGainDb, float columnPosition)
{
    const auto light = slotColour.interpolatedWith (juce::Colours::white, 0.34f);
    const auto dark = slotColour.interpolatedWith (juce::Colours::black, 0.18f);
    const auto tone = light.interpolatedWith (dark, juce::jlimit (0.0f, 1.0f, columnPosition));
    return tone.interpolatedWith (juce::Colours::black, 0.62f * gainDepth (outputGainDb));
}

int glyphPointCount (int columns, int rows, float diameter) noexcept
{
    // Relative to 144 cells: a 4 x 4 matrix gives sqrt (144 / 16) = 3, so a diameter of 40 asks
    // for 240 points where a 12 x 12 matrix asks for 80.
    const auto density = std::sqrt (144.0f / (float) juce::jmax (1, columns * rows));
    return juce::jlimit (36, 512, juce::roundToInt (density * 2.0f * diameter));
}

float switchWeight (double elapsedMs, int cellIndex) noexcept
{
    // Index 143 starts at 280 ms and ends its fade at 430 ms.
    const auto start = (double) cellIndex / 143.0 * 280.0;
    return smoothStep ((float) ((elapsedMs - start) / 150.0));
}

std::optional<std::pair<int, int>> retakeCorridor (int retakeStart, int retakeEnd, bool fromHere, int selectedIndex,
                                                  int cellCount) noexcept
{
    // A pending retake wins over the selection. Its end is cut to the matrix: 5 to 200 in 144
    // cells becomes 5 to 144.
    if (retakeStart >= 0 && retakeEnd > retakeStart)
        return std::make_pair (retakeStart, juce::jmin (retakeEnd, cellCount));

    if (fromHere && selectedIndex >= 0 && selectedIndex < cellCount)
        return std::make_pair (selectedIndex, cellCount);

    return std::nullopt;
}
} // namespace tanvo::editor::matrix::grid
