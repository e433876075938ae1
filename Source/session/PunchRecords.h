#pragma once

#include <array>

#include "session/SessionLimits.h"

namespace tanvo
{
/** The Punch model: one entry per velocity column. */
struct PunchModel
{
    std::array<float, tanvo::maxColumns> current {}, suggestion {}, target {}, minimum {}, maximum {},
                                         lowerBound {}, upperBound {}, halfWidth {};
    std::array<bool, tanvo::maxColumns> editable {}, suggested {}, uncertain {}, valid {};
};

/** One column's level for the trend fit: x the column, y its current level, spread its robust spread. */
struct PunchFitPoint
{
    double x = 0.0;
    double y = 0.0;
    double spread = 0.0;
};

/** The trend c0 + c1 x + c2 x^2; ok is false when no usable trend was found. */
struct PunchFit
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0;
    bool ok = false;

    double at (double x) const noexcept { return c0 + c1 * x + c2 * x * x; }
};

/** One report of the hit-level monitor. */
struct PunchHitEvent
{
    int hitNumber = 0;
    float peakDb = -100.0f;
};
} // namespace tanvo
