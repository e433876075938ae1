#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "session/DynamicsRecords.h"
#include "session/SessionLimits.h"

namespace tanvo::analysis
{
/** What Dynamics needs of one cell's sample. */
struct DynamicsCellLevels
{
    bool usable = false;                         // a sample with a level on the lead slot
    float storedGainDb = 0.0f;                   // its Dynamics gain now
    std::array<bool, maxSlots> hasSlot {};
    std::array<float, maxSlots> slotLevelDb {};  // peak in dB plus the slot's output gain
};

/** Everything an evaluation reads from the session, taken while the library is held. */
struct DynamicsInput
{
    int columns = 0;
    int rows = 0;
    DynamicsSettings settings;
    bool pending = false;
    int leadSlot = 0;
    bool recording = false;        // a capture, a take or a rebuild is running
    bool captureArmed = false;
    bool undoAvailable = false;
    std::array<juce::String, maxSlots> slotNames;
    std::array<DynamicsCellLevels, cellCount> cells {};
};

/** Evaluates the input's settings against its cells: levels, gains, checks and the status line. */
void evaluateDynamics (const DynamicsInput& input, DynamicsEvaluation& evaluation);

/** Which column pair overlaps most and which slot clips most, for the status line. */
struct DynamicsFindings
{
    int overlapCount = 0;
    float largestGap = 0.0f;
    int gapColumn = -1;
    float loudestClip = 0.0f;
    int clipSlot = -1;
    int clipColumn = -1;
    int clipRow = -1;
};

/** Fills the measured and current levels of every column; marks the evaluation invalid when a
    cell has no usable sample. */
void measureColumns (const DynamicsInput& input, DynamicsEvaluation& evaluation);

/** Starts an unset range at the measured outer columns and keeps it ordered and above -60 dB. */
void resolveRange (DynamicsSettings& settings, const DynamicsEvaluation& evaluation);

/** Targets, per-cell gains, clipping and overlaps of neighbouring columns; returns the spread
    limit's inputs through robustSpreads. */
DynamicsFindings shapeColumns (const DynamicsInput& input, DynamicsEvaluation& evaluation,
                               std::array<float, maxColumns>& robustSpreads, int& robustCount);

/** Marks every cell whose result crosses into a neighbouring column's range. */
void markCellOverlaps (const DynamicsInput& input, DynamicsEvaluation& evaluation);

/** Twice the median robust spread of the columns, kept within 1..6 dB; fallback when none. */
float neighbourLimit (const std::array<float, maxColumns>& robustSpreads, int count, float fallback) noexcept;

/** Sets canApply and the status line from the checks. */
void composeDynamicsStatus (const DynamicsInput& input, const DynamicsFindings& findings, DynamicsEvaluation& evaluation);
} // namespace tanvo::analysis
