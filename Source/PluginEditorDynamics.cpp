/*
 * Hands the dynamics view and the punch tuner a snapshot built afresh for each paint, and routes
 * presses, drags and hover to the dynamics controller, the punch target drag and the help texts.
 * The hit tests use the geometry and layout held by the views. The tuner paints session.punch, a
 * copy of the processor's punch status, so code that changes the status has to refresh the copy
 * before it repaints. Stopping a Punch run either finishes the retake at once or waits for a hit
 * in progress.
 */
#include "PluginEditor.h"
#include "editor/matrix/RecordRangeModel.h"

// The editor's side of the Dynamics panels and the Punch tuner: snapshots for their paints and the
// forwarding of presses and drags. The sample info panel calls these for its TUNER and DYNAMICS tabs.

tanvo::editor::infopanel::DynamicsPanelSnapshot TanvoAudioProcessorEditor::makeDynamicsPanelSnapshot (bool withPunch)
{
    tanvo::editor::infopanel::DynamicsPanelSnapshot s;
    // This is the address of the cached evaluation, not a copy, so a snapshot is meant for the
    // paint it was built for and must not be kept.
    s.evaluation = &dynamicsEvaluationCache.get();
    s.slotColour = getSlotColour (tanvo::clampSlot (selectedSlot));
    s.previewOn = processor.dynamicsAudition.load();
    s.dragKind = dynamicsController.getDragKind();

    // Filled for the tuner's compact graph only; paintDynamicsPanel passes false and leaves these
    // fields at their defaults.
    if (withPunch)
    {
        s.punchModelValid = processor.punchModelValid.load();
        s.punch = session.punch;
    }

    return s;
}

void TanvoAudioProcessorEditor::refreshSessionPunch()
{
    // Outside Punch mode the last copy is left as it is, not cleared.
    if (isPunchInMode())
        session.punch = processor.getPunchStatus();
}

void TanvoAudioProcessorEditor::paintDynamicsPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    dynamicsView.paintPanel (g, area, makeDynamicsPanelSnapshot (false));
}

void TanvoAudioProcessorEditor::paintPunchTunerBody (juce::Graphics& g, juce::Rectangle<int> body, bool expanded)
{
    // paintPanel is not called on this path, so the view is told here that an info panel paint
    // begins, ahead of any compact graph.
    dynamicsView.beginInfoPanelPaint();

    tanvo::editor::infopanel::PunchTunerSnapshot s;
    s.punch = session.punch;
    s.slotColour = getSlotColour (tanvo::clampSlot (selectedSlot));
    s.columnCount = processor.getColumnCount();
    // Without a REC START the tuner names the cell a range recording would start at.
    const auto recStart = tanvo::editor::matrix::recordrange::recStartInside (processor.getClampRange(), recording.punchColumn, recording.punchRow);
    s.recStartColumn = recStart.x;
    s.recStartRow = recStart.y;
    s.liveLevelDb = punchTrace.getShownDb();
    s.lastHitDb = punchMarker.getLastHitDb();
    s.hitFlash = punchMarker.getLevel();
    s.canApplyDynamics = dynamicsEvaluationCache.get().canApply;
    s.expanded = expanded;
    s.targetDragging = punchTargetDrag.isActive();
    // A callback lets the tuner choose the area for the compact graph. The graph area is read
    // after the painting and handed back to the tuner.
    s.paintCompactDynamics = [this] (juce::Graphics& gg, juce::Rectangle<int> area)
    {
        dynamicsView.paintCompact (gg, area, makeDynamicsPanelSnapshot (true));
        return dynamicsView.getGeometry().compactGraphArea;
    };

    punchTuner.paint (g, body, s);
}

tanvo::editor::infopanel::dynamics::PressResult TanvoAudioProcessorEditor::handleDynamicsMouseDown (juce::Point<float> designPoint,
                                                                                              const tanvo::editor::infopanel::dynamics::PanelContext& context)
{
    auto c = context;
    // The caller's context is copied because the mode and the chip are filled in here. Outside
    // Punch mode the chip is an empty rectangle, which no press can hit.
    c.punchInMode = isPunchInMode();
    c.tunerApplyChip = c.punchInMode ? punchTuner.layout.apply : juce::Rectangle<int>();
    const auto result = dynamicsController.mouseDown (designPoint, c, dynamicsView.getGeometry());
    // Read after the controller has dealt with the press and before any repaint, so the tuner
    // shows the punch status that resulted from it.
    refreshSessionPunch();

    // A negative selectTab keeps the current tab; 1 passes true to the panel and 0 passes false. A
    // draft entry is cancelled first, so it does not stay open over a tab it was not started on.
    if (result.selectTab >= 0)
    {
        cancelDraftValueEntry();
        infoPanel.selectTab (result.selectTab == 1);
    }

    if (result.repaint != tanvo::editor::infopanel::dynamics::PressResult::Repaint::none)
    {
        // The press may have changed the settings or the shown tab (the WAVEFORM tab shows the
        // selected cell as read now): the paint finds them read.
        refreshControlStates();
        repaint();
    }

    return result;
}

void TanvoAudioProcessorEditor::handleDynamicsDrag (juce::Point<float> designPoint)
{
    if (dynamicsController.drag (designPoint, dynamicsView.getGeometry()))
    {
        refreshControlStates();
        repaint();
    }
}

bool TanvoAudioProcessorEditor::handlePunchTargetMouseDown (juce::Point<float> designPoint, int clickCount)
{
    const auto q = designPoint.toInt();

    if (! isPunchInMode() || ! (punchTuner.targetHandle.contains (q) || punchTuner.targetLabel.contains (q)))
        return false;

    const auto text = punchTargetDrag.press (processor, designPoint.x, clickCount, punchTuner.scale,
                                             (float) punchTuner.layout.gauge.getWidth());
    refreshSessionPunch();

    // An empty text leaves the status line alone, yet the press still counts as handled and the
    // method returns true.
    if (text.isNotEmpty())
    {
        statusMessage = text;
        refreshControlStates();
    }

    repaint();
    return true;
}

void TanvoAudioProcessorEditor::pressPunchStop()
{
    // Requested before the state is read, so the test below sees what the request left behind.
    if (processor.isCaptureArmed())
        requestRecordingPause();

    if (recording.pausePending || readCaptureStatus().hitInProgress)
    {
        // finishAfterPause records that the retake is to end once the pause is reached, so the hit
        // being recorded is not cut off. With no hit open and no pause pending, finishRetake below
        // runs right away.
        recording.pausePending = recording.rangeRecordingActive = recording.finishAfterPause = true;
        statusMessage = "STOPPING - FINISHING HIT";
        refreshControlStates();
        repaint();
        return;
    }

    finishRetake();
}

juce::String TanvoAudioProcessorEditor::getDynamicsHoverText (juce::Point<float> designPoint,
                                                             const tanvo::editor::infopanel::dynamics::PanelContext& context)
{
    auto c = context;
    c.punchInMode = isPunchInMode();

    // The tuner's own texts apply only while the dynamics tab is not the one shown. An empty
    // answer falls through to the dynamics texts.
    if (c.punchInMode && ! c.dynamicsTab)
        if (auto text = punchTuner.hoverText (designPoint.toInt()); text.isNotEmpty())
            return text;

    return tanvo::editor::infopanel::dynamics::hoverText (designPoint, c, dynamicsView.getGeometry(), processor.getDynamicsEvaluation());
}
