/*
 * Drives the plug-in's main window: it builds the controls, lays them out at the chosen scale,
 * paints the slot strip and cell grid, and turns clicks and keys into calls on the processor. A 4
 * ms poll carries state back from the processor; its fast part steps playback, animations and
 * pending recording changes, and its slower part reads the meters and refreshes the controls. That
 * slower part takes one snapshot, the session, from which the button states and most of the
 * painting are worked out. Handlers therefore change the processor or the recording flags first,
 * then call refreshControlStates() and repaint(). Flags such as pausePending stay set until a
 * later tick finds the capture disarmed and the current hit over.
 */
#include "PluginEditor.h"
#include "PluginEditorBatchHost.h"
#include "editor/look/EditorResources.h"
#include "editor/look/HeaderStyles.h"
#include "editor/frame/HeaderValueBoxes.h"
#include "editor/matrix/LiveRecordingModel.h"
#include "editor/frame/UiScaleChoice.h"
#include "editor/frame/UiSettings.h"
#include "editor/settings/AudioDeviceSetup.h"
#include "platform/SettingsFiles.h"
#include "platform/UncoveredAreaPaint.h"
#include "platform/WindowSystemFlush.h"
#include "processor/TanvoAudioProcessor.h"

#include <algorithm>

using namespace tanvo::editor;
using tanvo::editor::matrix::MatrixGridSnapshot;
using tanvo::editor::matrix::MatrixLayerCache;
using tanvo::editor::matrix::MatrixPlayback;
using tanvo::editor::matrix::MatrixSlotLayer;
using tanvo::editor::matrix::slotColour;
using tanvo::editor::matrix::SlotStripSnapshot;
using tanvo::editor::matrix::SlotStripView;
using tanvo::editor::settings::findAudioSetupContext;

namespace
{
const juce::Colour accentColour (0xffd9c186);

/** The slot strip's text fields: cream text on the accent's outline and selection. */
void styleSlotField (juce::TextEditor& field, float outlineAlpha)
{
    const juce::Colour text (0xfff6f1e2);
    field.setColour (juce::TextEditor::outlineColourId, accentColour.withAlpha (outlineAlpha));
    field.setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    field.setColour (juce::TextEditor::textColourId, text);
    field.setColour (juce::TextEditor::highlightColourId, accentColour.withAlpha (0.34f));
    field.setColour (juce::TextEditor::highlightedTextColourId, text);
}

// Takes zero-based indices and shows them one-based with two digits each, so column 0 and row 2
// give "V01 RR03".
juce::String cellName (int column, int row)
{
    return "V" + juce::String (column + 1).paddedLeft ('0', 2) + " RR" + juce::String (row + 1).paddedLeft ('0', 2);
}
} // namespace

//==============================================================================
// The processor's editor is built here, so that the processor needs no editor header.
juce::AudioProcessorEditor* TanvoAudioProcessor::createEditor()
{
    // Ownership passes to the caller, which deletes the editor when its window closes; the
    // processor lives on and may be asked for another one later.
    return new TanvoAudioProcessorEditor (*this);
}

//==============================================================================
TanvoAudioProcessorEditor::TanvoAudioProcessorEditor (TanvoAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      statusMessage ([this] { return now(); }),
      processor (p),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      processingOverlay ([this] { return getProcessingOverlayState(); }, [this] { cancelVirtualSampling(); }),
      runner ({ [this] (bool keepCaptureArmed)
                {
                    // This hook prepares the editor for a background operation: the sounding cell
                    // is silenced along with the playback, the capture is disarmed unless the
                    // operation asked to keep it, and an open draft value is dropped rather than
                    // committed.
                    stopPlayback (true);

                    if (! keepCaptureArmed)
                        processor.setCaptureArmed (false);

                    recButton.setToggleState (false, juce::dontSendNotification);
                    cancelDraftValueEntry();
                },
                [this] (bool visible) { showOverlay (processingOverlay, visible); },
                [this] { processingOverlay.refresh(); } },
              [this] { return now(); })
{
    statusMessage.setQuietly ("READY");
    registerInterTypeface();

    // Every pixel is painted (the background picture, or black beneath it), so the window need not
    // fill its background under the editor first.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    startFirstInstrumentScan();

    pictures.load (getSlotColour);
    {
        const auto source = EditorPictures::loadSourcePictures();
        sourceSelector.setImages (source.live.get(), source.stems.get(), source.virtualInstrument.get(), source.exportPicture.get(),
                                  source.leftArrow.get(), source.rightArrow.get());
    }
    // A new editor puts the processor on slot 0, whichever slot an earlier editor had left
    // selected.
    processor.setSelectedSlot (0);
    createReviewButtons();
    createHeaderButtons();

    // While takes are reviewed the review buttons take the places of REC, the playback order and RESET.
    for (auto& button : reviewButtons)
        button.toFront (false);

    createValueSliders();

    aboutOverlay.setPictures (pictures.flowerEmblem(), pictures.makerLogo());
    addChildComponent (aboutOverlay);
    addChildComponent (processingOverlay);
    // Both overlays were added hidden. The processing overlay is raised last and so lies above the
    // about screen when both show; the false leaves the keyboard focus where it is.
    aboutOverlay.toFront (false);
    processingOverlay.toFront (false);

    // Choosing the scale sets the editor's size, which runs resized(). The buttons, sliders and
    // overlays placed there have to exist by now, so this step follows their creation.
    chooseInitialUiScale();

    animations.resetSlotGlow (selectedSlot);

    // Hits posted before the editor existed are not shown.
    for (TanvoAudioProcessor::PunchHitEvent old; processor.popPunchHitEvent (old);)
    {
    }

    restoreRecordingRange();
    readRecentProjects();
    wireSettingsAndPresets();
    createBatchQueue();

    // The processor's counter of completed punch runs outlives the editor. Its present value is
    // handed over as the starting point, and runFastDuties() later passes the newer values of the
    // same counter to the review controller.
    takeReview.setCapturePosition (processor.completedPunchRuns.load());

    // The session this editor starts on counts as saved until it changes.
    if (processor.storedStateSignature.isEmpty())
        processor.storedStateSignature = computeStateSignature();

    // The poll's ticks come from the message loop itself where it can: JUCE's timer thread would
    // add two wake-ups of its own to each 4 ms tick, most of what an idle window costs. Held
    // before this editor is given a window, the paint clock slows that window's own timer too.
    paintClock.emplace();

    // JUCE's own timer is only the fallback for a ticker that cannot start. One of the two runs,
    // not both, and either one ends in timerCallback() every 4 ms.
    if (! pollTicker.start (4, [this] { timerCallback(); }))
        startTimer (4);

    refreshControlStates();
}

TanvoAudioProcessorEditor::~TanvoAudioProcessorEditor()
{
    // The processor outlives the editor, so this mode would otherwise stay on with no editor left
    // to switch it off.
    processor.dynamicsAudition = false;

    // The running operation is asked to end before anything else is taken apart. It can wind down
    // during the steps below, which leaves cancelAndWait() less to wait for.
    if (const auto& cancel = runner.getCancelFlag(); cancel != nullptr)
        cancel->store (true);

    // The poll reads the playback, the overlays and the dialogs that are released below, so it is
    // stopped before the first of them goes.
    stopPollTimer();
    batchReview.reset();
    matrixReplaceDialog.reset();
    batchPausedDialog.reset();
    virtualInstrumentSetup.reset();
    playback.stop();
    cancelHeaderValueEntry();
    closeSlotGainEntry();
    runner.cancelAndWait();
    settingsWindow.reset();
    textInputDialog.reset();
    presetFallbackDialog.reset();
    recordRangeDialog.reset();
    punchOverwriteDialog.reset();

    // These buttons draw with headerLookAndFeel, an object that belongs to the editor. JUCE
    // requires that no component still refers to a look-and-feel when it is destroyed, so every
    // control that was given one lets go of it here; a control styled with it later has to be
    // added to this list.
    for (auto& button : reviewButtons)
        button.setLookAndFeel (nullptr);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &recButton, &clearButton, &randButton, &slotBankButton1,
                                                                        &slotBankButton2, &importIconButton, &exportIconButton,
                                                                        &instrButton, &importButton, &exportButton, &helpButton,
                                                                        &uiScaleButton, &settingsButton, &projectButton,
                                                                        &velocitySlider, &roundRobinSlider, &retriggerSlider,
                                                                        &velocityLabel, &roundRobinLabel, &retriggerLabel,
                                                                        &valueLabel, &statusLabel })
        c->setLookAndFeel (nullptr);
}

// Replaces the time source set in the constructor, which counts milliseconds. A replacement has to
// count in milliseconds too, because its values are compared with playback steps and animation
// times in that unit.
void TanvoAudioProcessorEditor::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

// Stops whichever tick source was started; stopping the other does no harm. With the paint clock
// gone, timerCallback() would also leave out its painting step, since it tests has_value() first.
void TanvoAudioProcessorEditor::stopPollTimer()
{
    pollTicker.stop();
    stopTimer();
    paintClock.reset();
}

bool TanvoAudioProcessorEditor::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

//============================================================================== construction steps
void TanvoAudioProcessorEditor::startFirstInstrumentScan()
{
    // Instruments are looked for in the background until some are known, and a scan the last run
    // ended is finished. A scan that cannot start (another one runs) is left to the next start.
    auto& host = processor.getInstrumentHost();

    if (isStandalone() && ! host.isScanning() && host.shouldScanAtStart())
        host.startScan ({});
}

void TanvoAudioProcessorEditor::createReviewButtons()
{
    // The position of a caption is the index that handleReviewButton() passes to the review
    // controller, so DELETE is button 3 and UNDO is button 4. Reordering the captions alone would
    // make the buttons do each other's work.
    const char* const captions[] { "CONTINUE", "RETAKE", "ONE CELL", "DELETE", "UNDO", "STOP" };

    for (int i = 0; i < 6; ++i)
    {
        auto& button = reviewButtons[(size_t) i];
        button.setButtonText (captions[i]);
        headerstyle::applyHeaderButtonStyle (button, headerLookAndFeel);
        button.onClick = [this, i] { handleReviewButton (i); };
        addChildComponent (button);
    }

    // Button 2 is ONE CELL; the property gives it a second line of text beneath its caption.
    reviewButtons[2].getProperties().set ("secondaryLabel", "RETAKE MODE");
}

void TanvoAudioProcessorEditor::createHeaderButtons()
{
    styleMatrixActionButtons();
    createSourceCarousel();
    connectMatrixActionButtons();
    createFooterButtons();

    if (isStandalone())
        createProjectAndSettingsButtons();

    // Comes after the styling and the callbacks, because it settles which of the finished buttons
    // are visible in the standalone program and which inside a host.
    showHeaderButtons();

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, accentColour.withAlpha (0.92f));
    // A message too long for the line is squeezed to 60 % of its normal width before JUCE shortens
    // it with an ellipsis.
    statusLabel.setMinimumHorizontalScale (0.6f);
    statusLabel.setBorderSize ({});
    // The label lies over the editor, so without this the clicks on the status line would end at
    // the label and not reach the editor's own mouse handling.
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);
}

void TanvoAudioProcessorEditor::styleMatrixActionButtons()
{
    for (auto* button : { &recButton, &clearButton, &randButton, &slotBankButton1, &slotBankButton2 })
        headerstyle::applyHeaderButtonStyle (*button, headerLookAndFeel);

    headerstyle::applySlotBankStyle (slotBankButton1);
    headerstyle::applySlotBankStyle (slotBankButton2);
    // Each bank holds five slots: bank 0 covers slots 0 to 4 and bank 1 covers slots 5 to 9, which
    // is why the slot code divides by 5 to find the bank.
    slotBankButton1.onClick = [this] { selectSlotBank (0); };
    slotBankButton2.onClick = [this] { selectSlotBank (1); };
    updateSlotBankButtons();

    // This button has neither a caption nor a face of its own. It only takes the clicks, while
    // paint() hands its bounds to headerValues, which draws in that area.
    randButton.setButtonText ({});
    headerstyle::applyTransparentStyle (randButton);
    headerstyle::applyIconButtonStyle (importIconButton, pictures.importIcon(), headerLookAndFeel);
    headerstyle::applyIconButtonStyle (exportIconButton, pictures.exportIcon(), headerLookAndFeel);
    importIconButton.setColour (juce::TextButton::buttonColourId, accentColour);
    exportIconButton.setColour (juce::TextButton::buttonColourId, accentColour);
}

void TanvoAudioProcessorEditor::createSourceCarousel()
{
    sourceSelector.onStep = [this] (int step) { cycleSource (step); };
    sourceSelector.onAction = [this] { runSourceAction(); };

    for (auto* button : { &instrButton, &importButton, &exportButton })
    {
        headerstyle::applyHeaderButtonStyle (*button, headerLookAndFeel);
        headerstyle::applyTextOnlyStyle (*button, button != &importButton);
    }

    // Despite their names, these three are the left, centre and right captions of the source
    // carousel. The left one steps back, the right one steps forward, and the centre one runs the
    // action of the position now shown. The outer two test the selector, so that a step is refused
    // whenever the carousel itself is disabled.
    instrButton.onClick = [this] { if (sourceSelector.isEnabled()) cycleSource (-1); };
    exportButton.onClick = [this] { if (sourceSelector.isEnabled()) cycleSource (1); };
    importButton.onClick = [this] { runSourceAction(); };
}

void TanvoAudioProcessorEditor::connectMatrixActionButtons()
{
    recButton.setButtonText ({});
    recButton.getProperties().set ("headerTextOnly", true);   // the editor paints its face
    // A click must not flip the button by itself: whether recording runs is the processor's state,
    // and applyHeaderControlStates() holds the toggle state off on every refresh.
    recButton.setClickingTogglesState (false);
    recButton.onClick = [this] { onMainAction(); };

    clearButton.setButtonText ("RESET");
    clearButton.onClick = [this] { stopPlayback (true); showResetDialog(); };

    // One button with two jobs. While takes are reviewed it starts or stops the audition of the
    // takes; at other times each click moves on to the next playback order.
    randButton.onClick = [this]
    {
        if (processor.isReviewingTakes())
        {
            if (playback.isActive())
                stopPlayback (true);
            else
                playSelection();
        }
        else
        {
            cyclePlaybackOrder();
        }
    };

    importIconButton.onClick = [this] { loadStems ({}, false); };
    exportIconButton.onClick = [this] { stopPlayback (true); showExportSettings(); };
}

void TanvoAudioProcessorEditor::createFooterButtons()
{
    headerstyle::applyHeaderButtonStyle (helpButton, headerLookAndFeel);
    headerstyle::applySmallFooterStyle (helpButton, "helpButton");
    helpButton.setClickingTogglesState (true);
    // The slow pass updates the hint only while help is switched on. The click therefore does it
    // itself, for the last known mouse position: switching on shows the hint without waiting for
    // the mouse to move, and switching off is followed by an update as well.
    helpButton.onClick = [this] { updateHoverHint (hoverPoint); repaint(); };

    headerstyle::applyHeaderButtonStyle (uiScaleButton, headerLookAndFeel);
    headerstyle::applySmallFooterStyle (uiScaleButton, "uiScaleButton");
    uiScaleButton.onClick = [this] { showUiScaleMenu(); };
}

// Only the standalone program has them.
void TanvoAudioProcessorEditor::createProjectAndSettingsButtons()
{
    headerstyle::applyHeaderButtonStyle (projectButton, headerLookAndFeel);
    headerstyle::applyProjectButtonStyle (projectButton);
    addAndMakeVisible (projectButton);

    headerstyle::applyIconButtonStyle (settingsButton, pictures.settingsIcon(), headerLookAndFeel);
    headerstyle::applySettingsButtonStyle (settingsButton);
    settingsButton.setColour (juce::TextButton::buttonColourId, accentColour);
    settingsButton.onClick = [this] { toggleSettingsWindow(); };
    addAndMakeVisible (settingsButton);
}

// Added in a fixed order: a later one is drawn over an earlier one.
void TanvoAudioProcessorEditor::showHeaderButtons()
{
    // Everything is added as visible first, and the two loops below then hide what the current
    // form of the program does not use.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &recButton, &clearButton, &randButton, &slotBankButton1,
                                                                        &slotBankButton2, &importIconButton, &exportIconButton,
                                                                        &sourceSelector, &instrButton, &importButton, &exportButton })
        addAndMakeVisible (c);

    // Inside a host the two icon buttons offer import and export; the standalone program reaches
    // both through the source carousel instead, so exactly one of the two groups is visible.
    for (auto* c : { static_cast<juce::Component*> (&importIconButton), static_cast<juce::Component*> (&exportIconButton) })
        c->setVisible (! isStandalone());

    for (auto* c : { static_cast<juce::Component*> (&sourceSelector), static_cast<juce::Component*> (&instrButton),
                     static_cast<juce::Component*> (&importButton), static_cast<juce::Component*> (&exportButton) })
        c->setVisible (isStandalone());

    addAndMakeVisible (helpButton);
    addAndMakeVisible (uiScaleButton);
}

// Gives a text field the looks and the callbacks of the value it is opened for. In all four kinds
// Enter and the loss of focus both commit the text and Escape discards it, so clicking elsewhere
// keeps what was typed.
void TanvoAudioProcessorEditor::setUpTextField (TypedField which, juce::TextEditor& field)
{
    const juce::Colour fieldBackground (0xff050505);

    switch (which)
    {
        case TypedField::slotRename:
            field.setJustification (juce::Justification::centredLeft);
            field.setIndents (4, 1);
            field.setFont (tanvo::editor::typingFont (13.0f, juce::Font::bold));
            field.setColour (juce::TextEditor::backgroundColourId, fieldBackground.withAlpha (0.96f));
            styleSlotField (field, 0.6f);
            field.onReturnKey = [this] { commitSlotRename(); };
            field.onFocusLost = [this] { commitSlotRename(); };
            field.onEscapeKey = [this]
            {
                slotStrip.closeRename();
                repaint();
            };
            break;

        case TypedField::slotGain:
            field.setJustification (juce::Justification::centred);
            field.setIndents (1, 0);
            // No character filter (here and for the header values): it would turn "1e2" into 12,
            // where the reader keeps the value.
            field.setInputRestrictions (7);
            field.setColour (juce::TextEditor::backgroundColourId, fieldBackground.withAlpha (0.98f));
            styleSlotField (field, 0.72f);
            field.onReturnKey = [this] { commitSlotGainEntry(); };
            field.onFocusLost = [this] { commitSlotGainEntry(); };
            field.onEscapeKey = [this] { closeSlotGainEntry(); };
            break;

        case TypedField::draftValue:
            field.setJustification (juce::Justification::centred);
            field.setIndents (2, 0);
            field.setColour (juce::TextEditor::backgroundColourId, fieldBackground.withAlpha (0.98f));
            field.setColour (juce::TextEditor::textColourId, headerstyle::lightText);
            field.onReturnKey = [this] { commitDraftValueEntry(); };
            field.onFocusLost = [this] { commitDraftValueEntry(); };
            field.onEscapeKey = [this] { cancelDraftValueEntry(); };
            break;

        case TypedField::headerValue:
            field.setJustification (juce::Justification::centred);
            field.setIndents (2, 0);
            // The limit comes from the header values' own code, so the field takes no text longer
            // than that code declares as its maximum.
            field.setInputRestrictions (tanvo::editor::headervalues::maxEntryLength);
            field.setColour (juce::TextEditor::backgroundColourId, fieldBackground.withAlpha (0.98f));
            field.setColour (juce::TextEditor::textColourId, headerstyle::lightText);
            field.onReturnKey = [this] { commitHeaderValueEntry(); };
            field.onFocusLost = [this] { commitHeaderValueEntry(); };
            field.onEscapeKey = [this] { cancelHeaderValueEntry(); };
            break;
    }
}

// Called from the slow pass and not from the fields' Enter, Escape or focus callbacks. Deleting a
// field inside one of those would destroy the object that is still making the call.
void TanvoAudioProcessorEditor::releaseClosedTextFields()
{
    for (auto* field : { &slotRenameField, &slotGainField, &draftValueField, &headerValueField })
        field->release();
}

void TanvoAudioProcessorEditor::createValueSliders()
{
    headerstyle::applyHeaderSliderStyle (velocitySlider, velocityLabel, "VELOCITY", headerLookAndFeel);
    headerstyle::applyHeaderSliderStyle (roundRobinSlider, roundRobinLabel, "ROUND ROBIN", headerLookAndFeel);
    headerstyle::applyHeaderSliderStyle (retriggerSlider, retriggerLabel, "RETRIGGER", headerLookAndFeel);

    // The range is set before the value, since JUCE limits a value to the range in force at that
    // moment. A matrix size set through these sliders thus stays between 1 and 12 in both
    // directions.
    velocitySlider.setRange (1.0, 12.0, 1.0);
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    velocitySlider.onValueChange = [this] { applyMatrixResize(); };

    roundRobinSlider.setRange (1.0, 12.0, 1.0);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    roundRobinSlider.onValueChange = [this] { applyMatrixResize(); };

    // Values snap to steps of 10 counted from 20, so 47 becomes 50, and anything outside 20 to 500
    // is pulled to the nearer end.
    retriggerSlider.setRange (20.0, 500.0, 10.0);
    retriggerSlider.setValue (processor.retriggerMs, juce::dontSendNotification);
    retriggerSlider.onValueChange = [this]
    {
        processor.setRetriggerMs ((int) retriggerSlider.getValue());
        repaint (scaleToUi (layout.retriggerBox.expanded (2)));
    };

    // The sliders and their labels are children of the editor but stay hidden. They serve as the
    // store for the values, with range and change callback, while the visible boxes are painted by
    // headerValues.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &velocitySlider, &roundRobinSlider, &retriggerSlider,
                                                                        &velocityLabel, &roundRobinLabel, &retriggerLabel })
    {
        addAndMakeVisible (c);
        c->setVisible (false);
    }

    valueLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.setColour (juce::Label::textColourId, headerstyle::lightText);
    valueLabel.setFont (juce::Font (12.0f));
    valueLabel.getProperties().set ("valueLabel", false);
    valueLabel.setLookAndFeel (&headerLookAndFeel);
    addChildComponent (valueLabel);
}

void TanvoAudioProcessorEditor::chooseInitialUiScale()
{
    // The scale the user chose stays theirs on a screen too small for it: this start falls back
    // to what fits, and the next start on a larger screen opens at the choice again.
    const auto stored = loadUiScalePreset();
    // The result is applied without being stored. With a stored choice of 2 (200%) on a screen
    // that only takes 150%, the editor opens at preset 1, while the next line gives the processor
    // the choice of 2 back.
    applyUiScale (chooseStartupUiScale (stored, processor.uiScalePreset, findDisplayRoom (*this)), false);
    processor.uiScalePreset = juce::jlimit (0, 2, stored.value_or (processor.uiScalePreset));

    // With no choice on file yet, the processor's preset is written down as the first one, limited
    // to 0 to 2 by the line above.
    if (! stored.has_value())
        saveUiScalePreset (processor.uiScalePreset);
}

// Puts an editor opened on a live session back at the part of the matrix marked for recording: the
// first cell of the range becomes the punch cell and the processor's target. A full range marks
// nothing in particular, and without samples or with another source there is nothing to punch
// into, so these cases leave the punch cell alone.
void TanvoAudioProcessorEditor::restoreRecordingRange()
{
    if (processor.sourceMode.load() != 0 || ! processor.hasRecordedSamples() || isClampRangeFull())
        return;

    const auto range = processor.getClampRange();
    recording.punchColumn = range.velocityStart;
    recording.punchRow = range.roundRobinStart;
    processor.selectTargetCell (recording.punchColumn, recording.punchRow);
}

void TanvoAudioProcessorEditor::readRecentProjects()
{
    recentProjects = RecentProjectList::load (tanvo::getRecentProjectsFile());
}

//============================================================================== layout and UI scale
juce::Rectangle<int> TanvoAudioProcessorEditor::scaleToUi (juce::Rectangle<int> design) const noexcept
{
    // Layout rectangles are kept in unscaled design units, while component bounds and repaint
    // areas are in scaled pixels. At a factor of 1.5 a box 40 units wide takes up 60 pixels, so a
    // design rectangle has to pass through here before it reaches setBounds() or repaint().
    return tanvo::editor::scaleToUi (design, getUiScaleFactor());
}

juce::Rectangle<int> TanvoAudioProcessorEditor::scaleToUi (juce::Rectangle<float> design) const noexcept
{
    return tanvo::editor::scaleToUi (design, getUiScaleFactor());
}

// The way back, for mouse positions: hit tests compare against the layout, so a pixel position is
// divided by the scale before it is used.
juce::Point<float> TanvoAudioProcessorEditor::toDesignPoint (juce::Point<float> pixel) const noexcept
{
    return tanvo::editor::toDesignPoint (pixel, getUiScaleFactor());
}

juce::Rectangle<float> TanvoAudioProcessorEditor::toDesignRect (juce::Rectangle<int> pixel) const noexcept
{
    return tanvo::editor::toDesignRect (pixel, getUiScaleFactor());
}

bool TanvoAudioProcessorEditor::uiScaleFitsDisplay (int preset) const
{
    return tanvo::editor::uiScaleFitsDisplay (preset, findDisplayRoom (*this));
}

int TanvoAudioProcessorEditor::largestFittingUiScale() const
{
    return tanvo::editor::largestFittingUiScale (findDisplayRoom (*this));
}

// Takes any preset and uses one that fits the display, which may be smaller than the one asked
// for. With store set, it is this fitted preset that is remembered, so storing is meant for a
// choice made by the user and not for a fallback.
void TanvoAudioProcessorEditor::applyUiScale (int preset, bool store)
{
    uiScalePreset = fittingUiScale (preset, findDisplayRoom (*this));

    if (store)
    {
        processor.uiScalePreset = uiScalePreset;
        saveUiScalePreset (uiScalePreset);
    }

    uiScaleButton.setButtonText ({});
    updateButtonUiScale();

    // JUCE calls resized() from here only when the size really changes. Applying the same preset
    // again therefore repaints the buttons above but does not lay the editor out anew.
    const auto size = scaledEditorSize (uiScalePreset);
    setSize (size.x, size.y);
}

void TanvoAudioProcessorEditor::ensureUiScaleFitsDisplay()
{
    // A fit for this display, not a choice: the stored scale is kept.
    if (! uiScaleFitsDisplay (uiScalePreset))
        applyUiScale (largestFittingUiScale(), false);
}

juce::PopupMenu TanvoAudioProcessorEditor::buildUiScaleMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&headerLookAndFeel);
    const char* const names[] { "100%", "150%", "200%" };

    // Item ids start at 1 because JUCE reports 0 for a menu closed without a choice, and
    // showUiScaleMenu() takes the 1 off again: 150% is item 2 and preset 1. Presets too large for
    // the display are listed but cannot be picked.
    for (int preset = 0; preset < 3; ++preset)
        menu.addItem (preset + 1, names[preset], uiScaleFitsDisplay (preset), preset == uiScalePreset);

    return menu;
}

void TanvoAudioProcessorEditor::showUiScaleMenu()
{
    const auto s = getUiScaleFactor();
    buildUiScaleMenu().showMenuAsync (juce::PopupMenu::Options()
                                          .withTargetComponent (uiScaleButton)
                                          .withMinimumWidth (juce::roundToInt (72.0f * s))
                                          .withStandardItemHeight (juce::roundToInt (22.0f * s)),
                                      [safeThis = juce::Component::SafePointer<TanvoAudioProcessorEditor> (this)] (int result)
                                      {
                                          // The new size is applied only after the area that the
                                          // closing menu uncovered has been painted. The editor
                                          // may be deleted during that wait, which is why the
                                          // pointer is tested inside the inner callback.
                                          tanvo::platform::afterUncoveredAreasPainted ([safeThis, result]
                                          {
                                              if (safeThis != nullptr && result != 0)
                                                  safeThis->applyUiScale (result - 1, true);
                                          });
                                      });
}

// Each button carries the scale as a property of its own, so the new factor has to be handed to
// all of them whenever the preset changes. The components in the last list need a repaint even
// where they get no such property.
void TanvoAudioProcessorEditor::updateButtonUiScale()
{
    const auto s = getUiScaleFactor();

    for (auto* button : { &recButton, &clearButton, &slotBankButton1, &slotBankButton2, &instrButton, &importButton,
                          &exportButton, &helpButton, &uiScaleButton, &projectButton })
    {
        button->getProperties().set ("uiScale", s);
        button->repaint();
    }

    for (auto& button : reviewButtons)
        button.getProperties().set ("uiScale", s);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &importIconButton, &exportIconButton, &sourceSelector,
                                                                        &instrButton, &importButton, &exportButton,
                                                                        &settingsButton, &projectButton })
        c->repaint();
}

// Also called directly when the size stays the same but something else the layout depends on has
// changed: the slot bank, a carousel caption, or the reviewed take becoming ready to distribute.
// The captions are read from the buttons, so a new caption has to be set before the call.
void TanvoAudioProcessorEditor::resized()
{
    LayoutInputs inputs;
    inputs.standalone = isStandalone();
    inputs.infoPanelExpanded = infoPanel.isExpanded();
    inputs.liveTakeReadyToDistribute = isLiveTakeReadyToDistribute();
    inputs.slotBank = slotBank;
    inputs.carouselCaptions = { instrButton.getButtonText(), importButton.getButtonText(), exportButton.getButtonText() };
    layout = computeEditorLayout (inputs);

    const auto whole = getLocalBounds();
    aboutOverlay.setBounds (whole);
    aboutOverlay.setUiScale (getUiScaleFactor());
    aboutOverlay.setOverlayArea (layout.contentArea);
    processingOverlay.setBounds (whole);

    // Keeps the progress overlay in front for as long as something runs, with dialogs and header
    // controls beneath it.
    if (runner.isRunning() || animations.virtualSamplingActive)
        processingOverlay.toFront (false);

    // Each dialog covers the whole editor and is an optional object, so the ones that are not open
    // are skipped. A new kind of dialog has to be listed here to follow a change of scale.
    for (juce::Component* view : std::initializer_list<juce::Component*> { choiceDialog.get(), recordRangeDialog.get(),
                                                                           punchOverwriteDialog.get(), matrixReplaceDialog.get(),
                                                                           batchPausedDialog.get(), exportSettings.get(),
                                                                           batchReview.get(), importAnalysis.get(),
                                                                           virtualInstrumentSetup.get(), textInputDialog.get() })
        if (view != nullptr)
            view->setBounds (whole);

    // Only the group visible in the current form of the program is given bounds; the buttons of
    // the other group stay hidden and keep none.
    if (inputs.standalone)
    {
        sourceSelector.setBounds (scaleToUi (layout.sourceSelector));
        instrButton.setBounds (scaleToUi (layout.carouselButtons[0]));
        importButton.setBounds (scaleToUi (layout.carouselButtons[1]));
        exportButton.setBounds (scaleToUi (layout.carouselButtons[2]));
        projectButton.setBounds (scaleToUi (layout.projectButton));
    }
    else
    {
        exportIconButton.setBounds (scaleToUi (layout.exportIconButton));
        importIconButton.setBounds (scaleToUi (layout.importIconButton));
    }

    helpButton.setBounds (scaleToUi (layout.helpButton));
    uiScaleButton.setBounds (scaleToUi (layout.uiScaleButton));

    if (settingsButton.isVisible())
        settingsButton.setBounds (scaleToUi (layout.settingsButton));

    slotBankButton1.setBounds (scaleToUi (layout.slotBankButtons[0]));
    slotBankButton2.setBounds (scaleToUi (layout.slotBankButtons[1]));
    recButton.setBounds (scaleToUi (layout.recButton));
    randButton.setBounds (scaleToUi (layout.randButton));
    clearButton.setBounds (scaleToUi (layout.clearButton));

    velocitySlider.setBounds (scaleToUi (layout.velocityBox));
    velocityLabel.setBounds (scaleToUi (layout.velocityBox));
    roundRobinSlider.setBounds (scaleToUi (layout.roundRobinBox));
    roundRobinLabel.setBounds (scaleToUi (layout.roundRobinBox));
    retriggerSlider.setBounds (scaleToUi (layout.retriggerBox));
    retriggerLabel.setBounds (scaleToUi (layout.retriggerBox));

    headerValues.layOutField();
    valueLabel.setBounds (0, 0, 0, 0);

    statusLabel.setBounds (scaleToUi (layout.statusLine));
    statusLabel.setFont (juce::Font (11.0f * getUiScaleFactor(), juce::Font::bold));

    updateReviewButtons();

    // An open name field is begun again on the same slot, so that it moves to that slot's place in
    // the new layout.
    if (getRenameSlot() >= 0)
        beginSlotRename (getRenameSlot());

    layoutSlotGainEntry();

    // Placed last and raised without taking the focus, so an open settings window stays in front
    // of everything laid out above.
    if (settingsWindow != nullptr)
    {
        settingsWindow->setBounds (whole);
        settingsWindow->toFront (false);
    }
}

//============================================================================== painting
void TanvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // An opaque background picture covers every pixel, so the black beneath it would never show;
    // and the content area's black covers the picture, which is left out where that black
    // covers whole pixels. Each pixel ends as it would with everything drawn.
    if (! pictures.isBackgroundOpaque())
        g.fillAll (juce::Colours::black);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (wholePixelsWithin (layout.contentArea.toFloat() * getUiScaleFactor()));
        pictures.paintBackground (g, getLocalBounds());
    }

    // Everything up to this line works in pixels, including the excluded area and the background
    // picture; everything after it draws in design units. Moving a call across this line would
    // draw it at the wrong size.
    g.addTransform (juce::AffineTransform::scale (getUiScaleFactor()));

    if (! pictures.hasBackground())
        chrome::paintBackgroundGradients (g);

    g.setColour (juce::Colours::black);
    g.fillRect (layout.contentArea);

    if (const auto* logo = pictures.productLogo(); logo != nullptr && ! layout.logoArea.isEmpty())
        logo->drawWithin (g, layout.logoArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);

    const auto strip = makeHeaderStripState();
    // The level history may belong to another slot than the selected one. It is drawn in the
    // colour of the slot it was taken from, and the selected slot's colour serves while there is
    // no history.
    const auto historySlot = strip.history.lastIndex >= 0 ? strip.history.slot : selectedSlot;
    chrome::paintHeaderStrip (g, layout.headerDisplay, layout.headerDisplayTab, strip, getSlotColour (historySlot),
                              getSlotColour (selectedSlot), pictures.smiley());

    // Component bounds are in pixels, but the transform is already in force, so they are divided
    // by the scale first: at 1.5 a button at x 150 is drawn at x 100 in design units.
    headerValues.paint (g, (randButton.getBounds().toFloat() / getUiScaleFactor()).toNearestInt(), session);
    paintRecordButton (g);
    paintInfoPanel (g);

    paintSlotStrip (g);
    paintMatrixGrid (g, layout.matrixGrid);
    // Painted after the grid, because the marked range lies on top of the cells.
    paintClampRange (g);
}

//============================================================================== poll timer
void TanvoAudioProcessorEditor::timerCallback()
{
    const auto t = now();
    auto slowRan = false;

    // The fast part reports false while a background operation runs and after it has carried out a
    // project action. The slow part is then left out for this tick and the cadence is not moved on
    // either.
    if (runFastDuties (t))
    {
        if (const auto tick = cadence.next(); tick.slow)
        {
            runSlowDuties (t, tick);
            slowRan = true;
        }
    }

    if (paintClock.has_value() && cadence.paintDue (slowRan))
        tanvo::platform::WindowPaintClock::paintPendingRegions();

    // The X events that this tick's painting or any other callback read into Xlib's queue, where
    // the message loop would leave them until more came (the area a closed menu uncovered stays
    // unpainted meanwhile), and what they ask to have painted, on the screen now rather than at
    // the next paint. Last, since what an event does may close this editor.
    const SafePointer<TanvoAudioProcessorEditor> alive (this);

    if (tanvo::platform::dispatchQueuedWindowEvents() && alive != nullptr && paintClock.has_value())
        tanvo::platform::WindowPaintClock::paintPendingRegions();
}

// Does what has to happen on every tick and reports whether the slow part may follow. The order
// matters: a running operation stops everything below it, a waiting project action comes before
// the recording states, and these are settled before playback takes its next step.
bool TanvoAudioProcessorEditor::runFastDuties (double t)
{
    processor.pollVirtualInstrumentJob();

    // A release of the space bar while another window has the focus is not reported to this
    // editor. The held state is therefore checked against the keyboard itself, or the key would
    // seem to stay down.
    if (spaceHeld && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
        spaceHeld = false;

    headerValues.tick();

    if (animations.virtualSamplingActive)
        updateVirtualSamplingOverlay();

    // During an operation only the runner is served. Playback steps, pending project actions and
    // the end of a retake all wait until it is over.
    if (runner.isRunning())
    {
        runner.tick();

        // A completion repaints what it changed; planning the poll's repaint in the same message
        // lets both share one paint instead of a second full one on the next pass.
        if (! runner.isRunning())
            repaintWhereChanged();

        return false;
    }

    // The focus can only be taken once no dialog or text field is open and the matrix has a filled
    // cell to move to. Until then the request stays pending and is tried again on the next tick.
    if (focusClaimPending && canMoveBetweenCells())
    {
        focusClaimPending = false;
        claimKeyboardFocus();
    }

    // A project action may replace the session, so it waits until nothing is armed, no hit is
    // being written and no sampling run is active. A capture stop still pending is settled first,
    // against the session it belongs to.
    if (projectFlow.hasPendingAction() && ! processor.isCaptureArmed() && ! processor.isHitInProgress() && ! animations.virtualSamplingActive)
    {
        if (recording.punchStopPending)
            handleCaptureStopped();

        // The action is taken out before it is called, so it is no longer pending while it runs
        // and may queue another. The tick ends afterwards, because values read before the action
        // may no longer hold.
        auto action = projectFlow.takePendingAction();
        action();
        return false;
    }

    // The last argument lets the controller accept a completed run only with the capture disarmed
    // and no hit in progress, which is also what finishRetake() demands before it does anything.
    if (takeReview.takeCompletedPunchRuns (processor.completedPunchRuns.load(), processor.recordingMode.load() == 1,
                                           ! processor.isCaptureArmed() && ! processor.isHitInProgress()))
    {
        animations.recHighlight = 0.0f;
        finishRetake();
    }

    // Asked again on each tick while a stop or pause is pending. handleCaptureStopped() returns
    // without any change until the capture is disarmed and the last hit has ended.
    if (recording.punchStopPending || recording.pausePending)
        handleCaptureStopped();

    {
        // Only the fields needed to follow the capture are filled in here. The full reading, with
        // the selected cell and the undo state, is made by readTakeReview() when the buttons need
        // it.
        tanvo::editor::matrix::TakeReviewController::Reading activity;
        activity.reviewing = processor.isReviewingTakes();
        activity.stopped = processor.stopped.load();
        activity.armed = processor.isCaptureArmed();
        activity.hitInProgress = processor.isHitInProgress();
        activity.matrixFull = processor.matrixFull.load();
        takeReview.track (activity);
    }

    // The interval is worked out from tempo and division on every tick, so a change to either
    // takes effect while playback is running.
    if (playback.advanceClock (t, MatrixPlayback::stepIntervalMs (processor.previewBpm, processor.previewDivision)))
        playNextMatrixCell();

    if (animations.tickRecHighlight (processor.hasRecordedSamples() && ! isClampRangeFull() && ! processor.isCaptureArmed()))
        repaint (scaleToUi (layout.recButton.expanded (4)));

    if (recordRange.tick())
        repaint (scaleToUi (layout.matrixGrid.expanded (10)));

    animations.tickFlash (t);

    if (animations.tickLearnHint (t))
        repaint (scaleToUi (learnHintArea()));

    // Outside punch-in the trace is cleared on every tick, so it starts empty when punch-in begins
    // the next time.
    if (! isPunchInMode())
        punchTrace.reset();
    else if (punchTrace.advance (t))
        repaint (scaleToUi (layout.infoPanel.expanded (4)));

    return true;
}

// Runs on every fourth tick, about every 16 ms. The costlier checks inside it follow flags of the
// tick and come round less often still.
void TanvoAudioProcessorEditor::runSlowDuties (double t, const PollCadence::Tick& tick)
{
    if (tick.checkUiScale)
        ensureUiScaleFitsDisplay();

    if (tick.checkAudioRoutes && isStandalone())
        checkAudioRoutes (true);

    settleCaptureWithoutDevice();

    // The caption's unsaved mark builds the whole state signature, so it is refreshed with the
    // preset check and after project actions rather than on every pass.
    if (tick.checkPreset)
        checkPresetModified();

    // A per-user file found unreadable is never written over, one found damaged is kept beside it,
    // one that cannot be written, or whose write another instance held off, loses its changes; the
    // user is told of each, a notice at a time, so that none hides the one before or a fresh
    // failure report. The setup screen and the import review cover the status line: a notice
    // waits until it shows.
    const auto statusLineCovered = virtualInstrumentSetup != nullptr || importAnalysis != nullptr;

    if (! statusLineCovered && ! statusMessage.isFreshAttention())
    {
        if (tanvo::takeUnreadableUserFileNotice())
            statusMessage = tanvo::editor::unreadableSettingsMessage;
        else if (const auto unwritable = tanvo::takeUnwritableUserFileNotice(); unwritable != juce::File())
            statusMessage = tanvo::editor::makeUnwritableSettingsMessage (unwritable);
        else if (const auto inUse = tanvo::takeInUseUserFileNotice(); inUse != juce::File())
            statusMessage = tanvo::editor::makeInUseSettingsMessage (inUse);
        else if (const auto kept = tanvo::takeDamagedUserFileNotice(); kept != juce::File())
            statusMessage = tanvo::editor::makeDamagedSettingsMessage (kept);
    }

    // The input meter moves here only: a read anywhere else would take the peak away from it.
    slowPassCapture = processor.getCaptureStatus (TanvoAudioProcessor::InputPeakRead::take);
    // One reading serves both the meter and the controls. The meter is updated first, because the
    // status line built by the next call shows its level.
    inputLevel.update (slowPassCapture.peakDb);
    showControlStates (slowPassCapture);

    aboutOverlay.advanceFade();

    if (isHoverHelpEnabled())
        updateHoverHint (toDesignPoint (getMouseXYRelative().toFloat()));

    const auto source = processor.sourceMode.load();
    const auto floorStatus = processor.getNoiseFloorStatus (selectedSlot);
    // The value shown comes from the first source that applies: a floor set by hand wins over any
    // measured one, then comes the floor of the imported files or of the instrument, and for live
    // input the learned floor, if there is one. Otherwise the starting value is passed on
    // unchanged.
    auto shownFloor = -9999.0f;

    if (const auto requested = processor.getProcessingSettings (false); requested.manualNoiseFloorEnabled)
        shownFloor = requested.manualNoiseFloorDb;
    else if (source == 1)
        shownFloor = processor.getOfflineNoiseFloorDb (selectedSlot);
    else if (source == 2)
        shownFloor = processor.getInstrumentNoiseFloorDb (selectedSlot);
    else if (floorStatus.hasFloor)
        shownFloor = floorStatus.floorDb;

    // Measuring is shown for live input only, since the other two sources take their floor from
    // material that is not being listened to.
    noiseFloorIndicator.update (floorStatus.measuring && source == 0, selectedSlot, shownFloor);

    // A slot may have been switched off since the last pass. The selection then moves to the first
    // active slot of the same bank, or stays where it is when the bank has none.
    if (! processor.getSlotInfo (selectedSlot).active)
        selectFirstAvailableSlotOfBank();

    // The cell flashes fall per 4 ms tick; this pass runs every fourth tick.
    animations.decayCellFlashes (ticksPerSlowPass);

    updateSlotMetersAndPunch (t);

    animations.tickSlotSwitch (t, selectedSlot);
    releaseClosedTextFields();

    repaintWhereChanged();
}

void TanvoAudioProcessorEditor::updateSlotMetersAndPunch (double t)
{
    const auto punchIn = isPunchInMode();
    const auto punch = processor.getPunchStatus();
    // Peaks arrive as measured at the input. The lead slot's output gain is added so that marker
    // and trace show the level after gain: a peak of -18 dB with a gain of 6 dB is drawn at -12
    // dB.
    const auto leadGainDb = processor.getSlotInfo (punch.leadSlot).outputGainDb;

    // The count is bounded so that hits arriving while the queue is being emptied cannot keep the
    // message thread here. What is left over is taken on the next pass.
    for (int i = 0; i < 257; ++i)
    {
        TanvoAudioProcessor::PunchHitEvent hit;

        if (! processor.popPunchHitEvent (hit))
            break;

        punchMarker.onHit (hit.hitNumber, hit.peakDb + leadGainDb, punchIn, t);
    }

    punchMarker.update (punchIn, t);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto s = (size_t) slot;
        auto& glow = animations.slotSelection[s];
        // The glow moves towards 1 for the selected slot and towards 0 for the others, in steps
        // that allow for the four ticks between two passes.
        glow = matrix::slotstrip::advanceGlow (glow, slot == selectedSlot ? 1.0f : 0.0f, ticksPerSlowPass);
        // Reading and clearing the peak is a single atomic step, so no peak that the audio thread
        // writes in between is lost. Each pass sees the highest level since the one before, and a
        // second reader would take it away.
        const auto levelDb = slotMeters.update (slot, processor.meters.slotInputPeaks[s].exchange (0.0f), ticksPerSlowPass);

        if (punchIn && slot == processor.getActiveLeadSlot())
        {
            punchTrace.setLiveLevel (levelDb + leadGainDb);
            repaint (scaleToUi (layout.infoPanel));
        }
    }
}

// Runs on each tick of a sampling run. While the run goes on it only moves the progress; once the
// processor reports that it has ended, it decides between retrying, pausing, a review and a plain
// message.
void TanvoAudioProcessorEditor::updateVirtualSamplingOverlay()
{
    const auto status = processor.getVirtualInstrumentStatus();
    const auto settings = processor.getMidiSamplingSettings();
    animations.tickVirtualSampling (samplingTargetProgress (status, settings.autoPreRun));
    processingOverlay.refresh();

    if (status.running)
        return;

    // Called before the queue or the review takes over, so that it cannot hide an overlay they put
    // up. The overlay stays visible if a background operation is still using it.
    const auto finishOverlay = [this]
    {
        animations.stopVirtualSampling();
        showOverlay (processingOverlay, runner.isRunning());
    };

    switch (decideSamplingRunEnd (status.failureText, status.silentSlotMask != 0, status.completed, status.stoppedByDevice,
                                  batch.state.active, settings.customVelocityMap, batch.state.retry))
    {
        case SamplingRunEnd::retryBatchKey:
            finishOverlay();
            batch.getQueue().retryCurrentKey();
            break;
        case SamplingRunEnd::showBatchReview:
            finishOverlay();
            showBatchReview();
            break;
        case SamplingRunEnd::reportComplete:
            finishOverlay();
            statusMessage = "VIRTUAL SAMPLING COMPLETE";
            break;
        case SamplingRunEnd::pauseBatch:
            // The pause ends the run's overlay itself and clears what the key left half sampled.
            batch.getQueue().pauseFor (status.stoppedByDevice ? tanvo::editor::audioDeviceLostReason : juce::String());
            break;
        case SamplingRunEnd::reportStopped:
            finishOverlay();
            statusMessage = "VIRTUAL SAMPLING STOPPED";
            break;
        case SamplingRunEnd::reportDeviceLost:
            finishOverlay();
            statusMessage = tanvo::editor::samplingDeviceLostMessage;
            break;
        case SamplingRunEnd::keepShowing:
            break;
    }
}

//============================================================================== status and controls
CaptureStatus TanvoAudioProcessorEditor::readCaptureStatus()
{
    // Leaves the input peak in place, so this may be called as often as needed between two slow
    // passes without a gap in the level meter.
    return processor.getCaptureStatus (TanvoAudioProcessor::InputPeakRead::leave);
}

// Collects what the controls and the painting need into one value, so that they agree with each
// other even if the audio thread moves on meanwhile. The capture status is passed in, because the
// caller decides whether reading it takes the input peak.
EditorSession TanvoAudioProcessorEditor::takeSession (const CaptureStatus& capture)
{
    EditorSession s;
    s.libraryRevision = processor.libraryRevision.load();
    s.capture = capture;
    s.sourceMode = processor.sourceMode.load();
    s.reviewing = processor.isReviewingTakes();
    s.stopped = processor.stopped.load();
    s.rows = processor.rows.load();
    s.standalone = isStandalone();
    s.audioDevice = readAudioDeviceState();
    s.slotInputsLost = presetSession.audio.getLostSlotInputsText();
    s.instrument = processor.getVirtualInstrumentStatus();
    s.slotStrip = readSlotStripFacts();
    // The lead slot is locked as soon as there is any take or filled cell; the strip then refuses
    // a change of lead with "CLEAR TO CHANGE LEAD".
    s.slotStrip.leadLocked = capture.sampleCount > 0 || capture.filledCells > 0;
    s.anySlotReady = std::any_of (s.slotStrip.slots.begin(), s.slotStrip.slots.end(), [] (const SlotInfo& slot) { return slot.ready; });

    s.clampRangeFull = isClampRangeFull();
    s.clampRange = processor.getClampRange();
    s.hasRecordedSamples = processor.hasRecordedSamples();
    s.operationRunning = runner.isRunning();
    s.recStartPending = recording.recStartPending;
    s.recordingPaused = recording.punchPaused;
    s.pausePending = recording.pausePending;
    s.finishAfterPause = recording.finishAfterPause;
    s.recStartColumn = recording.punchColumn;
    s.recStartRow = recording.punchRow;
    s.matrixPlaybackActive = playback.isActive();
    s.playbackOrderName = getPlaybackOrderName();
    s.playbackMode = playback.getMode();
    // The export position counts only while the selector still stands on the processor's source
    // mode. If the mode was changed elsewhere, the export position is out of date and is treated
    // as not shown.
    s.selectorShowsExport = sourceSelector.showsExport && sourceSelector.sourceMode == s.sourceMode;
    s.canUndoAutoTrim = processor.canUndoAutoTrim();

    // Outside punch-in the punch fields keep their defaults and the processor is not asked for
    // them.
    if (isPunchInMode())
        s.punch = processor.getPunchStatus();

    return s;
}

void TanvoAudioProcessorEditor::refreshPaintCaches()
{
    // The caches' keys follow the library: read here, the paints that follow find them current.
    // A hidden editor (still being built) paints nothing yet.
    if (! isVisible())
        return;

    refreshDynamicsEvaluation();
    matrixLayers.refresh (processor, session, selectedSlot);

    // During the fade between two slots the grid draws both, so the layer of the slot being left
    // has to be kept current until the switch ends.
    if (isSlotSwitchRunning())
        matrixLayers.refresh (processor, session, animations.slotSwitchFromSlot);

    // The index -1 stands for the layer of reviewed takes, which belongs to no single slot. The
    // drop-out search and the grid look it up under the same index.
    if (session.reviewing)
        matrixLayers.refresh (processor, session, -1);

    if (! isPunchInMode() && ! infoPanel.isDynamicsTabShown())
        refreshSelectedCellInfo (false);
}

void TanvoAudioProcessorEditor::refreshControlStates()
{
    showControlStates (readCaptureStatus());
}

void TanvoAudioProcessorEditor::showControlStates (const CaptureStatus& capture)
{
    // The steps build on each other: the caches are refreshed from the new session, the drop-out
    // search reads the refreshed take layer, and the button states are computed from the completed
    // session.
    session = takeSession (capture);
    refreshPaintCaches();

    // Has to follow refreshPaintCaches(), because the cells searched for drop-outs are those of
    // the take layer it has just brought up to date.
    if (session.reviewing)
        session.dropoutTakes = tanvo::editor::matrix::liverecording::findDropoutTakes (matrixLayers.find (-1, session).cells,
                                                                                       session.capture.columns, session.capture.rows);

    ignoredHitNotice.update (session.capture.ignoredHitCount);
    session.hitIgnoredRecently = ignoredHitNotice.isShowing();
    const auto& snapshot = session;
    syncSlotRenameField();

    // The refusal stands for the mute: lifted in the settings window or by an audio setup, it is over.
    if (statusMessage.getText() == tanvo::editor::inputMutedMessage && ! isAudioInputMuted())
        statusMessage.setQuietly ({});

    applyHeaderControlStates (computeHeaderControlStates (snapshot));

    statusLabel.setText (formatStatusLine (chooseStatusText (snapshot, statusMessage), snapshot.capture.filledCells,
                                           snapshot.capture.cellCount, inputLevel.getDisplayedDb()),
                         juce::dontSendNotification);
}

void TanvoAudioProcessorEditor::applyHeaderControlStates (const HeaderControlStates& states)
{
    const auto& forceDimmed = tanvo::editor::HeaderControlLookAndFeel::forceDimmedProperty();
    // Compared before the new values are written below; afterwards the two sides would be equal
    // and the face would not be repainted.
    const auto faceChanged = recButton.isEnabled() != states.recEnabled
                             || (bool) recButton.getProperties()[forceDimmed] != states.recForceDimmed;
    recButton.setToggleState (false, juce::dontSendNotification);
    recButton.setButtonText ({});
    recButton.getProperties().set (forceDimmed, states.recForceDimmed);
    recButton.setEnabled (states.recEnabled);

    // The editor paints the button's face, whose outline reaches a pixel past the button.
    if (faceChanged)
        repaint (recButton.getBounds().expanded (2));

    randButton.setEnabled (states.playbackOrderEnabled);

    if (clearButton.getButtonText() != "RESET")
    {
        clearButton.setButtonText ("RESET");
        clearButton.repaint();
    }

    clearButton.setEnabled (states.resetEnabled);
    updateReviewButtons();

    importIconButton.setEnabled (states.importEnabled);
    exportIconButton.setEnabled (states.exportEnabled);

    // The source may change without the carousel, for example with a loaded project. The selector
    // then follows the processor and leaves the export position, which belonged to the earlier
    // choice.
    if (const auto mode = processor.sourceMode.load(); sourceSelector.sourceMode != mode)
    {
        sourceSelector.sourceMode = mode;
        sourceSelector.showsExport = false;
        sourceSelector.repaint();
    }

    sourceSelector.setEnabled (states.selectorEnabled);

    // Noted before the captions are replaced. The layout is computed from the caption texts, so a
    // changed centre caption calls for resized() at the end, when the buttons already hold the new
    // words.
    const auto centreCaptionChanged = importButton.getButtonText() != states.carouselCaptions[1];
    std::array<juce::TextButton*, 3> carousel { &instrButton, &importButton, &exportButton };

    for (size_t i = 0; i < carousel.size(); ++i)
        if (carousel[i]->getButtonText() != states.carouselCaptions[i])
        {
            carousel[i]->setButtonText (states.carouselCaptions[i]);
            carousel[i]->repaint();
        }

    instrButton.setEnabled (sourceSelector.isEnabled());
    exportButton.setEnabled (sourceSelector.isEnabled());
    importButton.setEnabled (states.carouselCentreEnabled);

    // These states are applied on every slow pass, so the selector is repainted only when its
    // action really becomes available or unavailable.
    if (sourceSelector.actionAvailable != importButton.isEnabled())
    {
        sourceSelector.actionAvailable = importButton.isEnabled();
        sourceSelector.repaint();
    }

    for (juce::Component* c : std::initializer_list<juce::Component*> { &velocitySlider, &roundRobinSlider, &velocityLabel, &roundRobinLabel })
        c->setEnabled (states.matrixSizeEnabled);

    retriggerSlider.setEnabled (states.retriggerEnabled);
    retriggerLabel.setEnabled (states.retriggerEnabled);

    if (centreCaptionChanged)
        resized();
}

//============================================================================== background operations
void TanvoAudioProcessorEditor::startBackgroundOperation (const juce::String& title, BackgroundOperationWork work,
                                                          BackgroundOperationCompletion completion, bool keepCaptureArmed,
                                                          std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    runner.start (title, std::move (work), std::move (completion), keepCaptureArmed, std::move (cancelFlag));
}

void TanvoAudioProcessorEditor::finishBackgroundOperation()
{
    runner.finish();
}

ProcessingOverlayState TanvoAudioProcessorEditor::getProcessingOverlayState() const
{
    ProcessingOverlayState state;
    state.uiScalePreset = uiScalePreset;
    state.samplingMode = animations.virtualSamplingActive;
    // A sampling run has its own progress, which takes precedence; the runner's progress is shown
    // only when no such run is active.
    state.progress = animations.virtualSamplingActive ? animations.virtualSamplingProgress : runner.getShownProgress();
    state.batchActive = batch.state.active;
    state.batchIndex = batch.state.index;
    state.batchKeys = batch.state.request.keys;
    state.operationRunning = runner.isRunning();
    state.cancelFlag = runner.getCancelFlag();
    state.operationCaption = runner.getCaption();

    if (animations.virtualSamplingActive)
        state.instrument = processor.getVirtualInstrumentStatus();

    return state;
}

// Showing also raises the overlay above whatever was opened since, without moving the keyboard
// focus.
void TanvoAudioProcessorEditor::showOverlay (juce::Component& overlay, bool visible)
{
    overlay.setVisible (visible);

    if (visible)
        overlay.toFront (false);

    overlay.repaint();
}

//============================================================================== dialogs
template <typename Dialog>
Dialog& TanvoAudioProcessorEditor::presentDialog (std::unique_ptr<Dialog>& holder, std::unique_ptr<Dialog> dialog)
{
    // The holder owns the dialog, and giving it a new one deletes the one before, so at most one
    // dialog of each kind is open. A callback that presents another dialog of its own kind thereby
    // destroys the dialog it was called from.
    holder = std::move (dialog);
    holder->setBounds (getLocalBounds());
    addAndMakeVisible (*holder);
    holder->toFront (false);

    // Adding the dialog put it in front of the progress overlay, which is raised again while
    // anything is running.
    if (runner.isRunning() || animations.virtualSamplingActive)
        processingOverlay.toFront (false);

    return *holder;
}

// The project actions and operations present their dialogs from their own files.
template TanvoAudioProcessorEditor::ChoiceDialogComponent& TanvoAudioProcessorEditor::presentDialog (
    std::unique_ptr<ChoiceDialogComponent>&, std::unique_ptr<ChoiceDialogComponent>);
// The template's body is in this file, so other source files can only link against the kinds
// instantiated by name here. A further kind presented from elsewhere needs a line of its own.
template TanvoAudioProcessorEditor::ExportSettingsComponent& TanvoAudioProcessorEditor::presentDialog (
    std::unique_ptr<ExportSettingsComponent>&, std::unique_ptr<ExportSettingsComponent>);

TanvoAudioProcessorEditor::ChoiceDialogComponent& TanvoAudioProcessorEditor::showChoiceDialog (
    juce::String title, juce::String message, juce::String primaryText, juce::String secondaryText,
    std::function<void()> onPrimary, std::function<void()> onSecondary, juce::String cancelText, std::function<void()> onCancel)
{
    return presentDialog (choiceDialog, std::make_unique<ChoiceDialogComponent> (std::move (title), std::move (message), std::move (primaryText),
                                                                                 std::move (secondaryText), std::move (onPrimary),
                                                                                 std::move (onSecondary), std::move (cancelText),
                                                                                 std::move (onCancel)));
}

void TanvoAudioProcessorEditor::closeChoiceDialog()
{
    choiceDialog.reset();
    repaint();
}

TanvoAudioProcessorEditor::TextInputDialogComponent& TanvoAudioProcessorEditor::showTextInputDialog (
    juce::String title, juce::String message, const juce::String& initialText,
    std::function<void (const juce::String&)> onOk, std::function<void()> onCancel)
{
    auto& dialog = presentDialog (textInputDialog, std::make_unique<TextInputDialogComponent> (*this, std::move (title), std::move (message),
                                                                                              initialText, std::move (onOk),
                                                                                              std::move (onCancel)));
    // JUCE gives the focus only to a component that is on the screen, so this has to wait until
    // presentDialog() has added the dialog.
    dialog.getTextField().grabKeyboardFocus();
    return dialog;
}

void TanvoAudioProcessorEditor::closeTextInputDialog()
{
    textInputDialog.reset();
    repaint();
}

//============================================================================== REC
void TanvoAudioProcessorEditor::onMainAction()
{
    // One button whose meaning follows the state, and the first case that applies wins: restart a
    // stopped review, distribute a finished take, arm again for the review, pause a recording,
    // resume a paused one, stop the playback, and from idle start something new. A case moved up
    // would hide the ones below it.
    const auto mode = processor.sourceMode.load();

    if (mode == 1 || mode == 2)
    {
        onMainActionWithoutLiveInput (mode);
        return;
    }

    if (processor.stopped.load())
    {
        restartAfterStop();
        return;
    }

    if (isLiveTakeReadyToDistribute())
    {
        distributeReviewedTakes();
        return;
    }

    if (processor.isReviewingTakes() && ! processor.isCaptureArmed())
    {
        rearmCaptureForReview();
        return;
    }

    if (processor.isCaptureArmed())
    {
        // Pressing REC while armed does not disarm at once. It asks for a pause, which takes
        // effect after the current hit, so that a take is not cut in the middle.
        requestRecordingPause();
        return;
    }

    if (recording.punchPaused)
    {
        // While the question about overwriting is still open the press is swallowed, so recording
        // cannot resume before it is answered.
        if (! recording.punchConfirmationPending)
            resumeRecording();

        return;
    }

    if (playback.isActive())
    {
        // The false ends the sequence but lets the cell that is sounding play to its end.
        stopPlayback (false);
        return;
    }

    startCaptureOrMatrixPlayback();
}

// Handles REC for sources that are not recorded live: mode 1 is files and mode 2 is the virtual
// instrument. A running instrument is stopped first, then a running playback; with neither,
// existing samples are played, and an empty matrix leads to the screen that fills it.
void TanvoAudioProcessorEditor::onMainActionWithoutLiveInput (int mode)
{
    if (mode == 2 && processor.getVirtualInstrumentStatus().running)
    {
        processor.stopVirtualInstrumentPlayback();
        statusMessage = "VIRTUAL SAMPLING CANCELLED";
        refreshControlStates();
        repaint();
    }
    else if (playback.isActive())
        stopPlayback (false);
    else if (processor.hasRecordedSamples())
        playSelection();
    else if (mode == 1)
        loadStems ({}, false);
    else
        openVirtualInstrumentSetup();
}

void TanvoAudioProcessorEditor::restartAfterStop()
{
    processor.stopped = false;

    // Arming is tried only after the last hit has ended and only if the checks for device, mute
    // and noise floor pass. The stopped mark is cleared either way, so a refused attempt leaves
    // the review open but disarmed.
    if (! processor.isHitInProgress() && requireNoiseFloorLearned())
        processor.setCaptureArmed (true);

    // Read back from the processor instead of assumed, because the arming above may have been
    // refused.
    recording.reviewCaptureActive = processor.isCaptureArmed();
    recording.punchPaused = false;
    refreshControlStates();
    resized();
    repaint();
}

// Hands the reviewed takes over to the matrix. If the processor does not accept them, the
// recording flags and the message stay as they were and the review goes on.
void TanvoAudioProcessorEditor::distributeReviewedTakes()
{
    stopPlayback (true);

    const auto accepted = processor.acceptReviewedTakes();

    if (accepted)
    {
        recording.punchPaused = false;
        recording.recStartPending = false;
        refreshTakeReview();
        statusMessage = "MATRIX READY";
    }

    refreshControlStates();
    resized();
    repaint();

    // Trimming starts last, after the views have been laid out for the finished matrix, and only
    // if a hook for it was set.
    if (accepted && takeReviewHooks.startAutoTrim != nullptr)
        takeReviewHooks.startAutoTrim();
}

void TanvoAudioProcessorEditor::rearmCaptureForReview()
{
    if (! requireNoiseFloorLearned())
        return;

    stopPlayback (true);
    recording.punchPaused = false;
    recording.recStartPending = false;
    processor.setCaptureArmed (true);
    refreshControlStates();
}

/** From idle: a full matrix with takes plays back (or asks for the range to record again);
    anything else arms the capture once the noise floor is known. */
void TanvoAudioProcessorEditor::startCaptureOrMatrixPlayback()
{
    const auto status = readCaptureStatus();
    const auto hasTakes = status.sampleCount > 0 || status.filledCells > 0;
    const auto rangeFull = isClampRangeFull();
    // Playing back needs a full matrix with takes, the whole range marked, and no recording start
    // pending. It works without a learned noise floor, so only the other outcomes have to pass
    // that check.
    const auto playsMatrix = status.matrixFull && hasTakes && rangeFull && ! recording.recStartPending;

    if (! playsMatrix && ! requireNoiseFloorLearned())
        return;

    if (status.matrixFull && hasTakes)
    {
        // A full matrix has no empty cell to go on with, so the range to record again has to be
        // confirmed. With 4 x 4 cells filled and only V01 and V02 marked, REC opens the range
        // dialog; with all of them marked it plays the matrix.
        if (recording.recStartPending || ! rangeFull)
            showRecordRangeDialog();
        else
            playSelection();

        return;
    }

    armCapture();
}

void TanvoAudioProcessorEditor::armCapture()
{
    // The ends of the range lie one past the last cell: 4 columns and 3 rows give 0 to 4 and 0 to
    // 3. The whole matrix is marked before arming, so a narrower range left from earlier does not
    // limit the new recording.
    processor.setClampRange (0, processor.getColumnCount(), 0, processor.rows.load());
    processor.setCaptureArmed (true);
    refreshControlStates();
}

//============================================================================== matrix playback
std::vector<MatrixPlayback::Cell> TanvoAudioProcessorEditor::buildPlaybackList (int mode)
{
    // Only the library can tell which cells hold a sample, so the list builder gets a function to
    // ask with. The random source belongs to the playback object and is handed back in for the
    // shuffled orders.
    return MatrixPlayback::buildList (mode, processor.isReviewingTakes(), processor.getColumnCount(), processor.rows.load(),
                                      processor.getClampRange(),
                                      [this] (int column, int row) { return processor.getCellInfo (column, row).hasSample; },
                                      playback.getRandom());
}

// Starts over from the top of a fresh list. The first cell sounds at once instead of after one
// step interval, and a list without cells leaves playback stopped with a message.
void TanvoAudioProcessorEditor::playSelection()
{
    stopPlayback (true);
    setLastAuditionedCell (-1, -1);

    if (playback.start (buildPlaybackList (playback.getMode()), now(),
                        MatrixPlayback::stepIntervalMs (processor.previewBpm, processor.previewDivision)))
        playNextMatrixCell();
    else
        statusMessage = "NO CELLS TO PLAY";

    refreshControlStates();
    repaint();
}

// Ends the sequence; stopAudition also silences the cell that is sounding. Several callers use
// this as a precaution, so the message appears only if something was playing, and callers with a
// message of their own set it afterwards.
void TanvoAudioProcessorEditor::stopPlayback (bool stopAudition)
{
    const auto wasPlaying = playback.stop();
    setLastAuditionedCell (-1, -1);

    if (stopAudition)
        processor.stopPreview();

    if (wasPlaying)
        statusMessage = "PLAYBACK STOPPED";

    refreshControlStates();
    repaint();
}

// Plays the next cell the processor accepts and marks it on the grid. The number of attempts is
// limited to the number of cells, so a list in which every cell is refused cannot hold up the
// poll.
void TanvoAudioProcessorEditor::playNextMatrixCell()
{
    // Cells whose preview is refused are skipped; a whole list of refusals plays silence.
    for (auto tried = 0; playback.isActive() && tried < tanvo::cellCount; ++tried)
    {
        const auto cell = playback.takeNextCell();

        if (! cell.has_value())
            return;

        if (processor.previewCell (cell->column, cell->row, selectedSlot))
        {
            setLastAuditionedCell (cell->column, cell->row);
            animations.flashCell (cell->column, cell->row);
            statusMessage = "PLAY " + cellName (cell->column, cell->row);
            return;
        }

        // A refusal at the end of the list ends this step. Without the test the search would carry
        // on into the next round of the list within the same step.
        if (playback.isAtListEnd())
            return;
    }
}

void TanvoAudioProcessorEditor::cyclePlaybackOrder()
{
    // The playback object gets the list builder itself, so that it can make the list of the order
    // it moves to; the same order would be missing cells if it kept the old one.
    playback.cycleOrder ([this] (int mode) { return buildPlaybackList (mode); });
    statusMessage = "PLAYBACK " + getPlaybackOrderName();
    refreshControlStates();
    repaint();
}

juce::String TanvoAudioProcessorEditor::getPlaybackOrderName() const
{
    return MatrixPlayback::orderName (playback.getMode());
}

//============================================================================== live recording
bool TanvoAudioProcessorEditor::isClampRangeFull() const
{
    // The ends are tested with "at least", not "equal": a range of 12 x 12 left from a larger
    // matrix still counts as full once the matrix has shrunk to 8 x 8.
    const auto range = processor.getClampRange();
    return range.velocityStart == 0 && range.roundRobinStart == 0 && range.velocityEnd >= processor.getColumnCount()
           && range.roundRobinEnd >= processor.rows.load();
}

// Punch-in means recording over parts of a matrix that is already full, with live input and no
// review open. Beyond that one sign of it is enough: a narrowed range, a start or pause pending, a
// paused or running range recording, or the processor's recording mode 1.
bool TanvoAudioProcessorEditor::isPunchInMode() const
{
    return processor.sourceMode.load() == 0 && ! processor.isReviewingTakes() && processor.matrixFull.load()
           && (! isClampRangeFull() || recording.recStartPending || recording.punchPaused || recording.pausePending
               || recording.rangeRecordingActive || processor.recordingMode.load() == 1);
}

// True once a reviewed live recording has filled the matrix and nothing is left to wait for: no
// retake position, no armed capture, no hit and no pending pause. REC then distributes the takes,
// and the layout changes with the same answer.
bool TanvoAudioProcessorEditor::isLiveTakeReadyToDistribute() const
{
    return processor.isReviewingTakes() && ! processor.stopped.load() && processor.matrixFull.load()
           && processor.retakeNext.load() < 0 && processor.sourceMode.load() == 0 && ! processor.isCaptureArmed()
           && ! processor.isHitInProgress() && ! recording.pausePending;
}

bool TanvoAudioProcessorEditor::isAudioInputMuted() const
{
    return isStandalone() && findAudioSetupContext().isInputMuted();
}

void TanvoAudioProcessorEditor::refuseWhileInputMuted()
{
    tellRefusal (tanvo::editor::inputMutedMessage);
}

// For refusals that come outside the poll: the controls are refreshed together with the message,
// so that it shows at once.
void TanvoAudioProcessorEditor::tellRefusal (const juce::String& text)
{
    statusMessage = text;
    refreshControlStates();
    repaint();
}

tanvo::editor::AudioDeviceState TanvoAudioProcessorEditor::readAudioDeviceState() const
{
    using tanvo::editor::AudioDeviceState;

    // Inside a host the audio belongs to the host, so it always counts as running there. The same
    // answer is given below when no device manager is found, so an unknown state refuses nothing.
    if (! isStandalone() || processor.isAudioRunning())
        return AudioDeviceState::running;

    const auto context = findAudioSetupContext();

    if (! context)
        return AudioDeviceState::running;

    auto* device = context.deviceManager->getCurrentAudioDevice();

    // An open device counts as running even if the processor has not been called yet, as can
    // happen just after a device was started.
    if (device != nullptr && device->isOpen())
        return AudioDeviceState::running;

    // A device that stopped by itself stays in the manager, closed, until it is reopened or replaced.
    return tanvo::editor::settings::isDeviceLost (*context.deviceManager) ? AudioDeviceState::lost : AudioDeviceState::none;
}

void TanvoAudioProcessorEditor::settleCaptureWithoutDevice()
{
    using tanvo::editor::AudioDeviceState;
    const auto state = readAudioDeviceState();
    // True only on the pass in which the device goes from running to lost, so the loss is reported
    // once and not on every pass that follows. This needs the state remembered in the next line
    // before any early return.
    const auto stopped = state == AudioDeviceState::lost && lastAudioDeviceState == AudioDeviceState::running;
    lastAudioDeviceState = state;

    if (state == AudioDeviceState::running)
        return;

    // An instrument run ends by itself when its device goes (the processor is released).
    const auto live = processor.sourceMode.load() == 0;
    // Worked out before the capture is settled, because the steps below clear the very flags it is
    // made of.
    const auto wasRecording = live && (processor.isCaptureArmed() || recording.pausePending || recording.punchStopPending);

    // The ordinary pause is requested first. It notes whether a range was being recorded, which
    // handleCaptureStopped() needs to find the cell to resume at.
    if (wasRecording && processor.isCaptureArmed() && ! recording.pausePending)
        requestRecordingPause();

    // Without a device no further audio block arrives to end the current hit or to carry out the
    // pause, so the processor is told to settle both here.
    processor.settleCaptureWithoutAudio();

    if (wasRecording)
    {
        // The take review's own tracking would tell the pause again, over the reason for it.
        handleCaptureStopped();
        recording.reviewCaptureActive = false;
    }

    if (! (wasRecording || stopped) || ! live)
        return;

    // Written after handleCaptureStopped(), whose pause message it replaces with the reason for
    // the pause.
    statusMessage = state == AudioDeviceState::lost ? tanvo::editor::audioDeviceLostMessage : tanvo::editor::noAudioDeviceMessage;
    refreshControlStates();
    repaint();
}

// Returns the reason why recording or sampling cannot start, or an empty text when it can. A rate
// of 0 for the takes skips the comparison, which a sampling run uses because it replaces the whole
// matrix. Differences up to half a hertz are ignored: 44100 beside 44100.3 passes, 48000 beside
// 44100 does not.
juce::String TanvoAudioProcessorEditor::findAudioDeviceProblem (double takesRate) const
{
    // Nothing records or samples without a device.
    if (readAudioDeviceState() != tanvo::editor::AudioDeviceState::running)
        return tanvo::editor::noAudioDeviceReason;

    // Takes of two rates would be exported side by side at ORIGINAL: the device must run at the
    // rate of what it adds to.
    if (const auto deviceRate = processor.getSampleRate(); deviceRate > 0.0 && takesRate > 0.0 && std::abs (deviceRate - takesRate) > 0.5)
        return tanvo::editor::sampleRateMismatchReason (deviceRate, takesRate);

    return {};
}

// The gate in front of every arming in this editor. It checks the device, then the mute, then the
// noise floors, and tells the user about the first thing that is missing, so a caller has nothing
// to add and simply returns on false.
bool TanvoAudioProcessorEditor::requireNoiseFloorLearned()
{
    if (const auto problem = findAudioDeviceProblem (processor.findTakeRateUnlike (processor.getSampleRate())); problem.isNotEmpty())
    {
        tellRefusal (tanvo::editor::recUnavailableMessage (problem));
        return false;
    }

    // A muted input records silence: nothing is armed on it, whatever floor was learned.
    if (isAudioInputMuted())
    {
        refuseWhileInputMuted();
        return false;
    }

    // A changed audio route forgets the learned floors before a capture is armed on them.
    if (isStandalone())
        checkAudioRoutes (true);

    if (processor.hasNoiseFloorForActiveSlots())
        return true;

    showLearnNoiseFloorHint();
    statusMessage = "LEARN NOISE FLOOR FIRST";
    refreshControlStates();
    return false;
}

void TanvoAudioProcessorEditor::showLearnNoiseFloorHint()
{
    animations.showLearnHint (now());
    noiseFloorIndicator.learnGlow = 1.0f;
    repaint (scaleToUi (learnHintArea()));
}

juce::Rectangle<int> TanvoAudioProcessorEditor::learnHintArea() const noexcept
{
    const auto& tab = layout.headerDisplayTab;
    // The box is 198 units wide and centred by starting 99 to the left of the tab's middle: with
    // the middle at 300 it runs from 201 to 399. It begins 3 units above the tab's lower edge, so
    // the two overlap.
    return { tab.getCentreX() - 99, tab.getBottom() - 3, 198, 55 };
}

// Only asks for the pause. The capture stays armed until the current hit is finished, and the poll
// then completes the change through handleCaptureStopped(). A second request is ignored while one
// is pending.
void TanvoAudioProcessorEditor::requestRecordingPause()
{
    if (! processor.isCaptureArmed() || recording.pausePending)
        return;

    recording.punchPaused = false;
    recording.pausePending = true;

    // Remembered now, because handleCaptureStopped() chooses by this flag between the punch
    // position and the number of filled cells when it looks for the cell to resume at.
    if (processor.getPunchStatus().active)
        recording.rangeRecordingActive = true;

    statusMessage = session.capture.hitInProgress ? "PAUSE PENDING - FINISHING CURRENT HIT" : "PAUSE PENDING";
    processor.requestPauseAfterCurrentHit();
    refreshControlStates();
    repaint();
}

// Completes a pause or stop once the capture is really at rest, and does nothing before that. It
// works out where recording would go on and leaves the editor paused at that cell, finished with
// the retake, or done with the whole recording.
void TanvoAudioProcessorEditor::handleCaptureStopped()
{
    const auto status = readCaptureStatus();

    if (status.armed || status.hitInProgress)
        return;

    recording.punchStopPending = false;

    if (processor.isReviewingTakes())
    {
        recording.pausePending = false;
        // In a review the recording counts as paused only if there is something to go on with,
        // which is not so when the matrix is full or the review was stopped.
        recording.punchPaused = ! (status.matrixFull || processor.stopped.load());
        recording.recStartPending = false;
        refreshTakeReview();
        refreshControlStates();
        resized();
        repaint();
        return;
    }

    int column = -1, row = -1;

    if (recording.rangeRecordingActive)
    {
        const auto punch = processor.getPunchStatus();
        column = punch.column;
        row = punch.row;
    }
    else if (status.rows > 0 && status.filledCells < status.cellCount)
    {
        column = status.filledCells / status.rows;
        row = status.filledCells % status.rows;
    }

    recording.pausePending = false;

    // A position outside the matrix means that no cell is left, and the recording is then reported
    // as complete.
    if (column >= 0 && column < status.columns && row >= 0 && row < status.rows)
    {
        recording.punchColumn = column;
        recording.punchRow = row;

        // The pause was asked for only to end the retake, so it goes straight on to finishRetake()
        // and does not stay paused at the cell.
        if (recording.finishAfterPause)
        {
            finishRetake();
            return;
        }

        recording.recStartPending = false;
        recording.punchPaused = true;
        statusMessage = "REC PAUSED " + cellName (column, row);
    }
    else
    {
        recording.recStartPending = false;
        recording.punchPaused = false;
        recording.finishAfterPause = false;
        statusMessage = "RECORDING COMPLETE";
    }

    refreshControlStates();
    repaint();
}

// Returns from recording parts of the matrix to the ordinary state: the whole matrix is marked
// again, all pending marks are cleared and the punch cell becomes -1, meaning none. With the
// capture armed or a hit in progress it does nothing, so callers have to let both end first.
void TanvoAudioProcessorEditor::finishRetake()
{
    if (processor.isCaptureArmed() || processor.isHitInProgress())
        return;

    switchPunchOff();
    processor.setClampRange (0, processor.getColumnCount(), 0, processor.rows.load());
    recording.recStartPending = false;
    recording.punchPaused = false;
    recording.pausePending = false;
    recording.rangeRecordingActive = false;
    recording.finishAfterPause = false;
    recording.punchColumn = -1;
    recording.punchRow = -1;
    statusMessage = "RETAKE FINISHED";
    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::refreshTakeReview()
{
    takeReview.refresh (readCaptureStatus(), processor.isReviewingTakes(), processor.lastRecording.load(),
                        [this] (int column, int row) { return processor.getCellInfo (column, row).takeNumber; });
}

void TanvoAudioProcessorEditor::updateReviewButtons()
{
    takeReview.updateButtons (readTakeReview());
}

void TanvoAudioProcessorEditor::handleReviewButton (int index)
{
    takeReview.press (index, readTakeReview());
}

tanvo::editor::matrix::TakeReviewController::Reading TanvoAudioProcessorEditor::readTakeReview() const
{
    tanvo::editor::matrix::TakeReviewController::Reading r;
    r.reviewing = processor.isReviewingTakes();
    r.stopped = processor.stopped.load();
    r.sourceMode = processor.sourceMode.load();
    r.operationRunning = runner.isRunning();
    r.armed = processor.isCaptureArmed();
    r.hitInProgress = processor.isHitInProgress();
    r.matrixFull = processor.matrixFull.load();
    r.readyToDistribute = isLiveTakeReadyToDistribute();
    r.selectedColumn = cellSelection.getColumn();
    r.selectedRow = cellSelection.getRow();

    // The cell and the undo state matter only to the visible review buttons and are not looked up
    // otherwise.
    if (r.reviewMode())
    {
        // The selection is tested first, because without a selected cell the column and row are
        // not valid indices for the library.
        r.selectedHasSample = cellSelection.hasCell() && processor.getCellInfo (r.selectedColumn, r.selectedRow).hasSample;
        r.canUndo = processor.canUndoTakeRemoval();
    }

    return r;
}

// Connects the review controller to the processor and the views, so the controller itself needs
// neither. The functions hold a plain pointer to this editor and must not be called once it is
// gone.
tanvo::editor::matrix::TakeReviewController::Hooks TanvoAudioProcessorEditor::makeTakeReviewHooks()
{
    tanvo::editor::matrix::TakeReviewController::Hooks h;
    h.uiScale = [this] { return getUiScaleFactor(); };
    h.stopPlayback = [this] { stopPlayback (true); };
    // Asks for the stop and applies it at once if nothing is being recorded. The result tells the
    // controller whether a hit still has to finish before the stop takes effect.
    h.stopAfterCurrentHit = [this]
    {
        processor.requestStopAfterCurrentHit();
        processor.applyPendingStop();
        return processor.isHitInProgress();
    };
    h.requestPause = [this] { requestRecordingPause(); };
    h.requireNoiseFloorLearned = [this] { return requireNoiseFloorLearned(); };
    // Both parts have to hold: a retake the processor accepted but did not arm for is reported as
    // not started.
    h.startRetake = [this] (int column, int row, bool fromHere)
    { return processor.startRetake (column, row, fromHere) && processor.isCaptureArmed(); };
    h.removeTake = [this] (int column, int row) { return processor.removeTake (column, row); };
    h.undoTakeRemoval = [this] { return processor.undoTakeRemoval(); };
    h.acceptTakes = [this] { return processor.acceptReviewedTakes(); };
    h.armCapture = [this]
    {
        processor.setCaptureArmed (true);
        return processor.isCaptureArmed();
    };
    h.captureActive = [this] { return processor.isCaptureArmed() || processor.isHitInProgress(); };
    h.refreshTakeReview = [this] { refreshTakeReview(); };
    h.updateButtons = [this] { updateReviewButtons(); };
    h.refreshViews = [this]
    {
        refreshControlStates();
        resized();
        repaint();
    };
    h.repaint = [this] { repaint(); };
    h.startAutoTrim = [this]
    {
        if (takeReviewHooks.startAutoTrim != nullptr)
            takeReviewHooks.startAutoTrim();
    };
    h.clearCellSelection = [this]
    {
        cellSelection.clear();
    };
    h.selectCell = [this] (int column, int row)
    {
        cellSelection.moveTo (column, row);
    };
    h.reloadSelectedCell = [this]
    {
        if (takeReviewHooks.reloadSelectedCell != nullptr)
            takeReviewHooks.reloadSelectedCell();
    };
    h.setStatusMessage = [this] (const juce::String& text) { statusMessage = text; };
    return h;
}

//============================================================================== slots and selection
juce::Colour TanvoAudioProcessorEditor::getSlotColour (int slot) noexcept
{
    return slotColour (slot);
}

// Moves the selection and everything tied to it: the bank shown, the slot remembered for that
// bank, the fade on the grid and the processor's own selection. An inactive slot is refused unless
// force is set.
void TanvoAudioProcessorEditor::selectSlot (int slot, bool force)
{
    slot = tanvo::clampSlot (slot);

    if (! force && ! processor.getSlotInfo (slot).active)
        return;

    // The open name field belongs to a tile of the bank that is about to disappear, so it is
    // closed before the tiles are laid out again.
    if (slot / 5 != slotBank)
    {
        slotStrip.closeRename();
        slotBank = slot / 5;
        updateSlotBankButtons();
        resized();
    }

    // Each bank remembers its last slot: choosing slot 7 sets the entry of bank 1, and returning
    // to that bank selects slot 7 again.
    bankSlots[(size_t) (slot / 5)] = slot;

    if (slot == selectedSlot && getRenameSlot() >= 0)
        beginSlotRename (getRenameSlot());

    if (slot != selectedSlot)
    {
        // The fade needs the slot being left, so it is started before the new slot overwrites the
        // old one.
        animations.startSlotSwitch (selectedSlot, now());
        selectedSlot = slot;
    }

    processor.setSelectedSlot (slot);
    // The grid's layers of the slots switched between, for the paints that come before the next poll.
    refreshPaintCaches();
    repaint (scaleToUi (layout.infoPanel));
}

void TanvoAudioProcessorEditor::selectSlotBank (int bank)
{
    bank = juce::jlimit (0, 1, bank);

    // A click on the bank already shown changes nothing, but the buttons' toggle states are set
    // again so that one of them stays lit.
    if (bank == slotBank)
    {
        updateSlotBankButtons();
        return;
    }

    if (selectedSlot / 5 == slotBank)
        bankSlots[(size_t) slotBank] = selectedSlot;

    slotStrip.closeRename();
    slotBank = bank;
    updateSlotBankButtons();
    // Forced, because the slot remembered for the bank may have become inactive meanwhile; the
    // slow pass then moves on to the first active one. The bank is already set at this point, so
    // selectSlot() does not lay out the tiles a second time.
    selectSlot (bankSlots[(size_t) bank], true);
    resized();
    repaint();
}

void TanvoAudioProcessorEditor::updateSlotBankButtons()
{
    slotBankButton1.setToggleState (slotBank == 0, juce::dontSendNotification);
    slotBankButton2.setToggleState (slotBank == 1, juce::dontSendNotification);
}

void TanvoAudioProcessorEditor::selectFirstAvailableSlotOfBank()
{
    for (int slot = slotBank * 5; slot < slotBank * 5 + 5; ++slot)
        if (processor.getSlotInfo (slot).active)
        {
            selectSlot (slot, false);
            return;
        }
}

// Keys that play or move between cells must not take effect while a text is typed, a dialog or
// overlay covers the grid, or playback runs. A new field or dialog belongs in one of these two
// lists.
bool TanvoAudioProcessorEditor::canUseMatrixKeys() const
{
    const auto textEntry = slotRenameField.isVisible() || slotGainField.isVisible() || draftValueField.isVisible()
                           || headerValueField.isVisible();
    const auto covered = choiceDialog != nullptr || textInputDialog != nullptr || exportSettings != nullptr || importAnalysis != nullptr
                         || batchReview != nullptr || virtualInstrumentSetup != nullptr || settingsWindow != nullptr
                         || recordRangeDialog != nullptr || runner.isRunning() || animations.virtualSamplingActive || aboutOverlay.isVisible();
    return ! textEntry && ! covered && ! playback.isActive() && processor.getColumnCount() >= 1 && processor.rows.load() >= 1;
}

bool TanvoAudioProcessorEditor::canMoveBetweenCells() const
{
    if (! canUseMatrixKeys())
        return false;

    const auto columns = processor.getColumnCount(), rows = processor.rows.load();
    return matrix::grid::firstFilledCell (columns, rows, [this] (int c, int r) { return processor.getCellInfo (c, r).hasSample; })
        .has_value();
}

//============================================================================== slot strip
bool TanvoAudioProcessorEditor::handleSlotStripMouseDown (const juce::MouseEvent& event)
{
    return handleSlotStripMouseDown (toDesignPoint (event.position), event.getNumberOfClicks(), event.mods);
}

bool TanvoAudioProcessorEditor::handleSlotStripMouseDown (juce::Point<float> p, int clickCount, juce::ModifierKeys modifiers)
{
    // A click is judged by facts read at this moment and not by those of the last poll, so a slot
    // that has just changed is not treated by its earlier state.
    return slotStrip.mouseDown (p, clickCount, modifiers, refreshSlotStripFacts());
}

SlotInfo TanvoAudioProcessorEditor::getSessionSlotInfo (int slot) const
{
    // An index that is no slot gives an empty description. The grid relies on this for the slot a
    // fade started from, which need not exist.
    return tanvo::isSlotIndex (slot) ? session.slotStrip.slots[(size_t) slot] : SlotInfo {};
}

// Reads the strip's facts afresh from the processor. The lock of the lead slot is not among them:
// it depends on the capture status, and takeSession() and refreshSlotStripFacts() each add it.
tanvo::editor::SlotStripFacts TanvoAudioProcessorEditor::readSlotStripFacts() const
{
    tanvo::editor::SlotStripFacts facts;
    facts.hasRecordedSamples = processor.hasRecordedSamples();
    facts.selectedSlot = selectedSlot;
    facts.selectedGlow = animations.slotSelection[(size_t) tanvo::clampSlot (selectedSlot)];

    auto infos = processor.getSlotInfos();
    facts.slots = std::move (infos.slots);
    facts.usedBySamples = infos.usedBySamples;

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        facts.polarityInverted[(size_t) slot] = processor.isSlotPolarityInverted (slot);

    return facts;
}

const tanvo::editor::SlotStripFacts& TanvoAudioProcessorEditor::refreshSlotStripFacts()
{
    session.slotStrip = readSlotStripFacts();
    const auto status = readCaptureStatus();   // the lead lock must see takes added since the last poll
    session.slotStrip.leadLocked = status.sampleCount > 0 || status.filledCells > 0;
    return session.slotStrip;
}

tanvo::editor::matrix::SlotStripHooks TanvoAudioProcessorEditor::makeSlotStripHooks()
{
    tanvo::editor::matrix::SlotStripHooks hooks;
    hooks.now = [this] { return now(); };
    hooks.uiScale = [this] { return getUiScaleFactor(); };
    hooks.selectSlot = [this] (int slot) { selectSlot (slot, false); };
    hooks.setSolo = [this] (const matrix::slotstrip::SlotFlags& solo)
    {
        // The strip hands over the solo state of all slots together, so that soloing one slot can
        // clear the others in the same step.
        for (int s = 0; s < tanvo::maxSlots; ++s)
            processor.slots[(size_t) s].solo = solo[(size_t) s];
    };
    hooks.toggleMute = [this] (int slot)
    {
        auto& settings = processor.slots[(size_t) slot];
        settings.muted = ! settings.muted.load();
    };
    hooks.toggleEnabled = [this] (int slot) { toggleSlotEnabled (slot); };
    hooks.setLeadSlot = [this] (int slot) { processor.setLeadSlot (slot); };
    hooks.refuseLeadChange = [this] { statusMessage = "CLEAR TO CHANGE LEAD"; };
    hooks.setGain = [this] (int slot, float gainDb) { processor.setSlotOutputGainDb (slot, gainDb); };
    hooks.renameSlot = [this] (int slot, const juce::String& name) { processor.setSlotName (slot, name); };
    // The next click on a cell plays it again with the new solo or mute state.
    hooks.playbackStateChanged = [this] { setLastAuditionedCell (-1, -1); };
    hooks.commitOtherEntries = [this]
    {
        // Clicking into the strip ends any other value being typed. Both calls are made whether or
        // not such an entry is open, so they have to cope with there being none.
        commitHeaderValueEntry();
        commitDraftValueEntry();
    };
    hooks.refreshControls = [this] { refreshControlStates(); };
    hooks.repaintArea = [this] (juce::Rectangle<int> area) { repaint (scaleToUi (area)); };
    hooks.repaintAll = [this] { repaint(); };
    return hooks;
}

void TanvoAudioProcessorEditor::toggleSlotEnabled (int slot)
{
    // The capture reads the slot flags and its buffers on the audio thread: a reset while a hit
    // may come in would zero what is being written.
    if (processor.isCaptureArmed() || processor.isHitInProgress())
    {
        statusMessage = "PAUSE RECORDING TO ENABLE OR DISABLE A SLOT";
        refreshControlStates();
        return;
    }

    auto& settings = processor.slots[(size_t) slot];
    settings.enabled = ! settings.enabled.load();
    // Enabling or disabling changes what the slot delivers, so its noise floor is cleared and has
    // to be learned again before the next recording. The lead is then worked out anew, since the
    // slot may have been the lead, and the capture starts again from an empty state.
    processor.setNoiseFloor (slot, {});
    processor.activeLeadSlot = processor.resolveLeadSlot (processor.leadSlot.load());
    processor.resetCaptureState();
    refreshControlStates();
}

int TanvoAudioProcessorEditor::findSlotLeadBoxAt (juce::Point<float> p) const noexcept
{
    return slotStrip.findLeadBoxAt (p);
}

bool TanvoAudioProcessorEditor::findSlotGainBoxAt (juce::Point<float> p, int& slot) const noexcept
{
    slot = slotStrip.findGainBoxAt (p);
    return slot >= 0;
}

juce::Path TanvoAudioProcessorEditor::getSlotTileOutline (int slot, float glow) const
{
    if (! tanvo::isSlotIndex (slot))
        return {};

    return matrix::slotstrip::tileOutline (layout.slotTiles[(size_t) slot], layout.slotTabs[(size_t) slot], glow);
}

juce::String TanvoAudioProcessorEditor::getSlotStripHelpText (juce::Point<float> p) const
{
    return slotStrip.helpTextAt (p, readSlotStripFacts());
}

bool TanvoAudioProcessorEditor::dragSlotGain (juce::Point<float> p)
{
    // Each move reads only what the drag needs.
    session.slotStrip.hasRecordedSamples = processor.hasRecordedSamples();
    return slotStrip.dragGain (p, session.slotStrip);
}

void TanvoAudioProcessorEditor::endSlotGainDrag() noexcept
{
    slotStrip.endGainDrag();
}

void TanvoAudioProcessorEditor::beginSlotGainEntry (int slot)
{
    slotStrip.beginGainEntry (slot, refreshSlotStripFacts());
}

void TanvoAudioProcessorEditor::cancelSlotRename()
{
    slotStrip.closeRename();
    repaint();
}

void TanvoAudioProcessorEditor::paintSlotStrip (juce::Graphics& g)
{
    SlotStripSnapshot snapshot;
    // The snapshot points into the editor's own layout and pictures, so it may be used only for
    // the length of this paint.
    snapshot.layout = &layout;
    snapshot.hasRecordedSamples = session.hasRecordedSamples;
    snapshot.selectedSlot = selectedSlot;
    snapshot.renameSlot = getRenameSlot();
    snapshot.meterLevelDb = slotMeters.getLevelDb (selectedSlot);
    snapshot.meterPeakDb = slotMeters.getPeakHoldDb (selectedSlot);
    snapshot.phaseIcons = &pictures.slotPolarityIcons();

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto s = (size_t) slot;
        snapshot.glow[s] = animations.slotSelection[s];

        // The tiles of the bank not shown have no area. Their glow is still copied above, but the
        // remaining facts are left at their defaults.
        if (layout.slotTiles[s].isEmpty())
            continue;

        snapshot.slots[s] = session.slotStrip.slots[s];
        snapshot.usedBySamples[s] = session.slotStrip.usedBySamples[s];
        snapshot.polarityInverted[s] = session.slotStrip.polarityInverted[s];
    }

    SlotStripView::paint (g, snapshot);
}

//============================================================================== matrix grid
void TanvoAudioProcessorEditor::setLastAuditionedCell (int column, int row)
{
    // The last cell played is kept in two places, the selection and the playback order, and this
    // is where both are set together. Negative indices mean that there is none.
    cellSelection.setLastAuditioned (column, row);
    playback.setLastAuditioned (column >= 0 && row >= 0 ? std::optional<MatrixPlayback::Cell> (MatrixPlayback::Cell { column, row })
                                                        : std::nullopt);
}

juce::Rectangle<float> TanvoAudioProcessorEditor::getCellBounds (juce::Rectangle<int> gridArea, int column, int row) const
{
    return matrix::grid::cellBounds (gridArea, processor.getColumnCount(), processor.rows.load(), column, row);
}

bool TanvoAudioProcessorEditor::findCellAt (juce::Point<float> p, int& column, int& row) const
{
    // Set before the search, so that both outputs are -1 when the point lies beside the cells and
    // no caller reads an earlier result.
    column = row = -1;

    if (const auto cell = matrix::grid::findCellAt (layout.matrixGrid, processor.getColumnCount(), processor.rows.load(), p))
    {
        column = cell->column;
        row = cell->row;
        return true;
    }

    return false;
}

bool TanvoAudioProcessorEditor::handleMatrixCellClick (juce::Point<float> p, bool select)
{
    int column = -1, row = -1;

    if (findCellAt (p, column, row))
        return selectAndPlayCell (column, row, select);

    // Leaving the cells forgets the last one played, so coming back to it sounds it again.
    setLastAuditionedCell (-1, -1);
    return false;
}

// Selects a cell if asked to and plays it if it has a sample. The result says whether the indices
// name a cell of the matrix and not whether anything sounded.
bool TanvoAudioProcessorEditor::selectAndPlayCell (int column, int row, bool select)
{
    if (column < 0 || row < 0 || column >= processor.getColumnCount() || row >= processor.rows.load())
        return false;

    const auto info = processor.getCellInfo (column, row);

    if (select && ! cellSelection.isSelected (column, row))
    {
        // A draft value belongs to the cell selected until now and is dropped before the selection
        // moves.
        cancelDraftValueEntry();
        cellSelection.select (column, row, info.hasSample);
        refreshCellAfterSelection (info.hasSample);
    }

    // Without a selection the same cell is not played twice in a row, so repeated calls over one
    // cell sound it once. A call with select set always plays it again.
    if (! select && info.hasSample && cellSelection.wasLastAuditioned (column, row))
        return true;

    // Nothing is auditioned into an armed or pausing recording; the cell is then only selected,
    // just like an empty one.
    if (! info.hasSample || processor.isCaptureArmed() || recording.pausePending)
    {
        setLastAuditionedCell (-1, -1);
        statusMessage = matrix::grid::selectCellStatus (column, row);
    }
    else
    {
        if (playback.isActive())
            stopPlayback (true);

        // The processor may refuse the preview. The cell then counts as not played, so the next
        // attempt is not skipped, and the call still reports that it hit a cell.
        if (! processor.previewCell (column, row, selectedSlot))
        {
            setLastAuditionedCell (-1, -1);
            repaint();
            return true;
        }

        setLastAuditionedCell (column, row);
        animations.flashCell (column, row);
        statusMessage = matrix::grid::playCellStatus (info.takeNumber, column, row, processor.isReviewingTakes());
    }

    refreshControlStates();
    repaint();
    return true;
}

// The result tells whether the key was used. While cells can be walked it is true even if there is
// no filled cell in that direction, so the key is not passed on; otherwise the key is left to
// others.
bool TanvoAudioProcessorEditor::handleMatrixArrowKey (int columnStep, int rowStep)
{
    if (! canMoveBetweenCells())
        return false;

    const auto target = matrix::grid::walkToFilledCell (processor.getColumnCount(), processor.rows.load(), { cellSelection.getColumn(), cellSelection.getRow() },
                                                      columnStep, rowStep,
                                                      [this] (int c, int r) { return processor.getCellInfo (c, r).hasSample; });

    if (target.has_value())
        selectAndPlayCell (target->column, target->row, true);

    return true;
}

juce::Colour TanvoAudioProcessorEditor::getCellToneColour (int slot, float outputGainDb, float columnPosition) const
{
    return matrix::grid::cellToneColour (getSlotColour (slot), outputGainDb, columnPosition);
}

void TanvoAudioProcessorEditor::refreshDynamicsEvaluation()
{
    dynamicsEvaluationCache.refresh (processor, session.libraryRevision, session.capture.sampleCount);
}

// Gathers everything the grid painter needs into one value and then hands over. The capture
// figures come from the session, so they match the cached layers, while the recording and retake
// marks are read as they stand now.
void TanvoAudioProcessorEditor::paintMatrixGrid (juce::Graphics& g, juce::Rectangle<int> gridArea)
{
    if (gridArea.isEmpty())
        return;

    const auto& status = session.capture;
    const auto samples = session.hasRecordedSamples;
    const auto switchRunning = isSlotSwitchRunning();
    const auto selectedInfo = getSessionSlotInfo (selectedSlot);
    const auto fromInfo = getSessionSlotInfo (animations.slotSwitchFromSlot);
    const auto range = processor.getClampRange();

    MatrixGridSnapshot s;
    s.columns = status.columns;
    s.rows = status.rows;
    s.uiScale = getUiScaleFactor();
    s.nowMs = now();

    // Ends at the first active slot, because only the answer whether there is one matters.
    for (int slot = 0; slot < tanvo::maxSlots && ! s.anySlotActive; ++slot)
        s.anySlotActive = session.slotStrip.slots[(size_t) slot].active;

    s.selectedSlot = selectedSlot;
    s.fromSlot = animations.slotSwitchFromSlot;
    // The layers are held by reference in the cache. They were brought up to date before the
    // paint, and the pointers are used only within it.
    s.selected = &matrixLayers.find (selectedSlot, session);
    s.from = switchRunning ? &matrixLayers.find (animations.slotSwitchFromSlot, session) : nullptr;
    s.selectedReady = selectedInfo.ready;
    s.fromReady = fromInfo.ready;
    // Without samples there is nothing for the gain to colour, so the cells are drawn as at 0 dB.
    s.selectedGainDb = samples ? selectedInfo.outputGainDb : 0.0f;
    s.fromGainDb = samples ? fromInfo.outputGainDb : 0.0f;
    s.switchRunning = switchRunning;
    s.switchElapsedMs = s.nowMs - animations.slotSwitchStartMs;
    s.cellFlash = &animations.cellFlash;
    s.selectedColumn = cellSelection.getColumn();
    s.selectedRow = cellSelection.getRow();

    s.reviewing = processor.isReviewingTakes();
    s.liveSource = processor.sourceMode.load() == 0;
    s.reviewStopped = processor.stopped.load();
    s.armed = processor.isCaptureArmed();
    s.matrixFull = status.matrixFull;
    s.hitInProgress = session.capture.hitInProgress;
    s.canRecord = session.capture.canRecord;
    s.nextCell = { session.capture.nextColumn, session.capture.nextRow };
    s.recordingCell = { session.capture.recordingColumn, session.capture.recordingRow };
    s.fromHere = recording.fromHere;
    s.retakeStart = processor.retakeStart.load();
    s.retakeEnd = processor.retakeEnd.load();
    s.retakePosition = processor.retakeNext.load();
    s.clampRange = range;
    s.clampRangeFull = isClampRangeFull();
    s.clampDragActive = recordRange.isDragging();
    s.takes = s.reviewing ? &matrixLayers.find (-1, session) : nullptr;

    // The level history is fetched only while a hit is being recorded; at other times the
    // snapshot's own empty one is used.
    if (s.armed && session.capture.hitInProgress)
        s.levelHistory = processor.getLevelHistory();

    s.punchColumn = recording.punchColumn;
    s.punchRow = recording.punchRow;
    s.punchPaused = recording.punchPaused;
    s.recStartPending = recording.recStartPending;
    s.pausePending = recording.pausePending;
    s.dynamics = &dynamicsEvaluationCache.get();

    matrixGrid.paint (g, gridArea, s);
}

//============================================================================== text fields
void TanvoAudioProcessorEditor::beginSlotRename (int slot)
{
    slotStrip.beginRename (slot, refreshSlotStripFacts());
}

void TanvoAudioProcessorEditor::commitSlotRename()
{
    slotStrip.commitRename();
}

void TanvoAudioProcessorEditor::syncSlotRenameField()
{
    // This runs on every poll: only the name under an open field is read.
    if (const auto slot = getRenameSlot(); tanvo::isSlotIndex (slot))
        session.slotStrip.slots[(size_t) slot].name = processor.getSlotName (slot);

    slotStrip.syncRenameField (session.slotStrip);
}

void TanvoAudioProcessorEditor::commitSlotGainEntry()
{
    slotStrip.commitGainEntry();
}

void TanvoAudioProcessorEditor::closeSlotGainEntry()
{
    slotStrip.closeGainEntry();
}

void TanvoAudioProcessorEditor::layoutSlotGainEntry()
{
    slotStrip.layoutGainEntry();
}

// Applies the two size sliders to the matrix. The size can be changed freely while it is empty;
// with samples the processor has to agree, and it refuses when samples would fall outside.
void TanvoAudioProcessorEditor::applyMatrixResize()
{
    // Puts the sliders back to the processor's size after a refusal. No notification is sent,
    // because that would call this method again.
    const auto showProcessorSize = [this]
    {
        velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
        roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    };

    if (processor.sourceMode.load() != 0)
    {
        showProcessorSize();
        return;
    }

    const auto columns = (int) velocitySlider.getValue();
    const auto rows = (int) roundRobinSlider.getValue();
    const auto sizeText = "MATRIX V" + juce::String (columns) + " / RR" + juce::String (rows);

    if (! processor.hasRecordedSamples())
    {
        processor.setMatrixSize (columns, rows);
        statusMessage = sizeText;
    }
    else if (processor.resizeMatrixKeepingCells (columns, rows))
    {
        statusMessage = sizeText;
    }
    else
    {
        showProcessorSize();
        statusMessage = "MATRIX RESIZE BLOCKED - RESET SAMPLES OUTSIDE THE NEW SIZE";
    }

    // The cell a paused recording resumes at depends on the number of rows, so its status is
    // worked out again for the new size.
    refreshPausedStatus();
    refreshControlStates();
    repaint();
}

//============================================================================== sources
void TanvoAudioProcessorEditor::cycleSource (int step)
{
    if (! isStandalone())
        return;

    // The ring of positions: live, virtual instrument, stems, export.
    const int modeAt[] { 0, 2, 1, -1 };
    // The position is an index into the ring above and not a source mode: mode 1, the files,
    // stands at position 2.
    const auto position = carouselPosition (processor.sourceMode.load(), sourceSelector.showsExport);
    // Adding 3 modulo 4 is one step back without going negative. From live at 0, a step left gives
    // 3, the export, and a step right gives 1, the virtual instrument.
    const auto next = (position + (step < 0 ? 3 : 1)) % 4;

    // The export is a position of the carousel only. The processor keeps its source, and with it
    // the samples that would be exported.
    if (modeAt[next] < 0)
    {
        sourceSelector.showsExport = true;
    }
    else
    {
        stopPlayback (true);

        // The setup screen belongs to the virtual instrument and is closed before any other source
        // is chosen.
        if (modeAt[next] != 2 && virtualInstrumentSetup != nullptr)
            closeVirtualInstrumentSetup (false);

        if (processor.setSourceMode (modeAt[next]))
        {
            sourceSelector.showsExport = false;

            // Retakes and marked ranges exist for live input only, so the range dialog is closed
            // and an open retake is ended when the source changes to another one.
            if (modeAt[next] != 0)
            {
                recordRangeDialog.reset();
                finishRetake();
            }

            // Indexed by source mode, whose order differs from the order of the carousel's
            // positions.
            const char* const names[] { "SOURCE LIVE", "SOURCE FILE", "SOURCE VIRTUAL INSTRUMENT" };
            statusMessage = names[modeAt[next]];
        }
        else
        {
            statusMessage = modeAt[next] == 2 ? "VIRTUAL INSTRUMENT UNAVAILABLE" : "SOURCE UNAVAILABLE";
        }
    }

    sourceSelector.repaint();
    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::runSourceAction()
{
    if (! sourceSelector.isEnabled())
        return;

    if (sourceSelector.showsExport)
    {
        stopPlayback (true);
        showExportSettings();
        return;
    }

    switch (sourceSelector.sourceMode)
    {
        case 1: loadStems ({}, false); break;
        case 2: openVirtualInstrumentSetup(); break;
        // Live input has nothing to load, so its action opens the settings window, or closes it
        // when it is already open.
        default: toggleSettingsWindow(); break;
    }
}

void TanvoAudioProcessorEditor::cancelVirtualSampling()
{
    if (! animations.virtualSamplingActive)
        return;

    // A batch's overlay button pauses the batch instead.
    if (batch.state.active)
    {
        pauseBatch();
        return;
    }

    // Read before the run is stopped, so that the reason for a failure or the list of silent slots
    // is still the one of this run.
    const auto status = processor.getVirtualInstrumentStatus();
    processor.stopVirtualInstrumentPlayback();
    animations.stopVirtualSampling();
    showOverlay (processingOverlay, runner.isRunning());

    if (status.failureText.isNotEmpty())
        statusMessage = status.failureText.toUpperCase();
    else if (status.silentSlotMask != 0)
        statusMessage = "NO SIGNAL: " + status.silentSlotsText;
    else
        statusMessage = "VIRTUAL SAMPLING CANCELLED";

    refreshControlStates();

    // After a failure or a silent slot the setup screen opens again, so that the settings can be
    // changed. After a plain cancel the focus goes back to the matrix, which the poll arranges as
    // soon as nothing covers it.
    if (status.failureText.isNotEmpty() || status.silentSlotMask != 0)
        openVirtualInstrumentSetup();
    else
        focusClaimPending = true;

    repaint();
}

void TanvoAudioProcessorEditor::openVirtualInstrumentSetup()
{
    if (! isStandalone())
        return;

    // An open screen is brought to the front with the focus and is not rebuilt, so what was
    // entered there is kept.
    if (virtualInstrumentSetup != nullptr)
    {
        virtualInstrumentSetup->toFront (true);
        return;
    }

    const SafePointer<TanvoAudioProcessorEditor> safe (this);
    virtualInstrumentSetup = std::make_unique<VirtualInstrumentSetupComponent> (
        processor,
        // Posted, because a started run deletes the screen whose button is still calling.
        [safe] (const tanvo::MidiSamplingSettings& settings)
        {
            juce::MessageManager::callAsync ([safe, settings]
            {
                if (safe != nullptr)
                    safe->startVirtualSampling (settings, false);
            });
        },
        [safe] (const VirtualInstrumentBatchRequest& request)
        {
            juce::MessageManager::callAsync ([safe, request]
            {
                if (safe != nullptr)
                    safe->startBatch (request, false);
            });
        },
        [safe]
        {
            // The pointer is tested when the button is pressed and again when the message arrives,
            // since the editor may be closed in between. Posting matters here as well: closing
            // deletes the screen that is making this call.
            if (safe != nullptr)
                juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->closeVirtualInstrumentSetup (false); });
        },
        [safe] (int columns, int rows)
        {
            if (safe == nullptr)
                return;

            // The processor already has the new size, so the sliders follow without a
            // notification; sending one would start a second resize.
            safe->velocitySlider.setValue (columns, juce::dontSendNotification);
            safe->roundRobinSlider.setValue (rows, juce::dontSendNotification);
            safe->refreshControlStates();
            safe->repaint();
        });

    addAndMakeVisible (*virtualInstrumentSetup);
    virtualInstrumentSetup->setBounds (getLocalBounds());
    virtualInstrumentSetup->toFront (true);
    virtualInstrumentSetup->grabKeyboardFocus();
    repaint();
}

void TanvoAudioProcessorEditor::closeVirtualInstrumentSetup (bool restoreSource)
{
    juce::ignoreUnused (restoreSource); // the source mode is never switched back when the screen closes
    virtualInstrumentSetup.reset();
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    refreshControlStates();
    repaint();
}

// Starts a run in stages: the device is checked, then the replacement of existing samples is
// confirmed, and only then is the matrix touched. The confirmed case calls this method again with
// replaceConfirmed set, so the device is checked once more at that moment.
void TanvoAudioProcessorEditor::startVirtualSampling (const tanvo::MidiSamplingSettings& settings, bool replaceConfirmed)
{
    // Said before the question: the matrix is not offered for a run that cannot start.
    if (const auto problem = findAudioDeviceProblem (0.0); problem.isNotEmpty())
    {
        tellSamplingRefusal (tanvo::editor::samplingUnavailableMessage (problem));
        return;
    }

    if (! replaceConfirmed && processor.hasRecordedSamples())
    {
        int count = 0;
        {
            const std::lock_guard<std::mutex> guard (processor.libraryLock);
            // The larger of the two counts is shown, so the question does not name fewer samples
            // than the matrix holds. The lock covers the counting only and is released before the
            // dialog opens.
            count = juce::jmax ((int) processor.samples.size(), processor.countFilledCells());
        }

        const SafePointer<TanvoAudioProcessorEditor> safe (this);
        showMatrixReplaceDialog ("The current matrix contains " + juce::String (count)
                                     + (processor.unexportedChanges.load() ? " unexported samples.\n" : " samples.\n")
                                     + "Starting Virtual Instrument sampling will replace the entire matrix.",
                                 "REPLACE",
                                 [safe, settings]
                                 {
                                     // Posted for the same reason as the start itself: closing the
                                     // dialog deletes the button whose click is still being
                                     // handled.
                                     juce::MessageManager::callAsync ([safe, settings]
                                     {
                                         if (safe != nullptr)
                                         {
                                             safe->closeBatchStartDialog();
                                             safe->startVirtualSampling (settings, true);
                                         }
                                     });
                                 });
        return;
    }

    stopPlayback (true);
    processor.setCaptureArmed (false);
    juce::String error;

    // On a refusal the setup screen is still open and shows the reason, so the settings can be
    // corrected; it is closed only after the run has really started.
    if (! processor.startVirtualInstrumentSampling (settings, error))
    {
        tellSamplingRefusal (error.toUpperCase());
        return;
    }

    closeVirtualInstrumentSetup (false);
    // The total is the number of cells to be sampled: 8 velocity layers with 4 repetitions each
    // show as 0 / 32.
    showVirtualRunStarted (settings, "VIRTUAL SAMPLING 0 / " + juce::String (settings.velocityLayers * settings.repetitions));
    refreshControlStates();
    repaint();
}

// The setup screen covers the status line, so while it is open the reason is shown on the screen
// itself; otherwise the status line takes it.
void TanvoAudioProcessorEditor::tellSamplingRefusal (const juce::String& text)
{
    if (virtualInstrumentSetup != nullptr)
        virtualInstrumentSetup->setStatusMessage (text, true);
    else
        statusMessage = text;

    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::toggleSettingsWindow()
{
    if (settingsWindow == nullptr)
        openSettingsWindow();
    else if (! settingsWindow->isCloseRequested())
        settingsWindow->cancel();
}
