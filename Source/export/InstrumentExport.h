#pragma once

#include "export/LibraryExport.h"
#include "export/PlayerInstrumentWriter.h"
#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

/* The player-instrument side of a library export: one QVI (the mix of every cell) or QVM (every
   microphone apart) file holding the whole matrix. */
namespace tanvo::exportfiles
{
/** Everything one instrument export needs besides the cells. */
struct InstrumentExportPlan
{
    juce::File destination;            // exists already
    juce::String instrumentName;
    bool qvm = false;
    double exportRate = 0.0;           // 0 or less: the cells' own rate, which must then be one
    int layers = 1;
    int roundRobins = 1;
    std::array<SlotSettings, tanvo::maxSlots> slots;
    std::function<bool()> cancelQuery;
};

/** What an instrument export published. */
struct InstrumentExport
{
    juce::File target;
    float gain = 1.0f;                 // taken off every sample so the loudest reaches -0.1 dBFS
};

/** Renders every cell, checks the whole instrument and publishes it under the next free name
    in the destination. Throws std::runtime_error with the user's message (or morvel::qvi::Error)
    on every refusal; nothing is left behind then. */
InstrumentExport writeInstrument (const InstrumentExportPlan& plan, const std::vector<ExportCellSnapshot>& cells,
                                  const morvel::qvi::WrappingKey& key);
} // namespace tanvo::exportfiles
