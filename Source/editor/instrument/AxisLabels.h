#pragma once

#include <vector>

namespace tanvo::editor::instrument
{
/** A text label along one axis of a plot: where its centre falls on that axis and how much room
    its text takes along it (its width on a horizontal axis, its height on a vertical one). */
struct AxisLabel
{
    float centre = 0.0f;
    float length = 0.0f;
};

/** Which labels of an axis to draw so that no two drawn ones come closer than `gap` to each other.
    The held label (an index, or -1) comes first, then the first and the last, then every other
    one that keeps clear of those already taken, in order from the first: for evenly spaced labels
    that is a regular step. Returns the indices in ascending order. */
std::vector<int> chooseAxisLabels (const std::vector<AxisLabel>& labels, float gap, int held = -1);
} // namespace tanvo::editor::instrument
