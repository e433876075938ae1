#include <gtest/gtest.h>

#include "platform/SettingsFiles.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestProcess.h"

#include <cstdlib>

using namespace tanvo;
using tanvo::test::ScopedEnvironmentVariable;

namespace
{
juce::File configHome()
{
    return juce::File (std::getenv ("XDG_CONFIG_HOME"));
}

juce::File home()
{
    return juce::File (std::getenv ("HOME"));
}

/** A fresh folder under the test's private temporary folder. */
juce::File makeScratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("settings", {});
    folder.createDirectory();
    return folder;
}
} // namespace

//==============================================================================
TEST (SettingsFiles, EveryPerUserFileLivesInTheConfigFolder)
{
    const auto config = configHome().getFullPathName();

    const std::pair<juce::File, juce::String> cases[] = {
        { getApplicationSettingsFile(), config + "/Tanvo/Tanvo.settings" },
        { getUiSettingsFile(), config + "/Morvel Sound/Tanvo/Tanvo UI.settings" },
        { getScanDeadMansPedalFile(), config + "/Morvel Sound/Tanvo/VST3ScanDeadMansPedal.txt" },
        { getScanRequestFile(), config + "/Morvel Sound/Tanvo/VST3ScanRequest.txt" },
        { getUserPresetsFile(), config + "/Morvel/Tanvo/UserPresets.xml" },
        { getRecentProjectsFile(), config + "/Morvel/Tanvo/RecentProjects.xml" },
    };

    for (const auto& [file, expected] : cases)
        EXPECT_EQ (file.getFullPathName(), expected);

    // The options name the same place JUCE would build from them on other systems.
    const auto ui = makeUiSettingsOptions();
    EXPECT_EQ (ui.applicationName + ui.filenameSuffix, getUiSettingsFile().getFileName());
    EXPECT_EQ (ui.millisecondsBeforeSaving, 0);
    EXPECT_NE (ui.processLock, nullptr);

    const auto app = makeApplicationSettingsOptions();
    EXPECT_EQ (app.applicationName + app.filenameSuffix, getApplicationSettingsFile().getFileName());
    EXPECT_EQ (app.millisecondsBeforeSaving, 3000);
    EXPECT_NE (app.processLock, nullptr);
}

TEST (SettingsFiles, ConfigFolderFallsBackToDotConfigInHome)
{
    for (const auto& value : { std::optional<std::string>(), std::optional<std::string> (""), std::optional<std::string> ("relative/path") })
    {
        const ScopedEnvironmentVariable variable ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (getUserApplicationDataFolder().getFullPathName(), home().getChildFile (".config").getFullPathName());
    }

    const ScopedEnvironmentVariable noHome ("HOME", std::string());
    const ScopedEnvironmentVariable noConfig ("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ (getUserApplicationDataFolder(), juce::File());
    EXPECT_EQ (getScanDeadMansPedalFile(), juce::File());
}

TEST (SettingsFiles, XdgUserDirectoryEntries)
{
    const juce::File homeFolder ("/home/drummer");

    struct Case
    {
        const char* text;
        const char* expected; // empty: no folder
    };

    const Case cases[] = {
        { "XDG_MUSIC_DIR=\"$HOME/Music\"", "/home/drummer/Music" },
        { "XDG_MUSIC_DIR=\"$HOME/Musik und Klang\"", "/home/drummer/Musik und Klang" },
        { "XDG_MUSIC_DIR=/srv/audio", "/srv/audio" },
        { "  XDG_MUSIC_DIR = \"/srv/audio\"  ", "/srv/audio" },
        { "XDG_MUSIC_DIR=\"$HOME\"", "/home/drummer" },
        { "XDG_MUSIC_DIR=\"Music\"", "" },                       // relative paths are not allowed
        { "# XDG_MUSIC_DIR=\"/srv/audio\"", "" },
        { "XDG_MUSIC_DIRS=\"/srv/audio\"", "" },
        { "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", "" },
        { "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"", "/b" }, // the last entry counts
        { "", "" },
    };

    for (const auto& c : cases)
    {
        const auto found = parseXdgUserDirectory (c.text, "XDG_MUSIC_DIR", homeFolder);
        EXPECT_EQ (found.getFullPathName(), juce::String (c.expected)) << c.text;
    }
}

TEST (SettingsFiles, MusicAndDocumentsFolders)
{
    const auto userDirs = configHome().getChildFile ("user-dirs.dirs");
    ASSERT_TRUE (configHome().createDirectory());

    // No user-dirs.dirs: the usual names in the home folder, whether they exist or not.
    userDirs.deleteFile();
    EXPECT_EQ (getUserMusicFolder(), home().getChildFile ("Music"));
    EXPECT_EQ (getUserDocumentsFolder(), home().getChildFile ("Documents"));

    // A named folder counts only while it exists.
    const auto music = home().getChildFile ("Aufnahmen");
    ASSERT_TRUE (userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Aufnahmen\"\nXDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n"));
    ASSERT_TRUE (music.createDirectory());
    EXPECT_EQ (getUserMusicFolder(), music);
    EXPECT_EQ (getUserDocumentsFolder(), home().getChildFile ("Documents"));

    ASSERT_TRUE (music.deleteRecursively());
    EXPECT_EQ (getUserMusicFolder(), home().getChildFile ("Music"));
    userDirs.deleteFile();
}

//==============================================================================
TEST (SharedPropertiesFile, WritersKeepEachOthersKeys)
{
    const auto file = makeScratchFolder().getChildFile ("shared.settings");
    auto options = makeUiSettingsOptions();

    {
        juce::PropertiesFile seed (file, options);
        seed.setValue ("old", "1");
        seed.setValue ("gone", "1");
        ASSERT_TRUE (seed.saveIfNeeded());
    }

    // Both open before either writes, like two running instances.
    SharedPropertiesFile first (file, options);
    SharedPropertiesFile second (file, options);

    first.setValue ("fromFirst", "a");
    second.setValue ("fromSecond", "b");
    second.removeValue ("gone");
    first.setValue ("old", "2");

    EXPECT_FALSE (first.hasPendingChanges()); // saved at every change
    EXPECT_EQ (first.getValue ("fromSecond"), "b"); // a save brings in what others stored

    const juce::PropertiesFile onDisk (file, options);
    EXPECT_EQ (onDisk.getValue ("fromFirst"), "a");
    EXPECT_EQ (onDisk.getValue ("fromSecond"), "b");
    EXPECT_EQ (onDisk.getValue ("old"), "2");
    EXPECT_FALSE (onDisk.containsKey ("gone")); // not brought back by the first writer's save
}

TEST (SharedPropertiesFile, DelayedChangesAreSavedWhenTheFileCloses)
{
    const auto file = makeScratchFolder().getChildFile ("delayed.settings");
    auto options = makeApplicationSettingsOptions();

    {
        SharedPropertiesFile settings (file, options);
        settings.setValue ("windowX", 12);
        EXPECT_TRUE (settings.hasPendingChanges()); // 3000 ms later, or at the end
        EXPECT_FALSE (file.existsAsFile());
    }

    const juce::PropertiesFile onDisk (file, options);
    EXPECT_EQ (onDisk.getIntValue ("windowX"), 12);
}

TEST (ApplicationSettings, MachineFileFillsMissingKeysAndIsNeverWritten)
{
    const auto machineFolder = makeScratchFolder();
    const ScopedEnvironmentVariable dirs ("XDG_CONFIG_DIRS", (machineFolder.getFullPathName() + ":/etc/xdg").toStdString());
    const auto machineFile = getMachineApplicationSettingsFile();
    ASSERT_EQ (machineFile, machineFolder.getChildFile ("Tanvo/Tanvo.settings"));

    {
        auto options = makeApplicationSettingsOptions();
        juce::PropertiesFile machine (machineFile, options);
        machine.setValue ("followInterfaceSampleRate", "0");
        machine.setValue ("windowX", "5");
        ASSERT_TRUE (machine.saveIfNeeded());
    }

    const auto machineText = machineFile.loadFileAsString();
    getApplicationSettingsFile().deleteFile();

    {
        ApplicationSettings settings;
        auto* user = settings.getUserSettings();
        EXPECT_FALSE (readFollowInterfaceSampleRate (user));
        EXPECT_EQ (user->getIntValue ("windowX"), 5);

        user->setValue ("windowX", 40);
        EXPECT_TRUE (settings.saveIfNeeded());
        EXPECT_EQ (user->getIntValue ("windowX"), 40);
    }

    EXPECT_EQ (machineFile.loadFileAsString(), machineText);

    const juce::PropertiesFile userFile (getApplicationSettingsFile(), makeApplicationSettingsOptions());
    EXPECT_EQ (userFile.getIntValue ("windowX"), 40);
    EXPECT_FALSE (userFile.containsKey ("followInterfaceSampleRate"));
    getApplicationSettingsFile().deleteFile();
}

TEST (ApplicationSettings, FollowInterfaceRateDefaultsToOn)
{
    juce::PropertySet set;
    EXPECT_TRUE (readFollowInterfaceSampleRate (nullptr));
    EXPECT_TRUE (readFollowInterfaceSampleRate (&set));
    set.setValue ("followInterfaceSampleRate", "0");
    EXPECT_FALSE (readFollowInterfaceSampleRate (&set));
    set.setValue ("followInterfaceSampleRate", "1");
    EXPECT_TRUE (readFollowInterfaceSampleRate (&set));
}

//==============================================================================
// Four processes write the UI settings file at once, each opening, changing and closing it
// for every key, as the program's settings writers do. None of them may lose another's keys.
namespace
{
constexpr int keysPerWriter = 40;
}

TEST (SharedSettingsWriter, DISABLED_WritesKeys)
{
    // Run only as a child of the test below, which names the folder and the key prefix.
    const char* config = std::getenv ("TANVO_WRITER_CONFIG");
    const char* prefix = std::getenv ("TANVO_WRITER_PREFIX");
    ASSERT_NE (config, nullptr);
    ASSERT_NE (prefix, nullptr);
    setenv ("XDG_CONFIG_HOME", config, 1);

    for (int i = 0; i < keysPerWriter; ++i)
    {
        auto settings = openUiSettingsFile();
        settings->setValue (juce::String (prefix) + juce::String (i), i);
    }
}

TEST (SharedPropertiesFile, ConcurrentProcessesKeepEveryKey)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto folder = makeScratchFolder();
    std::vector<std::unique_ptr<tanvo::test::TestProcess>> writers;

    for (const auto* prefix : { "a", "b", "c", "d" })
    {
        tanvo::test::ProcessEnvironment environment;
        environment.set ("TANVO_WRITER_CONFIG", folder.getFullPathName().toStdString());
        environment.set ("TANVO_WRITER_PREFIX", prefix);
        writers.push_back (std::make_unique<tanvo::test::TestProcess> (
            self, juce::StringArray { "--gtest_also_run_disabled_tests", "--gtest_filter=SharedSettingsWriter.DISABLED_WritesKeys" },
            environment, folder.getChildFile (juce::String (prefix) + ".log")));
    }

    for (auto& writer : writers)
    {
        ASSERT_TRUE (writer->isStarted());
        EXPECT_EQ (writer->waitForExit (60000), 0) << writer->readOutput();
    }

    const juce::PropertiesFile result (folder.getChildFile ("Morvel Sound/Tanvo/Tanvo UI.settings"), makeUiSettingsOptions());
    int found = 0;

    for (const auto* prefix : { "a", "b", "c", "d" })
        for (int i = 0; i < keysPerWriter; ++i)
            found += result.containsKey (juce::String (prefix) + juce::String (i)) ? 1 : 0;

    EXPECT_EQ (found, 4 * keysPerWriter);
}
