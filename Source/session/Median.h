#pragma once

#include <algorithm>
#include <iterator>

namespace tanvo
{
/** Median of the values in [first, last), which it sorts: the middle value, or the mean of the
    middle two for an even count; noValues for an empty range. Allocates nothing. */
template <typename Iterator, typename Value = typename std::iterator_traits<Iterator>::value_type>
Value sortedMedian (Iterator first, Iterator last, Value noValues = {})
{
    const auto count = std::distance (first, last);

    if (count <= 0)
        return noValues;

    std::sort (first, last);
    const auto middle = count / 2;
    return (count % 2) != 0 ? first[middle] : Value (0.5) * (first[middle - 1] + first[middle]);
}
} // namespace tanvo
