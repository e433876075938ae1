// Settings files that exist but cannot be read, do not parse, cannot be written or are locked by
// another instance, met by the program in its main window on a private X display: they are left as
// they were or kept beside, and the status line says so once.

#include <gtest/gtest.h>

#include "app/MainWindowSteps.h"
#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "editor/EditorTestAccess.h"
#include "editor/frame/StatusLine.h"
#include "editor/settings/UserPresets.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "support/HeldUserFileLocks.h"
#include "support/MessagePump.h"
#include "support/ScopedUnreadableFile.h"
#include "support/XvfbSession.h"

#include <map>
#include <set>

using namespace tanvo;
using namespace tanvo::test;

namespace
{
/** Writes the keys as the program would, and gives back the file's bytes. */
juce::MemoryBlock writeSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options,
                                     const std::map<juce::String, juce::String>& values)
{
    {
        SharedPropertiesFile settings (file, options);

        for (const auto& [key, value] : values)
            settings.setValue (key, value);

        EXPECT_TRUE (settings.saveChanges());
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** The program's window on the application's settings, opened as its start opens it, on the
    studio interface. */
struct ProgramWindow
{
    explicit ProgramWindow (SharedPropertiesFile& settings)
        : start (createPluginHolder (settings, useStudioInterfaceOnly)),
          scopedHolder (start.holder.get()),
          window (std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black, std::move (start.holder)))
    {
        window->setVisible (true);
    }

    /** Whether the device opened and the window shows its editor within the time. */
    bool shows (int timeoutMilliseconds)
    {
        return start.deviceError.isEmpty() && pumpMessagesUntil ([this] { return window->isShowing(); }, timeoutMilliseconds)
               && window->getProductEditor() != nullptr;
    }

    /** Closes the window as the program's quit does. */
    void close (SharedPropertiesFile& settings)
    {
        destroyHolderKeepingChosenDevice (settings, [this] { window = nullptr; });
    }

    PluginHolderStart start;
    const ScopedHolder scopedHolder;
    std::unique_ptr<NativeStandaloneWindow> window;
};
} // namespace

TEST (WindowSettingsFiles, UnreadableSettingsAreLeftAsTheyWereAndToldOnce)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    resetUnreadableUserFileNotice();
    const auto uiFile = getUiSettingsFile();
    const auto appFile = getApplicationSettingsFile();
    const auto uiBefore = writeSettingsFile (uiFile, makeUiSettingsOptions(),
                                             { { "exportNamingTemplate", "{slot_name}_{rr}" }, { "uiScalePreset", "1" } });
    const auto appBefore = writeSettingsFile (appFile, makeApplicationSettingsOptions(),
                                              { { appSettingsKeys::shouldMuteInput, "0" }, { appSettingsKeys::windowX, "40" } });

    {
        const ScopedUnreadableFile uiUnreadable (uiFile), appUnreadable (appFile);

        if (! uiUnreadable.holds() || ! appUnreadable.holds())
            GTEST_SKIP() << "this system lets the tests read a file whatever its permissions";

        // The application's settings as it holds them for the run: nothing read, so the input
        // starts muted, as on a first start.
        SharedPropertiesFile settings (appFile, makeApplicationSettingsOptions());
        ProgramWindow program (settings);
        ASSERT_TRUE (program.shows (5000)) << program.start.deviceError;
        auto& window = program.window;
        ASSERT_TRUE (window->isMutedInputBarVisible());

        // The editor starts (and stores its UI scale, as none could be read): the status line tells
        // the user.
        auto* editor = window->getProductEditor();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getStatusLineText (*editor).startsWith (tanvo::editor::unreadableSettingsMessage); }, 5000))
            << TanvoEditorTestAccess::getStatusLineText (*editor);
        EXPECT_TRUE (screenshotOfWindow (screen, *window, "unreadable-settings").existsAsFile());

        // The user unmutes in the settings window and presses OK: stored for the run only.
        window->getMutedInputBarSettingsButton()->triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getSettingsWindow (*editor) != nullptr; }, 5000));
        ASSERT_NO_FATAL_FAILURE (unmuteAndPressOk (*window, *TanvoEditorTestAccess::getSettingsWindow (*editor)));
        EXPECT_FALSE (settings.getBoolValue (appSettingsKeys::shouldMuteInput, true));
        EXPECT_FALSE (settings.saveChanges());

        // Told once: the refused writes since then raise no second notice.
        EXPECT_FALSE (takeUnreadableUserFileNotice());

        program.close (settings);
        EXPECT_FALSE (settings.saveChanges());
    } // the settings close, trying once more to save

    EXPECT_EQ (bytesOf (uiFile), uiBefore);
    EXPECT_EQ (bytesOf (appFile), appBefore);
}

TEST (WindowSettingsFiles, DamagedSettingsAreKeptBesideToldOnceAndNothingIsLost)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    // Each file can be read but does not parse: a stray ampersand, a file cut short.
    resetUnreadableUserFileNotice();
    const auto appFile = getApplicationSettingsFile();
    const auto uiFile = getUiSettingsFile();
    const auto presetsFile = getUserPresetsFile();
    const std::pair<juce::File, const char*> damaged[] = {
        { appFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/><VALUE name=\"lastStateFile\" val=\"Kits & Rooms\"/></PROPERTIES>" },
        { uiFile, "<PROPERTIES><VALUE name=\"qviWrappingKey\" val=\"00112233\"/><VALUE name=\"exportNamingTemplate\" val=\"{rr}\"/>" },
        { presetsFile, "<TANVO_USER_PRESETS><PRESET name=\"Room & Kit\"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>" },
    };

    std::set<juce::String> notices;

    for (const auto& [file, text] : damaged)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
        notices.insert (tanvo::editor::makeDamagedSettingsMessage (file.getSiblingFile (file.getFileName() + ".damaged")));
    }

    std::map<juce::File, juce::MemoryBlock> before;

    for (const auto& entry : damaged)
        before[entry.first] = bytesOf (entry.first);

    {
        // The application opens its settings, then the window and the editor open theirs.
        SharedPropertiesFile settings (appFile, makeApplicationSettingsOptions());
        ProgramWindow program (settings);
        ASSERT_TRUE (program.shows (5000)) << program.start.deviceError;
        auto& window = program.window;
        auto* editor = window->getProductEditor();

        // Each kept file is named in the status line in turn, each given its time there; the last one
        // is pictured.
        std::set<juce::String> seen;
        const auto noteShown = [&] {
            const auto text = TanvoEditorTestAccess::getStatusLineText (*editor);

            for (const auto& notice : notices)
            {
                if (text.startsWith (notice) && seen.insert (notice).second && seen.size() == notices.size())
                {
                    EXPECT_TRUE (screenshotOfWindow (screen, *window, "damaged-settings").existsAsFile());
                }
            }

            return seen == notices;
        };
        const auto allSeen = pumpMessagesUntil (noteShown, 60000);

        EXPECT_TRUE (allSeen) << "the status line shows " << TanvoEditorTestAccess::getStatusLineText (*editor);
        EXPECT_EQ (takeDamagedUserFileNotice(), juce::File()) << "each told once";
        EXPECT_FALSE (takeUnreadableUserFileNotice());
        EXPECT_TRUE (TanvoEditorTestAccess::getUserPresets (*editor).getNames().isEmpty()) << "the defaults took over";

        // SAVE SETTINGS AS PRESET…, a name typed, OK.
        editor->handleProjectMenuResult (tanvo::editor::settings::presetMenuIds::savePreset);
        auto* dialog = TanvoEditorTestAccess::getTextInputDialog (*editor);
        ASSERT_NE (dialog, nullptr);
        dialog->getTextField().setText ("Snare");
        dialog->getOkButton().triggerClick();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getStatusLineText (*editor).startsWith ("PRESET SAVED"); }, 5000))
            << TanvoEditorTestAccess::getStatusLineText (*editor);

        program.close (settings);
        EXPECT_TRUE (settings.saveChanges());
    }

    // The new files hold this run's settings; what the damaged ones held is kept beside them.
    EXPECT_EQ (tanvo::editor::settings::UserPresetList::load (presetsFile).getNames(), juce::StringArray ("Snare"));
    const juce::PropertiesFile app (appFile, makeApplicationSettingsOptions());
    EXPECT_TRUE (app.isValidFile() && app.containsKey (appSettingsKeys::windowX) && app.containsKey (appSettingsKeys::shouldMuteInput));

    for (const auto& [file, bytes] : before)
        EXPECT_EQ (bytesOf (file.getSiblingFile (file.getFileName() + ".damaged")), bytes) << file.getFullPathName();
}

TEST (WindowSettingsFiles, LocksKeptByAnotherInstanceHoldTheStartOnceAndEachLostChangeIsTold)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    // Every per-user file the start reads, each locked by another instance stopped in its save.
    const auto appFile = getApplicationSettingsFile();
    const auto uiFile = getUiSettingsFile();
    const auto presetsFile = getUserPresetsFile();
    const auto recentFile = getRecentProjectsFile();
    writeSettingsFile (appFile, makeApplicationSettingsOptions(), { { appSettingsKeys::shouldMuteInput, "0" } });
    writeSettingsFile (uiFile, makeUiSettingsOptions(), { { "exportNamingTemplate", "{slot_name}_{rr}" } });
    ASSERT_TRUE (presetsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (presetsFile.replaceWithText (R"(<TANVO_USER_PRESETS><PRESET name="Snare"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>)"));
    ASSERT_TRUE (recentFile.replaceWithText (R"(<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS>)"));

    std::map<juce::File, juce::MemoryBlock> before;

    for (const auto& file : { uiFile, recentFile })
        before[file] = bytesOf (file);

    auto held = std::make_unique<UserFileLocksHeldElsewhere> (juce::Array<juce::File> { appFile, uiFile, presetsFile, recentFile });
    ASSERT_TRUE (held->holds()) << held->describe();
    resetUnreadableUserFileNotice();

    {
        // The start goes on, with what the files held: the input unmuted, the presets listed. It
        // waits for the locks once, as the program's start does, and stores the UI scale it
        // applied, which is not kept.
        auto start = std::make_unique<UserFileStart>();
        SharedPropertiesFile settings (appFile, makeApplicationSettingsOptions());
        ProgramWindow program (settings);
        ASSERT_TRUE (program.shows (60000)) << program.start.deviceError;
        start = nullptr;
        auto& window = program.window;
        EXPECT_FALSE (window->isMutedInputBarVisible());

        auto* editor = window->getProductEditor();
        const auto lineShows = [editor] (const juce::String& text) {
            return pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getStatusLineText (*editor).startsWith (text); }, 60000);
        };

        EXPECT_EQ (TanvoEditorTestAccess::getUserPresets (*editor).getNames(), juce::StringArray ("Snare"));
        EXPECT_TRUE (lineShows (tanvo::editor::makeInUseSettingsMessage (uiFile))) << TanvoEditorTestAccess::getStatusLineText (*editor);
        EXPECT_TRUE (screenshotOfWindow (screen, *window, "locked-settings").existsAsFile());
        EXPECT_FALSE (takeUnreadableUserFileNotice()) << "a file in use was told as unreadable";

        // SAVE SETTINGS AS PRESET…, a name typed, OK: the presets file is not written, and the
        // line says why once the failure has had its time.
        const auto savePreset = [editor] (const char* name) {
            editor->handleProjectMenuResult (tanvo::editor::settings::presetMenuIds::savePreset);
            auto* dialog = TanvoEditorTestAccess::getTextInputDialog (*editor);
            ASSERT_NE (dialog, nullptr);
            dialog->getTextField().setText (name);
            dialog->getOkButton().triggerClick();
        };

        savePreset ("Kick");
        EXPECT_TRUE (lineShows ("PRESET SAVE FAILED")) << TanvoEditorTestAccess::getStatusLineText (*editor);
        EXPECT_TRUE (lineShows (tanvo::editor::makeInUseSettingsMessage (presetsFile))) << TanvoEditorTestAccess::getStatusLineText (*editor);

        // A short hold after the long one: the other instance lets go while the next save waits
        // for it, and the preset is kept.
        setUserFileLockWaitHook ([&held] (const juce::File&) { held = nullptr; });
        savePreset ("Tom");
        EXPECT_TRUE (lineShows ("PRESET SAVED")) << TanvoEditorTestAccess::getStatusLineText (*editor);
        setUserFileLockWaitHook (nullptr);
        EXPECT_TRUE (held == nullptr) << "the save did not wait for the lock";

        program.close (settings);
        EXPECT_TRUE (settings.saveChanges());
    }

    EXPECT_EQ (tanvo::editor::settings::UserPresetList::load (presetsFile).getNames(), juce::StringArray ("Snare", "Kick", "Tom"));
    const juce::PropertiesFile app (appFile, makeApplicationSettingsOptions());
    EXPECT_FALSE (app.getBoolValue (appSettingsKeys::shouldMuteInput, true)) << "the settings read as they were are the ones saved";

    for (const auto& [file, bytes] : before)
        EXPECT_EQ (bytesOf (file), bytes) << file.getFullPathName();
}

TEST (WindowSettingsFiles, ReadOnlySettingsFoldersAreToldOnce)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    resetUnreadableUserFileNotice();
    const auto appFile = getApplicationSettingsFile();
    const auto uiFile = getUiSettingsFile();
    const auto appBefore = writeSettingsFile (appFile, makeApplicationSettingsOptions(), { { appSettingsKeys::windowX, "40" } });
    const auto uiBefore = writeSettingsFile (uiFile, makeUiSettingsOptions(), { { "exportNamingTemplate", "{slot_name}_{rr}" } });

    {
        const ScopedUnwritableFolder appFolder (appFile.getParentDirectory(), 0555), uiFolder (uiFile.getParentDirectory(), 0555);

        if (! appFolder.holds() || ! uiFolder.holds())
            GTEST_SKIP() << "this system lets the tests write in any folder";

        SharedPropertiesFile settings (appFile, makeApplicationSettingsOptions());
        ProgramWindow program (settings);
        ASSERT_TRUE (program.shows (5000)) << program.start.deviceError;
        auto& window = program.window;

        // Told as the window opens, before anything the user changes is lost: each file in turn.
        auto* editor = window->getProductEditor();

        for (const auto& file : { appFile, uiFile })
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getStatusLineText (*editor).startsWith (tanvo::editor::makeUnwritableSettingsMessage (file)); },
                                            10000))
                << TanvoEditorTestAccess::getStatusLineText (*editor);
        }

        EXPECT_TRUE (screenshotOfWindow (screen, *window, "unwritable-settings").existsAsFile());

        // The user unmutes in the settings window and presses OK: stored for the run only, and
        // not told again.
        window->getMutedInputBarSettingsButton()->triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getSettingsWindow (*editor) != nullptr; }, 5000));
        ASSERT_NO_FATAL_FAILURE (unmuteAndPressOk (*window, *TanvoEditorTestAccess::getSettingsWindow (*editor)));
        EXPECT_FALSE (settings.saveChanges());
        EXPECT_EQ (takeUnwritableUserFileNotice(), juce::File()) << "told once";

        program.close (settings);
        EXPECT_FALSE (settings.saveChanges());
        EXPECT_EQ (takeUnwritableUserFileNotice(), juce::File());
    }

    EXPECT_EQ (bytesOf (appFile), appBefore);
    EXPECT_EQ (bytesOf (uiFile), uiBefore);
}
