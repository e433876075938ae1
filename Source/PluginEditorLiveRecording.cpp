// The editor's side of live recording: REC START from the selection, resuming a paused
// recording, the pause point after a resize, the REC marker on the grid and the REC button's face.
#include "PluginEditor.h"
#include "editor/matrix/LiveRecordingModel.h"

void TanvoAudioProcessorEditor::switchPunchOff()
{
    // Only a Punch run is switched off; an instrument run keeps its own recording mode.
    auto punchMode = 1;
    // The exchange stores 0 only if the mode is 1; otherwise it writes the mode it found into
    // punchMode, which is why that is a changeable local. The resets below happen in both cases.
    processor.recordingMode.compare_exchange_strong (punchMode, 0);
    processor.capturePosition = 0;
    processor.captureColumn = -1;
    processor.captureRow = -1;
    processor.invalidatePunchModel();
    processor.punchHitCount = 0;
}

bool TanvoAudioProcessorEditor::setRecStartFromSelection()
{
    // Returns false each time, so a check can report its reason and leave in one statement.
    const auto refuse = [this] (const char* text, bool repaintGrid)
    {
        statusMessage = text;
        refreshControlStates();

        if (repaintGrid)
            repaint (scaleToUi (layout.matrixGrid));

        return false;
    };

    if (processor.sourceMode.load() != 0)
        return refuse ("SELECT LIVE SOURCE FOR PUNCH IN", true);

    if (processor.isCaptureArmed() || recording.pausePending)
        return refuse ("PAUSE RECORDING BEFORE SETTING REC START", true);

    const auto columns = processor.getColumnCount(), rows = processor.rows.load();
    const auto selectedColumn = cellSelection.getColumn(), selectedRow = cellSelection.getRow();

    // Cells count from 0: with 4 columns the last one is 3, so 4 is refused, just like the
    // negative values.
    if (selectedColumn < 0 || selectedRow < 0 || selectedColumn >= columns || selectedRow >= rows)
        return refuse ("SELECT A CELL FOR REC START", false);

    if (! processor.matrixFull.load())
        return refuse ("COMPLETE MATRIX BEFORE RETAKE", true);

    const auto range = processor.getClampRange();

    if (selectedColumn < range.velocityStart || selectedColumn >= range.velocityEnd || selectedRow < range.roundRobinStart
        || selectedRow >= range.roundRobinEnd)
        return refuse ("OUTSIDE RECORD RANGE", true);

    // Choosing the cell that is already REC START takes it back by ending the retake. This comes
    // after the refusals, so it cannot happen while capture is armed or a pause is pending.
    if (selectedColumn == recording.punchColumn && selectedRow == recording.punchRow
        && (recording.recStartPending || recording.punchPaused))
    {
        finishRetake();
        return true;
    }

    // The capture position and punch model of an earlier run are cleared before the new cell is
    // set, so selectTargetCell starts from the reset values.
    switchPunchOff();
    recording.punchColumn = selectedColumn;
    recording.punchRow = selectedRow;
    processor.selectTargetCell (selectedColumn, selectedRow);
    // This only marks the start; resumeRecording looks at the flag and calls startPunch.
    recording.recStartPending = true;
    recording.rangeRecordingActive = true;
    statusMessage = "REC START " + tanvo::editor::matrix::liverecording::cellText (selectedColumn, selectedRow);
    refreshControlStates();
    repaint (scaleToUi (layout.matrixGrid.expanded (8)));
    return true;
}

void TanvoAudioProcessorEditor::resumeRecording()
{
    // The noise floor check stands last, so it is made only when nothing else prevents resuming.
    if (! recording.punchPaused || recording.pausePending || processor.isCaptureArmed() || ! requireNoiseFloorLearned())
        return;

    stopPlayback (true);

    if (recording.recStartPending)
    {
        // If the start fails, the pause and the pending REC START stay as they were, so resuming
        // can be tried again.
        if (! processor.startPunch (recording.punchColumn, recording.punchRow))
        {
            statusMessage = "CHECK NEIGHBOUR RR BOUNDS - REC UNAVAILABLE";
            refreshControlStates();
            repaint();
            return;
        }

        recording.rangeRecordingActive = true;
    }

    processor.setCaptureArmed (true);

    // Arming can fail, so the result is read back. The flags are cleared only once capture is
    // really armed; otherwise the recording stays paused and can be resumed later.
    if (processor.isCaptureArmed())
    {
        recording.punchPaused = false;
        recording.pausePending = false;
        recording.recStartPending = false;
        statusMessage = processor.recordingMode.load() == 1 ? "RECORDING RANGE" : "RECORDING";
    }
    else
    {
        statusMessage = "CHECK ACTIVE INPUT SLOTS";
    }

    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::refreshPausedStatus()
{
    if (! recording.punchPaused || recording.pausePending || processor.isCaptureArmed())
        return;

    // A range run is switched back to plain recording first, because the pause point below comes
    // from the number of filled cells and not from the REC START cell.
    if (recording.rangeRecordingActive || processor.recordingMode.load() == 1)
    {
        switchPunchOff();
        recording.rangeRecordingActive = false;
        recording.recStartPending = false;
    }

    const auto status = readCaptureStatus();

    // No result means the recording order has no cell left. The pause then ends and the punch cell
    // becomes -1, -1, which handleRecMarkerClick rejects as no cell.
    if (const auto next = tanvo::editor::matrix::liverecording::nextCellInRecordingOrder (status.filledCells, status.columns, status.rows))
    {
        recording.punchColumn = next->x;
        recording.punchRow = next->y;
        statusMessage = "REC PAUSED " + tanvo::editor::matrix::liverecording::cellText (next->x, next->y);
    }
    else
    {
        recording.punchPaused = false;
        recording.punchColumn = recording.punchRow = -1;
        statusMessage = "RECORDING COMPLETE";
    }
}

bool TanvoAudioProcessorEditor::handleRecMarkerClick (juce::Point<float> designPoint)
{
    if (processor.sourceMode.load() != 0)
        return false;

    const auto status = readCaptureStatus();
    int column = -1, row = -1;

    // Finds the cell that carries the marker. While armed it is the next cell, or the one being
    // recorded if a hit is in progress with a valid position; otherwise it is the punch cell. With
    // none of these it stays at -1 and the press is declined below.
    if (status.armed)
    {
        column = status.nextColumn;
        row = status.nextRow;

        if (status.hitInProgress && status.recordingColumn >= 0 && status.recordingRow >= 0)
        {
            column = status.recordingColumn;
            row = status.recordingRow;
        }
    }
    else if (recording.punchPaused || recording.recStartPending || ! isClampRangeFull())
    {
        column = recording.punchColumn;
        row = recording.punchRow;
    }

    // The range tests run first, so getCellBounds is asked only for cells that exist.
    if (column < 0 || row < 0 || column >= status.columns || row >= status.rows
        || ! getCellBounds (layout.matrixGrid, column, row).contains (designPoint))
        return false;

    if (status.armed)
    {
        requestRecordingPause();
        return true;
    }

    if (recording.punchPaused)
    {
        resumeRecording();
        return true;
    }

    // A marker that is merely pending does not use up the press, so mouseDown passes it on to the
    // grid.
    return false;
}

void TanvoAudioProcessorEditor::paintRecordButton (juce::Graphics& g)
{
    if (! recButton.isVisible())
        return;

    tanvo::editor::matrix::liverecording::RecordButtonInputs in;
    // The property can dim the button while the component itself stays enabled. If it was never
    // set it reads as false, so the button then counts as enabled.
    in.enabled = recButton.isEnabled() && ! (bool) recButton.getProperties()[tanvo::editor::HeaderControlLookAndFeel::forceDimmedProperty()];
    in.playbackActive = playback.isActive();
    in.armed = processor.isCaptureArmed();
    in.punchPaused = recording.punchPaused;
    in.pausePending = recording.pausePending;
    in.recStartPending = recording.recStartPending;
    in.reviewStopped = processor.isReviewingTakes() && processor.stopped.load();
    in.hasSamples = session.hasRecordedSamples;
    in.matrixFull = processor.matrixFull.load();
    in.clampRangeFull = isClampRangeFull();
    in.readyToDistribute = isLiveTakeReadyToDistribute();

    // The look is chosen from the gathered inputs alone; hover, highlight and time go only to the
    // painting.
    tanvo::editor::matrix::liverecording::paintRecordButtonFace (g, toDesignRect (recButton.getBounds()), tanvo::editor::matrix::liverecording::chooseRecordButtonLook (in), recButton.isOver(),
                               animations.recHighlight, now());
}
