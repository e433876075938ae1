#pragma once

#include <juce_core/juce_core.h>

#include "processor/VirtualInstrumentStatus.h"
#include "session/Snapshots.h"

namespace tanvo::editor
{
/** What the window shows of the session: the processor's snapshots, read once per poll tick
    (the slow pass takes the capture status, which clears the input peak) and after each action
    that changes the session, plus the editor's own flags. Paints and handlers read this instead
    of asking the processor. */
struct EditorSession
{
    CaptureStatus capture;
    int sourceMode = 0;                 // 0 live, 1 stems import, 2 virtual instrument
    bool reviewing = false;
    int rows = 5;
    bool standalone = false;
    VirtualInstrumentStatus instrument;
    bool anySlotReady = false;
    bool clampRangeFull = true;

    bool operationRunning = false;
    bool recStartPending = false;
    bool recordingPaused = false;
    bool pausePending = false;
    bool finishAfterPause = false;      // the pending pause ends the retake (STOP, Escape)
    int recStartColumn = -1;            // the REC START / REC PAUSED cell; -1 none
    int recStartRow = -1;
    bool matrixPlaybackActive = false;
    juce::String playbackOrderName { "RAND" };

    bool selectorShowsExport = false;

    /** A hit came while the previous take was still running, and it was lately (IgnoredHitNotice). */
    bool hitIgnoredRecently = false;
};
} // namespace tanvo::editor
