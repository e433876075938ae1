#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "editor/frame/EditorLayout.h"
#include "editor/frame/RecordingRangeState.h"
#include "editor/matrix/LiveRecordingModel.h"
#include "session/Snapshots.h"

namespace tanvo::editor::matrix
{
/** The live take review: what its six buttons do, how they look, which take it selects, and the
    capture it watches between presses. The buttons stay the editor's children; the processor is
    changed only through the hooks. */
class TakeReviewController
{
public:
    /** What a step reads of the session. The editor reads it just before each step: a press may
        follow a change in the processor within the same poll tick. */
    struct Reading
    {
        bool reviewing = false;
        bool stopped = false;
        int sourceMode = 0;
        bool operationRunning = false;
        bool armed = false;
        bool hitInProgress = false;
        bool matrixFull = false;
        bool readyToDistribute = false;
        int selectedColumn = -1, selectedRow = -1;
        bool selectedHasSample = false;   // read in review mode only
        bool canUndo = false;             // read in review mode only

        /** Reviewing live takes, not stopped: the buttons stand in the header. */
        bool reviewMode() const noexcept { return reviewing && ! stopped && sourceMode == 0; }
    };

    /** What a press of a review button does. */
    enum class Action
    {
        none,
        stop,               // STOP: ends the recording after the current hit
        pause,              // PAUSE while armed
        toggleFromHere,     // ONE CELL / FROM HERE
        retake,
        deleteTake,
        undoDelete,
        accept,             // ACCEPT & DISTRIBUTE once every cell holds a take
        continueRecording
    };

    static Action actionFor (int index, const Reading& reading) noexcept;

    /** The editor's components the review acts on; all outlive this object. */
    struct Controls
    {
        const EditorLayout& layout;
        std::array<juce::TextButton, liverecording::reviewButtonCount>& buttons;
        /** REC, the playback order and RESET, which the review buttons cover. */
        std::array<juce::Component*, 3> covered;
        RecordingRangeState& recording;
    };

    struct Hooks
    {
        std::function<float()> uiScale;
        std::function<void()> stopPlayback;
        /** STOP: the processor stops after the current hit; true while that hit is still being taken. */
        std::function<bool()> stopAfterCurrentHit;
        std::function<void()> requestPause;
        /** True when the input is live and every active slot has a noise floor (it says why not). */
        std::function<bool()> requireNoiseFloorLearned;
        /** Each true when it succeeded (a retake or continue: when the capture is armed). */
        std::function<bool (int column, int row, bool fromHere)> startRetake;
        std::function<bool (int column, int row)> removeTake;
        std::function<bool()> undoTakeRemoval;
        std::function<bool()> acceptTakes;
        std::function<bool()> armCapture;
        /** Armed or taking a hit, now. */
        std::function<bool()> captureActive;
        /** The selected take chosen anew (the editor's refreshTakeReview). */
        std::function<void()> refreshTakeReview;
        /** The buttons' states read anew (the editor's updateReviewButtons). */
        std::function<void()> updateButtons;
        /** Control states, layout and a repaint after the session changed. */
        std::function<void()> refreshViews;
        std::function<void()> repaint;
        std::function<void()> startAutoTrim;
        // What choosing the selected take changes in the cell views
        std::function<void()> clearCellSelection;
        std::function<void (int column, int row)> selectCell;
        std::function<void()> reloadSelectedCell;
        std::function<void (const juce::String&)> setStatusMessage;
    };

    TakeReviewController (Controls controls, Hooks hooks);

    /** A press of review button index. */
    void press (int index, const Reading& reading);

    /** Captions, colours, help, bounds and enablement of the six buttons; the covered header
        buttons show outside review mode only. */
    void updateButtons (const Reading& reading);

    /** Selects the newest take (or none outside review) and sets the status text. takeNumberAt
        (column, row) gives the take a cell holds (0 for none). */
    void refresh (const CaptureStatus& status, bool reviewing, int newestTake, const std::function<int (int, int)>& takeNumberAt);

    /** The poll: when a capture begun in review has ended, the review pauses and selects anew. */
    void track (const Reading& reading);

    /** The processor's count of finished Punch runs, at the poll: true when a finished run ends
        the retake now (outside punch-in mode, once the capture is idle). */
    bool takeCompletedPunchRuns (int completedRuns, bool punchInMode, bool captureIdle) noexcept;
    /** The count the editor starts from: runs finished before it existed end nothing. */
    void setCapturePosition (int completedRuns) noexcept { lastCapturePosition = completedRuns; }
    int getCapturePosition() const noexcept { return lastCapturePosition; }

private:
    Controls controls;
    Hooks hooks;
    int lastCapturePosition = 0;

    /** What the buttons were last set from: the states are made from these alone, so a pass
        with the same ones has nothing to set. */
    std::optional<std::pair<liverecording::ReviewInputs, float>> applied;
};
} // namespace tanvo::editor::matrix
