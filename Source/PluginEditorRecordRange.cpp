// The editor's side of the record range: the overlay and handles on the grid, their hover, drag
// and reset, and the RECORD RANGE question that starts a Punch run at the REC START cell.
#include "PluginEditor.h"
#include "editor/frame/PostedContinuation.h"
#include "editor/matrix/RecordRangeModel.h"

namespace rr = tanvo::editor::recordrange;

namespace
{
using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;
constexpr auto post = tanvo::editor::postContinuation<TanvoAudioProcessorEditor>;
} // namespace

void TanvoAudioProcessorEditor::paintClampRange (juce::Graphics& g)
{
    if (processor.isReviewingTakes() || layout.matrixGrid.isEmpty() || processor.sourceMode.load() != 0)
        return;

    rr::PaintState s;
    s.columns = processor.getColumnCount();
    s.rows = processor.rows.load();
    s.range = processor.getClampRange();
    s.hasSamples = processor.hasRecordedSamples();
    s.matrixFull = processor.matrixFull.load();
    s.columnGlow = clampColumnHoverLevel;
    s.rowGlow = clampRowHoverLevel;
    rr::paint (g, layout.matrixGrid, s);
}

bool TanvoAudioProcessorEditor::hitsClampRangeResetBox (juce::Point<float> p) const
{
    if (processor.sourceMode.load() != 0 || processor.isCaptureArmed() || playback.isActive() || ! processor.hasRecordedSamples()
        || isClampRangeFull())
        return false;

    const auto geometry = rr::makeGeometry (layout.matrixGrid, processor.getColumnCount(), processor.rows.load(), processor.getClampRange());
    return geometry.resetBox.contains (p);
}

void TanvoAudioProcessorEditor::resetClampRange()
{
    switchPunchOff();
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
    kind = rr::noHandle;

    if (processor.sourceMode.load() != 0 || processor.isCaptureArmed() || playback.isActive() || layout.matrixGrid.isEmpty()
        || ! processor.matrixFull.load() || ! processor.hasRecordedSamples())
        return false;

    kind = rr::findHandle (layout.matrixGrid, processor.getColumnCount(), processor.rows.load(), processor.getClampRange(), p);
    return kind != rr::noHandle;
}

bool TanvoAudioProcessorEditor::updateClampRangeHover (juce::Point<float> p)
{
    int kind = rr::noHandle;
    const auto found = findClampRangeHandle (p, kind);
    const auto columnHover = rr::isColumnHandle (kind), rowHover = rr::isRowHandle (kind);

    if (columnHover != clampColumnHover || rowHover != clampRowHover)
    {
        clampColumnHover = columnHover;
        clampRowHover = rowHover;
        repaint (scaleToUi (layout.matrixGrid.expanded (10)));
    }

    return found;
}

void TanvoAudioProcessorEditor::dragClampRange (juce::Point<float> p)
{
    const auto columns = processor.getColumnCount(), rows = processor.rows.load();
    const auto before = processor.getClampRange();
    const auto wanted = rr::dragRange (layout.matrixGrid, columns, rows, before, clampDragHandle, p);
    processor.setClampRange (wanted.velocityStart, wanted.velocityEnd, wanted.roundRobinStart, wanted.roundRobinEnd);
    const auto range = processor.getClampRange();

    // A press on a handle of the whole matrix changes nothing, so it neither resets a REC START
    // nor reports a full range; a drag that brings a partial range back to the whole matrix does.
    if (rr::isFull (range, columns, rows))
    {
        if (! rr::isFull (before, columns, rows))
            resetClampRange();

        return;
    }

    const auto recStart = rr::recStartInside (range, recording.punchColumn, recording.punchRow);
    recording.punchColumn = recStart.x;
    recording.punchRow = recStart.y;

    if (processor.matrixFull.load())
    {
        processor.selectTargetCell (recording.punchColumn, recording.punchRow);
        recording.recStartPending = true;
    }

    if (range.velocityStart != before.velocityStart || range.velocityEnd != before.velocityEnd
        || range.roundRobinStart != before.roundRobinStart || range.roundRobinEnd != before.roundRobinEnd)
        refreshControlStates();

    repaint (scaleToUi (layout.matrixGrid.expanded (8)));
}

bool TanvoAudioProcessorEditor::handleClampRangeMouseDown (juce::Point<float> p)
{
    if (hitsClampRangeResetBox (p))
    {
        resetClampRange();
        return true;
    }

    int kind = rr::noHandle;

    if (! findClampRangeHandle (p, kind))
        return false;

    clampDragHandle = kind;
    dragClampRange (p);
    return true;
}

void TanvoAudioProcessorEditor::endClampRangeDrag (juce::Point<float> p)
{
    const auto wasDragging = clampDragHandle != rr::noHandle;
    clampDragHandle = rr::noHandle;
    updateClampRangeHover (p);

    if (wasDragging)
        repaint (scaleToUi (layout.matrixGrid.expanded (10)));
}

void TanvoAudioProcessorEditor::easeClampRangeHover()
{
    const auto column = rr::easeHandleGlow (clampColumnHoverLevel, clampColumnHover || rr::isColumnHandle (clampDragHandle));
    const auto row = rr::easeHandleGlow (clampRowHoverLevel, clampRowHover || rr::isRowHandle (clampDragHandle));

    if (column == clampColumnHoverLevel && row == clampRowHoverLevel)
        return;

    clampColumnHoverLevel = column;
    clampRowHoverLevel = row;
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

    if (recordRangeDialog != nullptr)
    {
        recordRangeDialog->toFront (true);
        return;
    }

    const auto range = processor.getClampRange();

    const auto recStart = rr::recStartInside (range, recording.punchColumn, recording.punchRow);
    recording.punchColumn = recStart.x;
    recording.punchRow = recStart.y;

    processor.selectTargetCell (recording.punchColumn, recording.punchRow);

    const SafeEditor safeThis (this);
    presentDialog (recordRangeDialog, std::make_unique<ChoiceDialogComponent> (
        "RECORD RANGE", rr::dialogMessage (recording.punchColumn, recording.punchRow), "RECORD", "CANCEL",
        [safeThis]
        {
            post (safeThis, [] (TanvoAudioProcessorEditor& e)
            {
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

    if (processor.hasPendingDynamics())
        return finish ("APPLY OR CANCEL DYNAMICS CHANGES");

    if (processor.sourceMode.load() != 0)
        return finish ("SELECT LIVE SOURCE FOR PUNCH IN");

    if (! processor.matrixFull.load())
        return finish ("COMPLETE MATRIX BEFORE RETAKE");

    stopPlayback (true);

    if (! requireNoiseFloorLearned())
        return;

    if (! processor.startPunch (recording.punchColumn, recording.punchRow))
        return finish ("CHECK NEIGHBOUR RR BOUNDS - PUNCH UNAVAILABLE");

    processor.setCaptureArmed (true);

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

    if (processor.hasNoiseFloorForActiveSlots())
        return finish ("CHECK ACTIVE INPUT SLOTS");

    showLearnNoiseFloorHint();
    finish ("LEARN NOISE FLOOR BEFORE PUNCH");
}
