/*
 * Turns presses of the review buttons into hook calls and flag changes, and sets how the buttons
 * look. press asks actionFor what a button means for the given Reading, runs it through the hooks
 * and, on success, notes whether a capture is now active. track compares that note with later
 * Readings to see the capture end. The recording flags are held by reference and shared by press,
 * track and updateButtons, so the order in which they are read and written matters.
 */
#include "editor/matrix/TakeReviewController.h"

#include "editor/frame/DesignGeometry.h"

namespace tanvo::editor::matrix
{
TakeReviewController::TakeReviewController (Controls c, Hooks h)
    : controls (c), hooks (std::move (h))
{
}

TakeReviewController::Action TakeReviewController::actionFor (int index, const Reading& r) noexcept
{
    if (! r.reviewMode() || r.operationRunning)
        return Action::none;

    // Tested ahead of the armed and hit checks below, so STOP still works during a capture.
    if (index == liverecording::stop)
        return Action::stop;

    // This one button has three meanings: pause while armed, otherwise accept or continue, which
    // the switch's default decides by readyToDistribute.
    if (index == liverecording::pauseOrAccept && r.armed)
        return Action::pause;

    // With armed false and a hit in progress, pauseOrAccept also ends here as none, so nothing is
    // accepted halfway through a hit.
    if (r.armed || r.hitInProgress)
        return Action::none;

    switch (index)
    {
        case liverecording::retakeMode: return Action::toggleFromHere;
        case liverecording::retake: return Action::retake;
        case liverecording::deleteTake: return Action::deleteTake;
        case liverecording::undo: return Action::undoDelete;
        default: return r.readyToDistribute ? Action::accept : Action::continueRecording;
    }
}

void TakeReviewController::press (int index, const Reading& r)
{
    auto& recording = controls.recording;
    const auto action = actionFor (index, r);

    if (action == Action::none)
        return;

    if (action == Action::stop)
    {
        hooks.stopPlayback();
        const auto hitStillRunning = hooks.stopAfterCurrentHit();
        // Either sign of a running capture keeps the pause pending; track clears it once that
        // capture has ended. With neither, the stop is complete at once and nothing is left
        // pending.
        recording.pausePending = r.armed || hitStillRunning;
        recording.recStartPending = false;
        recording.punchPaused = false;
        hooks.refreshViews();
        return;
    }

    if (action == Action::pause)
    {
        // Only a request: the flags stay as they are, since the capture goes on until a later poll
        // sees it end.
        hooks.requestPause();
        return;
    }

    hooks.stopPlayback();
    auto success = false, accepted = false;

    switch (action)
    {
        case Action::toggleFromHere:
            recording.fromHere = ! recording.fromHere;
            hooks.updateButtons();
            hooks.repaint();
            // Leaves before the shared tail, because the toggle starts no capture and must not
            // reset the recording flags. The next retake reads fromHere.
            return;

        case Action::retake:
            if (! hooks.requireNoiseFloorLearned())
                return;

            // An empty cell leaves success false, so only the views are refreshed.
            if (r.selectedHasSample)
                success = hooks.startRetake (r.selectedColumn, r.selectedRow, recording.fromHere);
            break;

        case Action::deleteTake: success = hooks.removeTake (r.selectedColumn, r.selectedRow); break;
        case Action::undoDelete: success = hooks.undoTakeRemoval(); break;
        // accepted is kept apart from success because auto trim follows an accept alone.
        case Action::accept: success = accepted = hooks.acceptTakes(); break;

        case Action::continueRecording:
            if (! hooks.requireNoiseFloorLearned())
                return;

            success = hooks.armCapture();
            break;

        case Action::none:
        case Action::stop:
        case Action::pause:
            break;
    }

    if (success)
    {
        // Asked anew through the hook: r was read before the action and cannot show a capture that
        // the action has just armed.
        recording.reviewCaptureActive = hooks.captureActive();
        recording.recStartPending = false;
        recording.punchPaused = false;
        recording.pausePending = false;
        hooks.refreshTakeReview();
    }

    hooks.refreshViews();

    if (accepted)
        hooks.startAutoTrim();
}

void TakeReviewController::updateButtons (const Reading& r)
{
    liverecording::ReviewInputs in;
    in.reviewMode = r.reviewMode();
    in.armed = r.armed;
    in.hitInProgress = r.hitInProgress;
    in.readyToDistribute = r.readyToDistribute;
    in.operationRunning = r.operationRunning;
    in.pausePending = controls.recording.pausePending;
    // Masked by review mode, so that selecting cells outside it does not change the inputs and set
    // every button again.
    in.selectedHasSample = in.reviewMode && r.selectedHasSample;
    in.canUndo = in.reviewMode && r.canUndo;
    in.fromHere = controls.recording.fromHere;
    in.velocityBox = controls.layout.velocityBox;
    in.roundRobinBox = controls.layout.roundRobinBox;
    in.retriggerBox = controls.layout.retriggerBox;
    const auto scale = hooks.uiScale();

    // Every slow pass asks; setting a button's colour and properties makes JUCE Identifiers from
    // text each time, so the buttons are set again only when their inputs have changed.
    if (applied.has_value() && applied->first == in && applied->second == scale)
        return;

    applied = std::make_pair (in, scale);
    const auto states = liverecording::computeReviewButtons (in);
    // Made once: an Identifier made from text looks the text up in JUCE's string pool, on every pass.
    static const juce::Identifier borderUsesButtonColour { "borderUsesButtonColour" }, helpText { "helpText" };

    for (size_t i = 0; i < controls.buttons.size(); ++i)
    {
        auto& button = controls.buttons[i];
        const auto& state = states[i];

        if (button.getButtonText() != state.caption)
        {
            button.setButtonText (state.caption);
            button.repaint();
        }

        if (state.colour.has_value())
        {
            button.getProperties().set (borderUsesButtonColour, true);
            button.setColour (juce::TextButton::buttonColourId, *state.colour);
            button.setColour (juce::TextButton::textColourOffId, *state.colour);
        }

        button.getProperties().set (helpText, state.help);
        button.setVisible (state.visible);
        // The bounds are scaled here, which is why the scale is compared along with the inputs
        // above.
        button.setBounds (scaleToUi (state.bounds, scale));
        button.setEnabled (state.enabled);
    }

    // The review buttons cover REC, the playback order and RESET, which would show through.
    for (auto* covered : controls.covered)
        covered->setVisible (! in.reviewMode);
}

void TakeReviewController::refresh (const CaptureStatus& status, bool reviewing, int newestTake,
                                    const std::function<int (int, int)>& takeNumberAt)
{
    // Cleared first, so no cell stays selected outside review or when no take can be chosen.
    hooks.clearCellSelection();

    if (reviewing)
        if (const auto selection = liverecording::chooseReviewSelection (status.filledCells, status.columns, status.rows,
                                                                          newestTake, takeNumberAt))
            hooks.selectCell (selection->x, selection->y);

    hooks.reloadSelectedCell();
    hooks.setStatusMessage (reviewing ? liverecording::reviewText (status.filledCells, status.cellCount)
                                      : juce::String ("MATRIX READY"));
}

void TakeReviewController::track (const Reading& r)
{
    auto& recording = controls.recording;

    // Tests reviewing and not reviewMode(), so a capture ended by STOP is still noticed below.
    if (! r.reviewing)
    {
        recording.reviewCaptureActive = false;
        return;
    }

    if (recording.reviewCaptureActive && ! r.armed && ! r.hitInProgress)
    {
        // The review counts as paused only if cells are still missing and it was not stopped; a
        // full matrix leaves nothing to resume.
        recording.punchPaused = ! r.matrixFull && ! r.stopped;
        recording.pausePending = false;
        recording.punchStopPending = false;
        hooks.refreshTakeReview();
        hooks.refreshViews();
    }

    // Written after the test above, which needs the previous value. Armed at one poll and idle at
    // the next runs the block once; the poll after that finds false.
    recording.reviewCaptureActive = r.armed || r.hitInProgress;
}

bool TakeReviewController::takeCompletedPunchRuns (int completedRuns, bool punchInMode, bool captureIdle) noexcept
{
    // A new count is left untaken while a retake's capture is busy. With position 2 and count 3,
    // busy polls return false and keep 2; the first idle poll stores 3 and returns true, once.
    if (completedRuns == lastCapturePosition || ! (punchInMode || captureIdle))
        return false;

    lastCapturePosition = completedRuns;
    // In punch-in mode the count is still stored, so those runs cannot end a retake later.
    return ! punchInMode;
}
} // namespace tanvo::editor::matrix
