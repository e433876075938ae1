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

    std::array<int, tanvo::cellCount> entries;
};

/** Half-open record range of columns and rows. */
struct ClampRange
{
    int velocityStart = 0;
    int velocityEnd = 5;
    int roundRobinStart = 0;
    int roundRobinEnd = 5;
};
} // namespace tanvo

// The session records were global names before they moved into the namespace.
using tanvo::CellTable;
using tanvo::ClampRange;
