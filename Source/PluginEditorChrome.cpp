/*
 * Feeds and paints what lies over the editor's views: header strip values, the learn hint, the
 * drop notice and the hover bubble. For hover help, a pointer position in design units is stored
 * and turned into a text, and the text goes to hoverTimer with the current time. The bubble is
 * painted later, from the text the timer gives back and the stored point. The text is looked up
 * from a HoverHelpState that is filled with layers, areas and facts and then completed with what
 * depends on the pointer. Opening the About card clears the hover state first.
 */
#include "PluginEditor.h"
#include "processor/TanvoAudioProcessor.h"

// The editor's painting around its views, the About card and hover help: the editor's side of
// EditorChrome, AboutOverlayComponent and HoverHelp.

using namespace tanvo::editor;

//============================================================================== painting
chrome::HeaderStripState TanvoAudioProcessorEditor::makeHeaderStripState() const
{
    chrome::HeaderStripState s;
    // The slot masks hold one bit per slot, slot 0 in bit 0. For selectedSlot 2 the bit is 4, so a
    // noiseMask of 5 (slots 0 and 2) sets the flag below and a mask of 3 does not.
    const auto bit = 1 << selectedSlot;
    s.history = processor.getLevelHistory();
    s.floor = processor.getNoiseFloorStatus (selectedSlot);
    s.selectedSlot = selectedSlot;
    s.sourceMode = processor.sourceMode.load();
    // One copy of the settings serves both manual floor fields, so the switch and its level come
    // from the same reading.
    const auto requested = processor.getProcessingSettings (false);
    s.manualFloorEnabled = requested.manualNoiseFloorEnabled;
    s.manualFloorDb = requested.manualNoiseFloorDb;
    s.slotHasOfflineFloor = (processor.noiseMask.load() & bit) != 0;
    s.offlineFloorDb = processor.getOfflineNoiseFloorDb (selectedSlot);
    s.slotHasInstrumentFloor = (processor.instrumentFloorMask.load() & bit) != 0;
    s.instrumentFloorDb = processor.getInstrumentNoiseFloorDb (selectedSlot);
    s.canLearn = processor.canLearnNoiseFloor();
    s.stripCutout = noiseFloorIndicator.stripCutout;
    s.shhhOpacity = noiseFloorIndicator.shhhOpacity;
    s.noiseFloorEmphasis = noiseFloorIndicator.noiseFloorEmphasis;
    s.learnGlow = noiseFloorIndicator.learnGlow;
    return s;
}

void TanvoAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The transform affects only later drawing, so it has to come before the paints, which work in
    // design units. The order of the calls is also the stacking: the drop notice covers the hover
    // bubble, and the bubble covers the learn hint.
    g.addTransform (juce::AffineTransform::scale (getUiScaleFactor()));
    paintLearnNoiseFloorHint (g);
    paintHoverHint (g);

    if (dropNotice.shown)
        chrome::paintDropNotice (g, dropNotice.title, dropNotice.message);
}

void TanvoAudioProcessorEditor::showFileDropNotice (juce::String title, juce::String message)
{
    // A notice that is already up is replaced as a whole, so a title never stands over the message
    // of an earlier drop.
    dropNotice = { true, std::move (title), std::move (message) };
    repaint();
}

void TanvoAudioProcessorEditor::hideFileDropNotice()
{
    // exchange returns the old flag, so the editor repaints only if a notice was up. Title and
    // message stay stored, but paintOverChildren does not read them while the flag is false.
    if (std::exchange (dropNotice.shown, false))
        repaint();
}

//============================================================================== About
void TanvoAudioProcessorEditor::openAboutOverlay()
{
    if (aboutOverlay.isOpen())
        return;

    // The empty text tells the timer that nothing is hovered any more, and the value box highlight
    // goes too, so neither is left over beneath the card. The timer's answer can be ignored
    // because the whole editor is repainted below.
    hoverTimer.update ({}, now());
    clearValueBoxHover();
    aboutOverlay.open();
    repaint();
}

void TanvoAudioProcessorEditor::closeAboutOverlayAtOnce()
{
    aboutOverlay.closeAtOnce();
}

//============================================================================== hover help
void TanvoAudioProcessorEditor::updateHoverHint (juce::Point<float> designPoint)
{
    // Stored on each move, even if the text stays the same, because paintHoverHint places the
    // bubble from this point whenever a paint happens.
    hoverPoint = designPoint;

    // With hover help switched off the timer still gets its call, with an empty text, so it learns
    // that the earlier text no longer applies.
    if (hoverTimer.update (isHoverHelpEnabled() ? getHoverHelpText (designPoint) : juce::String(), now()))
        repaint();
}

juce::String TanvoAudioProcessorEditor::getHoverHelpText (juce::Point<float> designPoint)
{
    if (! isHoverHelpEnabled())
        return {};

    const auto s = getUiScaleFactor();
    // Component help is searched in editor pixels, everything further down in design units. At a
    // scale of 1.5 the design point (100, 40) becomes the pixel (150, 60).
    const juce::Point<int> pixel (juce::roundToInt (designPoint.x * s), juce::roundToInt (designPoint.y * s));

    // A text found on a component wins over all other help, and the state is not even built then.
    if (const auto componentHelp = findComponentHelp (*this, pixel))
        return *componentHelp;

    auto state = makeHoverHelpState();
    state.aboutLinkHovered = aboutOverlay.isOnLink (designPoint);

    // During a take review mouseDown does not offer presses to the range handles, so they are not
    // looked up for help either.
    if (! processor.isReviewingTakes())
    {
        state.overClampReset = hitsClampRangeResetBox (designPoint);
        findClampRangeHandle (designPoint, state.clampHandle);
    }

    if (int column = -1, row = -1; findCellAt (designPoint, column, row))
    {
        // Start bounds are inclusive and end bounds exclusive: with velocityStart 2 and
        // velocityEnd 5, columns 2 to 4 are inside and column 5 is not. With no cell under the
        // pointer the field stays as makeHoverHelpState returned it.
        const auto range = processor.getClampRange();
        state.matrixCellInRange = column >= range.velocityStart && column < range.velocityEnd && row >= range.roundRobinStart
                                  && row < range.roundRobinEnd ? 1 : 0;
    }

    // Needs the layers filled in above. When something covers the editor, the panel and slot strip
    // texts are left out, so views lying beneath do not answer for what is on top.
    const auto covered = coversEditor (state);

    if (const auto panelHelp = covered ? juce::String() : getInfoPanelHelpText (designPoint); panelHelp.isNotEmpty())
        return panelHelp;

    if (! covered)
        state.slotStrip = getSlotStripHelpText (designPoint);

    return lookupEditorHelp (state, designPoint);
}

HoverHelpState TanvoAudioProcessorEditor::makeHoverHelpState() const
{
    // The three steps write separate fields and read none of them back, so their order is free.
    HoverHelpState s;
    addHoverHelpLayers (s);
    addHoverHelpAreas (s);
    addHoverHelpFacts (s);
    return s;
}

// What is shown over the editor, and the parts of it that have their own texts.
void TanvoAudioProcessorEditor::addHoverHelpLayers (HoverHelpState& s) const
{
    s.processingOverlay = processingOverlay.isVisible();
    s.batchSampling = animations.virtualSamplingActive && batch.state.active;
    s.presetNameDialog = textInputDialog != nullptr;
    s.resetDialog = resetDialog != nullptr;
    s.punchOverwrite = punchOverwriteDialog != nullptr;

    // Every other question of the editor (project prompts, the export summary, preset fallback,
    // batch questions, ...) covers what lies beneath with the general dialog text.
    for (auto* child : getChildren())
        if (auto* dialog = dynamic_cast<ChoiceDialogComponent*> (child);
            dialog != nullptr && dialog->isVisible() && dialog != resetDialog.get() && dialog != punchOverwriteDialog.get())
            s.messageDialog = true;

    s.instrumentSetup = virtualInstrumentSetup != nullptr;

    // The meter area is relative to the setup component, so its position is added before the
    // conversion to design units: an area at x 20 in a component at x 100 lies at x 120 in the
    // editor.
    if (virtualInstrumentSetup != nullptr)
        s.instrumentOutputMeters = toDesignRect (virtualInstrumentSetup->getOutputMeterArea() + virtualInstrumentSetup->getPosition());

    s.importReview = importAnalysis != nullptr;

    if (importAnalysis != nullptr)
    {
        const auto& review = importAnalysis->getReviewLayout();
        s.importWaveformStrip = toDesignRect (review.waveformBounds + importAnalysis->getPosition());
        s.importCellGrid = toDesignRect (review.matrixPreviewBounds + importAnalysis->getPosition());
    }

    s.batchReview = batchReview != nullptr;
    s.aboutShown = aboutOverlay.isVisible();
    s.exportSettings = exportSettings != nullptr;
    s.settingsOpen = settingsWindow != nullptr;

    if (settingsWindow != nullptr)
        s.settingsWindow = toDesignRect (settingsWindow->getBounds());
}

// The controls and areas in design units; a hidden control has none.
void TanvoAudioProcessorEditor::addHoverHelpAreas (HoverHelpState& s) const
{
    // Component bounds are editor pixels and need converting, while the layout rectangles are
    // design units already and only change to float. The empty rectangle of a hidden control
    // contains no point, so the pointer can never be on it.
    const auto design = [this] (const juce::Component& c)
    {
        return c.isVisible() ? toDesignRect (c.getBounds()) : juce::Rectangle<float>();
    };

    s.recButton = design (recButton);
    s.noiseFloorBox = layout.headerDisplayTab.toFloat();
    s.liveWaveform = layout.headerDisplay.toFloat();
    s.slotBank1 = layout.slotBankButtons[0].toFloat();
    s.slotBank2 = layout.slotBankButtons[1].toFloat();
    s.resetButton = design (clearButton);
    s.playbackOrder = design (randButton);
    s.sourceSelector = design (sourceSelector);
    s.previousAction = design (instrButton);
    s.centreAction = design (importButton);
    s.nextAction = design (exportButton);
    s.importIcon = layout.importIconButton.toFloat();
    s.exportIcon = layout.exportIconButton.toFloat();
    s.settingsButton = design (settingsButton);
    s.projectButton = design (projectButton);
    s.helpButton = design (helpButton);
    s.uiScaleButton = design (uiScaleButton);
    s.wordmark = layout.logoArea.toFloat();
    s.velocityBox = layout.velocityBox.toFloat();
    s.roundRobinBox = layout.roundRobinBox.toFloat();
    s.retriggerBox = layout.retriggerBox.toFloat();
    s.matrixArea = layout.matrixGrid.toFloat();
}

// The state the texts of the header controls depend on.
void TanvoAudioProcessorEditor::addHoverHelpFacts (HoverHelpState& s) const
{
    s.sourceMode = processor.sourceMode.load();
    s.selectorShowsExport = sourceSelector.showsExport;
    s.reviewStopped = processor.isReviewingTakes() && processor.stopped.load();
    s.liveTakeReady = isLiveTakeReadyToDistribute();
    s.reviewActive = processor.isReviewingTakes();
    s.hasSamples = processor.hasRecordedSamples();
    s.armed = processor.isCaptureArmed();
    s.noiseFloorsReady = processor.hasNoiseFloorForActiveSlots();
    s.recordingPaused = recording.punchPaused;
    s.recStartPending = recording.recStartPending;
    s.clampRangeFull = isClampRangeFull();
    s.matrixPlaybackActive = playback.isActive();
    s.manualFloor = processor.getProcessingSettings (false).manualNoiseFloorEnabled;
    s.canLearn = processor.canLearnNoiseFloor();
    s.inputMuted = isAudioInputMuted();
    s.slotHasOfflineFloor = (processor.noiseMask.load() & (1 << selectedSlot)) != 0;
    s.slotHasInstrumentFloor = (processor.instrumentFloorMask.load() & (1 << selectedSlot)) != 0;
    // Without an imported slot this reports 0, whatever value offlineRetrigger still holds.
    s.stemsAutoRetriggerMs = processor.importedSlotMask.load() != 0 ? processor.offlineRetrigger.load() : 0;
    s.instrumentSpacingMs = processor.instrumentRetriggerMs.load();
}

void TanvoAudioProcessorEditor::paintHoverHint (juce::Graphics& g)
{
    // The setting is asked again at paint time, so a text the timer still holds is not drawn once
    // help has been switched off.
    if (isHoverHelpEnabled() && hoverTimer.getHintText().isNotEmpty())
        paintHoverBubble (g, layoutHoverBubble (hoverTimer.getHintText(), hoverPoint));
}
