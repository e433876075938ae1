#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <functional>
#include <vector>

#include "../instrument/MidiSamplingSettings.h"
#include "../instrument/SamplingPlan.h"
#include "../processor/TanvoAudioProcessor.h"

/** The pending processing edits of one cell, as the info panel keeps them. */
struct InfoCellProcessingDraft
{
    bool valid = false;
    CellProcessing processing;
    TanvoAudioProcessor::CellProcessingEdits edits;
};

/** What the virtual-instrument setup screen asks a batch to sample. */
struct VirtualInstrumentBatchRequest
{
    tanvo::MidiSamplingSettings settings;
    juce::String destinationFolder;
    std::vector<int> keys;                          // MIDI keys to sample, in order
    std::array<juce::String, 128> names;            // instrument name per key
    std::array<int, 128> velocityFloors {};         // lowest velocity that sounded, per key
    SamplingPlan plan;                              // ignored while not valid

    /** The settings of one batch key on its retry (0..3): the plan's (or, without a valid plan, the
        request's) settings for the key, the lowest velocity raised above the key's audible floor
        unless the velocity map was placed by hand, by 2 and 4 more per retry. */
    tanvo::MidiSamplingSettings resolveSettingsForKey (int key, int retry) const;
};

/** The editor's running virtual-instrument batch. */
struct BatchState
{
    VirtualInstrumentBatchRequest request;
    bool active = false;
    bool paused = false;
    bool reviewing = false;
    bool pauseQueued = false;
    int index = 0;
    int saved = 0;
    int retry = 0;
    juce::String name;
};

/** The editor's view of a live recording: the REC START cell, pauses and Punch runs. The REC
    action, the status line and the poll timer read it; the live-recording views change it. */
struct RecordingRangeState
{
    int punchColumn = -1;                 // the REC START / REC PAUSED cell
    int punchRow = -1;
    bool recStartPending = false;         // a REC START was chosen and recording has not resumed from it
    bool punchPaused = false;             // the recording is paused at (punchColumn, punchRow)
    bool pausePending = false;            // a pause waits for the current hit to finish
    bool rangeRecordingActive = false;    // the running or paused recording is a Punch run from a REC START
    bool punchStarted = false;            // that Punch run has been started in the processor
    bool punchConfirmationPending = false;// an overwrite confirmation holds the Punch start back
    bool finishAfterPause = false;        // once paused, finish the retake instead
    bool punchStopPending = false;        // a Punch stop waits for the capture to become idle
    bool fromHere = false;                // RETAKE runs from the selected take to the end
    bool reviewCaptureActive = false;     // in take review, the capture was active at the last tick
};

/** What take review asks of the cell views once it has chosen the selected take: reload that
    cell's draft and info, and start Auto Trim after the takes were accepted. */
struct TakeReviewHooks
{
    std::function<void()> reloadSelectedCell;
    std::function<void()> startAutoTrim;
};
