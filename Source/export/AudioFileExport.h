#pragma once

#include "export/FileNameTokens.h"
#include "export/LibraryExport.h"
#include "session/SessionLimits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

/* The WAV and AIFF side of a library export: one file per cell and audible slot and one mix file
   per cell, named from the user's pattern in file order, built and written in parallel. */
namespace tanvo::exportfiles
{
/** Everything one audio-file export needs besides the cells. */
struct AudioFileExportPlan
{
    juce::File destination;            // exists already
    bool aiff = false;
    int bits = 24;                     // 16, 24 or 32 (AIFF: 16 or 24)
    double exportRate = 0.0;           // 0 or less keeps each cell's own rate
    bool exportSlots = true;
    bool exportMix = false;
    FileNamingContext naming;
    std::array<juce::String, tanvo::maxSlots> folderNames;
    int leadSlot = -1;
    std::size_t keptMixBytes = std::size_t (256) << 20; // mixes kept from planning their gain to writing them
};

/** What an audio-file export wrote. */
struct AudioFileExportResult
{
    int planned = 0;
    int written = 0;
    int slotFiles = 0;
    int mixFiles = 0;
    float mixReductionDb = 0.0f;       // 0 when the mix needed no reduction, negative otherwise
    juce::String failureReason;        // the system's reason a planned file was not written; empty when none was given
};

/** The naming context of one export: the pattern (the default one for a blank pattern), the
    trimmed legal instrument name ("autosample" when none is left), today's date and the mode. */
FileNamingContext makeNamingContext (const juce::String& instrumentName, const juce::String& pattern, int velocityLayers,
                                     bool offlineMode);

/** One cell's mix at the rate it is exported at, when the plan kept it. */
struct PlannedMix
{
    bool kept = false;
    bool hasSamples = false;           // false when the cell has no mix
    juce::AudioBuffer<float> audio;    // empty when the conversion failed
};

/** The mixes of every cell, made in parallel, and the one gain that brings the loudest of them
    to -0.1 dBFS (1 when none is louder). Mixes are kept while their bytes fit keepBytes; the
    others are made again when their files are. */
struct MixPlan
{
    float gain = 1.0f;
    std::vector<PlannedMix> mixes;     // per cell
};

MixPlan planMixes (const std::vector<ExportCellSnapshot>& cells, double exportRate, std::size_t keepBytes);

/** Writes every slot and mix file of the cells. Files that exist already are never replaced: a
    name another export takes while this one runs goes to the next free name. The first exception
    a file's work throws is thrown again once every worker has stopped. */
AudioFileExportResult writeAudioFiles (const AudioFileExportPlan& plan, const std::vector<ExportCellSnapshot>& cells);

namespace detail
{
/** Tests only: runs when a named file is about to be made (on the worker that writes it), the
    moment in which another export may make a file of that name first. */
extern std::function<void (const juce::File&)> beforeCreatingAudioFile;
} // namespace detail
} // namespace tanvo::exportfiles
