#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "session/SessionLimits.h"

namespace tanvo
{
/** Parameters of Dynamics, pending and applied. */
struct DynamicsSettings
{
    bool initialised = false;
    bool adaptiveRr = true;
    int curve = 0;
    float low = -40.0f;
    float high = -6.0f;
    float amount = 0.0f;
    float tightness = 0.0f;
};

/** One sample's entry of a Dynamics gain undo level. */
struct DynamicsGainUndo
{
    int sourceOrder = 0;
    float previousGainDb = 0.0f;
    float newGainDb = 0.0f;
};

/** Dynamics settings evaluated against the library: levels, gains, checks and a status line. */
struct DynamicsEvaluation
{
    using ColumnValues = std::array<float, tanvo::maxColumns>;

    DynamicsSettings settings;
    int velocityColumns = 0;
    int roundRobinRows = 0;
    int leadSlot = 0;
    bool valid = false;
    bool recording = false;
    bool canApply = false;
    bool changed = false;
    bool overlap = false;
    bool clipping = false;
    bool undoAvailable = false;
    bool pending = false;
    float neighbourLimitDb = 3.0f;
    juce::String status;
    ColumnValues measuredMedianDb {}, measuredMinDb {}, measuredMaxDb {};
    ColumnValues currentMedianDb {}, currentMinDb {}, currentMaxDb {};
    ColumnValues targetDb {};
    ColumnValues resultMedianDb {}, resultMinDb {}, resultMaxDb {};
    std::array<float, tanvo::cellCount> cellGainDb {};
    std::array<bool, tanvo::cellCount> cellOverlap {};
};
} // namespace tanvo
