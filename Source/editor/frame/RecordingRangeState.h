#pragma once

#include <functional>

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
