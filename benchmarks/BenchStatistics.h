#pragma once

#include <algorithm>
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
} // namespace tanvo::bench
