#pragma once

#include <array>

#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** The windows of a noise-floor measurement (audio thread): each measured slot's level is cut
    into windows of a fixed length, and the floor is a high percentile of the windows' RMS. */
class NoiseFloorLearner
{
public:
    static constexpr int maxWindows = 128;

    /** One frame's level of a slot; a full window is kept (up to maxWindows). */
    void accumulate (int slot, float level, int windowFrames) noexcept;

    /** Each slot in the mask gets its floor (-80 dB without any window), limited to -96..-30 dB;
        the windows are cleared. */
    std::array<SlotNoiseFloor, maxSlots> finish (int mask) noexcept;

    void reset() noexcept;

    std::array<double, maxSlots> noiseWindowSum {};
    std::array<int, maxSlots> noiseWindowFill {};
    std::array<int, maxSlots> noiseWindowCount {};
    std::array<std::array<float, maxWindows>, maxSlots> noiseWindowRms {};
};
} // namespace tanvo
