#pragma once

#include <array>

#include "session/SessionLimits.h"

namespace tanvo
{
/** Sample index of every cell (row x 12 + column), -1 for an empty cell. */
struct CellTable
{
    CellTable() { entries.fill (-1); }

    int& operator[] (int index) noexcept { return entries[(size_t) index]; }
    int operator[] (int index) const noexcept { return entries[(size_t) index]; }
    void clear() noexcept { entries.fill (-1); }
    int size() const noexcept { return tanvo::cellCount; }

    /** The sample index of a cell, or -1 when the cell lies outside the 12 x 12 table, is empty,
        or names no sample of a library of sampleCount samples. */
    int sampleIndexAt (int column, int row, int sampleCount) const noexcept
    {
        if (column < 0 || column >= maxColumns || row < 0 || row >= maxRows)
            return -1;

        const auto index = entries[(size_t) cellIndex (column, row)];
        return index >= 0 && index < sampleCount ? index : -1;
    }

    std::array<int, tanvo::cellCount> entries;
};

/** Half-open record range of columns and rows. */
struct ClampRange
{
    int velocityStart = 0;
    int velocityEnd = 5;
    int roundRobinStart = 0;
    int roundRobinEnd = 5;

    /** The range put inside a matrix of the given size: each start on a column or row of it,
        each end past its start and at most the size. */
    ClampRange limitedTo (int columns, int rows) const noexcept
    {
        ClampRange range;
        range.velocityStart = juce::jlimit (0, columns - 1, velocityStart);
        range.velocityEnd = juce::jlimit (range.velocityStart + 1, columns, velocityEnd);
        range.roundRobinStart = juce::jlimit (0, rows - 1, roundRobinStart);
        range.roundRobinEnd = juce::jlimit (range.roundRobinStart + 1, rows, roundRobinEnd);
        return range;
    }
};
} // namespace tanvo

// The session records were global names before they moved into the namespace.
using tanvo::CellTable;
using tanvo::ClampRange;
