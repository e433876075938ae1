/*
 * Reduces a slot's frame levels to one floor in dB: accumulate stores the RMS of each full window,
 * and finish sorts these and takes the value about 80 % of the way up, so that a few loud windows
 * do not lift the result.
 */
#include "NoiseFloorLearner.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

namespace tanvo
{
void NoiseFloorLearner::accumulate (int slot, float level, int windowFrames) noexcept
{
    if (! isSlotIndex (slot))
        return;

    const auto s = (size_t) slot;
    const auto v = (double) juce::jlimit (0.0f, 1.0f, level);
    noiseWindowSum[s] += v * v;
    ++noiseWindowFill[s];

    if (noiseWindowFill[s] >= windowFrames)
    {
        // Past maxWindows the result is dropped, but the sum and fill still restart below.
        if (noiseWindowCount[s] < maxWindows)
            noiseWindowRms[s][(size_t) noiseWindowCount[s]++] = (float) std::sqrt (noiseWindowSum[s] / noiseWindowFill[s]);

        noiseWindowSum[s] = 0.0;
        noiseWindowFill[s] = 0;
    }
}

std::array<SlotNoiseFloor, maxSlots> NoiseFloorLearner::finish (int mask) noexcept
{
    std::array<SlotNoiseFloor, maxSlots> floors {};

    for (int slot = 0; slot < maxSlots; ++slot)
    {
        if (((mask >> slot) & 1) == 0)
            continue;

        const auto s = (size_t) slot;

        // An unfinished last window counts too, divided by its own fill, so a measurement shorter
        // than one window still gives a floor.
        if (noiseWindowFill[s] > 0 && noiseWindowCount[s] < maxWindows)
            noiseWindowRms[s][(size_t) noiseWindowCount[s]++] = (float) std::sqrt (noiseWindowSum[s] / noiseWindowFill[s]);

        const auto k = noiseWindowCount[s];
        float floorDb = -80.0f;

        if (k >= 1)
        {
            // Sorting on the audio thread is fine here: at most 128 values, once per measurement.
            auto sorted = noiseWindowRms[s];
            std::sort (sorted.begin(), sorted.begin() + k);
            // With 10 windows, 0.8 * 9 = 7.2 rounds to position 7, the eighth smallest.
            const auto position = juce::jlimit (0, k - 1, (int) std::nearbyint (0.8f * (float) (k - 1)));
            const auto m = sorted[(size_t) position];
            // The threshold keeps log10 away from 0; an RMS of 0.001 gives -60 dB.
            floorDb = m > 1.0e-9f ? juce::jmax (20.0f * std::log10 (m), -100.0f) : -80.0f;
        }

        floors[s] = { juce::jlimit (-96.0f, -30.0f, floorDb), k > 0 };
    }

    reset();
    return floors;
}

void NoiseFloorLearner::reset() noexcept
{
    noiseWindowSum.fill (0.0);
    noiseWindowFill.fill (0);
    noiseWindowCount.fill (0);

    for (auto& windows : noiseWindowRms)
        windows.fill (0.0f);
}
} // namespace tanvo
