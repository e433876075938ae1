#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

#include "session/AtomicValue.h"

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

/** One of the ten slots: a microphone or an instrument output. The flags and numbers are read
    by the audio thread while the message thread edits them, so they are atomics; the name is
    never read by the audio thread (it is written and read under the library lock). */
struct SlotSettings
{
    tanvo::AtomicValue<bool> enabled { true };
    tanvo::AtomicValue<bool> solo { false };
    tanvo::AtomicValue<bool> muted { false };
    tanvo::AtomicValue<bool> stereo { false };
    tanvo::AtomicValue<int> input { -1 };
    tanvo::AtomicValue<float> gainDb { 0.0f };
    tanvo::AtomicValue<float> outputGainDb { 0.0f };
    tanvo::AtomicValue<bool> polarityInverted { false };
    juce::String name;
};

/** A slot's noise floor with the flag that says it was learned (or set). The two travel together
    as one atomic value, so that a reader never sees the floor of one learn with the flag of another. */
struct SlotNoiseFloor
{
    float dB = -80.0f;
    bool learned = false;
};

/** The tail of one slot: searched (automatic) or a fixed end, with its fade-out. */
struct SlotTailSettings
{
    bool manual = false;
    int endMs = 1000;
    int fadeMs = 150;
    int curve = 0; // 0 linear, 1 smooth, 2 exponential

    static int normaliseCurve (int c) noexcept { return (c == 1 || c == 2) ? c : 0; }
};

struct ProcessingSettings
{
    int startOffsetMs = -5;
    bool manualNoiseFloorEnabled = false;
    float manualNoiseFloorDb = -60.0f;
    int autoEndThresholdDb = 6;
    int autoEndPadMs = 180;
    std::array<SlotTailSettings, tanvo::maxSlots> slots {};

    /** A copy with every slot's tail in its range, as a capture or a rebuild uses it. */
    ProcessingSettings withTailsInRange() const
    {
        auto settings = *this;

        for (auto& tail : settings.slots)
        {
            tail.endMs = juce::jlimit (20, 5000, tail.endMs);
            tail.fadeMs = juce::jlimit (10, 5000, tail.fadeMs);
            tail.curve = SlotTailSettings::normaliseCurve (tail.curve);
        }

        return settings;
    }
};

/** Where each slot's channels lie in a multichannel buffer. */
struct SlotChannelLayout
{
    std::array<int, tanvo::maxSlots> sourceFormat {};
    std::array<int, tanvo::maxSlots> channelStart {};
    std::array<int, tanvo::maxSlots> channelCount {};
    std::array<juce::String, tanvo::maxSlots> slotNames;
    int totalChannels = 0;
    int leadChannelStart = 0;
    int leadChannelCount = 1;
    int leadSlot = 0;
};

/** Sample index of every cell (row x 12 + column), -1 for an empty cell. */
struct CellTable
{
    CellTable() { entries.fill (-1); }

    int& operator[] (int index) noexcept { return entries[(size_t) index]; }
    int operator[] (int index) const noexcept { return entries[(size_t) index]; }
    void clear() noexcept { entries.fill (-1); }
    int size() const noexcept { return tanvo::cellCount; }

    std::array<int, tanvo::cellCount> entries;
};

/** Half-open record range of columns and rows. */
struct ClampRange
{
    int velocityStart = 0;
    int velocityEnd = 5;
    int roundRobinStart = 0;
    int roundRobinEnd = 5;
};

struct CaptureStatus
{
    bool armed = false;
    bool matrixFull = false;
    bool hitInProgress = false;
    bool canRecord = false;
    bool noiseFloorsReady = false;
    int columns = 5;
    int rows = 5;
    int sampleCount = 0;
    int filledCells = 0;
    int cellCount = 25;
    int droppedHitCount = 0;
    int nextColumn = -1;
    int nextRow = -1;
    int recordingColumn = -1;
    int recordingRow = -1;
    float peakDb = -100.0f;
};

struct SlotInfo
{
    bool active = false;
    bool enabled = false;
    bool ready = false;
    bool stereo = false;
    bool isLead = false;
    bool solo = false;
    bool muted = false;
    int input = -1;
    float gainDb = 0.0f;
    float outputGainDb = 0.0f;
    float peakDb = -100.0f;
    juce::String name;
};

struct NoiseFloorStatus
{
    bool measuring = false;
    int measuringSlot = -1;
    int secondsLeft = 0;
    float progress = 0.0f;
    float floorDb = -80.0f;
    bool hasFloor = false;
};

struct CellInfo
{
    bool inMatrix = false;
    bool hasSample = false;
    bool punchRecorded = false;
    int takeNumber = 0;
    float dynamicsGainDb = 0.0f;
    float peak = 0.0f;
    float rms = 0.0f;
    double sampleRate = 0.0;
    int lengthSamples = 0;
    double lengthSeconds = 0.0;
};

/** One slot of one cell, as the waveform view needs it. */
struct CellSlotAudio
{
    std::array<int, tanvo::maxSlots> sourceFormat {};
    juce::AudioBuffer<float> audio;
    bool raw = false;
    std::array<int, tanvo::maxSlots> slotChannelStarts {};
    std::array<int, tanvo::maxSlots> slotChannelCounts {};
    bool hasAudio = false;
    int column = -1;
    int row = -1;
    double sampleRate = 0.0;
    int startOffsetSamples = 0;
    int appliedOffsetSamples = 0;
    int fadeOutSamples = 0;
    int endSamples = 0;
    int detectedEndSamples = 0;
    std::array<int, tanvo::maxSlots> slotAppliedEndSamples {};
    std::array<int, tanvo::maxSlots> slotDetectedEndSamples {};
    std::array<int, tanvo::maxSlots> slotAppliedFadeOutSamples {};
    std::array<int, tanvo::maxSlots> requestedSlotFadeCurve {};
    int requestedOffsetMs = -5;
    bool requestedManualEnd = false;
    int requestedEndMs = 1000;
    int requestedFadeOutMs = 150;
    int requestedFadeCurve = 0;
    int requestedAutoEndThresholdDb = 6;
    int requestedAutoEndPadMs = 180;
};

struct CellProcessing
{
    int startOffsetMs = -5;
    std::array<SlotTailSettings, tanvo::maxSlots> slots {};
};

struct CellWaveformOverview
{
    std::array<float, tanvo::waveformPoints> minimum {};
    std::array<float, tanvo::waveformPoints> maximum {};
    bool present = false;
};

struct MatrixWaveformOverview
{
    std::array<CellWaveformOverview, tanvo::cellCount> cells {};
};

struct PunchStatus
{
    bool active = false;
    int column = -1;
    int row = -1;
    int index = 0;
    int clampCellCount = 0;
    int rejectedCount = 0;
    bool selectedColumnValid = false;
    float current = -24.0f;
    float suggestion = -24.0f;
    bool editable = false;
    bool suggested = false;
    bool uncertain = false;
    bool edgeColumn = false;
    bool columnWithoutModel = false;
    float target = -24.0f;
    float minimum = -30.0f;
    float maximum = -18.0f;
    float lowerBound = -30.0f;
    float upperBound = -18.0f;
    bool dynamicsPending = false;
    bool corridorOpen = false;
    bool targetOutsideCorridor = false;
    float corridorLow = -30.0f;
    float corridorHigh = -18.0f;
    float suggestedTarget = -24.0f;
    float halfWidth = 3.0f;
    float lastHitLevelDb = -100.0f;
    float monitoredHitLevelDb = -100.0f;
    int monitoredHitNumber = 0;
    int leadSlot = 0;
    int hitCount = 0;
    int lastVerdict = 0;
};

/** The scrolling level strip: 192 points of 5 ms peaks. */
struct LevelHistory
{
    std::array<float, tanvo::levelHistoryPoints> points {};
    int lastIndex = -1;
    int count = 0;
    int slot = 0;
    bool active = false;
    bool showsPreview = false;
};

/** The level history as the audio thread keeps it while the editor copies it. Each field is read
    and written atomically (relaxed): a copy may mix two steps, but never tears a value. */
struct SharedLevelHistory
{
    std::array<std::atomic<float>, tanvo::levelHistoryPoints> points {};
    std::atomic<int> lastIndex { -1 };
    std::atomic<int> count { 0 };
    std::atomic<int> slot { 0 };
    std::atomic<bool> active { false };
    std::atomic<bool> showsPreview { false };

    LevelHistory copy() const noexcept
    {
        LevelHistory history;

        for (size_t i = 0; i < points.size(); ++i)
            history.points[i] = points[i].load (std::memory_order_relaxed);

        history.lastIndex = lastIndex.load (std::memory_order_relaxed);
        history.count = count.load (std::memory_order_relaxed);
        history.slot = slot.load (std::memory_order_relaxed);
        history.active = active.load (std::memory_order_relaxed);
        history.showsPreview = showsPreview.load (std::memory_order_relaxed);
        return history;
    }

    void clear() noexcept
    {
        for (auto& point : points)
            point.store (0.0f, std::memory_order_relaxed);

        lastIndex.store (-1, std::memory_order_relaxed);
        count.store (0, std::memory_order_relaxed);
        slot.store (0, std::memory_order_relaxed);
        active.store (false, std::memory_order_relaxed);
        showsPreview.store (false, std::memory_order_relaxed);
    }
};
