// The editor's keyboard and mouse routing.
#include "PluginEditor.h"
#include "editor/frame/EditorShortcuts.h"
#include "editor/frame/LearnHintBubble.h"

#include <algorithm>

// Gathers what a key's meaning depends on into a plain state, lets editorKeyDecisionFor choose,
// and only then acts. False is returned only for a decision with neither action nor shortcut,
// which leaves the key to JUCE's further handling.
bool TanvoAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    using tanvo::editor::ProjectShortcut;
    // Looked up once, so the state describes the same dialog that is acted on below. The
    // cancelDialog and toDialog cases dereference the pointer, so the decision may choose them
    // only when a dialog is in front.
    auto* dialog = getFrontDialog();

    tanvo::editor::EditorKeyState state;
    state.dialog = describeFrontDialog (dialog);
    state.batchRunning = batch.state.active && runner.isRunning();
    state.virtualSampling = animations.virtualSamplingActive;
    state.matrixKeys = canUseMatrixKeys();
    state.retakeOpen = recording.recStartPending || recording.punchPaused || recording.rangeRecordingActive;
    state.captureArmed = processor.isCaptureArmed();
    state.reviewingTakes = processor.isReviewingTakes();
    state.punchPaused = recording.punchPaused;
    state.spaceHeld = spaceHeld;
    state.canMoveBetweenCells = canMoveBetweenCells();
    state.cellSelected = cellSelection.hasCell();

    const auto decision = tanvo::editor::editorKeyDecisionFor (key, state);

    // The shortcut runs before the action and apart from it: for save with Action::none,
    // saveProject is called here and the case below then returns true because the shortcut is not
    // none.
    switch (decision.shortcut)
    {
        case ProjectShortcut::save: saveProject (false); break;
        case ProjectShortcut::saveAs: saveProject (true); break;
        case ProjectShortcut::open: openProject (juce::String()); break;
        case ProjectShortcut::newProject: newProject(); break;
        case ProjectShortcut::none: break;
    }

    // Remembered for the next press: a held space arrives as repeated presses, and the state above
    // passes the flag on with each of them.
    if (decision.holdSpace)
        spaceHeld = true;

    using Action = tanvo::editor::EditorKeyAction;

    switch (decision.action)
    {
        case Action::none: return decision.shortcut != ProjectShortcut::none;
        case Action::consume: return true;
        case Action::pauseBatch: pauseBatch(); return true;
        case Action::cancelVirtualSampling: cancelVirtualSampling(); return true;
        case Action::cancelDialog: cancelDialog (*dialog); return true;
        case Action::toDialog:
            // A dialog holding the focus has had the key on its way here.
            if (! dialog->hasKeyboardFocus (true))
                dialog->keyPressed (key);

            return true;
        case Action::finishAfterPause:
            // Set before the request, so the flag is in place however soon the pause takes effect.
            recording.finishAfterPause = true;
            requestRecordingPause();
            return true;
        case Action::finishRetake: finishRetake(); return true;
        case Action::pauseRecording: requestRecordingPause(); return true;
        case Action::resumeRecording: resumeRecording(); return true;
        case Action::playSelectedCell: selectAndPlayCell (cellSelection.getColumn(), cellSelection.getRow(), true); return true;
        case Action::moveSelection: handleMatrixArrowKey (decision.columnStep, decision.rowStep); return true;
        case Action::setRecStart: setRecStartFromSelection(); return true;
    }

    return true;
}

juce::Component* TanvoAudioProcessorEditor::getFrontDialog() const
{
    // A dialog that does not exist stands here as null, which no child equals. The About card is a
    // member and always exists, so it is listed only while open. The order of the list has no
    // meaning, since the search runs from the last child, which JUCE draws in front, to the first.
    // A dialog not listed here is treated by keyPressed as if it were not there.
    const juce::Component* const dialogs[] { choiceDialog.get(), exportSettings.get(), recordRangeDialog.get(), punchOverwriteDialog.get(),
                                             matrixReplaceDialog.get(), batchPausedDialog.get(), batchReview.get(), importAnalysis.get(),
                                             virtualInstrumentSetup.get(), textInputDialog.get(), settingsWindow.get(),
                                             presetFallbackDialog.get(), projectPrompt.get(), resetDialog.get(), exportSummaryDialog.get(),
                                             aboutOverlay.isOpen() ? &aboutOverlay : nullptr };

    // The one in front, as the user sees them stacked.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent (i); child->isVisible() && std::find (std::begin (dialogs), std::end (dialogs), child) != std::end (dialogs))
            return child;

    return nullptr;
}

tanvo::editor::FrontDialog TanvoAudioProcessorEditor::describeFrontDialog (const juce::Component* dialog) const
{
    using tanvo::editor::FrontDialog;

    // Has to come first: the pointers compared below can be null too, and a null dialog would
    // match the first one that does not exist.
    if (dialog == nullptr)
        return FrontDialog::none;

    if (dialog == batchPausedDialog.get())
        return FrontDialog::pausedBatch;

    if (dialog == batchReview.get())
        return FrontDialog::batchReview;

    if (dialog == settingsWindow.get() || dialog == importAnalysis.get() || dialog == virtualInstrumentSetup.get())
        return FrontDialog::ownKeys;

    // Everything not singled out above lands here, so a new kind of dialog also needs its branch
    // in cancelDialog.
    return FrontDialog::cancelable;
}

// triggerClick posts the click instead of running it inside this call, so the dialog still exists
// when the key handling returns.
void TanvoAudioProcessorEditor::cancelDialog (juce::Component& dialog)
{
    // As the user's press on the button that leaves the dialog: its own callbacks close it.
    if (auto* choice = dynamic_cast<ChoiceDialogComponent*> (&dialog))
        choice->getEscapeButton().triggerClick();
    else if (auto* exporting = dynamic_cast<ExportSettingsComponent*> (&dialog))
        exporting->cancelButton.triggerClick();
    else if (auto* naming = dynamic_cast<TextInputDialogComponent*> (&dialog))
        naming->getCancelButton().triggerClick();
    else if (&dialog == &aboutOverlay)
        aboutOverlay.close();
}

//============================================================================== mouse
void TanvoAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto p = toDesignPoint (event.position);
    clearValueBoxHover();

    // Without a logo picture the area is no link and the press goes on to the views. In the chain
    // below each handler returns true once it has used the press, which ends the chain, so the
    // grid gets only what all the others declined. During a take review the range handles and the
    // REC marker are passed over.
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
    // The fields may be null. One that is hidden or without focus does not count, so it cannot
    // keep the editor from claiming the keyboard; the argument true lets a focused child count for
    // its field.
    for (const auto* field : { &slotRenameField, &slotGainField, &draftValueField, &headerValueField })
        if (const auto* text = field->get(); text != nullptr && text->isVisible() && text->hasKeyboardFocus (true))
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
        // The SafePointer turns null if the editor is deleted before the message runs. isShowing
        // is asked because JUCE expects a component to be on screen when it grabs the focus.
        if (safeThis != nullptr && safeThis->isShowing() && ! safeThis->isTypingInField())
            safeThis->grabKeyboardFocus();
    });
}

void TanvoAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event)
{
    const auto p = toDesignPoint (event.position);
    updateValueBoxHover (p);
    updateInfoPanelHover (p);

    // The first drag found active gets the movement, so one gesture never moves two things. Only
    // when none is active does a left drag go on to the grid, with false where mouseDown passes
    // true.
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
    // Each kind of drag that mouseDrag can continue is ended here without asking which one ran, so
    // none outlives the release.
    endClampRangeDrag (toDesignPoint (event.position));
    headerValues.mouseUp();
    endSlotGainDrag();
    dynamicsController.mouseUp();
    punchTargetDrag.release();
    endWaveformDrag();
}

void TanvoAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    // Leaving the editor ends a press on a value box; the other drags go on until mouseUp.
    headerValues.mouseUp();
    clearValueBoxHover();

    if (const auto changed = infoPanel.pointerLeft(); ! changed.isEmpty())
        repaint (scaleToUi (changed));
}

bool TanvoAudioProcessorEditor::handleNoiseFloorBoxClick (juce::Point<float> designPoint)
{
    // From here on the press belongs to the box: every refusal below returns true, so it does not
    // fall through to the views that mouseDown asks next.
    if (! tanvo::editor::noiseFloorClickArea (layout.headerDisplayTab).contains (designPoint))
        return false;

    // With another source or a manual floor there is nothing to learn, so the press is used up
    // without a message, unlike the device and mute refusals below.
    if (processor.sourceMode.load() != 0 || processor.getProcessingSettings (false).manualNoiseFloorEnabled)
        return true;

    if (! processor.canLearnNoiseFloor())
        return true;

    // Without a device the measurement would never end.
    if (readAudioDeviceState() != tanvo::editor::AudioDeviceState::running)
    {
        tellRefusal (tanvo::editor::noAudioDeviceLearnMessage);
        return true;
    }

    // A floor learned from a muted input would be the silence of the mute.
    if (isAudioInputMuted())
    {
        refuseWhileInputMuted();
        return true;
    }

    animations.hideLearnHint();
    repaint (scaleToUi (learnHintArea()));

    // With no slot connected nothing is requested, though the hint is hidden all the same.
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
