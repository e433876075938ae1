#include "PluginEditor.h"
#include "processor/TanvoAudioProcessor.h"

#include <algorithm>

// The poll's repaint: the editor's own paint (paint and paintOverChildren) is repainted when what
// it reads has changed since it was last asked for, or while something it shows follows the clock.
// Child components repaint themselves.

using namespace tanvo::editor;
using tanvo::editor::frame::FrameFingerprint;

namespace
{
void addCapture (FrameFingerprint& f, const CaptureStatus& c)
{
    f.addAll (c.armed, c.matrixFull, c.hitInProgress, c.canRecord, c.noiseFloorsReady, c.columns, c.rows, c.sampleCount,
              c.filledCells, c.cellCount, c.droppedHitCount, c.ignoredHitCount, c.nextColumn, c.nextRow, c.recordingColumn,
              c.recordingRow); // not the input peak: the status line (a child) shows it
}

void addSlot (FrameFingerprint& f, const SlotInfo& s)
{
    // Not the slot's input peak: the strip's meter shows SlotMeters' levels, taken below.
    f.addAll (s.active, s.enabled, s.ready, s.stereo, s.isLead, s.solo, s.muted, s.input, s.gainDb, s.outputGainDb, s.name);
}

void addFloor (FrameFingerprint& f, const NoiseFloorStatus& n)
{
    f.addAll (n.measuring, n.measuringSlot, n.secondsLeft, n.progress, n.floorDb, n.hasFloor);
}

void addRange (FrameFingerprint& f, const ClampRange& r)
{
    f.addAll (r.velocityStart, r.velocityEnd, r.roundRobinStart, r.roundRobinEnd);
}

/** What the header strip draws of the level history: its points from the oldest to the newest
    rather than where the ring stands, so that silence moving through the ring repaints nothing. */
void addShownLevels (FrameFingerprint& f, const LevelHistory& h)
{
    f.addAll (h.lastIndex >= 0, h.slot, h.active, h.showsPreview);

    if (h.lastIndex < 0)
        return;

    constexpr int n = tanvo::levelHistoryPoints;

    for (int i = 0; i < n; ++i)
        f.add (h.points[(size_t) ((h.lastIndex + 1 + i) % n)]);
}

void addPunch (FrameFingerprint& f, const PunchStatus& p)
{
    f.addAll (p.active, p.column, p.row, p.index, p.clampCellCount, p.rejectedCount, p.selectedColumnValid, p.current, p.suggestion,
              p.editable, p.suggested, p.uncertain, p.edgeColumn, p.columnWithoutModel, p.target, p.minimum, p.maximum, p.lowerBound,
              p.upperBound, p.dynamicsPending, p.corridorOpen, p.targetOutsideCorridor, p.corridorLow, p.corridorHigh,
              p.suggestedTarget, p.halfWidth, p.lastHitLevelDb, p.monitoredHitLevelDb, p.monitoredHitNumber, p.leadSlot,
              p.hitCount, p.lastVerdict);
}

void addInstrument (FrameFingerprint& f, const VirtualInstrumentStatus& v)
{
    f.addAll (v.standalone, v.instrumentLoaded, v.scanning, v.preRunActive, v.running, v.testNoteActive, v.completed,
              v.offlineRenderActive, v.triggersSent, v.triggerCount, v.velocity, v.velocityLayer, v.roundRobin, v.onsetMs, v.tailMs,
              v.retriggerMs, v.noiseFloorDb, v.silentSlotMask, v.silentSlotsText, v.failureText, v.stageText, v.instrumentName,
              v.hostStatus);
}

void addSession (FrameFingerprint& f, const EditorSession& s)
{
    addCapture (f, s.capture);
    addInstrument (f, s.instrument);
    f.addAll (s.sourceMode, s.reviewing, s.rows, s.standalone, s.anySlotReady, s.clampRangeFull, s.operationRunning, s.recStartPending,
              s.recordingPaused, s.pausePending, s.finishAfterPause, s.recStartColumn, s.recStartRow, s.matrixPlaybackActive,
              s.playbackOrderName, s.selectorShowsExport, s.hitIgnoredRecently);

    // The paints read these from the session: a change the session takes later must still repaint.
    f.addAll (s.hasRecordedSamples, s.canUndoAutoTrim);
    addPunch (f, s.punch);

    for (size_t slot = 0; slot < s.slotStrip.slots.size(); ++slot)
    {
        addSlot (f, s.slotStrip.slots[slot]);
        f.addAll (s.slotStrip.usedBySamples[slot], s.slotStrip.polarityInverted[slot]);
    }
}

void addEvaluation (FrameFingerprint& f, const TanvoAudioProcessor::DynamicsEvaluation& e)
{
    f.addAll (e.velocityColumns, e.roundRobinRows, e.leadSlot, e.valid, e.recording, e.canApply, e.changed, e.overlap, e.clipping,
              e.undoAvailable, e.pending, e.neighbourLimitDb, e.status, e.measuredMedianDb, e.measuredMinDb, e.measuredMaxDb,
              e.currentMedianDb, e.currentMinDb, e.currentMaxDb, e.targetDb, e.resultMedianDb, e.resultMinDb, e.resultMaxDb,
              e.cellGainDb, e.cellOverlap);
}

void addLayout (FrameFingerprint& f, const EditorLayout& l)
{
    f.addAll (l.logoArea, l.headerDisplay, l.headerDisplayTab, l.contentArea, l.helpButton, l.uiScaleButton, l.settingsButton,
              l.projectButton, l.statusLine, l.sourceSelector, l.importIconButton, l.exportIconButton, l.carouselButtons,
              l.slotBankButtons[0], l.slotBankButtons[1], l.retriggerBox, l.velocityBox, l.roundRobinBox, l.recButton, l.randButton,
              l.clearButton, l.infoPanel, l.matrixGrid, l.slotTiles, l.slotSecondBoxes, l.slotLeadMarkers, l.slotIcons, l.slotToggleA,
              l.slotToggleB, l.slotGainBoxes, l.slotTabs);
}

void addEdits (FrameFingerprint& f, const InfoCellProcessingDraft& d)
{
    const auto& e = d.edits;
    f.addAll (d.valid, d.processing.startOffsetMs, e.updateOffset, e.editOffset, e.updateManual, e.editManual, e.updateEnd, e.editEnd,
              e.updateFade, e.editFade, e.updateCurve, e.editCurve);

    for (const auto& tail : d.processing.slots)
        f.addAll (tail.manual, tail.endMs, tail.fadeMs, tail.curve);
}
} // namespace

frame::RepaintPlanner::Region TanvoAudioProcessorEditor::describeOwnPaint()
{
    frame::RepaintPlanner::Region region;
    auto& f = region.fingerprint;

    // Frame and layout
    f.addAll (getLocalBounds(), getUiScaleFactor(), uiScalePreset);
    addLayout (f, layout);

    // The session snapshot and what the processor's library looks like now
    addSession (f, session);
    addCapture (f, readCaptureStatus());
    f.addAll (processor.libraryRevision.load(), processor.sourceMode.load(), processor.rows.load(), processor.getColumnCount(),
              processor.isReviewingTakes(), processor.stopped.load(), processor.matrixFull.load(), processor.isCaptureArmed(),
              processor.hasRecordedSamples(), processor.retakeStart.load(), processor.retakeEnd.load(), processor.retakeNext.load(),
              processor.getActiveLeadSlot(), processor.dynamicsAudition.load(), processor.punchModelValid.load(),
              processor.canLearnNoiseFloor(), processor.noiseMask.load(), processor.instrumentFloorMask.load(),
              processor.canUndoAutoTrim(), isClampRangeFull(), isLiveTakeReadyToDistribute(), isAudioInputMuted());
    addRange (f, processor.getClampRange());
    addPunch (f, processor.getPunchStatus());
    addFloor (f, processor.getNoiseFloorStatus (selectedSlot));

    const auto requested = processor.getProcessingSettings (false);
    f.addAll (requested.manualNoiseFloorEnabled, requested.manualNoiseFloorDb, requested.startOffsetMs);

    const auto slotInfos = processor.getSlotInfos();

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        addSlot (f, slotInfos.slots[(size_t) slot]);
        f.addAll (slotInfos.usedBySamples[(size_t) slot], processor.isSlotPolarityInverted (slot), processor.getOfflineNoiseFloorDb (slot),
                  processor.getInstrumentNoiseFloorDb (slot));
    }

    // The evaluation the paint will show, made current for the session.
    refreshDynamicsEvaluation();
    const auto& dynamicsEvaluation = dynamicsEvaluationCache.get();
    addEvaluation (f, dynamicsEvaluation);

    // Selection, cell editing and the info panel
    f.addAll (selectedSlot, slotBank, bankSlots, cellSelection.getColumn(), cellSelection.getRow(), infoPanel.isExpanded(), slotStrip.getRenameSlot(), slotStrip.getGainEntrySlot(),
              infoPanel.getView(), infoPanel.getViewRange().start, infoPanel.getViewRange().end, infoPanel.isOverlayOn(), infoPanel.isDynamicsTabShown(), infoPanel.getPressedApplyButton(), (int) infoPanel.getDrag(),
              infoPanel.getValueEntryField(), infoPanel.getValueEntrySlot(), isDraftPending(), isAutoTrimAvailable(), getSelectedStartOffsetMs());
    const auto tail = getSelectedSlotTail();
    f.addAll (tail.manual, tail.endMs, tail.fadeMs, tail.curve);
    addEdits (f, cellSelection.openDraft());
    const auto& cellKeys = selectedCell.getKeys();
    const auto& cellAudio = selectedCell.getAudio();
    f.addAll (cellKeys.revision, cellKeys.samples, cellKeys.slot, cellKeys.column, cellKeys.row, cellAudio.hasAudio,
              cellAudio.column, cellAudio.row, cellAudio.sampleRate, cellAudio.endSamples);
    const auto auditioned = cellSelection.getLastAuditioned();
    f.addAll (dynamicsController.getDragKind(), punchTargetDrag.isActive(), auditioned.x, auditioned.y, slotStrip.getGainDragSlot());

    // Controls the paint draws faces for or under. The hover looks of the value boxes and of the
    // info panel's grip and buttons are not here: the pointer's handlers repaint just their boxes.
    f.addAll (velocitySlider.getValue(), roundRobinSlider.getValue(), retriggerSlider.getValue(), playback.isActive(), playback.getMode(),
              randButton.getBounds(),
              randButton.isMouseOver(), recButton.isVisible(), recButton.isEnabled(), (bool) recButton.getProperties()[tanvo::editor::HeaderControlLookAndFeel::forceDimmedProperty()],
              recButton.getBounds(), recButton.isOver(), statusLabel.getText());

    // Recording state
    f.addAll (recording.punchColumn, recording.punchRow, recording.punchPaused, recording.pausePending, recording.recStartPending,
              recording.finishAfterPause, recording.fromHere, recordRange.getDragHandle(), recordRange.getGlowLevels());

    // Animation values
    f.addAll (animations.recHighlight, animations.flash, animations.learnHintAlpha, animations.slotSwitchProgress,
              animations.slotSwitchFromSlot, animations.slotSelection, animations.cellFlash, animations.virtualSamplingProgress,
              animations.virtualSamplingActive, punchTrace.getShownDb(), punchMarker.getLastHitDb(), punchMarker.getLevel(),
              inputLevel.getDisplayedDb()); // the noise floor indicator's fades: see describeLevelStrip

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        f.addAll (slotMeters.getLevelDb (slot), slotMeters.getPeakHoldDb (slot));

    // Painted over the children: the LEARN hint, hover help and the drop notice. The pointer places
    // only a shown hint's bubble.
    f.addAll (animations.learnHintShown, isHoverHelpEnabled(), hoverTimer.getHintText(), dropNotice.shown, dropNotice.title,
              dropNotice.message);

    if (isHoverHelpEnabled() && hoverTimer.getHintText().isNotEmpty())
        f.add (hoverPoint);

    // Children whose state the editor sets without always asking them to repaint: the editor's
    // repaint covers them.
    f.addAll (aboutOverlay.isVisible(), aboutOverlay.getOpacity(), sourceSelector.sourceMode, sourceSelector.showsExport,
              sourceSelector.actionAvailable);

    // What moves with the clock: the REC button's pause bars pulse while capture is armed, the
    // recording cell pulses while a hit is taken, the slot switch cross-fades and the dynamics
    // preview fades in and out over successive paints.
    const auto previewWanted = dynamicsEvaluation.valid && dynamicsEvaluation.changed && ! dynamicsEvaluation.recording
                               && ! isSlotSwitchRunning();
    const auto previewFade = matrixGrid.getDynamicsPreviewFade();
    region.animating = processor.isCaptureArmed() || session.capture.hitInProgress || isSlotSwitchRunning() || animations.slotSwitchProgress < 1.0f
                       || (previewWanted ? previewFade < 1.0f : previewFade > 0.0f);
    return region;
}

frame::RepaintPlanner::Region TanvoAudioProcessorEditor::describeLevelStrip() const
{
    frame::RepaintPlanner::Region region;
    region.fingerprint.addAll (getLocalBounds(), getUiScaleFactor(), layout.headerDisplay);
    addShownLevels (region.fingerprint, processor.getLevelHistory());

    // The noise floor indicator's fades are drawn in the strip too (inside its clip): a fade after
    // a change of the floor repaints the strip, not the whole window.
    region.fingerprint.addAll (noiseFloorIndicator.stripCutout, noiseFloorIndicator.shhhOpacity, noiseFloorIndicator.noiseFloorEmphasis,
                               noiseFloorIndicator.learnGlow);
    return region;
}

void TanvoAudioProcessorEditor::repaintWhereChanged()
{
    // The live level history moves on every pass while the device runs: it and the noise floor
    // indicator's fades repaint only the strip they are drawn in (its paint clips itself to that box).
    const auto changed = repaintPlanner.plan ({ describeOwnPaint(), describeLevelStrip() });

    if (std::find (changed.begin(), changed.end(), 0) != changed.end())
        repaint();
    else if (! changed.empty())
        repaint (scaleToUi (layout.headerDisplay.reduced (3)));
}
