// The editor's settings window, settings presets with their audio setup, project menu, recent
// projects and file drop: members of TanvoAudioProcessorEditor kept apart from its main file.

#include "PluginEditor.h"
#include "editor/frame/UiSettings.h"
#include "platform/SettingsFiles.h"
#include "platform/UncoveredAreaPaint.h"
#include "processor/TanvoAudioProcessor.h"

using namespace tanvo::editor;
using tanvo::editor::settings::findAudioSetupContext;
using tanvo::editor::settings::makePresetFallbackMessage;
using tanvo::editor::settings::UserPresetList;

namespace
{
// restoreDefaultPreset hands this to saveExportNaming, so restoring the defaults replaces whatever
// naming template was in use. Choosing the default preset from the project menu does not touch the
// naming.
constexpr const char* defaultNamingTemplate = "{instrument}_{slot_name}_{velocity:02}_{rr:02}";

namespace menuIds
{
// These ids share one number range with settings::presetMenuIds, because all the choices come back
// through the same menu callback. Each must differ from those ids and from 0, the result of a menu
// closed without a choice. A new id also needs its own branch in handleProjectMenuResult: without
// one, an id below firstRecentProject would be taken for a preset.
constexpr int newProject = 10, openProject = 11, save = 12, saveAs = 13, resumeBatch = 14;
} // namespace menuIds

using SafeEditor = juce::Component::SafePointer<TanvoAudioProcessorEditor>;
} // namespace

//============================================================================== construction
void TanvoAudioProcessorEditor::wireSettingsAndPresets()
{
    // Inside these lambdas the bare names are the editor's own methods, not the hooks they are
    // stored in, so no hook calls itself. Other code in the editor goes through the hooks and
    // tests them for null first, since a hook may not be set.
    projectHooks.deferProjectAction = [this] (std::function<void()> action) { deferProjectAction (std::move (action)); };
    projectHooks.newProject = [this] { newProject(); };
    projectHooks.openProject = [this] (const juce::String& path) { openProject (path); };
    projectHooks.saveProject = [this] (bool saveAs) { saveProject (saveAs); };
    projectHooks.hasUnsavedChanges = [this] { return hasUnsavedChanges(); };
    projectHooks.stagePresetProcessing = [this] { stagePresetProcessing(); };
    takeReviewHooks.reloadSelectedCell = [this]
    {
        loadSelectedCellDraft (false);
        refreshSelectedCellInfo (true);
    };
    takeReviewHooks.startAutoTrim = [this] { runAutoTrim (0); };
    projectHooks.isProjectSaveRunning = [this] { return isProjectSaveRunning(); };

    // The editor's own operation: a rebuilt library leaves no cell draft made against the old samples.
    projectHooks.applySettingsOperation = [this] (std::function<void (bool, const juce::String&)> completion)
    {
        // The operation reports through a callback with a changeable message, while the hook's
        // callers take it as const; this lambda bridges the two signatures and lets a caller pass
        // an empty completion.
        applySettingsOperation ([completion] (bool ok, juce::String& message)
        {
            if (completion != nullptr)
                completion (ok, message);
        });
    };

    // The file that saves write, set by every successful save and open: after Save As it is the
    // new file, not the one last opened.
    projectHooks.currentProjectPath = [this] { return processor.projectPath; };

    loadUserPresets();

    // Routing is pushed to a device and checked here only in the standalone application; in a
    // plug-in the host owns the audio device. Passing false keeps news about slot inputs off the
    // status line at start-up.
    if (isStandalone())
    {
        applySlotRoutingToDevice();
        checkAudioRoutes (false);
    }

    // The baseline is taken after the routing step, because the snapshot includes the audio setup:
    // whatever that step changed then belongs to the baseline instead of counting as an edit by
    // the user.
    presetSession.markUnmodified (createPresetSnapshot());
    projectButton.onClick = [this] { showProjectMenu(); };
    updateProjectButtonText();
}

//============================================================================== settings window
void TanvoAudioProcessorEditor::openSettingsWindow()
{
    // At most one settings window exists. A second request brings the open one forward and keeps
    // what has been entered in it.
    if (settingsWindow != nullptr)
    {
        settingsWindow->toFront (true);
        return;
    }

    const auto context = findAudioSetupContext();

    // Without an audio setup context the request ends here, before the about overlay is closed, so
    // the editor looks just as it did.
    if (! context)
        return;

    closeAboutOverlayAtOnce();

    // The window's callbacks hold a SafePointer, which turns null when the editor is deleted, so
    // each tests it before touching a member. A plain this would dangle if a callback ran after
    // that.
    const SafeEditor safeThis (this);
    settingsWindow = std::make_unique<MinimalAudioSettingsComponent> (
        context, processor, selectedSlot,
        [safeThis] (MinimalAudioSettingsComponent::ApplyCompletion completion)
        {
            if (safeThis != nullptr && safeThis->projectHooks.applySettingsOperation != nullptr)
                safeThis->projectHooks.applySettingsOperation (std::move (completion));
        },
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->syncAfterSettingsApplied();
        },
        [safeThis] (bool devicesChosen)
        {
            if (safeThis != nullptr)
                safeThis->requestCloseSettingsWindow (devicesChosen);
        },
        settingsMessageBoxes);

    addAndMakeVisible (*settingsWindow);
    settingsWindow->setBounds (getLocalBounds());
    settingsWindow->toFront (true);
    repaint();
}

// The request comes from a callback of the window itself, so the deletion is posted to the message
// loop: resetting settingsWindow here would destroy the component while its own code is still on
// the stack. The captured raw pointer is only compared and never dereferenced, so it does no harm
// if that window has gone by then.
void TanvoAudioProcessorEditor::requestCloseSettingsWindow (bool devicesChosen)
{
    // Devices chosen by the user stay in force: a preset's or project's absent devices are no longer waited for.
    if (devicesChosen)
        presetSession.audio.clearPending();

    // Only the window that asked goes: one opened again meanwhile stays.
    juce::MessageManager::callAsync ([safeThis = SafeEditor (this), closing = settingsWindow.get()]
    {
        if (safeThis == nullptr || safeThis->settingsWindow.get() != closing)
            return;

        safeThis->settingsWindow.reset();
        safeThis->repaint();
    });
}

void TanvoAudioProcessorEditor::syncAfterSettingsApplied()
{
    // The processor already holds these values. Without dontSendNotification the sliders would
    // report them as changes made by the user and run their handlers.
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    // The slot is clamped first and then passed on, so that editor and processor end up with the
    // same valid selection.
    selectedSlot = tanvo::clampSlot (selectedSlot);
    processor.setSelectedSlot (selectedSlot);

    // A negative rename slot means that none is being renamed. A rename still open is started
    // again on the same slot, so the field is set up afresh after the new settings.
    if (getRenameSlot() >= 0 && slotRenameField.isVisible())
        beginSlotRename (getRenameSlot());

    // Reloaded samples replace both layers of a running sweep: show the selected slot at once.
    animations.endSlotSwitch();
    refreshControlStates();
    repaint();
}

//============================================================================== presets
void TanvoAudioProcessorEditor::loadUserPresets()
{
    presetSession.loadPresets (tanvo::getUserPresetsFile());
}

std::unique_ptr<juce::XmlElement> TanvoAudioProcessorEditor::createAudioSetupXml() const
{
    return presetSession.audio.createAudioSetupXml (findAudioSetupContext());
}

// Joins the processor's state and the audio setup into one string, which markUnmodified takes as
// the baseline and checkModified compares with later. Whatever enters either part can therefore
// mark a preset as modified. Both XML trees are temporaries that live until the call returns, so
// the callee may use the raw pointers only during the call.
juce::String TanvoAudioProcessorEditor::createPresetSnapshot() const
{
    return tanvo::editor::settings::createPresetSnapshot (processor.createStateXml().get(), createAudioSetupXml().get());
}

// Turns a menu id into a preset: the default has an id of its own, and user presets are numbered
// upwards from firstUserPreset, so firstUserPreset + 2 loads the preset at index 2. The steps
// after the branches run for either kind.
void TanvoAudioProcessorEditor::handlePresetMenuResult (int itemId)
{
    if (itemId == settings::presetMenuIds::defaultPreset)
    {
        // The state carries a schema version and no settings at all. Unlike restoreDefaultPreset,
        // this branch leaves pending devices, slot routing and export naming alone.
        juce::XmlElement state ("TANVO_STATE");
        state.setAttribute ("schemaVersion", "5");
        processor.applySettingsPreset (state);
        presetSession.setName (UserPresetList::defaultPresetName);
        syncControlsFromProcessor();

        if (settingsWindow != nullptr)
            settingsWindow->refreshAfterSessionLoaded();
    }
    else if (itemId >= settings::presetMenuIds::firstUserPreset)
    {
        loadUserPreset (itemId - settings::presetMenuIds::firstUserPreset);
    }

    // Staging comes before the snapshot, so that anything it changes is part of the baseline. For
    // a user preset, afterPresetApplied has already set a baseline, but that was before staging,
    // so it is taken again below.
    if (projectHooks.stagePresetProcessing != nullptr)
        projectHooks.stagePresetProcessing();

    presetSession.markUnmodified (createPresetSnapshot());
    updateProjectButtonText();
    refreshControlStates();
    repaint();
}

// A fuller reset than the menu's default preset: it also drops the devices still waited for, the
// export naming and the session's own settings. The routing is sent to the device only after the
// session has been reset, and the baseline is taken last, in afterPresetApplied.
void TanvoAudioProcessorEditor::restoreDefaultPreset()
{
    presetSession.audio.clearPending();
    saveExportNaming (defaultNamingTemplate, {});
    processor.resetSessionDefaults();
    applySlotRoutingToDevice();
    presetSession.setName (UserPresetList::defaultPresetName);
    afterPresetApplied ("DEFAULT");
}

void TanvoAudioProcessorEditor::loadUserPreset (int index)
{
    const auto* preset = presetSession.getPresets().get (index);

    // An index without a preset, or a preset without a state, ends here with nothing changed: the
    // device, the session and the preset name stay as they were.
    if (preset == nullptr || preset->state == nullptr)
        return;

    juce::StringArray warnings;
    // The order matters. Devices awaited for an earlier preset are dropped before this preset's
    // setup is applied, since clearing afterwards would also drop those it waits for. The slot
    // inputs are checked once both the device and the new state are in place. Both steps add to
    // the same warnings, so the user gets one dialog at the end.
    presetSession.audio.clearPending();
    applyAudioSetupXml (preset->audioSetup.get(), warnings);
    processor.applySettingsPreset (*preset->state);
    presetSession.audio.collectUnavailableSlotInputs (findAudioSetupContext(), warnings);
    applySlotRoutingToDevice();
    presetSession.setName (preset->name);
    afterPresetApplied ("PRESET LOADED");

    if (! warnings.isEmpty())
        showPresetFallbackDialog (warnings);
}

// The common end of applying a preset. It brings the controls and an open settings window in line
// with the processor first and then takes the baseline, so the preset starts out unmodified.
// Callers must have finished their changes to state, audio setup and preset name by then.
void TanvoAudioProcessorEditor::afterPresetApplied (const juce::String& statusText)
{
    syncControlsFromProcessor();

    if (settingsWindow != nullptr)
        settingsWindow->refreshAfterSessionLoaded();
    presetSession.markUnmodified (createPresetSnapshot());
    updateProjectButtonText();
    statusMessage = statusText;
    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::showSavePresetDialog()
{
    if (textInputDialog != nullptr)
    {
        textInputDialog->toFront (true);
        return;
    }

    showTextInputDialog (
        "SAVE PRESET", "Save current parameters, routing, and audio setup.", presetSession.getNameToOffer(),
        [safeThis = SafeEditor (this)] (const juce::String& text)
        {
            // Both callbacks run from within the dialog, and closeTextInputDialog closes it, so
            // the work is posted to the message loop. The text is captured by value because the
            // reference may not outlive the callback. The SafePointer is tested when the posted
            // call runs, as the editor may have gone in between.
            juce::MessageManager::callAsync ([safeThis, text]
            {
                if (safeThis == nullptr)
                    return;

                safeThis->closeTextInputDialog();
                safeThis->saveUserPreset (text);
            });
        },
        [safeThis = SafeEditor (this)]
        {
            juce::MessageManager::callAsync ([safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->closeTextInputDialog();
            });
        });

    // With the offered name selected, typing replaces it, while confirming at once keeps it.
    textInputDialog->getTextField().selectAll();
}

void TanvoAudioProcessorEditor::saveUserPreset (const juce::String& enteredName)
{
    using StoreResult = tanvo::editor::settings::PresetSession::StoreResult;
    const auto result = presetSession.store (enteredName, *processor.createStateXml(), createAudioSetupXml().get(),
                                             tanvo::getUserPresetsFile());

    // A name that cannot be used changes nothing here: the baseline, the button text and the
    // status message all stay. The other results go on, including a failed write.
    if (result == StoreResult::unusableName)
        return;

    presetSession.markUnmodified (createPresetSnapshot());
    updateProjectButtonText();

    // The list in memory keeps the preset either way; only a written file is reported as saved.
    statusMessage = result == StoreResult::saved ? "PRESET SAVED" : "PRESET SAVE FAILED";
    refreshControlStates();
    repaint();
}

// Does nothing in a plug-in. In the standalone application each call builds a complete snapshot,
// XML included, so its cost grows with the size of the state.
void TanvoAudioProcessorEditor::checkPresetModified()
{
    if (! isStandalone())
        return;

    presetSession.checkModified (createPresetSnapshot());
    updateProjectButtonText();
}

//============================================================================== audio setup of presets and projects
bool TanvoAudioProcessorEditor::applyAudioSetupXml (const juce::XmlElement* element, juce::StringArray& warnings)
{
    return presetSession.audio.applyAudioSetupXml (findAudioSetupContext(), element, warnings);
}

// A non-empty answer means that the routing could not be applied as asked. Only the status text is
// set here; refreshing and repainting are left to the caller. Without a context nothing is sent.
void TanvoAudioProcessorEditor::applySlotRoutingToDevice()
{
    const auto context = findAudioSetupContext();

    if (context && presetSession.audio.applySlotRoutingToDevice (context).isNotEmpty())
        statusMessage = "AUDIO FALLBACK";
}

void TanvoAudioProcessorEditor::checkAudioRoutes (bool notify)
{
    // The settings window has every input open for its meters until it closes, when they are
    // narrowed again (OK) or put back (CANCEL); the route is judged after that, so that opening,
    // metering and cancelling forget no learned noise floor.
    if (settingsWindow != nullptr)
        return;

    const auto context = findAudioSetupContext();
    // Both checks run whatever notify says; the flag is also passed to the route check, and here
    // it decides only whether news about slot inputs reaches the status line. The result is kept
    // until after the second check, so a changed route does not skip it.
    const auto routeChanged = presetSession.audio.checkAudioRoutes (context, notify);

    // Another client unpatching a slot's input changes no route: the slot records on, and is told.
    if (const auto news = presetSession.audio.checkSlotInputConnections (context); news.isNotEmpty() && notify)
    {
        statusMessage = news;
        refreshControlStates();
        repaint();
    }

    if (! routeChanged)
        return;

    animations.startFlash (now());
    refreshControlStates();
    repaint();
}

void TanvoAudioProcessorEditor::showPresetFallbackDialog (const juce::StringArray& warnings)
{
    if (presetFallbackDialog != nullptr)
    {
        // Passing false brings the dialog forward without giving it the keyboard focus.
        presetFallbackDialog->toFront (false);
        return;
    }

    const SafeEditor safeThis (this);
    presetFallbackDialog = std::make_unique<ChoiceDialogComponent> (
        "PRESET FALLBACK", makePresetFallbackMessage (warnings), "SETTINGS", "OK",
        [safeThis]
        {
            if (safeThis == nullptr)
                return;

            safeThis->presetFallbackDialog.reset();
            safeThis->openSettingsWindow();
        },
        [safeThis]
        {
            if (safeThis == nullptr)
                return;

            safeThis->presetFallbackDialog.reset();
            safeThis->repaint();
        },
        juce::String(), nullptr);

    presetFallbackDialog->setBounds (getLocalBounds());
    addAndMakeVisible (*presetFallbackDialog);
    presetFallbackDialog->toFront (false);
    repaint();
}

void TanvoAudioProcessorEditor::syncControlsFromProcessor()
{
    velocitySlider.setValue (processor.getColumnCount(), juce::dontSendNotification);
    roundRobinSlider.setValue (processor.rows.load(), juce::dontSendNotification);
    retriggerSlider.setValue (processor.retriggerMs, juce::dontSendNotification);
    recButton.setToggleState (processor.isCaptureArmed(), juce::dontSendNotification);
    ensureUiScaleFitsDisplay();
    syncSlotRenameField();
}

//============================================================================== project menu and recent projects
void TanvoAudioProcessorEditor::updateProjectButtonText()
{
    // A hook that is not set counts as no path, no running save and no unsaved changes, so the
    // caption can be made at any time.
    const auto path = projectHooks.currentProjectPath != nullptr ? projectHooks.currentProjectPath() : juce::String();
    const auto saving = projectHooks.isProjectSaveRunning != nullptr && projectHooks.isProjectSaveRunning();
    const auto unsaved = projectHooks.hasUnsavedChanges != nullptr && projectHooks.hasUnsavedChanges();
    projectButton.setButtonText (makeProjectButtonCaption (path, saving, unsaved));
    projectButton.setTooltip ("Project: New, Open, Save and settings presets");
}

juce::PopupMenu TanvoAudioProcessorEditor::buildProjectMenu()
{
    juce::PopupMenu menu, recent, presets;
    menu.setLookAndFeel (&headerLookAndFeel);
    recent.setLookAndFeel (&headerLookAndFeel);
    presets.setLookAndFeel (&headerLookAndFeel);

    menu.addItem (menuIds::newProject, "NEW PROJECT");
    // The text holds bytes outside ASCII, so it must go through fromUTF8: the plain juce::String
    // constructor expects ASCII in a char pointer.
    menu.addItem (menuIds::openProject, juce::String::fromUTF8 ("OPEN PROJECT\xe2\x80\xa6"));

    const auto paths = recentProjects.getPaths();

    // The position in the list is coded into the id and taken out again in
    // handleProjectMenuResult. A project that cannot be opened is therefore greyed out, not left
    // out, which keeps ids and positions in step. These ids have no upper limit, so no other id
    // may lie above firstRecentProject.
    for (int i = 0; i < paths.size(); ++i)
        recent.addItem (settings::presetMenuIds::firstRecentProject + i, fileNameOfPath (paths[i]), isOpenableRecentProject (paths[i]));

    menu.addSubMenu ("RECENT PROJECTS", recent, ! paths.isEmpty());

    if (batch.isResumable())
        menu.addItem (menuIds::resumeBatch, juce::String::fromUTF8 ("RESUME BATCH\xe2\x80\xa6"));

    menu.addSeparator();
    menu.addItem (menuIds::save, "SAVE");
    menu.addItem (menuIds::saveAs, juce::String::fromUTF8 ("SAVE AS\xe2\x80\xa6"));
    menu.addSeparator();

    for (const auto& item : presetSession.makeMenuItems())
    {
        if (item.separatorBefore)
            presets.addSeparator();

        presets.addItem (item.id, item.text, true, item.ticked);
    }

    menu.addSubMenu (juce::String::fromUTF8 ("APPLY PRESET \xe2\x80\x94 settings only"), presets, true);
    menu.addItem (settings::presetMenuIds::savePreset, juce::String::fromUTF8 ("SAVE SETTINGS AS PRESET\xe2\x80\xa6"));
    return menu;
}

// The sizes follow the editor's scale: at 1.5 an item is 33 high and the menu at least 315 wide.
// The menu is asynchronous, so this returns before a choice is made, and the editor is tested
// again when the choice arrives.
void TanvoAudioProcessorEditor::showProjectMenu()
{
    const auto scale = getUiScaleFactor();
    buildProjectMenu().showMenuAsync (juce::PopupMenu::Options()
                                          .withTargetComponent (&projectButton)
                                          .withStandardItemHeight (juce::roundToInt (22.0f * scale))
                                          .withMinimumWidth (juce::roundToInt (210.0f * scale)),
                                      [safeThis = SafeEditor (this)] (int itemId)
                                      {
                                          // The menu's area shows the editor again before the choice
                                          // starts a chooser, a dialog or a long paint.
                                          tanvo::platform::afterUncoveredAreasPainted ([safeThis, itemId]
                                          {
                                              if (safeThis != nullptr)
                                                  safeThis->handleProjectMenuResult (itemId);
                                          });
                                      });
}

// Sorts the id from the specific to the general: exact ids first, then the batch, then any other
// id below firstRecentProject as a preset, and the rest as recent projects. Moving the range tests
// up would swallow the exact ids.
void TanvoAudioProcessorEditor::handleProjectMenuResult (int itemId)
{
    const auto call = [] (const auto& hook, auto&&... arguments)
    {
        if (hook != nullptr)
            hook (std::forward<decltype (arguments)> (arguments)...);
    };

    switch (itemId)
    {
        case 0: return;
        case menuIds::newProject: call (projectHooks.newProject); return;
        case menuIds::openProject: call (projectHooks.openProject, juce::String()); return;
        case menuIds::save: call (projectHooks.saveProject, false); return;
        case menuIds::saveAs: call (projectHooks.saveProject, true); return;
        case settings::presetMenuIds::savePreset: showSavePresetDialog(); return;
        default: break;
    }

    if (itemId == menuIds::resumeBatch)
    {
        // A batch whose destination can still be used resumes at once. Otherwise a folder is asked
        // for first, and the batch resumes only if chooseDestination accepts the answer.
        if (batch.hasUsableDestination())
        {
            resumeBatchFromMenu();
            return;
        }

        FileChooserRequest request;
        request.title = "Choose batch export folder";
        request.initialFile = chooseStartFolder (ChooserFolder::exports);
        request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        launchFileChooser (batch.folderChooser, request, [safeThis = SafeEditor (this)] (juce::String path)
        {
            if (safeThis != nullptr && safeThis->batch.chooseDestination (path))
                safeThis->resumeBatchFromMenu();
        });
        return;
    }

    if (itemId < settings::presetMenuIds::firstRecentProject)
    {
        // The action may be run later by the hook, so it holds the id by value and a SafePointer
        // to the editor. Without a hook it runs straight away.
        const auto run = [safeThis = SafeEditor (this), itemId]
        {
            if (safeThis != nullptr)
                safeThis->handlePresetMenuResult (itemId);
        };

        if (projectHooks.deferProjectAction != nullptr)
            projectHooks.deferProjectAction (run);
        else
            run();

        return;
    }

    const auto paths = recentProjects.getPaths();

    // The list may have been replaced by a merged one while the menu was open, so the index is
    // tested against its present length. With three paths, firstRecentProject + 3 gives index 3
    // and nothing is opened.
    if (const auto index = itemId - settings::presetMenuIds::firstRecentProject; index < paths.size())
        call (projectHooks.openProject, paths[index]);
}

// A batch that resumes into its review needs no further run: the review is shown and the method
// ends. Only otherwise is the batch itself started again.
void TanvoAudioProcessorEditor::resumeBatchFromMenu()
{
    if (batch.resumeIntoReview())
    {
        if (projectHooks.showBatchReview != nullptr)
            projectHooks.showBatchReview();

        return;
    }

    if (projectHooks.resumeBatch != nullptr)
        projectHooks.resumeBatch();
}

void TanvoAudioProcessorEditor::addRecentProject (const juce::String& path)
{
    // The menu lists the project at once; the file is merged with what other instances added and
    // written on the writer's thread, and the merged list follows.
    recentProjects.add (path);
    recentProjectsWriter.add (recentProjects, path, tanvo::getRecentProjectsFile(),
                              [this] (const tanvo::editor::RecentProjectList& merged) { recentProjects = merged; });
}

//============================================================================== file drop
bool TanvoAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isUsableDrop (files);
}

void TanvoAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (const auto notice = makeDropNotice (files); notice.visible)
        showFileDropNotice (notice.title, notice.message);
    else
        hideFileDropNotice();
}

void TanvoAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    hideFileDropNotice();
}

void TanvoAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Hidden before anything else, so that the notice is gone on every way out of this method.
    hideFileDropNotice();

    // A project file takes precedence: if one is found in the drop, it is opened and any audio
    // files dropped with it are not imported.
    if (const auto project = projectFileFromDrop (files); project.isNotEmpty())
    {
        if (projectHooks.openProject != nullptr)
            projectHooks.openProject (project);

        return;
    }

    const auto audio = filterDroppedAudioFiles (files);

    if (audio.isEmpty())
        return;

    // Tested after the filtering, so a drop without audio ends silently and the message appears
    // only when there was something to import. The refused files are not kept; they have to be
    // dropped again.
    if (runner.isRunning() || animations.virtualSamplingActive || importAnalysis != nullptr || choiceDialog != nullptr)
    {
        statusMessage = "FINISH CURRENT OPERATION BEFORE IMPORT";
        repaint();
        return;
    }

    loadStems (audio, false);
}
