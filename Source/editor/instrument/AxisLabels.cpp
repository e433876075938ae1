/*
 * Picks axis labels greedily: candidates are offered in order of priority, and one is kept only if
 * it clears those already kept.
 */
#include "editor/instrument/AxisLabels.h"

#include <algorithm>
#include <cmath>

namespace tanvo::editor::instrument
{
std::vector<int> chooseAxisLabels (const std::vector<AxisLabel>& labels, float gap, int held)
{
    const auto count = (int) labels.size();
    std::vector<int> chosen;

    const auto clearOfChosen = [&] (int index) {
        const auto& label = labels[(size_t) index];

        return std::all_of (chosen.begin(), chosen.end(), [&] (int other) {
            const auto& taken = labels[(size_t) other];
            // Lengths 20 and 10 with a gap of 4 need centres at least 19 apart.
            return std::abs (label.centre - taken.centre) >= (label.length + taken.length) * 0.5f + gap;
        });
    };

    const auto consider = [&] (int index) {
        // The range test drops a held -1 and empty lists; the search drops a label offered twice.
        if (index >= 0 && index < count && std::find (chosen.begin(), chosen.end(), index) == chosen.end() && clearOfChosen (index))
            chosen.push_back (index);
    };

    consider (held);
    consider (0);
    consider (count - 1);

    for (int i = 1; i < count - 1; ++i)
        consider (i);

    std::sort (chosen.begin(), chosen.end());
    return chosen;
}
} // namespace tanvo::editor::instrument
