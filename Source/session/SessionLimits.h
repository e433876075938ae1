#pragma once

#include <juce_core/juce_core.h>
#include <cmath>

namespace tanvo
{
constexpr int maxSlots = 10;
constexpr int maxColumns = 12;
constexpr int maxRows = 12;
constexpr int cellCount = maxColumns * maxRows;
constexpr int maxLayoutChannels = 20;
constexpr int maxDeviceInputs = 32;
constexpr int maxInstrumentChannels = 64;
constexpr int waveformPoints = 512;
constexpr int levelHistoryPoints = 192;

inline constexpr int cellIndex (int column, int row) noexcept { return row * maxColumns + column; }
inline constexpr int cellColumn (int cell) noexcept { return cell % maxColumns; }
inline constexpr int cellRow (int cell) noexcept { return cell / maxColumns; }

/** True for a slot number 0..9. */
inline constexpr bool isSlotIndex (int slot) noexcept { return slot >= 0 && slot < maxSlots; }

/** The nearest slot number 0..9. */
inline constexpr int clampSlot (int slot) noexcept { return slot < 0 ? 0 : (slot >= maxSlots ? maxSlots - 1 : slot); }

/** Matrix sizes: 1..12 velocity columns and 1..12 round-robin rows. */
inline constexpr int clampColumnCount (int columns) noexcept { return columns < 1 ? 1 : (columns > maxColumns ? maxColumns : columns); }
inline constexpr int clampRowCount (int rows) noexcept { return rows < 1 ? 1 : (rows > maxRows ? maxRows : rows); }

/** Gain of a level in dB; 0 at or below the floor. */
inline float decibelsToGainWithFloor (float dB, float floorDb = -100.0f) noexcept
{
    return dB <= floorDb ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

/** 20 log10 of a linear value, floored. */
inline float gainToDecibelsWithFloor (float gain, float floorDb = -100.0f) noexcept
{
    return gain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (gain)) : floorDb;
}
} // namespace tanvo
