#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tanvo::bench
{
/** The middle of the measured values (the upper one of an even count); 0 for none. */
inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** The value below which the given fraction of the measured values lie (nearest rank); 0 for none. */
inline double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto rank = (size_t) std::ceil (fraction * (double) values.size());
    return values[std::min (values.size() - 1, rank == 0 ? 0 : rank - 1)];
}
} // namespace tanvo::bench
