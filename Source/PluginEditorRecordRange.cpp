// The editor's side of the record range: the overlay on the grid (its state is the
// RecordRangeOverlay's) fed with the session, the range and REC START changed from what its drag
// and reset box return, and the RECORD RANGE question that starts a Punch run at the REC START cell.
#include "PluginEditor.h"
#include "editor/frame/PostedContinuation.h"
#include "editor/matrix/RecordRangeModel.h"

namespace
{
using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;
// Shorthand for this editor type, so that a dialog handler passes only its SafeEditor and the step
// to run on the editor.
constexpr auto post = tanvo::editor::postContinuation<TanvoAudioProcessorEditor>;
} // namespace

// Handlers run between polls, right after the processor changed (a drag sets the range and reads
// back what it kept), so the overlay gets the session with the record range's part read now.
tanvo::editor::EditorSession TanvoAudioProcessorEditor::recordRangeSession() const
{
    // Adds the one value the paint's session leaves as it was in the last snapshot. The pointer
    // handlers below take this one, paintClampRange takes the other.
    auto s = recordRangePaintSession();
    s.hasRecordedSamples = processor.hasRecordedSamples();
    return s;
}

tanvo::editor::EditorSession TanvoAudioProcessorEditor::recordRangePaintSession() const
{
    // Starts from a copy of the stored session and overwrites only the fields below with current
    // values. The stored session stays untouched, so every other field is as old as the last
    // snapshot.
    auto s = session;
    s.sourceMode = processor.sourceMode.load();
    s.reviewing = processor.isReviewingTakes();
    s.rows = processor.rows.load();
    s.capture.columns = processor.getColumnCount();
    s.capture.armed = processor.isCaptureArmed();
    s.capture.matrixFull = processor.matrixFull.load();
    s.matrixPlaybackActive = playback.isActive();
    s.clampRangeFull = isClampRangeFull();
    s.clampRange = processor.getClampRange();
    return s;
}

void TanvoAudioProcessorEditor::paintClampRange (juce::Graphics& g)
{
    recordRange.paint (g, layout.matrixGrid, recordRangePaintSession());
}

bool TanvoAudioProcessorEditor::hitsClampRangeResetBox (juce::Point<float> p) const
{
    return recordRange.hitsResetBox (p, layout.matrixGrid, recordRangeSession());
}

void TanvoAudioProcessorEditor::resetClampRange()
{
    // Punch goes off before the range changes. The flags below are then cleared together, so no
    // pause, pending REC START or range run outlives the range it belonged to.
    switchPunchOff();
    // The ends lie one past the last index: 8 columns and 4 rows are set as 0, 8, 0, 4.
    processor.setClampRange (0, processor.getColumnCount(), 0, processor.rows.load());

    recording.punchColumn = recording.punchRow = -1;
    recording.recStartPending = false;
    recording.punchPaused = false;
    recording.pausePending = false;
    recording.rangeRecordingActive = false;
    recording.finishAfterPause = false;
    punchMarker.clearFlash();

    statusMessage = "FULL RANGE";
    refreshControlStates();
    repaint (scaleToUi (layout.matrixGrid.expanded (10)));
    repaint (scaleToUi (layout.infoPanel));
}

bool TanvoAudioProcessorEditor::findClampRangeHandle (juce::Point<float> p, int& kind) const
{
    // kind is written on a miss too and then holds noHandle, so a caller must go by the returned
    // bool.
    kind = recordRange.findHandle (p, layout.matrixGrid, recordRangeSession());
    return kind != tanvo::editor::matrix::recordrange::noHandle;
}

bool TanvoAudioProcessorEditor::updateClampRangeHover (juce::Point<float> p)
{
    // Two separate answers: mouseMove tells whether a repaint is due, while the returned value
    // tells whether the pointer is over a handle, even when nothing changed.
    if (recordRange.mouseMove (p, layout.matrixGrid, recordRangeSession()))
        repaint (scaleToUi (layout.matrixGrid.expanded (10)));

    return recordRange.isOverHandle();
}

void TanvoAudioProcessorEditor::dragClampRange (juce::Point<float> p)
{
    const auto s = recordRangeSession();
    const auto columns = s.capture.columns, rows = s.rows;
    // Taken from the session built before setClampRange, so the comparisons below see what this
    // one drag step changed. With 8 columns and all rows in range, a step from 2..8 to 0..8
    // resets, while 0..8 to 0..8 just returns.
    const auto before = s.clampRange;
    const auto wanted = recordRange.drag (p, layout.matrixGrid, s);
    processor.setClampRange (wanted.velocityStart, wanted.velocityEnd, wanted.roundRobinStart, wanted.roundRobinEnd);
    const auto range = processor.getClampRange();

    // A press on a handle of the whole matrix changes nothing, so it neither resets a REC START
    // nor reports a full range; a drag that brings a partial range back to the whole matrix does.
    if (tanvo::editor::matrix::recordrange::isFull (range, columns, rows))
    {
        if (! tanvo::editor::matrix::recordrange::isFull (before, columns, rows))
            resetClampRange();

        return;
    }

    // A narrower range can leave the old REC START outside it, so the cell is fitted to the range
    // the processor kept, not to the one the drag wanted.
    const auto recStart = tanvo::editor::matrix::recordrange::recStartInside (range, recording.punchColumn, recording.punchRow);
    recording.punchColumn = recStart.x;
    recording.punchRow = recStart.y;

    // Until the matrix is full, only the editor's REC START moves; the processor's target cell is
    // left alone and nothing is marked pending.
    if (processor.matrixFull.load())
    {
        processor.selectTargetCell (recording.punchColumn, recording.punchRow);
        recording.recStartPending = true;
    }

    // The controls are refreshed only when a bound really moved, but the grid is repainted on each
    // step that gets here.
    if (range.velocityStart != before.velocityStart || range.velocityEnd != before.velocityEnd
        || range.roundRobinStart != before.roundRobinStart || range.roundRobinEnd != before.roundRobinEnd)
        refreshControlStates();

    repaint (scaleToUi (layout.matrixGrid.expanded (8)));
}

bool TanvoAudioProcessorEditor::handleClampRangeMouseDown (juce::Point<float> p)
{
    using Press = tanvo::editor::matrix::RecordRangeOverlay::Press;

    switch (recordRange.mouseDown (p, layout.matrixGrid, recordRangeSession()))
    {
        case Press::reset:
            resetClampRange();
            return true;
        case Press::dragStart:
            // The press itself counts as the first drag step, so the range and REC START go
            // through the same path as later moves.
            dragClampRange (p);
            return true;
        case Press::none:
            break;
    }

    return false;
}

void TanvoAudioProcessorEditor::endClampRangeDrag (juce::Point<float> p)
{
    if (recordRange.mouseUp (p, layout.matrixGrid, recordRangeSession()))
        repaint (scaleToUi (layout.matrixGrid.expanded (10)));
}

//============================================================================== RECORD RANGE
void TanvoAudioProcessorEditor::showRecordRangeDialog()
{
    const auto refuse = [this] (const char* text)
    {
        statusMessage = text;
        refreshControlStates();
        repaint();
    };

    if (processor.sourceMode.load() != 0)
        return refuse ("SELECT LIVE SOURCE FOR PUNCH IN");

    if (! processor.matrixFull.load())
        return refuse ("COMPLETE MATRIX BEFORE RETAKE");

    // One question at a time: a second request raises the open dialog and leaves REC START and the
    // dialog's text as they are.
    if (recordRangeDialog != nullptr)
    {
        recordRangeDialog->toFront (true);
        return;
    }

    const auto range = processor.getClampRange();

    const auto recStart = tanvo::editor::matrix::recordrange::recStartInside (range, recording.punchColumn, recording.punchRow);
    recording.punchColumn = recStart.x;
    recording.punchRow = recStart.y;

    // The cell is selected before the answer. CANCEL only closes the dialog, so the selection and
    // REC START stay.
    processor.selectTargetCell (recording.punchColumn, recording.punchRow);

    // The handlers hold a SafePointer instead of this, because it turns null if the editor is
    // deleted while the question is open.
    const SafeEditor safeThis (this);
    presentDialog (recordRangeDialog, std::make_unique<ChoiceDialogComponent> (
        "RECORD RANGE", tanvo::editor::matrix::recordrange::dialogMessage (recording.punchColumn, recording.punchRow), "RECORD", "CANCEL",
        [safeThis]
        {
            post (safeThis, [] (TanvoAudioProcessorEditor& e)
            {
                // Closed first, so that a refusal from startRangeRecording is not shown behind an
                // open question.
                e.closeRecordRangeDialog();
                e.startRangeRecording();
            });
        },
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->closeRecordRangeDialog();
        },
        juce::String(), std::function<void()>()));
    recordRangeDialog->toFront (true);
    repaint();
}

void TanvoAudioProcessorEditor::closeRecordRangeDialog()
{
    if (recordRangeDialog == nullptr)
        return;

    recordRangeDialog.reset();
    repaint();
}

void TanvoAudioProcessorEditor::startRangeRecording()
{
    const auto finish = [this] (const char* text)
    {
        statusMessage = text;
        refreshControlStates();
        repaint();
    };

    // The source and matrix checks are repeated here because either may have changed while the
    // dialog was open. Pending dynamics are checked only at this point, so the question can appear
    // and RECORD still be refused.
    if (processor.hasPendingDynamics())
        return finish ("APPLY OR CANCEL DYNAMICS CHANGES");

    if (processor.sourceMode.load() != 0)
        return finish ("SELECT LIVE SOURCE FOR PUNCH IN");

    if (! processor.matrixFull.load())
        return finish ("COMPLETE MATRIX BEFORE RETAKE");

    // The refusals above leave playback running; from here on it is stopped even if the start
    // fails.
    stopPlayback (true);

    if (! requireNoiseFloorLearned())
        return;

    // Must succeed before capture is armed. On failure nothing has been armed yet, so there is
    // nothing to roll back.
    if (! processor.startPunch (recording.punchColumn, recording.punchRow))
        return finish ("CHECK NEIGHBOUR RR BOUNDS - PUNCH UNAVAILABLE");

    processor.setCaptureArmed (true);

    // Arming is a request that can be turned down, so the state is read back, and only a confirmed
    // one marks the range run as active.
    if (processor.isCaptureArmed())
    {
        recording.recStartPending = false;
        recording.punchPaused = false;
        recording.pausePending = false;
        recording.finishAfterPause = false;
        recording.rangeRecordingActive = true;
        return finish ("RECORDING RANGE");
    }

    // Left ready for another RECORD: Punch off, the REC START still the processor's target cell.
    switchPunchOff();
    processor.selectTargetCell (recording.punchColumn, recording.punchRow);
    noiseFloorIndicator.learnGlow = 1.0f;

    // Tells the two refusals apart: if the active slots already have a noise floor, the message
    // points to the inputs, otherwise to learning the floor.
    if (processor.hasNoiseFloorForActiveSlots())
        return finish ("CHECK ACTIVE INPUT SLOTS");

    // The hint comes first, so the status text set by finish is the one that remains.
    showLearnNoiseFloorHint();
    finish ("LEARN NOISE FLOOR BEFORE PUNCH");
}
