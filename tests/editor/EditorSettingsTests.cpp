/*
 * Drives the editor's settings, presets, recent projects, file drops and project reopening through
 * their public handlers, then checks the status line, the stored files and the audio setup. Most
 * tests build a StandaloneFixture, which clears the per-user files, installs a fake studio and
 * only then creates the editor. Message boxes and project opening are replaced by hooks that
 * record their calls. Clicks and window closing take effect through the message queue and
 * background work through the timer, so a test pumps messages or advances the clock before it
 * looks at the result.
 */
#include "AudioSetupTestSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "EditorPictureSupport.h"
#include "ImageProbes.h"

#include "analysis/StemsFixture.h"

#include "editor/frame/UiSettings.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"

using namespace tanvo::editor;
using tanvo::editor::infopanel::CellDraftStore;
using tanvo::editor::settings::ScopedAudioSetupContext;
using tanvo::editor::settings::UserPresetList;
using tanvo::test::EditorFixture;
using tanvo::test::StudioRig;

namespace
{
/** A standalone editor whose settings code works on a fake studio instead of a plug-in holder. */
struct StandaloneFixture
{
    // The preset, recent-project and naming settings outlive a single test, so they are cleared
    // before the editor exists and can read them. The studio context is installed before the
    // editor too, so the editor never runs without it.
    StandaloneFixture()
    {
        tanvo::getUserPresetsFile().deleteFile();
        tanvo::getRecentProjectsFile().deleteFile();
        saveExportNaming ({}, {});
        scoped = std::make_unique<ScopedAudioSetupContext> (rig.context);
        f = std::make_unique<EditorFixture> (true);
        // Both hooks capture this, so the fixture has to stay where it was built while its editor
        // lives. They collect what would otherwise open a box or load a project.
        f->editor->settingsMessageBoxes.warn = [this] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };
        f->editor->projectHooks.openProject = [this] (const juce::String& path) { opened.add (path); };
    }

    // The editor goes first, while the context and the arrays its hooks write to still exist. Left
    // to the members' reverse order, warnings and opened would be destroyed before the editor.
    ~StandaloneFixture()
    {
        f.reset();
        scoped.reset();
    }

    TanvoAudioProcessorEditor& editor() { return *f->editor; }
    juce::String status() const { return f->editor->statusMessage.getText(); }

    // Declared first so that it is destroyed last: scoped is built on its context.
    StudioRig rig;
    std::unique_ptr<ScopedAudioSetupContext> scoped;
    std::unique_ptr<EditorFixture> f;
    juce::StringArray warnings, opened;
};

// The callers delete the folder themselves at the end of their test.
juce::File makeScratchFolder()
{
    return tanvo::test::makeScratchFolder ("editor-settings");
}
} // namespace

TEST (EditorSettings, TheSettingsButtonOpensTheWindowOnceAndCancelsIt)
{
    StandaloneFixture s;
    auto& editor = s.editor();

    editor.toggleSettingsWindow();
    auto* window = TanvoEditorTestAccess::getSettingsWindow (editor);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getBounds(), editor.getLocalBounds());

    editor.openSettingsWindow();
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (editor), window) << "a second request raises the open window";

    // The synchronous notification applies the size to the fake device at once, before any OK.
    // That gives the cancel below something to take back: 512 returns to the 256 the rig started
    // with.
    window->rateBuffer.bufferSizeList.setSelectedId (512, juce::sendNotificationSync);
    EXPECT_EQ (s.rig.current().bufferSize, 512);

    editor.toggleSettingsWindow();
    EXPECT_TRUE (window->isCloseRequested());
    EXPECT_EQ (s.rig.current().bufferSize, 256) << "SETTINGS acts as CANCEL";
    // The window is only marked for closing here and still exists, so the pointer stays
    // comparable. A further click must neither open a second window nor revive this one; the
    // pending messages then remove it.
    editor.toggleSettingsWindow();
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (editor), window) << "nothing once a close was requested";

    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (editor), nullptr);
    EXPECT_TRUE (s.warnings.isEmpty()) << s.warnings.joinIntoString ("; ");
}

TEST (EditorSettings, WithoutAPluginHolderThereIsNoSettingsWindow)
{
    // A plain EditorFixture installs no audio setup context. The setup XML is then an element
    // without attributes, not a null pointer, so callers can use it unchecked.
    EditorFixture f (true);
    f.editor->openSettingsWindow();
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (*f.editor), nullptr);
    EXPECT_EQ (f.editor->createAudioSetupXml()->getNumAttributes(), 0);
}

TEST (EditorSettings, ReloadedSettingsSyncTheMatrixBoxesAndEndASlotSwitch)
{
    EditorFixture f (true);
    f.editor->selectSlot (1, true);
    ASSERT_TRUE (f.editor->isSlotSwitchRunning());
    // The size is changed in the processor alone, so the two sliders lag behind until the sync. No
    // timer runs in this test, which means the slot switch can end only through the sync and not
    // by running out.
    f.processor->setMatrixSize (7, 3);
    ASSERT_EQ (f.processor->getColumnCount(), 7);

    f.editor->syncAfterSettingsApplied();
    EXPECT_FALSE (f.editor->isSlotSwitchRunning());
    EXPECT_EQ ((int) TanvoEditorTestAccess::getVelocitySlider (*f.editor).getValue(), 7);
    EXPECT_EQ ((int) TanvoEditorTestAccess::getRoundRobinSlider (*f.editor).getValue(), 3);
    EXPECT_EQ (f.processor->selectedSlot.load(), 1);
}

TEST (EditorSettings, PresetsSaveTickAndNoticeChanges)
{
    StandaloneFixture s;
    auto& editor = s.editor();

    // A blank name and the reserved DEFAULT, in whatever case it is typed, are refused before
    // anything is stored: the list stays empty and no file is created.
    editor.saveUserPreset ("  ");
    editor.saveUserPreset ("default");
    EXPECT_EQ (TanvoEditorTestAccess::getUserPresets (editor).size(), 0);
    EXPECT_FALSE (tanvo::getUserPresetsFile().exists());

    // The surrounding spaces are trimmed before the name is stored. The preset also takes the
    // current audio setup with it, here the rig's output device.
    editor.saveUserPreset (" Snare Room ");
    EXPECT_EQ (s.status(), "PRESET SAVED");
    EXPECT_EQ (TanvoEditorTestAccess::getCurrentPresetName (editor), "Snare Room");
    EXPECT_EQ (UserPresetList::load (tanvo::getUserPresetsFile()).getNames(), juce::StringArray ("Snare Room"));
    EXPECT_EQ (UserPresetList::load (tanvo::getUserPresetsFile()).get (0)->audioSetup->getStringAttribute ("outputDevice"), "Interface Out");

    // A change is noticed at the next check, about every 3.84 s, and undoing it clears the mark.
    s.f->processor->previewBpm = 200;
    // After 1000 ms no check has come yet; 3000 more make 4000, past the 3840 ms period. The later
    // wait of 3900 ms is longer than one full period, so it contains a check wherever the count
    // stands.
    s.f->runTimer (1000.0);
    EXPECT_FALSE (TanvoEditorTestAccess::isPresetModified (editor));
    s.f->runTimer (3000.0);
    EXPECT_TRUE (TanvoEditorTestAccess::isPresetModified (editor));
    s.f->processor->previewBpm = 120;
    s.f->runTimer (3900.0);
    EXPECT_FALSE (TanvoEditorTestAccess::isPresetModified (editor));

    // The dialog: a second request only raises the open one.
    editor.showSavePresetDialog();
    auto* dialog = TanvoEditorTestAccess::getTextInputDialog (editor);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextField().getText(), "Snare Room");
    editor.showSavePresetDialog();
    EXPECT_EQ (TanvoEditorTestAccess::getTextInputDialog (editor), dialog);
    // The name differs from the stored one only in case, so the save replaces that preset instead
    // of adding a second.
    dialog->getTextField().setText ("snare room");
    // triggerClick only posts the click, so the dialog acts on it and goes away when the messages
    // are dispatched.
    dialog->getOkButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getTextInputDialog (editor), nullptr);
    EXPECT_EQ (TanvoEditorTestAccess::getUserPresets (editor).getNames(), juce::StringArray ("snare room")) << "replaced, renamed as entered";
}

TEST (EditorSettings, AFailedPresetWriteIsReportedAndKeepsTheOldFile)
{
    tanvo::resetUnreadableUserFileNotice();
    StandaloneFixture s;
    s.editor().saveUserPreset ("First");
    const auto before = tanvo::getUserPresetsFile().loadFileAsString();

    {
        // The limit leaves 16 bytes beyond the present file, too few for a second preset, so the
        // write fails partway for a real reason. The block lifts the limit again before the checks
        // and later writes.
        tanvo::test::ScopedFileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8() + 16);
        s.editor().saveUserPreset ("Second");
    }

    EXPECT_EQ (s.status(), "PRESET SAVE FAILED");
    EXPECT_TRUE (s.editor().statusMessage.isFresh());
    // The failed write must leave the old file byte for byte, so the first preset survives even
    // though the new list could not be stored.
    EXPECT_EQ (tanvo::getUserPresetsFile().loadFileAsString(), before);
    EXPECT_EQ (TanvoEditorTestAccess::getUserPresets (s.editor()).size(), 2) << "the list in memory keeps it for the next save";

    // Once the failure has been read, the file is named, as the other per-user files are.
    s.f->runTimer (tanvo::editor::StatusMessage::freshPeriodMs + 500.0);
    EXPECT_EQ (s.status(), tanvo::editor::makeUnwritableSettingsMessage (tanvo::getUserPresetsFile()));
    // The literal pins the wording itself; the comparison above only shows that the status came
    // from the shared message function.
    EXPECT_EQ (s.status(), "UserPresets.xml UNWRITABLE - CHANGES NOT KEPT");
}

TEST (EditorSettings, APresetWithAnAbsentDeviceFallsBackAndTheDeviceIsTakenWhenItReturns)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    // The fixture's constructor deletes the preset file, so this one is written afterwards and
    // read with an explicit loadUserPresets. The folder is created first because it may not exist
    // yet.
    const auto file = tanvo::getUserPresetsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (R"(<TANVO_USER_PRESETS><PRESET name="Desk">)"
                          R"(<TANVO_STATE schemaVersion="5" previewBpm="90"/>)"
                          R"(<AUDIO_SETUP outputDevice="Desk Out" inputDevice="Desk In" bufferSize="128" namingTemplate="{rr}"/>)"
                          R"(</PRESET></TANVO_USER_PRESETS>)");
    editor.loadUserPresets();
    ASSERT_EQ (TanvoEditorTestAccess::getUserPresets (editor).size(), 1);

    // Menu results from 1000 up are user presets by index, so 1000 is the first one. The tempo and
    // naming are applied at once even though neither device is present; only the device part
    // waits.
    editor.handlePresetMenuResult (1000);
    EXPECT_EQ (TanvoEditorTestAccess::getCurrentPresetName (editor), "Desk");
    EXPECT_EQ (s.f->processor->previewBpm, 90);
    EXPECT_EQ (loadExportNamingTemplate(), "{rr}");
    auto* dialog = TanvoEditorTestAccess::getPresetFallbackDialog (editor);
    ASSERT_NE (dialog, nullptr);

    editor.showPresetFallbackDialog ({ "another" });
    EXPECT_EQ (TanvoEditorTestAccess::getPresetFallbackDialog (editor), dialog) << "an open fallback dialog is only raised";

    // Three problems: both devices and slot 1's input.
    EXPECT_TRUE (TanvoEditorTestAccess::getPresetAudioSetup (editor).isWaitingForDevices());

    // The devices appear in the fake device list with no call to the editor. The timer notices
    // them within 600 ms and opens them with the preset's buffer size of 128, not the rig's 256.
    s.rig.type.addOutput (tanvo::test::makeFakeDevice ("Desk Out", 0, 2));
    s.rig.type.addInput (tanvo::test::makeFakeDevice ("Desk In", 2, 0));
    s.f->runTimer (600.0);
    EXPECT_FALSE (TanvoEditorTestAccess::getPresetAudioSetup (editor).isWaitingForDevices());
    EXPECT_EQ (s.rig.current().outputDeviceName, "Desk Out");
    EXPECT_EQ (s.rig.current().inputDeviceName, "Desk In");
    EXPECT_EQ (s.rig.current().bufferSize, 128);

    // The dialog is still open after the devices have returned: their arrival does not close it,
    // the user does.
    dialog->getSecondaryButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getPresetFallbackDialog (editor), nullptr);
}

TEST (EditorSettings, DefaultKeepsDevicesAndNamingWhileResetRestoresThem)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    saveExportNaming ("{rr}", "");
    s.f->processor->previewBpm = 200;

    // Result 1 is the built-in DEFAULT entry. Chosen from the menu it leaves the naming template
    // alone, while restoreDefaultPreset below also puts the standard template back.
    editor.handlePresetMenuResult (1);
    EXPECT_EQ (TanvoEditorTestAccess::getCurrentPresetName (editor), "DEFAULT");
    EXPECT_EQ (loadExportNamingTemplate(), "{rr}");
    EXPECT_EQ (s.rig.current().outputDeviceName, "Interface Out");

    editor.restoreDefaultPreset();
    EXPECT_EQ (s.status(), "DEFAULT");
    EXPECT_EQ (loadExportNamingTemplate(), "{instrument}_{slot_name}_{velocity:02}_{rr:02}");
    EXPECT_EQ (s.f->processor->previewBpm, 120);
}

TEST (EditorSettings, RecentProjectsAndTheProjectMenu)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    const auto folder = makeScratchFolder();
    const auto kit = folder.getChildFile ("Kit.tanvo");
    kit.replaceWithText ("x");

    // This file is never created, so its entry is listed but disabled. It is added first and
    // therefore shown last: the newest project leads.
    editor.addRecentProject (folder.getChildFile ("Gone.tanvo").getFullPathName());
    editor.addRecentProject (kit.getFullPathName());
    // The list is written in the background, so the file is compared only after that write has
    // finished.
    TanvoEditorTestAccess::waitUntilRecentProjectsWritten (editor);
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (RecentProjectList::load (tanvo::getRecentProjectsFile()).getPaths(), TanvoEditorTestAccess::getRecentProjects (editor));

    const auto menu = editor.buildProjectMenu();
    juce::StringArray shown;

    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
    {
        const auto& item = items.getItem();

        // Identifiers from 2000 up are the recent projects; the other menu entries are left out of
        // the comparison.
        if (item.itemID >= 2000)
            shown.add (item.text + (item.isEnabled ? "" : " (disabled)"));
    }

    EXPECT_EQ (shown, juce::StringArray ({ "Kit.tanvo", "Gone.tanvo (disabled)" }));

    editor.handleProjectMenuResult (2000);
    EXPECT_EQ (s.opened, juce::StringArray (kit.getFullPathName()));
    // With two entries only 2000 and 2001 are valid. An index past the end is ignored, so the
    // count of opened projects stays at one.
    editor.handleProjectMenuResult (2005);
    EXPECT_EQ (s.opened.size(), 1);

    // The hook only recorded the path, so the editor's own project is still the untitled one.
    EXPECT_TRUE (TanvoEditorTestAccess::getProjectButton (editor).getButtonText().startsWith ("Untitled"));
    folder.deleteRecursively();
}

TEST (EditorSettings, DroppedFilesOpenAProjectOrWaitForTheOperation)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    const auto folder = makeScratchFolder();
    // The upper-case extensions check that case does not matter. The extension alone decides what
    // a drop does, so one letter of content is enough.
    const auto project = folder.getChildFile ("Kit.TANVO");
    const auto stem = folder.getChildFile ("Snare.WAV");
    project.replaceWithText ("x");
    stem.replaceWithText ("x");

    EXPECT_FALSE (editor.isInterestedInFileDrag ({ folder.getChildFile ("notes.txt").getFullPathName() }));
    editor.fileDragEnter ({ project.getFullPathName() }, 10, 10);
    EXPECT_EQ (TanvoEditorTestAccess::getDropNotice (editor), (DropNotice { true, "OPEN PROJECT", "Kit.TANVO" }));
    editor.fileDragExit ({});
    EXPECT_FALSE (TanvoEditorTestAccess::getDropNotice (editor).visible);

    editor.filesDropped ({ project.getFullPathName() }, 10, 10);
    EXPECT_EQ (s.opened, juce::StringArray (project.getFullPathName()));

    // The worker spins until this flag is set, so the next drop is certain to meet a running
    // operation. The lambda shares ownership, which keeps the flag alive for the worker thread,
    // and the same flag is handed over as the operation's last argument.
    auto release = std::make_shared<std::atomic<bool>> (false);
    editor.startBackgroundOperation ("EXPORTING AUDIO", [release] (BackgroundOperationProgress&, juce::String&)
                                     {
                                         while (! release->load())
                                             juce::Thread::sleep (1);
                                         return true;
                                     },
                                     {}, false, release);
    editor.filesDropped ({ stem.getFullPathName() }, 10, 10);
    EXPECT_EQ (s.status(), "FINISH CURRENT OPERATION BEFORE IMPORT");
    release->store (true);
    // The operation is finished off on the message thread, so messages are dispatched and the
    // timer advanced together until the editor reports it done.
    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { s.f->runTimer (4.0); return ! editor.isOperationRunning(); }));

    editor.filesDropped ({ stem.getFullPathName() }, 10, 10);
    EXPECT_EQ (s.f->processor->sourceMode.load(), 1) << "the stems import starts";
    folder.deleteRecursively();
}

TEST (EditorSettings, StemsDroppedWhileTheReplacePromptIsOpenWaitForIt)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    const auto folder = makeScratchFolder();
    const auto stem = folder.getChildFile ("Kick.wav");
    stem.replaceWithText ("x");
    // The matrix must hold takes: with something to lose, the first drop asks before it replaces
    // them. The second drop is then turned away with the same status as during a running
    // operation, and the same dialog stays up.
    tanvo::test::fillDrumMatrix (*s.f->processor, 2, 2, 1);

    editor.filesDropped ({ stem.getFullPathName() }, 10, 10);
    auto* prompt = TanvoEditorTestAccess::getChoiceDialog (editor);
    ASSERT_NE (prompt, nullptr);

    editor.filesDropped ({ stem.getFullPathName() }, 10, 10);
    EXPECT_EQ (s.status(), "FINISH CURRENT OPERATION BEFORE IMPORT");
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (editor), prompt) << "the open question is kept";
    folder.deleteRecursively();
}

TEST (EditorSettings, ReloadAndApplyOnAReopenedProjectKeepsSlotNamesAndLeavesNoDraft)
{
    // Two stems imported, the second slot renamed by the user, saved; the project is reopened,
    // so that the stems are the archive's copies "0.wav" and "1.wav".
    tanvo::test::ScratchFolder stems;
    const auto performance = tanvo::test::Performance::layered (2, 2);
    const auto lead = stems.file ("Kick In.wav"), second = stems.file ("Kick Out.wav");
    ASSERT_TRUE (tanvo::test::writeStem (lead, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));
    ASSERT_TRUE (tanvo::test::writeStem (second, tanvo::test::renderStem (performance, 1, 96, 0.5f, 3.0e-4f, 2), performance.rate));
    const auto project = stems.file ("Kick.tanvo");
    {
        // A processor of its own builds the project and is gone before the editor opens it, so
        // what the editor sees can come only from the file.
        TanvoAudioProcessor imported;
        juce::String message;
        ASSERT_TRUE (imported.importStems ({ lead, second }, 0, message, {}, nullptr, nullptr)) << message;
        // The slot name now differs from its stem's name, "Kick Out", which lets the checks below
        // tell whether a reload keeps the user's name or derives a new one.
        imported.setSlotName (1, "Sub");
        ASSERT_TRUE (imported.saveProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    }

    StandaloneFixture s;
    auto& editor = s.editor();
    auto& processor = *s.f->processor;
    editor.openProject (project);
    ASSERT_TRUE (s.f->runUntilIdle());
    ASSERT_EQ (s.status(), "PROJECT OPENED");
    // The path now ends in the archive's name. Were slot names taken from paths on a reload, the
    // first slot would turn into "0" instead of "Kick In".
    ASSERT_TRUE (juce::File (processor.loadedStems[0]).getFileName().startsWith ("0"));
    ASSERT_EQ (processor.getSlotName (0), "Kick In");

    // The user selects a cell (its draft opens with the cell's values), then changes the fade in
    // SETTINGS and confirms RELOAD AND APPLY.
    const auto cell = editor.scaleToUi (editor.getCellBounds (editor.getLayout().matrixGrid, 0, 0)).getCentre().toFloat();
    editor.mouseDown (tanvo::test::mouseEventAt (editor, cell));
    editor.mouseUp (tanvo::test::mouseEventAt (editor, cell));
    ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 0);
    // Selecting alone opens a draft equal to the cell's values, which does not count as pending.
    ASSERT_FALSE (editor.isDraftPending());

    juce::StringArray asked;
    // Answers yes at once in place of a box, and keeps the title to show that the question was
    // asked exactly once.
    editor.settingsMessageBoxes.confirm = [&asked] (const juce::String& title, const juce::String&, std::function<void (bool)> done)
    {
        asked.add (title);
        done (true);
    };
    editor.openSettingsWindow();
    auto* window = TanvoEditorTestAccess::getSettingsWindow (editor);
    ASSERT_NE (window, nullptr);
    // The step is relative, so the value is changed whatever the fade was. A draft still holding
    // the old fade would then differ from its cell and show up as pending.
    window->trim.fadeOutField.setValue (window->trim.fadeOutField.getValue() + 100, true);
    window->trim.reloadButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    // The click is delivered by the dispatch above; the reload it starts runs in the background
    // and is waited for here.
    ASSERT_TRUE (s.f->runUntilIdle());
    EXPECT_EQ (asked, juce::StringArray ("RELOAD AND APPLY"));
    EXPECT_EQ (s.status(), "PROCESSING APPLIED");
    EXPECT_TRUE (s.warnings.isEmpty()) << s.warnings.joinIntoString ("\n");

    // The slots keep the names the user sees, and the stems the names they were imported under.
    EXPECT_EQ (processor.getSlotName (0), "Kick In");
    EXPECT_EQ (processor.getSlotName (1), "Sub");
    EXPECT_EQ (processor.loadedStemNames, juce::StringArray ({ "Kick In.wav", "Kick Out.wav" }));

    // No draft is left behind: neither open nor stored for the cell once another one is chosen
    // and then this one again.
    EXPECT_FALSE (editor.isDraftPending());
    const auto click = [&editor] (juce::Point<float> at)
    {
        editor.mouseDown (tanvo::test::mouseEventAt (editor, at));
        editor.mouseUp (tanvo::test::mouseEventAt (editor, at));
    };
    // Moving to the next column and back covers both ways a stale draft could survive: left open,
    // or stored on leaving and reopened on return.
    click (editor.scaleToUi (editor.getCellBounds (editor.getLayout().matrixGrid, 1, 0)).getCentre().toFloat());
    ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 1);
    EXPECT_FALSE (editor.isDraftPending());
    click (cell);
    ASSERT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 0);
    EXPECT_FALSE (editor.isDraftPending()) << TanvoEditorTestAccess::getOpenDraft (editor).processing.slots[0].fadeMs;

    // Checks every cell of the store, not just the two visited, since a reload touches the whole
    // matrix.
    for (int i = 0; i < tanvo::cellCount; ++i)
        EXPECT_FALSE (CellDraftStore::isPending (TanvoEditorTestAccess::getCellDraft (editor, i))) << "cell " << i;

    // The export names its folders and files after the slots.
    const auto destination = stems.file ("export");
    juce::String message;
    ASSERT_TRUE (processor.exportLibrary (destination, "Kit", {}, message, nullptr, "{instrument}_{slot_name}_{velocity:02}_{rr:02}", {}))
        << message;
    juce::StringArray folders, files;

    for (const auto& entry : juce::RangedDirectoryIterator (destination, false, "*", juce::File::findDirectories))
        folders.add (entry.getFile().getFileName());

    for (const auto& entry : juce::RangedDirectoryIterator (destination.getChildFile ("Sub"), false, "*.wav"))
        files.add (entry.getFile().getFileName());

    // A directory is read in no guaranteed order, so the names are sorted before comparing.
    folders.sort (false);
    EXPECT_EQ (folders, juce::StringArray ({ "Kick In", "Sub" }));
    // Without this an empty folder would pass, as the loop below would have nothing to check. The
    // expected prefix is the template's first two tokens filled in: instrument "Kit", slot name
    // "Sub".
    ASSERT_FALSE (files.isEmpty());

    for (const auto& name : files)
        EXPECT_TRUE (name.startsWith ("Kit_Sub_")) << name;

    // Saved again, the project still carries the stems' own names.
    const auto again = stems.file ("Kick again.tanvo");
    // The stems now come from the archive's copies, so a second save could easily record "0.wav"
    // and "1.wav". A fresh processor reads the file back to show that the imported names were
    // written.
    ASSERT_TRUE (processor.saveProject (again, juce::XmlElement ("EDITOR"), message)) << message;
    TanvoAudioProcessor reopened;
    ASSERT_TRUE (reopened.loadProject (again, message, {})) << message;
    EXPECT_EQ (reopened.loadedStemNames, juce::StringArray ({ "Kick In.wav", "Kick Out.wav" }));
}

TEST (EditorSettings, RendersTheSettingsWindowIntoPngs)
{
    for (const auto& [name, preset] : { std::pair<const char*, int> { "settings-100", 0 }, { "settings-200", 2 } })
    {
        // Built by hand because StandaloneFixture offers no choice of scale. The order matters in
        // the same way: rig, context, then editor, destroyed in reverse.
        StudioRig rig;
        ScopedAudioSetupContext scoped (rig.context);
        EditorFixture f (true, preset);
        f.runTimer (16.0);
        f.editor->openSettingsWindow();
        ASSERT_NE (TanvoEditorTestAccess::getSettingsWindow (*f.editor), nullptr);

        // The token editor is laid out at the window's scale.
        const auto& tokens = *TanvoEditorTestAccess::getSettingsWindow (*f.editor)->tokenEditor;
        // Preset 0 is 100 % and preset 2 is 200 %, so each height doubles: 64 to 128 for the
        // pattern area and 18 to 36 for a part.
        EXPECT_EQ (tokens.getPatternArea().getHeight(), preset == 0 ? 64 : 128);
        EXPECT_EQ (tokens.getPartTargets().front().getHeight(), preset == 0 ? 18.0f : 36.0f);

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), name));
    }
}

TEST (EditorSettings, AChangedAudioRouteForgetsTheLearnedFloorsBeforeRecording)
{
    StandaloneFixture s;
    s.f->processor->setNoiseFloor (0, { -50.0f, true });
    EXPECT_TRUE (s.editor().requireNoiseFloorLearned()) << "an unchanged route keeps the floors";

    // The output device keeps its name and only the buffer is known to differ, 512 against the
    // rig's 256. That is enough to count as another route, so the floor learned before is dropped
    // and recording has to wait for a new one.
    s.rig.open ("Interface Out", 48000.0, 512);
    EXPECT_FALSE (s.editor().requireNoiseFloorLearned());
    EXPECT_FALSE (s.f->processor->getNoiseFloor (0).learned);
}

TEST (EditorSettings, APresetAppliedUnderTheOpenWindowShowsItsNamingAndValues)
{
    StandaloneFixture s;
    auto& editor = s.editor();
    saveExportNaming ("{instrument}_{rr}", {});
    s.f->processor->previewBpm = 90;
    editor.saveUserPreset ("Short Names");
    // Naming and tempo are moved away from what the preset holds, so that the window opens on
    // different values and has to be updated when the preset is loaded beneath it.
    saveExportNaming ("{instrument}_{velocity:02}_{slot_name}", {});
    s.f->processor->previewBpm = 150;

    editor.openSettingsWindow();
    auto* window = TanvoEditorTestAccess::getSettingsWindow (editor);
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->tokenEditor->getTemplate(), "{instrument}_{velocity:02}_{slot_name}");

    editor.loadUserPreset (0);
    ASSERT_EQ (loadExportNamingTemplate(), "{instrument}_{rr}");
    EXPECT_EQ (window->tokenEditor->getTemplate(), "{instrument}_{rr}");
    EXPECT_EQ (window->playback.bpmField.getValue(), 90);

    // An edit in the window builds on what the preset stored.
    window->tokenEditor->customTextEditor.setText ("_top");
    window->tokenEditor->commitCustomText();
    EXPECT_EQ (loadExportNamingTemplate(), "{instrument}_{rr}_top");

    // The reset has to reach the open window as well: its template is compared with the stored one
    // and with the literal default, its tempo with the processor's.
    editor.restoreDefaultPreset();
    EXPECT_EQ (window->tokenEditor->getTemplate(), loadExportNamingTemplate());
    EXPECT_EQ (window->tokenEditor->getTemplate(), "{instrument}_{slot_name}_{velocity:02}_{rr:02}");
    EXPECT_EQ (window->playback.bpmField.getValue(), s.f->processor->previewBpm);
}
