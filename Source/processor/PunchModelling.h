#pragma once

#include <array>
#include <vector>

#include "session/CellTable.h"
#include "session/DynamicsRecords.h"
#include "session/PunchRecords.h"
#include "session/SessionLimits.h"

namespace tanvo
{
/** The lead levels of the takes in each column, in dB with their Dynamics gain: all of them, and
    those a running Punch pass will not record again. */
struct PunchColumnLevels
{
    int columns = 0, rows = 0;
    std::array<std::vector<float>, maxColumns> all, kept;
};

/** Where a Punch pass stands: its range and the cell it records next. */
struct PunchPass
{
    ClampRange range;
    int column = -1, row = -1;
};

/** The applied Dynamics settings, when they drive the targets instead of the trend. */
struct PunchDynamicsGuide
{
    bool drives = false;
    float neighbourLimitDb = 0.0f;
    std::array<float, maxColumns> resultMedianDb {};
    float leadGainDb = 0.0f;
};

/** Median (mean of the middle two for an even count); -24 for an empty list. */
float punchMedianDb (std::vector<float> values);
PunchFit fitPunchPolynomial (const std::vector<PunchFitPoint>& points, int degree, int lastColumn);
PunchFit fitPunchTrend (const std::vector<PunchFitPoint>& points, int lastColumn);

/** Moves a column's target into its bounds and sets its corridor around it. */
void placePunchTarget (PunchModel& model, int column, float dB) noexcept;

/** The model for the levels. Columns without takes keep the previous model's values. */
PunchModel buildPunchModel (PunchModel previous, const PunchColumnLevels& levels, const PunchPass& pass,
                            const PunchDynamicsGuide& dynamics);
/** The corridor of a column under pending Dynamics settings, in dB as shown (with the lead slot's
    output gain); not valid when the evaluation does not cover the column. */
struct PendingCorridor
{
    bool valid = false, open = false, targetOutside = false;
    float halfWidth = 0.0f, suggestedTarget = 0.0f, low = 0.0f, high = 0.0f;
};

PendingCorridor pendingDynamicsCorridor (const DynamicsEvaluation& evaluation, int column, float leadGainDb, float shownTarget);
} // namespace tanvo
