// The editor's virtual-instrument batch: the queue's operations, the REPLACE CURRENT MATRIX
// question, the review panel and the paused dialog.
#include "PluginEditorBatchHost.h"
#include "editor/frame/PostedContinuation.h"
#include "editor/frame/UiSettings.h"

using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;

// Wires the queue to its two outside parties: a BatchHost that speaks for this editor, and an
// export callback that speaks for the processor. It also installs the two project hooks, so code
// holding those hooks can resume a batch or show its review without knowing the queue.
void TanvoAudioProcessorEditor::createBatchQueue()
{
    // The export callback captures the processor, not the editor, so running it needs no live
    // component. The reference is not counted: the processor has to outlive whatever still holds
    // the callback.
    auto& owner = processor;
    batch.connect (
        std::make_unique<BatchHost> (*this),
        [&owner] (const juce::File& folder, const juce::String& name, const TanvoAudioProcessor::ExportSettings& settings,
                  juce::String& message, const juce::String& pattern, std::function<bool()> cancelQuery)
        {
            // The summary is a local that is dropped on return. The queue learns the outcome from
            // the returned bool and from the message alone.
            TanvoAudioProcessor::ExportSummary summary;
            return owner.exportLibrary (folder, name, settings, message, &summary, pattern, std::move (cancelQuery));
        });

    // These hooks capture a bare this, unlike the dialog callbacks below, so they must not be
    // called once the editor is gone.
    projectHooks.resumeBatch = [this] { resumeBatch(); };
    projectHooks.showBatchReview = [this] { showBatchReview(); };
}

//============================================================================== the queue's operations
void TanvoAudioProcessorEditor::startBatch (const VirtualInstrumentBatchRequest& request, bool replaceConfirmed)
{
    // The flag carries the user's answer to the replace question: the START BATCH button comes
    // back through here with true.
    batch.getQueue().start (request, replaceConfirmed);
}

void TanvoAudioProcessorEditor::runNextBatchItem() { batch.getQueue().runNextItem(); }
void TanvoAudioProcessorEditor::showBatchReview() { batch.getQueue().showReview(); }
void TanvoAudioProcessorEditor::saveReviewedInstrument (const juce::String& name) { batch.getQueue().saveReviewedInstrument (name); }
void TanvoAudioProcessorEditor::pauseBatch() { batch.getQueue().pause(); }
void TanvoAudioProcessorEditor::resumeBatch() { batch.getQueue().resume(); }
void TanvoAudioProcessorEditor::cancelBatch() { batch.getQueue().cancel(); }

void TanvoAudioProcessorEditor::closeBatchStartDialog()
{
    // Destroys the question rather than hiding it, so that showMatrixReplaceDialog finds a null
    // holder and can ask again.
    matrixReplaceDialog.reset();
    repaint();
}

void TanvoAudioProcessorEditor::showMatrixReplaceDialog (const juce::String& message, const juce::String& primaryText,
                                                         std::function<void()> onPrimary)
{
    // One question at a time: while it is open, a second call just brings it forward, and the new
    // message, button text and callback are dropped. The open dialog keeps the callback it was
    // built with.
    if (matrixReplaceDialog != nullptr)
    {
        matrixReplaceDialog->toFront (true);
        return;
    }

    // A SafePointer turns null when the editor is deleted, so an answer that arrives late does
    // nothing.
    const SafeEditor safeThis (this);
    presentBatchQuestion (matrixReplaceDialog, "REPLACE CURRENT MATRIX", message, primaryText, std::move (onPrimary),
                          [safeThis]
                          {
                              if (safeThis != nullptr)
                                  safeThis->closeBatchStartDialog();
                          });
}

// Builds a two- or three-button question, hands it to the given holder and gives it the keyboard.
// The paused dialog with settings offered shows RESUME PROCESSING, SETTINGS and CANCEL; without
// them it shows RESUME PROCESSING and CANCEL, and onExtra is ignored. The holder is the caller's,
// so closing the dialog means resetting that same holder.
void TanvoAudioProcessorEditor::presentBatchQuestion (std::unique_ptr<ChoiceDialogComponent>& holder, const juce::String& title,
                                                      const juce::String& message, const juce::String& primaryText,
                                                      std::function<void()> onPrimary, std::function<void()> onCancel,
                                                      const juce::String& extraText, std::function<void()> onExtra)
{
    // An extra choice stands between CANCEL, then in the cancel place, and the primary button.
    auto question = extraText.isEmpty()
                        ? std::make_unique<ChoiceDialogComponent> (title, message, primaryText, "CANCEL", std::move (onPrimary),
                                                                   std::move (onCancel), juce::String(), nullptr)
                        : std::make_unique<ChoiceDialogComponent> (title, message, primaryText, extraText, std::move (onPrimary),
                                                                   std::move (onExtra), "CANCEL", std::move (onCancel));
    // The holder has the dialog from here on; the reference is for the set-up below and must not
    // be kept.
    auto& dialog = presentDialog (holder, std::move (question));
    dialog.setWarningAccent();
    dialog.toFront (true);
    dialog.grabKeyboardFocus();
    repaint();
}

// Drops the two panels without telling the queue, so this is not a way to cancel a batch. The
// REPLACE CURRENT MATRIX question has its own holder and stays open.
void TanvoAudioProcessorEditor::closeBatchViews()
{
    batchReview.reset();
    batchPausedDialog.reset();
}

void TanvoAudioProcessorEditor::showVirtualRunStarted (const tanvo::MidiSamplingSettings& settings, const juce::String& statusText)
{
    resetViewsAfterLibraryChange (true);
    // The sliders follow the run's settings without notification, so their listeners do not take
    // this for an edit by the user.
    velocitySlider.setValue (settings.velocityLayers, juce::dontSendNotification);
    roundRobinSlider.setValue (settings.repetitions, juce::dontSendNotification);
    statusMessage = statusText;
    animations.startVirtualSampling();
    showOverlay (processingOverlay, true);
    resized();
}

//============================================================================== the host

bool TanvoAudioProcessorEditor::BatchHost::hasRecordedSamples() { return editor.processor.hasRecordedSamples(); }

juce::String TanvoAudioProcessorEditor::BatchHost::findDeviceProblem (double takesRate) { return editor.findAudioDeviceProblem (takesRate); }

// Every take's rate is unlike 0: the first one found.
double TanvoAudioProcessorEditor::BatchHost::getSampledRate() { return editor.processor.findTakeRateUnlike (0.0); }

// The library is cleared before the start is attempted, so a false return leaves the matrix empty,
// with the reason in error. Playback and armed capture are stopped first because both work with
// the samples about to go. The editor's views are not touched here: showKeyRunStarted brings them
// up to date after a successful start.
bool TanvoAudioProcessorEditor::BatchHost::startKeyRun (const tanvo::MidiSamplingSettings& settings, juce::String& error)
{
    editor.stopPlayback (true);
    editor.processor.setCaptureArmed (false);
    editor.processor.clearLibrary();
    return editor.processor.startVirtualInstrumentSampling (settings, error);
}

void TanvoAudioProcessorEditor::BatchHost::showKeyRunStarted (const tanvo::MidiSamplingSettings& settings,
                                                              const juce::String& statusText)
{
    editor.showVirtualRunStarted (settings, statusText);
    editor.refreshControlStates();
    editor.repaint();
}

// Answered from the editor's animation state, not from the processor's job.
bool TanvoAudioProcessorEditor::BatchHost::isKeyRunActive() { return editor.animations.virtualSamplingActive; }

// Blocks the message thread until the job has ended, so a caller may clear or refill the matrix as
// soon as this returns.
void TanvoAudioProcessorEditor::BatchHost::stopKeyRun()
{
    editor.processor.stopVirtualInstrumentPlayback();
    // An offline job still finishing would otherwise fill the matrix after it was cleared.
    editor.processor.waitForVirtualInstrumentJob();
    editor.animations.stopVirtualSampling();
    // The overlay is shared with background operations, so it stays up while the runner still has
    // one.
    editor.showOverlay (editor.processingOverlay, editor.runner.isRunning());
}

void TanvoAudioProcessorEditor::BatchHost::clearLibrary()
{
    // The processor is emptied first, so the views reset after it read a matrix without samples.
    editor.processor.clearLibrary();
    editor.resetViewsAfterLibraryChange (false);
    editor.refreshControlStates();
    editor.repaint();
}

void TanvoAudioProcessorEditor::BatchHost::stopMatrixPlayback() { editor.stopPlayback (true); }

void TanvoAudioProcessorEditor::BatchHost::setStatusText (const juce::String& text)
{
    editor.statusMessage = text;
    editor.refreshControlStates();
    editor.repaint();
}

// Shows the text in the setup screen. With openScreen false and the screen closed, there is
// nowhere to put it and the text is dropped.
void TanvoAudioProcessorEditor::BatchHost::showSetupError (const juce::String& text, bool openScreen)
{
    // Opened before the pointer is tested below, so that a newly created screen gets the message
    // too.
    if (openScreen)
        editor.openVirtualInstrumentSetup();

    if (editor.virtualInstrumentSetup != nullptr)
        editor.virtualInstrumentSetup->setStatusMessage (text, true);
}

void TanvoAudioProcessorEditor::BatchHost::closeSetupScreen() { editor.closeVirtualInstrumentSetup (false); }

void TanvoAudioProcessorEditor::BatchHost::askToReplaceMatrix (const VirtualInstrumentBatchRequest& request)
{
    const SafeEditor safeThis (&editor);
    // The request is copied into the callback because the answer comes long after this call, and
    // the caller's reference, have ended.
    editor.showMatrixReplaceDialog ("Batch processing replaces the matrix for each detected MIDI key.\n"
                                    "Existing unexported samples will be lost.",
                                    "START BATCH",
                                    [safeThis, request]
                                    {
                                        if (safeThis != nullptr)
                                        {
                                            // The question goes away before the start, so whatever
                                            // the start puts on screen does not open behind it.
                                            // Passing true says that the loss of the matrix has
                                            // been accepted.
                                            safeThis->closeBatchStartDialog();
                                            safeThis->startBatch (request, true);
                                        }
                                    });
}

void TanvoAudioProcessorEditor::BatchHost::startReviewPlayback()
{
    // Playback reports "NO CELLS TO PLAY" for an empty matrix; the review keeps the batch text.
    const auto status = editor.statusMessage;
    // The status is saved around this call and put back straight after, so the batch text outlives
    // whatever playback writes there.
    editor.playSelection();
    editor.statusMessage = status;

    // Updated after playback was asked to start, so the caption shows the state that resulted.
    if (editor.batchReview != nullptr)
        editor.batchReview->updatePlayButton();
}

// Builds a new panel for one item, in place of an earlier one, and starts playing its matrix.
// Actions that can lead to the panel's deletion are posted through a SafePointer, while the others
// run at once with a plain reference, which holds because the editor owns the panel.
void TanvoAudioProcessorEditor::BatchHost::showReview (int key, int index, int count, const juce::String& name)
{
    auto& owner = editor;
    const SafeEditor safeThis (&editor);
    tanvo::editor::instrument::BatchReviewComponent::Actions actions;
    actions.save = [safeThis] (const juce::String& typed)
    {
        // Posted: a started save deletes the panel whose field or button is calling.
        tanvo::editor::postContinuation<TanvoAudioProcessorEditor> (safeThis, [typed] (TanvoAudioProcessorEditor& e)
                                                                    { e.saveReviewedInstrument (typed); });
    };
    // Posted for the same reason as save: pausing may take the panel away while its own button is
    // still on the call stack.
    actions.pause = [safeThis]
    {
        tanvo::editor::postContinuation<TanvoAudioProcessorEditor> (safeThis, [] (TanvoAudioProcessorEditor& e) { e.pauseBatch(); });
    };
    actions.isPlaying = [&owner] { return owner.isMatrixPlaybackActive(); };
    // Captures the host as well as the editor, so the host has to outlive the panel.
    actions.togglePlayback = [this, &owner]
    {
        if (owner.isMatrixPlaybackActive())
            owner.stopPlayback (true);
        else
            startReviewPlayback();
    };
    // Column and row counts are read when the preview is asked for, not when the panel is built.
    actions.loadPreview = [&owner]
    {
        return tanvo::editor::instrument::findBatchReviewPreview ([&owner] (int slot) { return owner.processor.getMatrixWaveforms (slot); },
                                                      owner.processor.getColumnCount(), owner.processor.rows.load());
    };
    actions.buttonLookAndFeel = &editor.headerLookAndFeel;

    editor.batchReview = std::make_unique<tanvo::editor::instrument::BatchReviewComponent> (std::move (actions));
    editor.addAndMakeVisible (*editor.batchReview);
    editor.batchReview->setBounds (editor.getLocalBounds());
    editor.batchReview->setItem (key, index, count, name);
    // Comes after the panel is stored in the editor, since startReviewPlayback updates the play
    // button through that pointer.
    startReviewPlayback();
    editor.batchReview->toFront (true);
    editor.repaint();
}

// Brings back a panel that hideReview left in place, with its contents untouched, and restarts
// playback. False means there is no panel, so the caller has to build one with showReview.
bool TanvoAudioProcessorEditor::BatchHost::showHiddenReview()
{
    if (editor.batchReview == nullptr)
        return false;

    editor.batchReview->setVisible (true);
    editor.batchReview->toFront (true);
    startReviewPlayback();
    editor.repaint();
    return true;
}

// Hides without destroying, so showHiddenReview can return to the same panel. closeReview is the
// call that gives it up.
void TanvoAudioProcessorEditor::BatchHost::hideReview()
{
    if (editor.batchReview != nullptr)
        editor.batchReview->setVisible (false);
}

void TanvoAudioProcessorEditor::BatchHost::closeReview()
{
    editor.batchReview.reset();
    editor.repaint();
}

void TanvoAudioProcessorEditor::BatchHost::setReviewMessage (const juce::String& text)
{
    if (editor.batchReview != nullptr)
        editor.batchReview->setMessage (text);
}

// Neither RESUME PROCESSING nor CANCEL closes the dialog in its callback: both go to the queue,
// and closePausedDialog is the host call that removes it.
void TanvoAudioProcessorEditor::BatchHost::showPausedDialog (const juce::String& message, bool offerSettings)
{
    const SafeEditor safeThis (&editor);
    editor.presentBatchQuestion (editor.batchPausedDialog, "BATCH PROCESSING PAUSED", message, "RESUME PROCESSING",
                                 [safeThis]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->resumeBatch();
                                 },
                                 [safeThis]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->cancelBatch();
                                 },
                                 // The settings window opens over the question, which waits for the device.
                                 offerSettings ? juce::String ("SETTINGS") : juce::String(),
                                 [safeThis]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->openSettingsWindow();
                                 });
}

void TanvoAudioProcessorEditor::BatchHost::closePausedDialog()
{
    editor.batchPausedDialog.reset();
    editor.repaint();
}

bool TanvoAudioProcessorEditor::BatchHost::isOperationRunning() { return editor.runner.isRunning(); }

// Changes just the caption of the operation in progress; nothing is paused by this call.
void TanvoAudioProcessorEditor::BatchHost::showPauseQueued (const juce::String& overlayText)
{
    editor.runner.setCaption (overlayText);
    editor.processingOverlay.repaint();
    editor.repaint();
}

// The cancel flag is shared, so the queue can keep its own copy and raise it while the runner
// works with the other.
void TanvoAudioProcessorEditor::BatchHost::startSave (const juce::String& title, BackgroundOperationWork work,
                                                      std::shared_ptr<std::atomic<bool>> cancelFlag,
                                                      BackgroundOperationCompletion completion)
{
    editor.startBackgroundOperation (title, std::move (work), std::move (completion), false, std::move (cancelFlag));
}

// Returned by value: the caller gets a copy that later changes to the confirmed settings do not
// reach.
TanvoAudioProcessor::ExportSettings TanvoAudioProcessorEditor::BatchHost::getExportSettings() { return editor.projectFlow.confirmedExportSettings; }

// Loaded on each call and not cached here, so a template changed between two saves is picked up by
// the second.
juce::String TanvoAudioProcessorEditor::BatchHost::getNamingTemplate() { return tanvo::editor::loadExportNamingTemplate(); }
