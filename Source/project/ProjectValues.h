#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

#include "instrument/MidiSamplingSettings.h"
#include "session/CellTable.h"
#include "session/DynamicsRecords.h"
#include "session/ImportRecords.h"
#include "session/PunchRecords.h"
#include "session/SampleRecord.h"
#include "session/SessionLimits.h"

/* The session's values as a project file holds them: what a save copies out of the session and
   what an open reads before it replaces the session. */
namespace tanvo::project
{
/** The attributes of the project's root element. */
struct ProjectRootValues
{
    bool review = false, stopped = false, preserveAssignments = false;
    int sourceMode = 0, captureMode = 0, retakeStart = -1, retakeNext = -1, retakeEnd = -1, lastRecording = 0;
    int importedSlotMask = 0, offlineRetrigger = 0, noiseMask = 0;
    std::array<float, tanvo::maxSlots> offlineNoise {};
    std::array<int, tanvo::maxSlots> routes {};
};

/** The stems import: its processing settings, its analysis, the stems' paths and the names they
    were imported under (an entry missing or empty: the file's own name). */
struct ProjectImportValues
{
    tanvo::ImportProcessingState processing;
    tanvo::OfflineImportAnalysis analysis;
    juce::StringArray sourcePaths;
    juce::StringArray sourceNames;
};

/** The Punch checkpoint: where recording continues and the model it keeps to. */
struct ProjectPunchValues
{
    bool present = false;
    bool active = false;
    int targetModel = 0;
    int column = -1, row = -1, index = -1;
    tanvo::PunchModel model;
};

/** The Dynamics settings being edited, the ones last applied, and whether they differ. */
struct ProjectDynamicsValues
{
    tanvo::DynamicsSettings pending, applied;
    bool isPending = false;
};

/** Everything a save writes, copied out of the session so that the writing needs no lock. The
    samples' audio is shared with the session, not copied. */
struct ProjectSnapshot
{
    std::unique_ptr<juce::XmlElement> state; // the processor's state element
    ProjectRootValues root;
    int nextSourceOrder = 0;
    std::vector<tanvo::SampleRecord> library;
    tanvo::CellTable cells;
    ProjectPunchValues punch;
    ProjectDynamicsValues dynamics;
    ProjectImportValues import;
    tanvo::MidiSamplingSettings midi;
};
} // namespace tanvo::project
