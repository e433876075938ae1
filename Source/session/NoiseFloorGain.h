#pragma once

#include <juce_core/juce_core.h>
#include <cmath>

namespace tanvo
{
// The limits every noise floor goes through before it divides a level. Which floor counts
// (manual, the caller's, the instrument's, learned or requested) is each user's own rule.

/** A manual noise floor as used: -96..-10 dB (NaN passes through, and floorGainOf catches it). */
inline float limitManualFloorDb (float dB) noexcept { return dB < -96.0f ? -96.0f : juce::jmin (dB, -10.0f); }

/** A learned or requested floor as used: -96..-30 dB (NaN passes through, as above). */
inline float limitLearnedFloorDb (float dB) noexcept { return dB < -96.0f ? -96.0f : juce::jmin (dB, -30.0f); }

/** A linear floor gain as used: at least 1e-6, also for NaN. */
inline float limitFloorGain (float gain) noexcept { return juce::jmax (1.0e-6f, gain); }

/** The linear gain of a floor in dB, at least 1e-6, also for NaN. */
inline float floorGainOf (float dB) noexcept { return limitFloorGain (std::pow (10.0f, dB / 20.0f)); }
} // namespace tanvo
