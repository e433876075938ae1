// The editor's project actions (new, open, save, the prompts and the deferral while an operation
// runs) and its own part of the project file.
#include "PluginEditor.h"
#include "editor/frame/PostedContinuation.h"
#include "editor/frame/ProjectActionRules.h"
#include "editor/frame/UiSettings.h"
#include "app/StandaloneHolder.h"
#include "platform/UncoveredAreaPaint.h"
#include "processor/ProjectInstrument.h"

using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;
// For prompt buttons whose work needs the editor. An action that has to run even without one goes
// through juce::MessageManager::callAsync instead.
constexpr auto post = tanvo::editor::postContinuation<TanvoAudioProcessorEditor>;

//============================================================================== choosers
void TanvoAudioProcessorEditor::launchFileChooser (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest& request,
                                                   std::function<void (juce::String)> callback)
{
    // An installed launcher takes the place of both dialogs below. It receives the callback as it
    // is, without the repaint step that is wrapped around it for them.
    if (fileChooserLauncher != nullptr)
    {
        fileChooserLauncher (request, std::move (callback));
        return;
    }

    // What the chooser's window covered is put back from the window's kept picture before what
    // the choice starts (an open, a save, an export).
    auto finish = [safeThis = SafeEditor (this), callback = std::move (callback),
                   picture = std::make_shared<tanvo::platform::KeptWindowPicture> (*this)] (const juce::File& chosen) {
        // A cancelled chooser answers with a default File, which becomes an empty path.
        // startExport, openProjectFile and saveProjectToFile each stop on an empty path, so
        // cancelling needs no callback of its own.
        const auto path = chosen == juce::File() ? juce::String() : chosen.getFullPathName();
        tanvo::platform::afterUncoveredAreasPainted (picture, [safeThis, callback, path] {
            if (safeThis != nullptr)
                callback (path);
        });
    };

    // The caller lends the member that keeps the chooser alive, because launchAsync returns long
    // before the user answers.
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        holder = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.pattern, true);
        holder->launchAsync (request.flags, [finish = std::move (finish)] (const juce::FileChooser& chooser) { finish (chooser.getResult()); });
        return;
    }

    // JUCE's own dialog would swap a path typed over the highlighted file for that file.
    chooserDialog = std::make_shared<tanvo::editor::FileChooserDialog> (request.title, request.initialFile, request.pattern, request.flags);
    chooserDialog->launch ([safeThis = SafeEditor (this), finish = std::move (finish)] (const juce::File& chosen) {
        // The dialog lives on until this returns; its folder-reading thread then ends with it.
        if (safeThis != nullptr)
            safeThis->chooserDialog.reset();

        // Called after the reset, so that a callback which opens another chooser finds
        // chooserDialog free.
        finish (chosen);
    });
}

//============================================================================== deferral and the replace guard
void TanvoAudioProcessorEditor::deferProjectAction (std::function<void()> action)
{
    // New, open and save all pass through here. An action that is not accepted is dropped before
    // anything has been committed or stopped.
    if (! projectFlow.acceptsAction (action))
        return;

    // A half-typed value or name is committed now, so that it counts in the check for unsaved
    // changes and is part of what a save writes.
    commitDraftValueEntry();
    commitSlotRename();
    stopPlayback (true);

    // The pause is only requested and need not have taken effect when the test below runs. The
    // action then waits until the capture has come to its end.
    if (processor.isCaptureArmed())
        requestRecordingPause();

    if (batch.state.active && runner.isRunning())
        pauseBatch();

    // Any one of four activities is enough to make the action wait: a background operation, an
    // armed capture, a hit in progress or virtual sampling.
    if (runner.isRunning() || processor.isCaptureArmed() || processor.isHitInProgress() || animations.virtualSamplingActive)
    {
        // From here on projectFlow owns the action. The return below matters, since the moved
        // function must not be called here as well.
        projectFlow.setPendingAction (std::move (action));
        statusMessage = juce::String::fromUTF8 ("PROJECT ACTION PENDING \xe2\x80\x94 FINISHING CURRENT OPERATION");
        refreshControlStates();
        repaint();
        return;
    }

    action();
}

bool TanvoAudioProcessorEditor::hasUnsavedChanges()
{
    // An empty signature means that there is no stored state to compare with, so nothing counts as
    // unsaved and no question is asked.
    if (processor.storedStateSignature.isEmpty())
        return false;

    return computeStateSignature() != processor.storedStateSignature;
}

// Runs the action at once, or after the user has answered a prompt. With askReplace the caller
// also wants the plain question about replacing the project: openProjectFile passes true and
// newProject false.
void TanvoAudioProcessorEditor::confirmProjectReplace (std::function<void()> action, bool askReplace)
{
    const auto prompt = tanvo::editor::chooseReplacePrompt (hasUnsavedChanges(), askReplace, processor.projectPath.isNotEmpty(),
                                                            processor.hasRecordedSamples());

    if (prompt == tanvo::editor::ReplacePrompt::none)
    {
        action();
        return;
    }

    // One prompt is shown at a time. A second request is dropped while it is open, so its buttons
    // keep the action they were made for.
    if (projectPrompt != nullptr)
        return;

    if (prompt == tanvo::editor::ReplacePrompt::unsavedProject)
    {
        confirmUnsavedProject (std::move (action));
        return;
    }

    const SafeEditor safeThis (this);
    auto& dialog = presentDialog (projectPrompt, std::make_unique<ChoiceDialogComponent> (
        "OPEN PROJECT", "Replace the current project with the selected one?", "OPEN", "CANCEL",
        [safeThis, action]
        {
            post (safeThis, [action] (TanvoAudioProcessorEditor& e) { e.closeProjectPrompt(); });
            // The action checks its own safe pointer, so it runs even when the editor is gone.
            juce::MessageManager::callAsync (action);
        },
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeProjectPrompt(); }); },
        juce::String(), nullptr));
    dialog.grabKeyboardFocus();
}

void TanvoAudioProcessorEditor::confirmUnsavedProject (std::function<void()> action)
{
    const SafeEditor safeThis (this);
    auto& dialog = presentDialog (projectPrompt, std::make_unique<ChoiceDialogComponent> (
        "UNSAVED PROJECT", "Save changes before leaving this project?", "SAVE", "DON'T SAVE",
        [safeThis, action]
        {
            post (safeThis, [action] (TanvoAudioProcessorEditor& e)
            {
                e.closeProjectPrompt();
                // The action travels along as onSaved, and finishProjectSave calls it only after a
                // successful write. If the save fails or its chooser is cancelled, the action does
                // not run and the session stays.
                e.saveProject (false, action);
            });
        },
        [safeThis, action]
        {
            // Without a save the action follows directly, and the changes are given up. CANCEL
            // only closes the prompt, and the action goes with it.
            post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeProjectPrompt(); });
            juce::MessageManager::callAsync (action);
        },
        "CANCEL",
        [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeProjectPrompt(); }); }));
    dialog.grabKeyboardFocus();
}

void TanvoAudioProcessorEditor::closeProjectPrompt()
{
    projectPrompt.reset();
    repaint();
}

//============================================================================== new
void TanvoAudioProcessorEditor::newProject()
{
    const SafeEditor safeThis (this);
    // The editor is looked up twice because there are two waits: the outer action may wait for a
    // running operation, and the inner one for the user's answer. The editor may be gone after
    // either.
    deferProjectAction ([safeThis]
    {
        if (auto* e = safeThis.getComponent())
            e->confirmProjectReplace ([safeThis]
            {
                if (auto* editor = safeThis.getComponent())
                    editor->resetToNewProject();
            }, false);
    });
}

void TanvoAudioProcessorEditor::resetToNewProject()
{
    // Playback started after the action was asked for (a batch review that opened meanwhile)
    // plays the session that goes.
    stopPlayback (true);
    // The setup screen was opened for the session that goes: its CANCEL would put that session's
    // routes and matrix size into the new one.
    closeVirtualInstrumentSetup (false);
    // The batch views are closed before the state they show is emptied.
    closeBatchViews();
    batch.state = {};
    processor.unloadVirtualInstrument();
    restoreDefaultPreset();
    // The path, the editor's stored text and the hold on the opened project all belong to the old
    // session. With the path empty, the next save asks for a name and cannot write over the old
    // project.
    processor.projectPath.clear();
    processor.setEditorStateText ({});
    processor.releaseOpenedProject();
    resetCellEditing();
    resetViewsAfterLibraryChange (true);
    recording.fromHere = false;
    // Computed after the state has been reset, because the signature is built from the batch, the
    // slot selection and recording.fromHere as well. The new project then starts with no unsaved
    // changes.
    processor.storedStateSignature = computeStateSignature();
    updateProjectButtonText();
    resized();
    repaint();
}

//============================================================================== open
void TanvoAudioProcessorEditor::openProject (const juce::File& projectFile)
{
    openProject (projectFile.getFullPathName());
}

void TanvoAudioProcessorEditor::openProject (const juce::String& path)
{
    const SafeEditor safeThis (this);
    deferProjectAction ([safeThis, path]
    {
        if (auto* e = safeThis.getComponent())
            e->runOpenAction (path);
    });
}

void TanvoAudioProcessorEditor::runOpenAction (const juce::String& path)
{
    // A known path goes straight on, and an empty one lets the user choose. Both ways meet in
    // openProjectFile, so the question about replacing the session comes once the file is known.
    if (path.isNotEmpty())
    {
        openProjectFile (path);
        return;
    }

    using tanvo::editor::ChooserFolder;
    const SafeEditor safeThis (this);
    // An open project starts the chooser at its own file. Only without one is the general start
    // folder used.
    const auto initial = processor.projectPath.isNotEmpty() ? juce::File (processor.projectPath)
                                                            : tanvo::editor::chooseStartFolder (ChooserFolder::projects);
    launchFileChooser (projectChooser,
                       { "Open Tanvo project", initial, "*.tanvo",
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
                       [safeThis] (juce::String chosen)
                       {
                           if (chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen))
                               tanvo::editor::rememberChooserFolder (ChooserFolder::projects, juce::File (chosen));

                           if (auto* e = safeThis.getComponent())
                               e->openProjectFile (chosen);
                       });
}

void TanvoAudioProcessorEditor::openProjectFile (const juce::String& path)
{
    // A cancelled chooser ends here, before the user is asked about giving up the current project.
    if (path.isEmpty())
        return;

    const SafeEditor safeThis (this);
    confirmProjectReplace ([safeThis, path]
    {
        if (auto* e = safeThis.getComponent())
            e->startProjectOpen (path);
    }, true);
}

void TanvoAudioProcessorEditor::startProjectOpen (const juce::String& path)
{
    const SafeEditor safeThis (this);
    auto& owner = processor;

    // An instrument still loading belongs to the session the user has agreed to replace, and so
    // does the setup screen.
    processor.getInstrumentHost().cancelLoads();
    closeVirtualInstrumentSetup (false);

    startBackgroundOperation (
        "OPENING PROJECT",
        [&owner, path] (BackgroundOperationProgress& progress, juce::String& message)
        {
            // A stored EDITOR element that cannot be read refuses the file before the session is replaced.
            return owner.loadProject (juce::File (path), message, [&progress] (float f, const juce::String& stage) { progress (f, stage); },
                                      [&owner] (const juce::XmlElement& editorState)
                                      {
                                          // Only the exception matters here and the record it
                                          // returns is thrown away. readEditorStateXml throws on
                                          // an element it cannot read, the same case that
                                          // readEditorState catches later.
                                          tanvo::editor::readEditorStateXml (editorState, owner.getColumnCount(), owner.rows.load(),
                                                                             owner.getMidiSamplingSettings());
                                      });
        },
        [safeThis, path] (bool ok, juce::String& message)
        {
            if (auto* e = safeThis.getComponent())
                e->finishProjectOpen (ok, message, path);
        },
        true, nullptr);
}

void TanvoAudioProcessorEditor::finishProjectOpen (bool ok, const juce::String& message, const juce::String& path)
{
    // After a failed open the path, the drafts, the batch and the stored signature keep their
    // values, so the session on screen can still be saved where it was.
    if (! ok)
    {
        statusMessage = "OPEN FAILED: " + message;
        refreshControlStates();
        repaint();
        return;
    }

    processor.projectPath = path;
    // Nor does one asked for while the project was being read.
    processor.getInstrumentHost().cancelLoads();
    // A project without editor state must not inherit the drafts, REC START or batch of the session
    // it replaced; the processor's restored Punch position stays for readEditorState to pick up.
    clearCellEditingViews();
    closeBatchViews();
    batch.state = {};
    // Stems under review were chosen to replace the session just closed: imported now, they
    // would replace the opened project without asking.
    closeImportAnalysis();
    // Comes after the clearing above, since it puts the project's own drafts and batch into the
    // emptied members. With no readable editor state it changes nothing, and the empty values
    // stand.
    readEditorState();
    addRecentProject (path);
    statusMessage = "PROJECT OPENED";

    juce::StringArray warnings;
    std::unique_ptr<juce::XmlElement> instrument;

    // The text is parsed a second time because readEditorState takes over the editor's record
    // only. The audio setup and the instrument are separate elements, applied from here.
    if (const auto stored = juce::parseXML (processor.getEditorStateText()))
    {
        if (const auto* audioSetup = stored->getChildByName ("AUDIO_SETUP"))
            applyAudioSetupXml (audioSetup, warnings);

        // Asked after the audio setup has been applied, so the inputs are counted on the device
        // the project wanted, if it could be opened.
        warnings.addArray (checkOpenedSlotInputs());

        // Copied, because stored owns the element and ends with this block, while the restore
        // starts further down.
        if (const auto* element = stored->getChildByName ("INSTRUMENT"))
            instrument = std::make_unique<juce::XmlElement> (*element);
    }

    // The noise floors the project brings were learned on the route it has just set up (and the
    // device opened at start): the route check starts from here, so that it does not take the
    // open's own device changes for the user's and forget them.
    checkAudioRoutes (false);

    // With part of the audio setup missing, the noise floors may have been learned on other inputs
    // than those now in use. Each slot keeps its level in dB, but its flag is set to false.
    if (! warnings.isEmpty())
    {
        for (int slot = 0; slot < tanvo::maxSlots; ++slot)
            processor.setNoiseFloor (slot, { processor.getNoiseFloor (slot).dB, false });

        // The warnings take the place of PROJECT OPENED in the status line. The dialog further
        // down shows the same list.
        statusMessage = warnings.joinIntoString ("; ");
    }

    if (settingsWindow != nullptr)
        settingsWindow->refreshAfterSessionLoaded();

    if (instrument != nullptr)
    {
        // The runner is held while the instrument loads, and finishInstrumentRestore releases it.
        // The restore has to end in that call, whatever its result, or the hold would stay.
        runner.hold ("RESTORING INSTRUMENT");
        const SafeEditor safeThis (this);
        processor.restoreInstrumentStateXml (*instrument, [safeThis] (const juce::String& restoreMessage)
        {
            if (auto* e = safeThis.getComponent())
                e->finishInstrumentRestore (restoreMessage);
        });
    }

    // Makes the project just opened the state to compare with. The instrument may still be
    // loading, and its revision is part of the signature, so finishInstrumentRestore computes it
    // once more.
    processor.storedStateSignature = computeStateSignature();

    if (! warnings.isEmpty())
        showPresetFallbackDialog (warnings);

    updateProjectButtonText();
    refreshControlStates();
    resized();
    repaint();
}

juce::StringArray TanvoAudioProcessorEditor::checkOpenedSlotInputs()
{
    juce::StringArray warnings;
    // The function answers -1 when there is no standalone holder or no current device. An unknown
    // count is not a missing input, so no slot gets a warning then.
    const auto channels = projectFlow.countInputChannels ([]
    {
        if (auto* holder = tanvo::getStandalonePluginHolder())
            if (auto* device = holder->deviceManager.getCurrentAudioDevice())
                return device->getInputChannelNames().size();

        return -1;
    });

    if (channels < 0)
        return warnings;

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto info = processor.getSlotInfo (slot);

        // Inputs count from 0, and a stereo slot needs the next channel too. A stereo slot on
        // input 2 needs 4 channels, so a device with 3 gives a warning, while a mono slot on input
        // 2 is content with 3. A negative input has nothing to check.
        if (info.input >= 0 && channels < info.input + (info.stereo ? 2 : 1))
            warnings.add (info.name + ": saved input is unavailable. Review input routing before recording.");
    }

    return warnings;
}

void TanvoAudioProcessorEditor::finishInstrumentRestore (const juce::String& message)
{
    runner.release();
    processor.storedStateSignature = computeStateSignature();

    // An empty message leaves the text that the open put in the status line, which may be its list
    // of warnings.
    if (message.isNotEmpty())
        statusMessage = message;

    // Its sentence is longer than the status line, and a full matrix's text would replace it
    // there within seconds: it waits in a dialog until the user has read it. A restore that a
    // later open or New project cancelled says nothing about the session now open.
    if (message.isNotEmpty() && message != tanvo::VirtualInstrumentHost::loadCancelledMessage)
    {
        const SafeEditor safeThis (this);
        showChoiceDialog ("INSTRUMENT NOT RESTORED", message, "OK", {},
                          [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeChoiceDialog(); }); }, nullptr, {},
                          nullptr);
    }

    updateProjectButtonText();
    refreshControlStates();
    repaint();
}

//============================================================================== save
void TanvoAudioProcessorEditor::saveProject (bool saveAs, std::function<void()> onSaved)
{
    const SafeEditor safeThis (this);
    // A save waits its turn like the other project actions. onSaved is carried through every step
    // to finishProjectSave, and a cancelled chooser, a refused name or a failed write drops it.
    deferProjectAction ([safeThis, saveAs, onSaved]
    {
        if (auto* e = safeThis.getComponent())
            e->runSaveAction (saveAs, onSaved);
    });
}

void TanvoAudioProcessorEditor::runSaveAction (bool saveAs, std::function<void()> onSaved)
{
    if (! saveAs && processor.projectPath.isNotEmpty())
    {
        // The false says that the name was not just chosen. The file is the project's own, so
        // saveProjectToFile skips the check of the name and the replace question and saves in
        // place.
        saveProjectToFile (processor.projectPath, false, std::move (onSaved));
        return;
    }

    // A folder that exists: a chooser offered a missing one, and the save then failed.
    using tanvo::editor::ChooserFolder;
    // Save As starts at the current project file, so the user can change just the name. A project
    // never saved is offered Untitled.tanvo.
    const auto initial = processor.projectPath.isNotEmpty()
                             ? juce::File (processor.projectPath)
                             : tanvo::editor::chooseStartFolder (ChooserFolder::projects).getChildFile ("Untitled.tanvo");
    const SafeEditor safeThis (this);
    launchFileChooser (projectChooser,
                       { "Save Tanvo project", initial, "*.tanvo",
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting },
                       [safeThis, onSaved] (juce::String chosen)
                       {
                           if (chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen))
                               tanvo::editor::rememberChooserFolder (ChooserFolder::projects, juce::File (chosen));

                           if (auto* e = safeThis.getComponent())
                               e->saveProjectToFile (chosen, true, onSaved);
                       });
}

void TanvoAudioProcessorEditor::saveProjectToFile (const juce::String& path, bool chosenInChooser, std::function<void()> onSaved)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const auto chosen = juce::File (path);
    // The file written can have another name than the one typed. Both are kept, because the
    // replace question below compares them.
    const auto file = tanvo::editor::projectFileFor (chosen);
    const auto kind = chosenInChooser ? tanvo::project::ProjectSaveKind::chosenName : tanvo::project::ProjectSaveKind::inPlace;

    // A name whose file the save would refuse is told before any question about replacing it.
    if (chosenInChooser)
    {
        if (const auto refusal = tanvo::editor::projectFileRefusal (file, kind); refusal.isNotEmpty())
        {
            tellRefusal ("SAVE FAILED: " + refusal);
            return;
        }
    }

    // The chooser confirmed overwriting the name the user typed, not the project file it becomes.
    if (chosenInChooser && tanvo::editor::needsReplaceQuestion (chosen, file))
    {
        const SafeEditor safeThis (this);
        auto& dialog = presentDialog (projectPrompt, std::make_unique<ChoiceDialogComponent> (
            "REPLACE PROJECT", file.getFileName() + " already exists.\nReplace it?", "REPLACE", "CANCEL",
            [safeThis, file, onSaved, kind]
            {
                // The file, its kind and onSaved are captured by value, since this method has
                // returned long before the user answers. CANCEL drops onSaved, so an action that
                // waited for this save does not run.
                post (safeThis, [file, onSaved, kind] (TanvoAudioProcessorEditor& e)
                {
                    e.closeProjectPrompt();
                    e.writeProjectFile (file, kind, onSaved);
                });
            },
            [safeThis] { post (safeThis, [] (TanvoAudioProcessorEditor& e) { e.closeProjectPrompt(); }); },
            juce::String(), nullptr));
        dialog.setWarningAccent();
        dialog.grabKeyboardFocus();
        return;
    }

    writeProjectFile (file, kind, std::move (onSaved));
}

void TanvoAudioProcessorEditor::writeProjectFile (const juce::File& file, tanvo::project::ProjectSaveKind kind, std::function<void()> onSaved)
{
    // deferProjectAction has done this already, but a chooser or the replace question may have
    // been open since then and a new edit begun. Both must be committed before writeEditorState
    // gathers the state.
    commitDraftValueEntry();
    commitSlotRename();

    // Shared because two steps need the same element: the background work writes it to the file,
    // and finishProjectSave then keeps its text as the stored editor state.
    std::shared_ptr<juce::XmlElement> editorState (writeEditorState());

    try
    {
        auto instrument = processor.createInstrumentStateXml();

        // An instrument whose restore failed at open stays in the project.
        if (instrument == nullptr || ! instrument->hasAttribute ("identifier"))
            instrument = tanvo::getProjectInstrumentXml (processor);

        // The parent element takes ownership of the child, so the unique pointer has to let go of
        // it.
        if (instrument != nullptr)
            editorState->addChildElement (instrument.release());
    }
    catch (const std::exception& e)
    {
        // A failure here ends the save before the work starts, so the project file on disk is not
        // replaced by one that lacks its instrument.
        statusMessage = e.what();
        refreshControlStates();
        repaint();
        return;
    }

    // Every way out from here has to clear this again: finishProjectSave does so after the work,
    // and the test of started does so when the work did not begin.
    projectFlow.setSaveRunning (true);
    updateProjectButtonText();
    const SafeEditor safeThis (this);
    auto& owner = processor;

    const auto started = runner.start (
        "SAVING PROJECT",
        [&owner, file, editorState, kind] (BackgroundOperationProgress&, juce::String& message)
        {
            // This runs apart from the editor and reads the shared element, so nothing may change
            // editorState until the save has finished.
            return owner.saveProject (file, *editorState, message, kind);
        },
        [safeThis, file, editorState, onSaved] (bool ok, juce::String& message)
        {
            if (auto* e = safeThis.getComponent())
                e->finishProjectSave (ok, message, file, editorState, onSaved);
        },
        true, nullptr);

    if (! started)
        projectFlow.setSaveRunning (false);
}

void TanvoAudioProcessorEditor::finishProjectSave (bool ok, const juce::String& message, const juce::File& file,
                                                   const std::shared_ptr<juce::XmlElement>& editorState,
                                                   const std::function<void()>& onSaved)
{
    projectFlow.setSaveRunning (false);

    if (ok)
    {
        // The path, the stored text and the signature move on only after a successful write. After
        // a failure they still describe the last good save, and the changes remain unsaved.
        processor.projectPath = file.getFullPathName();
        processor.setEditorStateText (editorState->toString());
        processor.storedStateSignature = computeStateSignature();
        addRecentProject (file.getFullPathName());
        statusMessage = "PROJECT SAVED";
    }
    else
    {
        statusMessage = "SAVE FAILED: " + message;
    }

    updateProjectButtonText();
    refreshControlStates();
    repaint();

    // This comes last because onSaved may replace the whole session, as it does after SAVE in the
    // prompt for an unsaved project. Work on this session has to be finished by then.
    if (ok && onSaved != nullptr)
        onSaved();
}

//============================================================================== editor state
std::unique_ptr<juce::XmlElement> TanvoAudioProcessorEditor::writeEditorState()
{
    // Puts the values of the open cell among the drafts. Without it record.drafts would miss the
    // edits the user is making right now.
    storeSelectedCellDraft();

    tanvo::editor::EditorStateRecord record;
    auto& v = record.view;
    v.selectedColumn = cellSelection.getColumn();
    v.selectedRow = cellSelection.getRow();
    v.selectedSlot = selectedSlot;
    v.slotBank = slotBank;
    v.fromHere = recording.fromHere;
    v.expanded = infoPanel.isExpanded();
    v.dynamicsTab = infoPanel.isDynamicsTabShown();
    v.overlay = infoPanel.isOverlayOn();
    v.view = infoPanel.getView();
    v.viewStart = infoPanel.getViewRange().start;
    v.viewEnd = infoPanel.getViewRange().end;
    v.playbackMode = playback.getMode();
    v.preset = presetSession.getName();
    v.exportSettings = projectFlow.confirmedExportSettings;
    // A pause is stored only while no takes are under review, so a project saved during a review
    // does not come back as a paused recording.
    v.punchPaused = recording.punchPaused && ! processor.isReviewingTakes();
    v.punchColumn = recording.punchColumn;
    v.punchRow = recording.punchRow;
    v.midi = processor.getMidiSamplingSettings();
    record.drafts = cellSelection.drafts().drafts;
    record.batch = batch.state;

    const auto audioSetup = createAudioSetupXml();
    return tanvo::editor::writeEditorStateXml (record, audioSetup.get());
}

void TanvoAudioProcessorEditor::readEditorState()
{
    const auto stored = juce::parseXML (processor.getEditorStateText());

    if (stored == nullptr)
        return;

    // Everything is read into this local record before any member is set. If reading throws
    // halfway, the editor keeps the state it had.
    tanvo::editor::EditorStateRecord record;

    try
    {
        record = tanvo::editor::readEditorStateXml (*stored, processor.getColumnCount(), processor.rows.load(),
                                                    processor.getMidiSamplingSettings());
    }
    catch (const std::exception&)
    {
        // The open checks the element before it replaces the session; a text set another way is ignored.
        return;
    }

    // The header's values follow the restored session.
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    retriggerSlider.setValue (processor.retriggerMs, juce::dontSendNotification);

    const auto& v = record.view;
    cellSelection.moveTo (v.selectedColumn, v.selectedRow);
    selectedSlot = v.selectedSlot;
    slotBank = v.slotBank;
    // Only the entry of the restored bank changes. With bank 1 and slot 7, { 0, 5 } becomes { 0, 7
    // }, and the first bank still returns to slot 0.
    bankSlots[(size_t) slotBank] = selectedSlot;
    recording.fromHere = v.fromHere;
    infoPanel.setExpanded (v.expanded);
    infoPanel.showDynamicsTab (v.dynamicsTab);
    infoPanel.setOverlay (v.overlay);
    // A stored view outside 0 to 3 is moved to the nearest valid one: 6 becomes 3 and -1 becomes
    // 0.
    infoPanel.restoreView (juce::jlimit (0, 3, v.view), { v.viewStart, v.viewEnd });
    presetSession.setName (v.preset);
    projectFlow.confirmedExportSettings = v.exportSettings;

    playback.setMode (v.playbackMode);

    // The stored drafts replace the list and the open draft is emptied, so that
    // loadSelectedCellDraft does not carry over edits from before. The cell was selected further
    // up, and has to be, since its draft is the one loaded.
    cellSelection.drafts().drafts = record.drafts;
    cellSelection.drafts().open = {};
    loadSelectedCellDraft (false);
    refreshSelectedCellInfo (true);

    // Only the pause and its position come from the record. The two pending flags describe
    // requests in progress, which a session just read does not have.
    recording.punchPaused = v.punchPaused;
    recording.recStartPending = false;
    recording.pausePending = false;
    recording.punchColumn = v.punchColumn;
    recording.punchRow = v.punchRow;
    recording.rangeRecordingActive = v.punchPaused;

    // A Punch position held by the processor outranks the stored one if it names a column and is
    // suggested or uncertain. An active Punch comes back as paused and any other as waiting for
    // its start, so of the two flags exactly one is true.
    if (const auto punch = processor.getPunchStatus(); punch.column >= 0 && (punch.suggested || punch.uncertain))
    {
        recording.punchColumn = punch.column;
        recording.punchRow = punch.row;
        recording.punchPaused = punch.active;
        recording.recStartPending = ! punch.active;
        recording.rangeRecordingActive = true;
    }

    batch.state = record.batch;

    // The processor and the animation learn of the slot here, so that they agree with selectedSlot
    // before the bank buttons and the layout are refreshed.
    processor.setSelectedSlot (selectedSlot);
    animations.settleOnSlot (selectedSlot);
    updateSlotBankButtons();
    refreshControlStates();
    resized();
    repaint();
}

// Hashes the editor's state together with the processor's and a few live counters, and
// hasUnsavedChanges compares the result with the stored one. Calling it is not free of effects:
// writeEditorState first stores the draft of the open cell.
juce::String TanvoAudioProcessorEditor::computeStateSignature()
{
    auto element = writeEditorState();
    // Done before the processor's state is added, so that it works on the editor's part alone.
    tanvo::editor::removeUnchangingEditorState (*element);

    // The UI scale is the user's, kept in the UI settings file; the processor's copy of it is
    // only what a new editor falls back to.
    auto state = processor.createStateXml();
    state->removeAttribute ("uiScalePreset");
    element->addChildElement (state.release());

    // The samples enter here as a revision number and not as audio. Code that changes them has to
    // raise libraryRevision for the change to be noticed here.
    element->setAttribute ("samplesRevision", processor.libraryRevision.load());
    element->setAttribute ("review", processor.isReviewingTakes() ? 1 : 0);
    element->setAttribute ("stopped", processor.stopped.load() ? 1 : 0);
    element->setAttribute ("retake", processor.retakeCell.load());
    element->setAttribute ("source", processor.sourceMode.load());

    // An element holds one value for each attribute name, so the slot number is part of the name:
    // slot 3 writes route_3. With a shared name only the last slot would count.
    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        element->setAttribute ("route_" + juce::String (slot), processor.routeBus[(size_t) slot].load());

    auto& slots = processor.getInstrumentHost().getSlots();
    // The list is tested for being empty before front is called, which is not allowed on an empty
    // one. No instrument counts as revision 0, and only the first entry is looked at.
    const juce::int64 revision = slots.empty() || slots.front() == nullptr ? 0 : slots.front()->revision.load();
    // The revision has 64 bits, and JUCE's numeric attributes take an int or a double, so it is
    // written as text and keeps all its digits.
    element->setAttribute ("instrumentRevision", juce::String (revision));
    return tanvo::editor::hashStateText (*element);
}
