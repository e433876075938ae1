#pragma once

#include <juce_core/juce_core.h>

namespace tanvo
{
/** What the user chose in the export dialog. */
struct ExportSettings
{
    double exportRate = 0.0; // Hz; 0 or less keeps each sample's own rate
    int exportBits = 24;     // 16, 24 or 32; anything else counts as 24
    int exportFormat = 0;    // 0 WAV, 1 AIFF, 2 QVI, 3 QVM; anything else counts as WAV
    bool exportSlots = true; // one file per cell and audible slot (WAV and AIFF only)
    bool exportMix = false;  // one mix file per cell (WAV and AIFF only)

    ExportSettings() = default;
};

/** What an export wrote; zero until the export fills it at its end. */
struct ExportSummary
{
    int filesWritten = 0;
    int filesPlanned = 0;
    int cellsExported = 0;
    int slotFilesWritten = 0;
    int mixFilesWritten = 0;
    float mixReductionDb = 0.0f; // 0 when the mix needed no reduction, negative otherwise
    juce::String failureReason;  // the system's reason files were not written; empty when none was given
};
} // namespace tanvo
