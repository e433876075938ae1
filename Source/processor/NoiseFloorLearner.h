#pragma once

#include <array>
#include <atomic>

#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** A noise-floor measurement: the editor's request, the countdown of the running measurement,
    and its windows (audio thread). Each measured slot's level is cut into windows of a fixed
    length, and the floor is a high percentile of the windows' RMS. */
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

    /** Forgets a queued request and stops a running measurement (the windows stay for the caller). */
    void cancelMeasurement() noexcept
    {
        noiseLearnRequest = -1;
        noiseLearnRemaining = 0;
        noiseLearnSlot = -1;
        noiseLearnMask = 0;
    }

    // The request and the running measurement. The editor stores a request and reads the rest
    // without a lock; the audio thread takes the request by exchange and counts down.
    std::atomic<int> noiseLearnRequest { -1 };
    std::atomic<int> noiseLearnSlot { -1 };
    std::atomic<int> noiseLearnMask { 0 };
    std::atomic<int> noiseLearnRemaining { 0 };

    // The windows (audio thread).
    std::array<double, maxSlots> noiseWindowSum {};
    std::array<int, maxSlots> noiseWindowFill {};
    std::array<int, maxSlots> noiseWindowCount {};
    std::array<std::array<float, maxWindows>, maxSlots> noiseWindowRms {};
};
} // namespace tanvo
