// The editor's keyboard and mouse routing.
#include "PluginEditor.h"
#include "editor/frame/EditorShortcuts.h"
#include "editor/frame/LearnHintBubble.h"

bool TanvoAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    using tanvo::editor::ProjectShortcut;

    // The project shortcuts act even over a dialog; the key then goes on as any other.
    const auto shortcut = tanvo::editor::projectShortcutFor (key);

    switch (shortcut)
    {
        case ProjectShortcut::save: saveProject (false); break;
        case ProjectShortcut::saveAs: saveProject (true); break;
        case ProjectShortcut::open: openProject (juce::String()); break;
        case ProjectShortcut::newProject: newProject(); break;
        case ProjectShortcut::none: break;
    }

    const auto handled = shortcut != ProjectShortcut::none;
    const auto escape = key == juce::KeyPress::escapeKey;

    if (textInputDialog != nullptr)
        return true;

    if (batchPausedDialog != nullptr)
        return true;

    if (batchReview != nullptr || (batch.state.active && runner.isRunning()))
    {
        if (escape)
        {
            pauseBatch();
            return true;
        }

        return handled;
    }

    if (animations.virtualSamplingActive)
    {
        if (escape)
        {
            cancelVirtualSampling();
            return true;
        }

        return handled;
    }

    if (virtualInstrumentSetup != nullptr)
        return virtualInstrumentSetup->keyPressed (key) || handled;

    if (! canUseMatrixKeys())
        return handled;

    if (escape)
    {
        if (! (recording.recStartPending || recording.punchPaused || recording.rangeRecordingActive))
            return handled;

        if (processor.isCaptureArmed())
        {
            recording.finishAfterPause = true;
            requestRecordingPause();
        }
        else
        {
            finishRetake();
        }

        return true;
    }

    if (key == juce::KeyPress::spaceKey)
    {
        // Auto-repeat of a held Space acts once; the poll timer clears the flag on release.
        if (spaceHeld)
            return true;

        spaceHeld = true;

        if (processor.isCaptureArmed())
            requestRecordingPause();
        else if (recording.punchPaused && ! processor.isReviewingTakes())
            resumeRecording();
        else if (canMoveBetweenCells() && cellSelection.hasCell())
            selectAndPlayCell (cellSelection.getColumn(), cellSelection.getRow(), true);

        return true;
    }

    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey
        || key == juce::KeyPress::downKey)
    {
        if (! canMoveBetweenCells())
            return handled;

        const auto columnStep = key == juce::KeyPress::leftKey ? -1 : (key == juce::KeyPress::rightKey ? 1 : 0);
        const auto rowStep = key == juce::KeyPress::upKey ? -1 : (key == juce::KeyPress::downKey ? 1 : 0);
        handleMatrixArrowKey (columnStep, rowStep);
        return true;
    }

    if (key == juce::KeyPress::returnKey && ! processor.isReviewingTakes())
    {
        if (recording.punchPaused)
            finishRetake();
        else
            setRecStartFromSelection();

        return true;
    }

    return handled;
}

//============================================================================== mouse
void TanvoAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto p = toDesignPoint (event.position);

    if (pictures.productLogo() != nullptr && layout.logoArea.toFloat().contains (p))
    {
        openAboutOverlay();
    }
    else
    {
        // The views' own regions (panel, slots, range handles, value boxes, grid) come after the header.
        if (! handleNoiseFloorBoxClick (p) && ! handleWaveformPanelMouseDown (p, event.getNumberOfClicks())
            && ! handleSlotStripMouseDown (event) && (processor.isReviewingTakes() || ! handleClampRangeMouseDown (p))
            && ! handleHeaderValueBoxesMouseDown (p, event.getNumberOfClicks())
            && (processor.isReviewingTakes() || ! handleRecMarkerClick (p)))
            handleMatrixCellClick (p, true);
    }

    // Claimed now and once more after the click has been handled everywhere, unless the press
    // opened a text field.
    claimKeyboardFocus();
}

bool TanvoAudioProcessorEditor::isTypingInField() const
{
    for (const auto* field : { &slotRenameField, &slotGainField, &draftValueField, &headerValueField })
        if (field->isVisible() && field->hasKeyboardFocus (true))
            return true;

    return false;
}

void TanvoAudioProcessorEditor::claimKeyboardFocus()
{
    if (! isTypingInField())
        grabKeyboardFocus();

    // The posted claim asks again when it runs: the second press of a double click may have
    // opened a field in the meantime.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<TanvoAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr && safeThis->isShowing() && ! safeThis->isTypingInField())
            safeThis->grabKeyboardFocus();
    });
}

void TanvoAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event)
{
    const auto p = toDesignPoint (event.position);

    if (dynamicsController.getDragKind() != tanvo::editor::infopanel::dynamics::noDrag)
        handleDynamicsDrag (p);
    else if (punchTargetDrag.isActive())
    {
        if (punchTargetDrag.drag (processor, p.x))
        {
            refreshSessionPunch();
            repaint();
        }
    }
    else if (recordRange.isDragging())
        dragClampRange (p);
    else if (infoPanel.getDrag() != tanvo::editor::infopanel::WaveformDrag::none)
        dragWaveform (p);
    else if (isSlotGainDragActive())
        dragSlotGain (p);
    else if (event.mods.isLeftButtonDown() && (! processor.hasRecordedSamples() || isClampRangeFull()))
        handleMatrixCellClick (p, false);
}

void TanvoAudioProcessorEditor::mouseUp (const juce::MouseEvent& event)
{
    endClampRangeDrag (toDesignPoint (event.position));
    headerValues.mouseUp();
    endSlotGainDrag();
    dynamicsController.mouseUp();
    punchTargetDrag.release();
    endWaveformDrag();
}

void TanvoAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    headerValues.mouseUp();
    clearValueBoxHover();
    infoPanel.pointerLeft();
    repaint();
}

bool TanvoAudioProcessorEditor::handleNoiseFloorBoxClick (juce::Point<float> designPoint)
{
    if (! tanvo::editor::noiseFloorClickArea (layout.headerDisplayTab).contains (designPoint))
        return false;

    if (processor.sourceMode.load() != 0 || processor.getProcessingSettings (false).manualNoiseFloorEnabled)
        return true;

    if (! processor.canLearnNoiseFloor())
        return true;

    // A floor learned from a muted input would be the silence of the mute.
    if (isAudioInputMuted())
    {
        refuseWhileInputMuted();
        return true;
    }

    animations.hideLearnHint();
    repaint (scaleToUi (learnHintArea()));

    if (processor.getConnectedSlotMask() != 0)
        processor.requestNoiseFloorLearn (tanvo::clampSlot (selectedSlot));

    repaint (scaleToUi (layout.headerDisplay));
    return true;
}

void TanvoAudioProcessorEditor::paintLearnNoiseFloorHint (juce::Graphics& g)
{
    if (animations.learnHintAlpha <= 0.0f)
        return;

    tanvo::editor::paintLearnHintBubble (g, layout.headerDisplayTab, animations.learnHintAlpha);
}
