/*
 * Holds plain records that describe a session at one moment: capture progress, slots, cells and
 * their audio, noise floors, punch state and recent levels. They have no methods and no locks, so
 * whatever fills one must set dependent fields together and hand it over complete. The defaults
 * describe an idle session, with -1 for an index that points nowhere. Arrays have a fixed size
 * from the session limits, so flags and counts tell which entries hold data.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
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
    // Must agree with columns and rows, here 5 x 5 = 25, since nothing in the record derives it.
    // Inside this struct the name hides tanvo::cellCount, the fixed size of the array in
    // MatrixWaveformOverview.
    int cellCount = 25;
    int droppedHitCount = 0;
    int ignoredHitCount = 0; // hits that came while a take was still running, since the start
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
    // A reader could take the default for a measurement, so hasFloor has to be checked first.
    float floorDb = -80.0f;
    bool hasFloor = false;
};

struct CellInfo
{
    bool inMatrix = false;
    bool hasSample = false;
    bool punchRecorded = false;
    bool touchedByDropout = false;
    int takeNumber = 0;
    float dynamicsGainDb = 0.0f;
    float peak = 0.0f;
    float rms = 0.0f;
    double sampleRate = 0.0;
    int lengthSamples = 0;
    // Stored beside lengthSamples and sampleRate, not computed from them: 4800 samples at 48000 Hz
    // go with 0.1 here.
    double lengthSeconds = 0.0;
};

/** One slot of one cell, as the waveform view needs it. */
struct CellSlotAudio
{
    std::array<int, tanvo::maxSlots> sourceFormat {};
    // Copying the record also copies these samples into a new allocation when the buffer owns
    // them.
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
    // The requested times are in milliseconds, while the offsets, ends and fade lengths above are
    // in samples: at 48000 Hz, -5 ms is -240 samples. Converting needs sampleRate, which is 0
    // until the record is filled.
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
    /** The start was placed by Auto Trim: startOffsetMs counts from the onset it found, not from the
        attack that the settings' START OFFSET counts from. */
    bool autoTrimmedStart = false;
};

struct CellWaveformOverview
{
    std::array<float, tanvo::waveformPoints> minimum {};
    std::array<float, tanvo::waveformPoints> maximum {};
    // Tells a cell without a waveform from a silent one, as both have zeros in minimum and
    // maximum.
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
    // The default lies midway between minimum and maximum: (-30 - 18) / 2 = -24.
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
    // Not a valid index into points while it is -1.
    int lastIndex = -1;
    int count = 0;
    int slot = 0;
    bool active = false;
    bool showsPreview = false;
};
} // namespace tanvo

// The session records were global names before they moved into the namespace.
using tanvo::CaptureStatus;
using tanvo::SlotInfo;
using tanvo::NoiseFloorStatus;
using tanvo::CellInfo;
using tanvo::CellSlotAudio;
using tanvo::CellProcessing;
using tanvo::CellWaveformOverview;
using tanvo::MatrixWaveformOverview;
using tanvo::PunchStatus;
using tanvo::LevelHistory;
