// The editor's library-changing operations (stems analysis, approved-hit import, applying the
// processing settings, export) and its session actions (reset, clear, new session, resize).
#include "PluginEditor.h"
#include "analysis/StemReading.h"
#include "platform/FileNames.h"
#include "platform/FileOperations.h"
#include "platform/UncoveredAreaPaint.h"
#include "editor/frame/PostedContinuation.h"
#include "editor/settings/PopupMenuItems.h"
#include "editor/frame/ProjectActionRules.h"
#include "editor/frame/StatusLine.h"
#include "editor/frame/UiSettings.h"
#include "export/PlayerInstrumentWriter.h"

using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;
// The buttons of the dialogs below hand their work to this, with a safe pointer and a function
// that takes the editor. The work often destroys the dialog whose callback is still on the stack,
// as REPLACE does through closeChoiceDialog, so it is not done in the callback itself.
constexpr auto post = tanvo::editor::postContinuation<TanvoAudioProcessorEditor>;

//============================================================================== shared refresh
void TanvoAudioProcessorEditor::resetSlotSelection()
{
    // The rename box goes first, so that it does not outlast the slot choice it was opened under.
    slotStrip.closeRename();
    slotBank = 0;
    // Each bank remembers its own slot: the first returns to slot 0 and the second to slot 5. The
    // index is slotBank, as in readEditorState.
    bankSlots = { 0, 5 };
    // The animation, selectedSlot and the processor each hold the selected slot, so the three are
    // set together and must name the same one.
    animations.settleOnSlot (0);
    selectedSlot = 0;
    processor.setSelectedSlot (0);
    updateSlotBankButtons();
}

// Brings the views in line with a library whose samples or size have changed. Pass true when the
// slots were replaced as well, which returns the selection to slot 0, or false to keep the user's
// slot, as after applying settings.
void TanvoAudioProcessorEditor::resetViewsAfterLibraryChange (bool resetSlotBank)
{
    clearCellEditingViews();
    // The sliders follow the processor here. With a notification their listeners would run as if
    // the user had moved them.
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);

    if (resetSlotBank)
    {
        // Read before resetSlotSelection, which closes the rename box and with it the record of
        // which slot was being renamed.
        const auto rename = getRenameSlot();
        resetSlotSelection();
        resized();

        // The rename starts again only after resized has laid out the first bank. Slot 0 is a
        // valid answer, so a negative number stands for no rename.
        if (rename >= 0)
            beginSlotRename (rename);
    }
    else if (getRenameSlot() >= 0)
    {
        beginSlotRename (getRenameSlot());
    }

    animations.endSlotSwitch();
}

//============================================================================== stems
std::unique_ptr<juce::FileChooser> TanvoAudioProcessorEditor::createStemsFileChooser (const juce::File& startFolder)
{
    // The last argument asks for the platform's own dialog. That several files may be chosen is
    // not set here but by the flags given at launch.
    return std::make_unique<juce::FileChooser> ("Load audio stems", startFolder, tanvo::editor::stemsChooserPattern, true);
}

namespace
{
/** Why these files cannot be imported as stems, or nothing. A pipe or a device passes as an
    existing file, but opening it would wait for ever. */
juce::String stemsRefusal (const juce::Array<juce::File>& files)
{
    // The first file that fails decides the message, so with several bad files the user hears of
    // one at a time. An empty list passes, but loadStems has already turned that case into a
    // chooser.
    for (const auto& file : files)
    {
        if (! tanvo::editor::isSupportedStemFile (file))
            return "UNSUPPORTED AUDIO STEM";

        if (! tanvo::platform::isRegularFile (file))
            return tanvo::analysis::cannotReadMessage (file).toUpperCase();
    }

    return {};
}
} // namespace

// This can run several times for one import. With samples recorded, loadStems ({}, false) asks
// about replacing them, REPLACE calls loadStems ({}, true), which opens the chooser, and the
// chooser calls loadStems (files, true). The flag confirmed means that the user has agreed to lose
// the samples, so the question comes once.
void TanvoAudioProcessorEditor::loadStems (juce::Array<juce::File> files, bool confirmed)
{
    // The switch to source mode 1 comes first because the processor may refuse it. Then only the
    // status line changes, and open dialogs and a retake stay as they were.
    if (! processor.setSourceMode (1))
    {
        statusMessage = "SOURCE IMPORT UNAVAILABLE";
        refreshControlStates();
        repaint();
        return;
    }

    sourceSelector.showsExport = false;
    sourceSelector.repaint();
    // The setup screen, the range dialog and a retake end here, before any question, so they stay
    // closed even if the user cancels the import further on.
    closeVirtualInstrumentSetup (false);
    recordRangeDialog.reset();
    finishRetake();
    statusMessage = "SOURCE STEMS / IMPORT";

    // This guard stands before the branch for an empty list, so that the user agrees to the
    // replacement before choosing files and not afterwards.
    if (! confirmed && processor.hasRecordedSamples())
    {
        // A choice dialog that is already open is brought forward, not replaced, so the buttons it
        // was opened with stay in force.
        if (choiceDialog != nullptr)
            choiceDialog->toFront (true);
        else
            askToReplaceMatrixWithStems (files);

        return;
    }

    if (files.isEmpty())
    {
        stopPlayback (true);
        processor.setCaptureArmed (false);
        refreshControlStates();
        launchStemsChooser (tanvo::editor::chooseStartFolder (tanvo::editor::ChooserFolder::stems));
        return;
    }

    // Exactly maxSlots files pass. One more is turned away before any of them is opened, and the
    // list is not cut short to fit.
    if (files.size() > tanvo::maxSlots)
    {
        showWarningAlert ("TOO MANY AUDIO FILES", "Choose no more than " + juce::String (tanvo::maxSlots) + " mono or stereo audio files.");
        refreshControlStates();
        repaint();
        return;
    }

    // Files that were not picked in the chooser have not passed its pattern, so the check is made
    // here for every source of files.
    if (const auto refusal = stemsRefusal (files); refusal.isNotEmpty())
    {
        statusMessage = refusal;
        refreshControlStates();
        repaint();
        return;
    }

    // Saved only once the files are accepted, so a refused choice leaves no trace in the
    // remembered folder.
    tanvo::editor::saveLastImportFolder (files.getFirst());
    stopPlayback (true);
    processor.setCaptureArmed (false);
    refreshControlStates();
    showLeadStemMenu (files);
}

void TanvoAudioProcessorEditor::askToReplaceMatrixWithStems (const juce::Array<juce::File>& files)
{
    // The question can stay open for any length of time and the editor may be deleted meanwhile,
    // so its callbacks hold a safe pointer and not this.
    const SafeEditor safeThis (this);
    const auto status = readCaptureStatus();
    // The larger of the two counts is shown, so that the question does not understate the loss: 12
    // samples in 8 filled cells read as 12.
    const auto count = juce::jmax (status.sampleCount, status.filledCells);
    auto& dialog = showChoiceDialog (
        "REPLACE CURRENT MATRIX",
        "The current matrix contains " + juce::String (count)
            + (processor.unexportedChanges.load() ? " unexported samples.\n" : " samples.\n")
            + "Loading new audio will replace the entire matrix.",
        "REPLACE", "CANCEL",
        [safeThis, files]
        {
            // The files are captured by value, since the caller's array may be gone when the user
            // answers. Going back through loadStems repeats the checks on them.
            post (safeThis, [files] (TanvoAudioProcessorEditor& e)
            {
                e.closeChoiceDialog();
                e.loadStems (files, true);
            });
        },
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeChoiceDialog(); }); });
    dialog.grabKeyboardFocus();
    refreshControlStates();
    repaint();
}

// There are three ways to ask for stems, tried in this order: a launcher for several files, a
// launcher for a single path, and JUCE's chooser. Each ends in the same function, so the steps
// that follow do not depend on the way taken.
void TanvoAudioProcessorEditor::launchStemsChooser (const juce::File& startFolder)
{
    const SafeEditor safeThis (this);
    const auto chosen = [safeThis] (juce::Array<juce::File> stems)
    {
        // A cancelled chooser gives no files. Passing the empty list on would make loadStems open
        // the chooser again, so the import ends here.
        if (auto* e = safeThis.getComponent(); e != nullptr && ! stems.isEmpty())
            e->loadStems (std::move (stems), true);
    };
    const FileChooserRequest request { "Load audio stems", startFolder, tanvo::editor::stemsChooserPattern,
                                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                           | juce::FileBrowserComponent::canSelectMultipleItems };

    if (stemsChooserLauncher != nullptr)
    {
        stemsChooserLauncher (request, chosen);
        return;
    }

    if (fileChooserLauncher != nullptr)
    {
        fileChooserLauncher (request, [chosen] (juce::String path)
        {
            // This launcher answers with one path, which becomes a list of one. An empty path must
            // become an empty list, not a list that holds an empty file, or the test for a
            // cancelled choice would miss it.
            chosen (path.isEmpty() ? juce::Array<juce::File>() : juce::Array<juce::File> { juce::File (path) });
        });
        return;
    }

    // launchAsync returns at once, so a member has to keep the chooser alive until the user has
    // answered.
    projectChooser = createStemsFileChooser (startFolder);
    // The picture of the window is taken while the callback is being built, that is, before the
    // chooser covers anything.
    projectChooser->launchAsync (request.flags, [chosen, picture = std::make_shared<tanvo::platform::KeptWindowPicture> (*this)] (const juce::FileChooser& chooser) {
        // The chooser's window goes after this call: what it covered is painted before the import starts.
        tanvo::platform::afterUncoveredAreasPainted (picture, [chosen, stems = chooser.getResults()] { chosen (stems); });
    });
}

void TanvoAudioProcessorEditor::showWarningAlert (const juce::String& title, const juce::String& message)
{
    if (warningAlert != nullptr)
    {
        warningAlert (title, message);
        return;
    }

    // The box does not hold up the caller: showAsync returns at once, and loadStems goes on to
    // refresh its controls while the warning is still open.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title).withMessage (message).withButton ("OK"),
                                  nullptr);
}

void TanvoAudioProcessorEditor::showLeadStemMenu (juce::Array<juce::File> stems)
{
    // A single file leaves nothing to choose, so it becomes lead stem 0 without a menu.
    if (stems.size() == 1)
    {
        startImportAnalysis (stems, 0);
        return;
    }

    const auto s = getUiScaleFactor();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&headerLookAndFeel);
    menu.addSectionHeader ("CHOOSE LEAD STEM");

    // Item numbers start at 1 because JUCE reports 0 for a dismissed menu. The third file has
    // number 3 and is passed on as index 2.
    for (int i = 0; i < stems.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<tanvo::editor::settings::LeadStemPopupItem> (tanvo::editor::stemDisplayName (stems[i].getFullPathName()), s),
                            nullptr, tanvo::platform::displayFileName (stems[i]));

    // The layout may hide importButton, and the menu then opens at the icon button. The cast gives
    // both branches of the conditional one common type.
    auto& target = importButton.isVisible() ? static_cast<juce::Component&> (importButton) : importIconButton;
    const SafeEditor safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (target)
                            .withStandardItemHeight (juce::roundToInt (22.0f * s))
                            .withMinimumWidth (juce::roundToInt (190.0f * s)),
                        [safeThis, stems] (int result)
                        {
                            // The editor is looked up only after the area under the menu has been
                            // painted, because it may be deleted between the choice and that
                            // moment.
                            tanvo::platform::afterUncoveredAreasPainted ([safeThis, stems, result]
                            {
                                if (auto* e = safeThis.getComponent(); e != nullptr && result > 0)
                                    e->startImportAnalysis (stems, result - 1);
                            });
                        });
}

// Analyses the stems in the background and opens the result for review. The hits reach the matrix
// later, when the user approves them and importApprovedHits runs.
void TanvoAudioProcessorEditor::startImportAnalysis (juce::Array<juce::File> stems, int leadStemIndex)
{
    // Both functions below share this object: the work fills it and the completion moves its
    // content into the review. The completion therefore relies on the work having ended.
    auto analysis = std::make_shared<TanvoAudioProcessor::OfflineImportAnalysis>();
    const SafeEditor safeThis (this);
    // The work captures the processor and never the editor, so it does not touch an editor that is
    // closed meanwhile. Only the completion looks for the editor.
    auto& owner = processor;
    const auto deviceRate = processor.previewSampleRate;

    startBackgroundOperation (
        "ANALYZING FILES",
        [&owner, stems, leadStemIndex, analysis, deviceRate] (BackgroundOperationProgress& progress, juce::String& message)
        {
            const auto analysed = owner.analyseStems (stems, leadStemIndex, *analysis, message,
                                                      [&progress] (float f, const juce::String& stage) { progress (f, stage); });

            // Here rather than at the review's first audition click, which would hold the window.
            if (analysed)
                TanvoAudioProcessor::prepareImportAuditions (*analysis, deviceRate);

            return analysed;
        },
        [safeThis, analysis] (bool ok, juce::String& message)
        {
            auto* e = safeThis.getComponent();

            // Without an editor there is nowhere to show a review, and the analysis is freed with
            // its last shared pointer.
            if (e == nullptr)
                return;

            e->statusMessage = message.toUpperCase();

            if (ok)
                e->openImportAnalysis (std::move (*analysis));

            e->refreshControlStates();
            e->repaint();
        },
        false, nullptr);
}

void TanvoAudioProcessorEditor::openImportAnalysis (TanvoAudioProcessor::OfflineImportAnalysis analysis)
{
    closeImportAnalysis();
    const SafeEditor safeThis (this);
    // The first action imports the approved hits and the second dismisses the review. Each of them
    // destroys this component, which is why both are posted.
    importAnalysis = std::make_unique<ImportAnalysisComponent> (
        processor, std::move (analysis),
        ImportAnalysisComponent::Actions {
            [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.importApprovedHits(); }); },
            [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeImportAnalysis(); }); } },
        headerLookAndFeel);
    addAndMakeVisible (*importAnalysis);
    importAnalysis->setBounds (getLocalBounds());
    importAnalysis->toFront (true);
    importAnalysis->grabKeyboardFocus();
    repaint();
    refreshControlStates();
}

void TanvoAudioProcessorEditor::closeImportAnalysis()
{
    importAnalysis.reset();
    repaint();
}

void TanvoAudioProcessorEditor::importApprovedHits()
{
    // The posted call can arrive after the review has gone, for instance when a project opened in
    // between and finishProjectOpen closed it.
    if (importAnalysis == nullptr)
        return;

    // Copied before closeImportAnalysis destroys the component that holds the analysis. The copy
    // is const and shared, so the background work can read it for as long as it needs.
    auto approved = std::make_shared<const TanvoAudioProcessor::OfflineImportAnalysis> (importAnalysis->getAnalysis());
    closeImportAnalysis();

    const SafeEditor safeThis (this);
    auto& owner = processor;

    startBackgroundOperation (
        "IMPORTING APPROVED HITS",
        [&owner, approved] (BackgroundOperationProgress& progress, juce::String& message)
        {
            // The raw pointer at the end stays valid because the function itself owns a share of
            // the analysis.
            return owner.importStems (approved->sourceFiles, approved->leadFileIndex, message,
                                      [&progress] (float f, const juce::String& stage) { progress (f, stage); }, nullptr,
                                      approved.get());
        },
        [safeThis] (bool ok, juce::String& message)
        {
            auto* e = safeThis.getComponent();

            if (e == nullptr)
                return;

            e->statusMessage = message.toUpperCase();

            if (ok)
            {
                // Cell edits were made against the samples just replaced, so they are dropped
                // before the views are read again. After a failed import both are left alone.
                e->resetCellEditing();
                e->resetViewsAfterLibraryChange (true);
                e->focusClaimPending = true;
            }

            e->refreshControlStates();
            e->repaint();
        },
        false, nullptr);
}

// The completion is called after the editor has refreshed itself, and also when the editor no
// longer exists.
void TanvoAudioProcessorEditor::applySettingsOperation (std::function<void (bool ok, juce::String& message)> completion)
{
    const SafeEditor safeThis (this);
    auto& owner = processor;

    startBackgroundOperation (
        "APPLYING SETTINGS",
        [&owner] (BackgroundOperationProgress& progress, juce::String& message)
        {
            return owner.applyProcessingSettings (message, [&progress] (float f, const juce::String& stage) { progress (f, stage); });
        },
        [safeThis, completion] (bool ok, juce::String& message)
        {
            if (auto* e = safeThis.getComponent())
            {
                // A success shows a fixed text in place of the processor's message. A failure
                // shows that message, or a general one if it is empty.
                e->statusMessage = ok ? juce::String ("PROCESSING APPLIED")
                                      : (message.isEmpty() ? juce::String ("PROCESSING FAILED") : message.toUpperCase());

                if (ok)
                {
                    e->resetCellEditing();
                    e->resetViewsAfterLibraryChange (false);
                }

                e->refreshControlStates();
                e->repaint();
            }

            // This stands outside the test for the editor, so the caller learns the result in
            // either case. A completion must not assume that an editor is there.
            if (completion != nullptr)
                completion (ok, message);
        },
        false, nullptr);
}

//============================================================================== export
void TanvoAudioProcessorEditor::showExportSettings()
{
    if (exportSettings != nullptr)
    {
        exportSettings->toFront (true);
        return;
    }

    // Three kinds of change that an export would leave out are gathered here: settings not yet
    // applied, pending punch dynamics and edits in the open cell draft. The evaluation below adds
    // a fourth.
    auto unapplied = processor.hasPendingProcessingChanges() || processor.getPunchStatus().dynamicsPending
                     || TanvoAudioProcessor::CellProcessingEdits::hasAnyEdit (cellSelection.openDraft().edits);
    {
        TanvoAudioProcessor::DynamicsEvaluation evaluation;
        // The evaluation needs the library to hold still, so it runs under the library lock. The
        // braces release the lock before the dialog is built.
        const std::lock_guard<std::mutex> guard (processor.libraryLock);
        processor.evaluateDynamics (evaluation);
        unapplied = unapplied || evaluation.pending;
    }

    const SafeEditor safeThis (this);
    presentDialog (exportSettings, std::make_unique<ExportSettingsComponent> (
        projectFlow.confirmedExportSettings, unapplied,
        [safeThis] (const TanvoAudioProcessor::ExportSettings& chosen)
        {
            post (safeThis, [chosen] (TanvoAudioProcessorEditor& e)
            {
                // Kept before a destination is chosen, so the dialog offers these settings again
                // even if the user cancels the chooser that follows.
                e.projectFlow.confirmedExportSettings = chosen;
                e.closeExportSettings();
                e.chooseExportDestination (chosen);
            });
        },
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeExportSettings(); }); }));
    repaint();
}

void TanvoAudioProcessorEditor::closeExportSettings()
{
    exportSettings.reset();
    repaint();
}

void TanvoAudioProcessorEditor::chooseExportDestination (TanvoAudioProcessor::ExportSettings settings)
{
    stopPlayback (true);

    using tanvo::editor::ChooserFolder;
    // getChildFile only joins the names and creates nothing. The last part of the chosen path
    // becomes the instrument's name in startExport, so this is also the name an instrument gets by
    // default.
    const auto initial = tanvo::editor::chooseStartFolder (ChooserFolder::exports).getChildFile ("autosample_library");
    const SafeEditor safeThis (this);

    launchFileChooser (exportChooser,
                       { "Export library as", initial, juce::String(),
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                             | juce::FileBrowserComponent::warnAboutOverwriting },
                       [safeThis, settings] (juce::String chosen)
                       {
                           // juce::File expects an absolute path, so the test comes before one is
                           // built. The choice is the export itself, so its parent is remembered:
                           // /Exports/Piano leaves /Exports.
                           if (chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen))
                               tanvo::editor::rememberChooserFolder (ChooserFolder::exports, juce::File (chosen).getParentDirectory());

                           if (auto* e = safeThis.getComponent())
                               e->startExport (chosen, settings);
                       });
}

void TanvoAudioProcessorEditor::startExport (const juce::String& chosenPath, TanvoAudioProcessor::ExportSettings settings)
{
    if (chosenPath.isEmpty() || ! juce::File::isAbsolutePath (chosenPath))
        return;

    const juce::File destination (chosenPath);
    const auto instrumentName = tanvo::editor::lastPathPart (destination.getFullPathName());
    // Read once before the work starts and copied into it, so one export names its files by a
    // single template even if the setting changes meanwhile.
    const auto pattern = tanvo::editor::loadExportNamingTemplate();
    auto summary = std::make_shared<TanvoAudioProcessor::ExportSummary>();
    // Only formats 2 and 3 get a cancel flag. For the others the pointer stays null, the cancel
    // test in the work always answers false, and the operation is started without a flag.
    const auto playerInstrument = settings.exportFormat == 2 || settings.exportFormat == 3;
    auto cancel = playerInstrument ? std::make_shared<std::atomic<bool>> (false) : std::shared_ptr<std::atomic<bool>>();
    const SafeEditor safeThis (this);
    auto& owner = processor;

    startBackgroundOperation (
        "EXPORTING AUDIO",
        [&owner, destination, instrumentName, settings, pattern, summary, cancel] (BackgroundOperationProgress& progress,
                                                                                  juce::String& message)
        {
            // The work reports just two marks of its own, 8 percent before exportLibrary and 96
            // percent after it, because exportLibrary is given no progress function.
            progress (0.08f, settings.exportMix ? "ANALYZING MIX" : "EXPORTING ACTIVE SLOTS");
            auto ok = false;

            try
            {
                ok = owner.exportLibrary (destination, instrumentName, settings, message, summary.get(), pattern,
                                          [cancel] { return cancel != nullptr && cancel->load(); });
            }
            catch (const morvel::qvi::Error& e)
            {
                // Without the player instrument's key nothing is rendered: say where it is set.
                if (e.code() != morvel::qvi::keyUninitialised)
                    throw;

                message = tanvo::editor::playerKeyMissingMessage;
                return false;
            }

            progress (0.96f, "FINALIZING EXPORT");
            return ok;
        },
        [safeThis, destination, settings, summary] (bool ok, juce::String& message)
        {
            auto* e = safeThis.getComponent();

            if (e == nullptr)
                return;

            e->statusMessage = message.toUpperCase();
            e->refreshControlStates();

            // With no files planned there is nothing to sum up, and the status line alone tells
            // the result. A failed export that had planned files still gets the dialog, under the
            // title for an incomplete one.
            if (summary->filesPlanned > 0)
                e->showExportSummary (*summary, destination, settings, ok);

            e->repaint();
        },
        false, cancel);
}

void TanvoAudioProcessorEditor::showExportSummary (const TanvoAudioProcessor::ExportSummary& summary, const juce::File& folder,
                                                   const TanvoAudioProcessor::ExportSettings& settings, bool complete)
{
    closeExportSummary();
    const SafeEditor safeThis (this);
    presentDialog (exportSummaryDialog, std::make_unique<ChoiceDialogComponent> (
        complete ? "EXPORT COMPLETE" : "EXPORT INCOMPLETE",
        tanvo::editor::exportSummaryText (summary, folder.getFullPathName(), settings.exportFormat, complete),
        "NEW SESSION", "CLOSE",
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.startNewSession(); }); },
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeExportSummary(); }); },
        juce::String(), nullptr));
}

void TanvoAudioProcessorEditor::closeExportSummary()
{
    exportSummaryDialog.reset();
    repaint();
}

//============================================================================== session actions
void TanvoAudioProcessorEditor::showResetDialog()
{
    if (resetDialog != nullptr)
    {
        resetDialog->toFront (true);
        return;
    }

    const SafeEditor safeThis (this);
    // Neither RESET ALL nor CLEAR MATRIX asks again, so this dialog is the user's one chance to
    // turn back.
    presentDialog (resetDialog, std::make_unique<ChoiceDialogComponent> (
        "RESET",
        "CLEAR MATRIX removes samples only and preserves dimensions, slot names, and settings.\n"
        "RESET ALL restores the working state to defaults while preserving UI SCALE.",
        "RESET ALL", "CLEAR MATRIX",
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.resetAllToDefaults(); }); },
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.clearMatrix(); }); },
        "CANCEL",
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeResetDialog(); }); }));
    repaint();
}

void TanvoAudioProcessorEditor::closeResetDialog()
{
    resetDialog.reset();
    repaint();
}

void TanvoAudioProcessorEditor::resetAllToDefaults()
{
    closeResetDialog();

    // Standalone, the editor itself lets go of the open project: with the path cleared, the next
    // save asks for a name. In a host, the processor resets the session and the path is not
    // touched here.
    if (isStandalone())
    {
        restoreDefaultPreset();
        processor.projectPath.clear();
        processor.setEditorStateText ({});
        processor.releaseOpenedProject();
    }
    else
    {
        processor.resetSessionDefaults();
    }

    resetCellEditing();
    resetViewsAfterLibraryChange (true);
    projectFlow.confirmedExportSettings = {};

    // Taken after the resets above. The signature is built from the selection, the slots and the
    // export settings too, so an earlier one could make the fresh defaults look like unsaved
    // changes.
    if (isStandalone())
        processor.storedStateSignature = computeStateSignature();

    statusMessage = "DEFAULTS RESTORED";
    updateProjectButtonText();
    resized();
    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::clearMatrix()
{
    closeResetDialog();
    processor.clearSession();
    // The cell edits go with their samples, but the slot selection and the size sliders stay, so
    // resetViewsAfterLibraryChange is not called here.
    resetCellEditing();
    statusMessage = "MATRIX CLEARED";
    refreshControlStates();
    repaint();
}

// Starts over after an export. Unlike resetToNewProject it does not restore the default preset,
// unload the instrument or let go of the open project.
void TanvoAudioProcessorEditor::startNewSession()
{
    processor.clearSession();

    // The names are put back for all slots, in both banks, before the views are refreshed from
    // them.
    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        processor.setSlotName (slot, TanvoAudioProcessor::getDefaultSlotName (slot));

    processor.resetLevelHistory();
    resetCellEditing();
    resetViewsAfterLibraryChange (true);
    statusMessage = "NEW SESSION";
    closeExportSummary();
    refreshControlStates();
    repaint();
}
