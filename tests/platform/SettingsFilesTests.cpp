/*
 * These tests cover where per-user settings files live, how folders are picked from the
 * environment, and how settings are read, merged, saved or set aside when damaged. A typical test
 * writes a file, opens a SharedPropertiesFile on it in an inner scope, changes it, and leaves the
 * scope so that the closing save has run before a plain juce::PropertiesFile reads the disk
 * afresh. The environment, the umask and the notices about unreadable, unwritable and damaged
 * files belong to the whole process, so tests reset or restore them around their checks. The tests
 * of special files and of concurrent writers use child processes.
 */
#include <gtest/gtest.h>

#include "export/PlayerInstrumentWriter.h"
#include "platform/SettingsFiles.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ForkedChild.h"
#include "support/NotARegularFile.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedUnreadableFile.h"
#include "support/TestProcess.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tanvo;
using tanvo::test::ScopedEnvironmentVariable;

namespace
{
juce::File configHome()
{
    // The variable is read at every call, so an override in force changes the answer. The tests
    // rely on it being set to an absolute path.
    return juce::File (std::getenv ("XDG_CONFIG_HOME"));
}

juce::File home()
{
    return juce::File (std::getenv ("HOME"));
}

/** A fresh folder under the test's private temporary folder. */
juce::File makeScratchFolder()
{
    // This picks a name that is not taken but creates nothing. Creating the folder straight after
    // is what makes the next call return a different one. Nothing here removes it again, so a test
    // that wants it gone deletes it itself.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("settings", {});
    folder.createDirectory();
    return folder;
}
} // namespace

//==============================================================================
TEST (SettingsFiles, EveryPerUserFileLivesInTheConfigFolder)
{
    const auto config = configHome().getFullPathName();

    // The expected paths are written out in full instead of being built from the options. A
    // changed folder or file name would make the program look past the files users already have,
    // and it shows here as a mismatch.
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
    // JUCE saves at every change when this is 0, and waits that many milliseconds after a change
    // when it is positive. The UI settings therefore reach the disk at once, while the application
    // settings may stay pending for three seconds. Many tests below depend on that difference.
    EXPECT_EQ (ui.millisecondsBeforeSaving, 0);
    // JUCE holds this lock between processes while it loads and saves. Without one, two running
    // instances could read and write the same file at the same moment.
    EXPECT_NE (ui.processLock, nullptr);

    const auto app = makeApplicationSettingsOptions();
    EXPECT_EQ (app.applicationName + app.filenameSuffix, getApplicationSettingsFile().getFileName());
    EXPECT_EQ (app.millisecondsBeforeSaving, 3000);
    EXPECT_NE (app.processLock, nullptr);
}

TEST (SettingsFiles, ConfigFolderFallsBackToDotConfigInHome)
{
    // Unset, empty and relative are treated alike: the XDG rules accept only an absolute path
    // here, and a relative one would depend on the folder the program was started from.
    for (const auto& value : { std::optional<std::string>(), std::optional<std::string> (""), std::optional<std::string> ("relative/path") })
    {
        const ScopedEnvironmentVariable variable ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (getUserApplicationDataFolder().getFullPathName(), home().getChildFile (".config").getFullPathName());
    }

    // With HOME empty and no config folder there is nothing to build a path on. The answer has to
    // be the empty juce::File, and the file getters must pass it on instead of appending their
    // names to it.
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

    // The parser works on the text alone, so these folders need not exist; whether they do is
    // weighed by getUserMusicFolder and its sibling, tested below. XDG_MUSIC_DIRS shows that the
    // whole key must match and not just its beginning, and the padded entry shows that blanks
    // around the key, the equals sign and the value are dropped.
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
        // An empty juce::File has an empty path name, so comparing with "" checks that no folder
        // was found.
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
    // Both entries are well formed, but only the first folder is about to be created. The second
    // stays missing, so Documents must fall back to its usual name although the file names
    // another.
    ASSERT_TRUE (userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Aufnahmen\"\nXDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n"));
    ASSERT_TRUE (music.createDirectory());
    EXPECT_EQ (getUserMusicFolder(), music);
    EXPECT_EQ (getUserDocumentsFolder(), home().getChildFile ("Documents"));

    // The entry stays as it is and only the folder goes. The answer has to change with the disk,
    // so a result remembered from the calls above would fail here.
    ASSERT_TRUE (music.deleteRecursively());
    EXPECT_EQ (getUserMusicFolder(), home().getChildFile ("Music"));
    // The config folder is shared by the tests of this process, and an entry left behind would
    // steer the folders that later ones look up.
    userDirs.deleteFile();
}

TEST (SettingsFiles, XdgUserDirectoryValuesAreData)
{
    // What xdg-user-dirs-update writes for unusual names, and what a hostile file might hold:
    // nothing but a leading $HOME is ever expanded.
    const juce::File homeFolder ("/home/drummer");
    // Raw strings hand the backslashes to the parser exactly as a file would hold them. In the
    // second case the file has two backslashes, which stand for one, and the expected literal also
    // spells a single one. The command substitution and $USER must come back character for
    // character.
    const std::pair<const char*, const char*> cases[] = {
        { R"(XDG_MUSIC_DIR="$HOME/My \"Beats\"")", "/home/drummer/My \"Beats\"" },
        { R"(XDG_MUSIC_DIR="$HOME/back\\slash")", "/home/drummer/back\\slash" },
        { R"(XDG_MUSIC_DIR="/srv/$(touch /tmp/x)/`id`")", "/srv/$(touch /tmp/x)/`id`" },
        { R"(XDG_MUSIC_DIR="/srv/$USER")", "/srv/$USER" },
        { R"(XDG_MUSIC_DIR="\$HOME/Music")", "" },    // an escaped dollar is a character: a relative path
        { R"(XDG_MUSIC_DIR="$HOMEWORK/Music")", "" }, // not $HOME: a relative path
        { R"(XDG_MUSIC_DIR="/srv/audio)", "" },       // no closing quote
        { R"(XDG_MUSIC_DIR="/srv/audio" # set by hand)", "/srv/audio" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseXdgUserDirectory (text, "XDG_MUSIC_DIR", homeFolder).getFullPathName(), juce::String::fromUTF8 (expected)) << text;
}

TEST (SettingsFiles, FileChooserStartFolder)
{
    const auto userDirs = configHome().getChildFile ("user-dirs.dirs");
    ASSERT_TRUE (configHome().createDirectory());
    const auto documents = home().getChildFile ("Documents"), music = home().getChildFile ("Music");
    const auto lastUsed = home().getChildFile ("Sessions");
    const auto gone = home().getChildFile ("Gone");

    struct Case
    {
        const char* label;
        bool documentsExists, musicExists, lastUsedExists;
        // Empty means that there is no user-dirs.dirs at all, not that there is an empty one.
        const char* userDirsText;
        bool musicFirst;
        juce::File expected;
    };

    const auto xdgDocuments = home().getChildFile ("Dokumente");
    // Read together, the cases fix the order of choice: the last folder used, the Documents folder
    // named by XDG, the usual Documents, Music, and the home folder at the end. musicFirst moves
    // Music ahead of Documents. A folder that does not exist is passed over, so with XDG naming
    // Gone and no Documents, the choice falls to Music.
    const Case cases[] = {
        { "the last folder used", true, true, true, "", false, lastUsed },
        { "a last folder that is gone", true, true, false, "", false, documents },
        { "no Documents folder", false, true, false, "", false, music },
        { "audio prefers Music", true, true, false, "", true, music },
        { "neither folder", false, false, false, "", false, home() },
        { "the XDG Documents folder", true, true, false, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", false, xdgDocuments },
        { "an XDG folder that is gone", false, true, false, "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", false, music },
    };

    for (const auto& c : cases)
    {
        // Each case starts with none of the folders, because one left by the case before could be
        // chosen ahead of the expected one.
        for (const auto& folder : { documents, music, lastUsed, xdgDocuments })
            folder.deleteRecursively();

        // The form "not wanted, or created" only creates the folder when the case asks for it, and
        // stops the test if that fails.
        ASSERT_TRUE (! c.documentsExists || documents.createDirectory());
        ASSERT_TRUE (! c.musicExists || music.createDirectory());
        ASSERT_TRUE (! c.lastUsedExists || lastUsed.createDirectory());
        ASSERT_TRUE (c.expected != xdgDocuments || xdgDocuments.createDirectory());

        userDirs.deleteFile();
        ASSERT_TRUE (juce::String (c.userDirsText).isEmpty() || userDirs.replaceWithText (c.userDirsText));

        // The folder passed as gone is not created anywhere in this test, so it stands for a
        // remembered folder that was deleted since.
        EXPECT_EQ (chooseFileChooserFolder (c.lastUsedExists ? lastUsed : gone, c.musicFirst), c.expected) << c.label;
    }

    for (const auto& folder : { documents, music, lastUsed, xdgDocuments })
        folder.deleteRecursively();

    userDirs.deleteFile();
    // All the folders and the XDG file have just been removed, so an empty last folder leaves only
    // the home folder to choose.
    EXPECT_EQ (chooseFileChooserFolder ({}), home()) << "nothing used yet";
}

//==============================================================================
TEST (SharedPropertiesFile, WritersKeepEachOthersKeys)
{
    const auto file = makeScratchFolder().getChildFile ("shared.settings");
    auto options = makeUiSettingsOptions();

    {
        // The seed is saved and closed before the two objects open, so that both load old and gone
        // and both hold them in memory.
        juce::PropertiesFile seed (file, options);
        seed.setValue ("old", "1");
        seed.setValue ("gone", "1");
        ASSERT_TRUE (seed.saveIfNeeded());
    }

    // Both open before either writes, like two running instances.
    SharedPropertiesFile first (file, options);
    SharedPropertiesFile second (file, options);

    // Each call saves at once. When second saves fromSecond, it does not yet know of fromFirst and
    // has to take it from the disk. When first changes old at the end, its memory still holds
    // gone, which second has removed. Writing its whole memory would bring that key back, so a
    // save may apply only the changes made through its own object.
    first.setValue ("fromFirst", "a");
    second.setValue ("fromSecond", "b");
    second.removeValue ("gone");
    first.setValue ("old", "2");

    EXPECT_FALSE (first.hasPendingChanges()); // saved at every change
    EXPECT_EQ (first.getValue ("fromSecond"), "b"); // a save brings in what others stored

    // A fresh object reads what is stored, whereas the two above would answer from memory.
    const juce::PropertiesFile onDisk (file, options);
    EXPECT_EQ (onDisk.getValue ("fromFirst"), "a");
    EXPECT_EQ (onDisk.getValue ("fromSecond"), "b");
    EXPECT_EQ (onDisk.getValue ("old"), "2");
    EXPECT_FALSE (onDisk.containsKey ("gone")); // not brought back by the first writer's save
}

TEST (SharedPropertiesFile, WrittenReadableByTheUserAlone)
{
    // The UI settings file holds the player instrument's key. The permissions come with the
    // file's creation, not from the process's umask and not from a later change of mode.
    const auto file = makeScratchFolder().getChildFile ("private.settings");
    // A mask of 0 withholds no permission bits, so a file created with ordinary open permissions
    // would show them. The mask counts for the whole process and the earlier value is kept to be
    // put back.
    const auto previousMask = ::umask (0);
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES/>"));
    // The mode is set outright so that the starting point does not depend on how replaceWithText
    // creates its file.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0666), 0);

    const auto mode = [&file]
    {
        struct stat info {};
        // The mask drops the file type and keeps the permission bits along with set-user,
        // set-group and sticky. A failed stat gives -1, which no expected mode equals.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };

    {
        SharedPropertiesFile settings (file, makeUiSettingsOptions());
        settings.setValue ("secret", "1");
        // Nothing pending means that the save has already happened, so the mode read next belongs
        // to the file it wrote.
        EXPECT_FALSE (settings.hasPendingChanges());
        EXPECT_EQ (mode(), 0600) << "an older, readable file is replaced by a private one";
    }

    // The first part replaced an existing file. With the file gone, the next part checks one made
    // from nothing, and its second setValue then replaces a file that was private already.
    ASSERT_TRUE (file.deleteFile());

    {
        SharedPropertiesFile settings (file, makeUiSettingsOptions());
        settings.setValue ("secret", "2");
        settings.setValue ("layout", "<NAMING_LAYOUT a=\"1\"/>");
        EXPECT_EQ (mode(), 0600) << "a new file";
    }

    ::umask (previousMask);

    // Written as JUCE writes it: a value that is XML is kept as an element and reads back.
    const juce::PropertiesFile onDisk (file, makeUiSettingsOptions());
    EXPECT_EQ (onDisk.getValue ("secret"), "2");
    ASSERT_NE (onDisk.getXmlValue ("layout"), nullptr);
    EXPECT_EQ (onDisk.getXmlValue ("layout")->getStringAttribute ("a"), "1");
    EXPECT_TRUE (file.loadFileAsString().contains ("<NAMING_LAYOUT"));

    // No temporary file is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*.tmp*").size(), 0);
}

TEST (SharedPropertiesFile, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const auto folder = makeScratchFolder();
    const juce::String content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                 "  <VALUE name=\"exportNamingTemplate\" val=\"{slot_name}_{rr}\"/>\n"
                                 "  <VALUE name=\"qviWrappingKey\" val=\"00112233\"/>\n</PROPERTIES>\n";

    struct Case
    {
        const char* name;
        juce::PropertiesFile::Options options;
        // True puts a folder with a file in it at the settings path. It cannot be read as
        // settings, and neither it nor its content may be replaced.
        bool folderInItsPlace;
    };

    const Case cases[] = {
        { "application settings the user may not read", makeApplicationSettingsOptions(), false },
        { "UI settings the user may not read", makeUiSettingsOptions(), false },
        { "a folder where the UI settings belong", makeUiSettingsOptions(), true },
    };

    // The reset stands before the loop and not in it, because the checks at the end are about one
    // notice for a whole run in which several files failed.
    resetUnreadableUserFileNotice();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.options.applicationName + c.options.filenameSuffix);
        // The second and third cases share a file name, so what the second left has to go before a
        // folder can take its place.
        file.deleteRecursively();

        if (c.folderInItsPlace)
            ASSERT_TRUE (file.createDirectory() && file.getChildFile ("kept.txt").replaceWithText ("kept"));
        else
            ASSERT_TRUE (file.replaceWithText (content));

        // The text is taken while the file can still be read, since the test itself loses access
        // once the permissions are withdrawn.
        const auto before = file.loadFileAsString();

        {
            // Declared before settings and so destroyed after it: the save tried as settings
            // closes still meets the unreadable file. The other way round, that save would find
            // the file readable and could succeed. The folder case leaves the optional empty.
            std::optional<tanvo::test::ScopedUnreadableFile> unreadable;

            if (! c.folderInItsPlace)
            {
                unreadable.emplace (file);

                // A privileged user such as root reads files whatever their mode, and the case
                // would then test nothing. The skip returns from the whole test, the remaining
                // cases included.
                if (! unreadable->holds())
                    GTEST_SKIP() << "this system lets the tests read a file whatever its permissions";
            }

            SharedPropertiesFile settings (file, c.options);
            EXPECT_FALSE (settings.containsKey ("exportNamingTemplate")) << "the defaults hold";

            settings.setValue ("uiScalePreset", 2);
            // The application settings would wait for their delay, so the save is forced for both
            // kinds. A failed save must leave the change pending and in memory, so that it still
            // counts for the run and can be tried again.
            EXPECT_FALSE (settings.saveChanges());
            EXPECT_TRUE (settings.hasPendingChanges());
            EXPECT_EQ (settings.getIntValue ("uiScalePreset"), 2) << "the change holds for the run";
        } // closing tries to save once more

        if (c.folderInItsPlace)
        {
            EXPECT_TRUE (file.isDirectory());
            EXPECT_EQ (file.getChildFile ("kept.txt").loadFileAsString(), "kept");
            continue;
        }

        EXPECT_EQ (file.loadFileAsString(), before);

        // Readable again, the next run's changes join what the file held.
        {
            // The value 2 from the blocked run was lost with its object, as intended. This run
            // stores 1, and the naming template that was on the disk all along must still be there
            // beside it.
            SharedPropertiesFile settings (file, c.options);
            settings.setValue ("uiScalePreset", 1);
            EXPECT_TRUE (settings.saveChanges());
        }

        const juce::PropertiesFile after (file, c.options);
        EXPECT_EQ (after.getValue ("exportNamingTemplate"), "{slot_name}_{rr}");
        EXPECT_EQ (after.getIntValue ("uiScalePreset"), 1);
    }

    EXPECT_TRUE (takeUnreadableUserFileNotice());
    EXPECT_FALSE (takeUnreadableUserFileNotice()) << "the user is told once a run";
}

TEST (SharedPropertiesFile, SettingsThatCannotBeWrittenAreToldOnceAsTheyOpenOrAsAWriteFails)
{
    struct Case
    {
        const char* name;
        const char* fileInFolder; // under the folder made read-only (a missing folder in it too)
        bool readOnly;            // the folder
        bool writesFail;          // every write of the process beyond a few bytes
        // The notice may come at two moments: on opening, when the folder can be seen to refuse
        // the file, or at the first save that fails. No case expects both.
        bool toldAsItOpens, saved, toldAsItSaves;
    };

    const Case cases[] = {
        { "a read-only settings folder", "Tanvo UI.settings", true, false, true, false, false },
        { "a read-only folder above a missing one", "Morvel Sound/Tanvo/Tanvo UI.settings", true, false, true, false, false },
        { "a write that fails", "Tanvo UI.settings", false, true, false, false, true },
        { "a folder that takes the file", "Tanvo UI.settings", false, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = makeScratchFolder();
        const auto file = folder.getChildFile (c.fileInFolder);

        // Only a file directly in the scratch folder is seeded. For the nested path the parent
        // folders do not exist, so the text read below is empty and the file must still be missing
        // at the end.
        if (file.getParentDirectory() == folder)
        {
            ASSERT_TRUE (file.replaceWithText (R"(<PROPERTIES><VALUE name="exportNamingTemplate" val="{rr}"/></PROPERTIES>)"));
        }

        const auto before = file.loadFileAsString();
        // The second case expects a notice of its own after the first has used one up, so this
        // reset has to cover the unwritable notice too, although its name speaks of unreadable
        // files.
        resetUnreadableUserFileNotice();

        {
            // Both restrictions are declared before settings and so outlive it, which puts the
            // save at closing under them as well.
            std::optional<tanvo::test::ScopedUnwritableFolder> readOnly;
            std::optional<tanvo::test::ScopedFileSizeLimit> writesFail;

            // Mode 0555 allows listing and entering the folder but not creating anything in it.
            // The object is only built, and asked whether it took effect, when the case wants a
            // read-only folder.
            if (c.readOnly && ! readOnly.emplace (folder, 0555).holds())
                GTEST_SKIP() << "this system lets the tests write in any folder";

            if (c.writesFail)
                writesFail.emplace (16);

            SharedPropertiesFile settings (file, makeUiSettingsOptions());
            EXPECT_EQ (takeUnwritableUserFileNotice(), c.toldAsItOpens ? file : juce::File());
            EXPECT_EQ (settings.getValue ("exportNamingTemplate"), before.isEmpty() ? "" : "{rr}") << "read all the same";

            settings.setValue ("uiScalePreset", 2);
            EXPECT_EQ (settings.saveChanges(), c.saved);
            // The setValue above has already tried to save, as these options do at every change,
            // and saveChanges has tried again. One notice must come of both attempts, and none of
            // the further two below.
            EXPECT_EQ (takeUnwritableUserFileNotice(), c.toldAsItSaves ? file : juce::File());

            settings.setValue ("uiScalePreset", 1);
            EXPECT_EQ (settings.saveChanges(), c.saved);
            EXPECT_EQ (takeUnwritableUserFileNotice(), juce::File()) << "told once";
        }

        EXPECT_FALSE (takeUnreadableUserFileNotice());

        if (! c.saved)
        {
            // A failed save may not leave a shortened file behind. Where there was no file both
            // texts are empty.
            EXPECT_EQ (file.loadFileAsString(), before);
        }

        // By now the inner scope has given the folder its permissions back, without which its
        // content could not be deleted.
        folder.deleteRecursively();
    }
}

namespace
{
/** A UI settings file as the program writes it, holding the player key and a naming template,
    spoilt in the ways a user or a crash spoils one. */
struct DamagedSettings
{
    const char* name;
    const char* text;
};

// The order matters, as a test below takes entry 1, the one cut short, by its index. The first and
// last entries differ in one character: an entity runs from the ampersand to the next semicolon.
// The first text has no semicolon, so parsing fails. In the last, the semicolon in 0011;2233 ends
// it, and everything between, the start of the key's entry included, is swallowed without an
// error.
const DamagedSettings damagedSettings[] = {
    { "a stray ampersand", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                           "  <VALUE name=\"exportNamingTemplate\" val=\"{slot_name} & {rr}\"/>\n"
                           "  <VALUE name=\"qviWrappingKey\" val=\"00112233\"/>\n</PROPERTIES>\n" },
    { "cut short", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                   "  <VALUE name=\"exportNamingTemplate\" val=\"{slot_name}_{rr}\"/>\n"
                   "  <VALUE name=\"qviWrappingKey\" val=\"00112233\"/>\n" },
    { "a foreign root", "<RECENT_PROJECTS><VALUE name=\"qviWrappingKey\" val=\"00112233\"/></RECENT_PROJECTS>" },
    { "empty, as a crash during a write may leave it", "" },
    { "only white space", " \r\n" },
    // JUCE's parser reads these without failing, but not whole: written afresh, the rest would go.
    { "an entry after the root", "<PROPERTIES><VALUE name=\"exportNamingTemplate\" val=\"{rr}\"/></PROPERTIES>\n"
                                 "<VALUE name=\"qviWrappingKey\" val=\"00112233\"/>" },
    { "a value without quotes", "<PROPERTIES><VALUE name=\"uiScalePreset\" val=1/>"
                                "<VALUE name=\"qviWrappingKey\" val=\"00112233\"/></PROPERTIES>" },
    { "an ampersand taking in the next entry", "<PROPERTIES><VALUE name=\"exportNamingTemplate\" val=\"Kits & Rooms\"/>"
                                               "<VALUE name=\"qviWrappingKey\" val=\"0011;2233\"/></PROPERTIES>" },
};
} // namespace

TEST (SharedPropertiesFile, AFileThatDoesNotParseIsKeptAsideAndTheDefaultsTakeOver)
{
    const auto folder = makeScratchFolder();

    for (const auto& options : { makeApplicationSettingsOptions(), makeUiSettingsOptions() })
    {
        for (const auto& c : damagedSettings)
        {
            SCOPED_TRACE (options.applicationName + ", " + c.name);
            resetUnreadableUserFileNotice();
            const auto file = folder.getChildFile (options.applicationName + options.filenameSuffix);
            const auto kept = file.getSiblingFile (file.getFileName() + ".damaged");
            // The cases share one folder. A copy left by the previous case would push the next one
            // to a numbered name, and the path expected here would be wrong.
            kept.deleteFile();
            ASSERT_TRUE (file.replaceWithText (c.text));
            // The comparison uses what is on the disk and not c.text, because replaceWithText may
            // write other line ends than the literal has.
            const auto damaged = file.loadFileAsString();

            {
                SharedPropertiesFile settings (file, options);
                EXPECT_EQ (settings.getAllProperties().size(), 0) << "the defaults hold";
                EXPECT_FALSE (file.exists()) << "set aside as soon as it is opened";
                EXPECT_EQ (kept.loadFileAsString(), damaged);
                EXPECT_EQ (takeDamagedUserFileNotice(), kept);
                EXPECT_EQ (takeDamagedUserFileNotice(), juce::File()) << "told once";
                EXPECT_FALSE (takeUnreadableUserFileNotice()) << "it could be read, and what it held is kept";

                settings.setValue ("uiScalePreset", 2);
                EXPECT_TRUE (settings.saveChanges());
            }

            juce::PropertiesFile after (file, options);
            // Exactly one key may be present. Some of the damaged texts hold keys that could be
            // picked out, but nothing of them goes into the new file; they remain in the copy.
            EXPECT_EQ (after.getAllProperties().getAllKeys(), juce::StringArray ("uiScalePreset"));
            EXPECT_EQ (kept.loadFileAsString(), damaged);
        }
    }

    folder.deleteRecursively();
}

TEST (SharedPropertiesFile, AFileCutShortInsideACharacterIsSetAsideWithoutReadingPastItsEnd)
{
    // Cut on the lead byte of a four-byte character, in a value of each length modulo four, so that
    // under AddressSanitizer one of them ends where the text's memory ends.
    const auto folder = makeScratchFolder();
    const auto options = makeUiSettingsOptions();

    // The lengths 0 to 3 shift the end of the text through the four possible remainders, so
    // whatever the length of the fixed part, one of them ends on a multiple of four.
    for (const std::string value : { "", "a", "ab", "abc" })
    {
        SCOPED_TRACE (value);
        resetUnreadableUserFileNotice();
        const auto file = folder.getChildFile ("Tanvo UI.settings");
        const auto kept = file.getSiblingFile (file.getFileName() + ".damaged");
        kept.deleteFile();
        // The byte F0 announces a character of four bytes, and the three that should follow are
        // missing. A reader that trusts it would step beyond the end.
        const auto bytes = "<PROPERTIES><VALUE name=\"exportNamingTemplate\" val=\"" + value + "\xf0";
        // The bytes are not valid UTF-8, so they are written as data; going through a juce::String
        // could change them. For the same reason the copy is compared by its size below.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        SharedPropertiesFile settings (file, options);
        EXPECT_EQ (settings.getAllProperties().size(), 0);
        EXPECT_EQ (takeDamagedUserFileNotice(), kept);
        EXPECT_EQ (kept.getSize(), (juce::int64) bytes.size()) << "kept as it was";
    }

    folder.deleteRecursively();
}

TEST (SharedPropertiesFile, ASaveMeetingADamagedFileKeepsItAndEveryEarlierCopy)
{
    // Another program (or the user, by hand) spoils the file while it is open here; earlier runs
    // left copies of their own beside it.
    const auto options = makeUiSettingsOptions();

    for (const auto& c : damagedSettings)
    {
        SCOPED_TRACE (c.name);
        const auto folder = makeScratchFolder();
        const auto file = folder.getChildFile ("Tanvo UI.settings");
        const auto keptName = [&file] (const char* suffix) { return file.getSiblingFile (file.getFileName() + suffix); };
        // The two earlier copies occupy the first two names that a damaged file could be moved to.
        ASSERT_TRUE (keptName (".damaged").replaceWithText ("first run"));
        ASSERT_TRUE (keptName (".damaged-2").replaceWithText ("second run"));
        resetUnreadableUserFileNotice();

        SharedPropertiesFile settings (file, options);
        // This change is saved at once, so the file exists and agrees with the object before it is
        // spoilt from outside.
        settings.setValue ("uiScalePreset", 1);
        ASSERT_TRUE (file.existsAsFile());

        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto damaged = file.loadFileAsString();
        // The save reads the file again before it writes, finds it damaged and moves it away.
        // Since .damaged and .damaged-2 are taken, the copy must become .damaged-3 and leave the
        // other two untouched.
        settings.setValue ("exportNamingTemplate", "{rr}");
        EXPECT_FALSE (settings.hasPendingChanges());

        EXPECT_EQ (keptName (".damaged").loadFileAsString(), "first run");
        EXPECT_EQ (keptName (".damaged-2").loadFileAsString(), "second run");
        EXPECT_EQ (keptName (".damaged-3").loadFileAsString(), damaged);
        EXPECT_EQ (takeDamagedUserFileNotice(), keptName (".damaged-3"));

        // The new file holds what this object holds, the key it saved before included (in the
        // damaged file no more); the rest of the damaged file is in the copy.
        const juce::PropertiesFile after (file, options);
        EXPECT_EQ (after.getValue ("exportNamingTemplate"), "{rr}");
        EXPECT_EQ (after.getIntValue ("uiScalePreset"), 1);
        EXPECT_EQ (settings.getIntValue ("uiScalePreset"), 1) << "and so does the object";
        EXPECT_FALSE (after.containsKey ("qviWrappingKey"));
        folder.deleteRecursively();
    }
}

TEST (SharedPropertiesFile, WholeDocumentsReadAsBeforeAndWhatTheyHoldBesideTheKeysIsKept)
{
    const auto folder = makeScratchFolder();
    const auto options = makeUiSettingsOptions();
    const auto file = folder.getChildFile ("Tanvo UI.settings");

    // What JUCE writes for awkward values, and forms a user's editor may leave: single quotes, a
    // comment and blanks after the root, a character by its hexadecimal number, a CDATA section.
    juce::String written;
    {
        // JUCE itself writes the first text, so its own escaping of ampersands, angle brackets,
        // quotes, line ends and accented letters is what has to be accepted as whole.
        juce::PropertiesFile juceFile (file, options);
        juceFile.setValue ("exportNamingTemplate", juce::String::fromUTF8 ("{slot_name} & <{rr}> \"q\" 'a'\r\n\tend \xc3\xa9"));
        juceFile.setValue ("pluginCache", "<LIST><PLUGIN name=\"Drum &amp; Bass\"/></LIST>");
        ASSERT_TRUE (juceFile.saveIfNeeded());
        written = file.loadFileAsString();
    }

    // The second text adds a comment and a processing instruction after the root. XML allows both
    // there, unlike the second element after the root among the damaged texts, so the check for
    // leftovers has to tell them apart. In the third, &#x26; is an ampersand, which makes the
    // value "1 & 2".
    const juce::String texts[] = {
        written,
        written + "\r\n<!-- kept by hand --> \n<?later instruction?>\n",
        "<PROPERTIES><VALUE name='a' val='1 &#x26; 2'/><VALUE name=\"b\"><X><![CDATA[<raw>]]></X></VALUE></PROPERTIES>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        resetUnreadableUserFileNotice();
        ASSERT_TRUE (file.replaceWithText (text));
        const auto before = file.loadFileAsString();
        juce::PropertiesFile asJuceReadsIt (file, options);
        // The comparison below means something only if JUCE accepts the text. For a rejected file
        // both sides could be empty and still agree.
        ASSERT_TRUE (asJuceReadsIt.isValidFile());

        {
            SharedPropertiesFile settings (file, options);
            // The description lists the pairs as "key = value, " in order, so equal descriptions
            // mean the same keys, values and order.
            EXPECT_EQ (settings.getAllProperties().getDescription(), asJuceReadsIt.getAllProperties().getDescription());
            EXPECT_EQ (file.loadFileAsString(), before) << "left in place";
        }

        EXPECT_EQ (takeDamagedUserFileNotice(), juce::File());
        EXPECT_FALSE (takeUnreadableUserFileNotice());
    }

    // A later version's entries and the root's attributes stay through this version's saves.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES format=\"2\"><VALUE name=\"a\" val=\"1\"/><GROUP name=\"later\"><VALUE name=\"c\" val=\"3\"/></GROUP>"
                                       "<VALUE val=\"nameless\"/></PROPERTIES>"));

    {
        SharedPropertiesFile settings (file, options);
        settings.setValue ("b", 2);
    }

    const auto after = juce::parseXML (file);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getStringAttribute ("format"), "2");
    ASSERT_NE (after->getChildByName ("GROUP"), nullptr);
    EXPECT_EQ (after->getChildByName ("GROUP")->getChildByAttribute ("name", "c")->getStringAttribute ("val"), "3");
    EXPECT_NE (after->getChildByAttribute ("val", "nameless"), nullptr);
    // Neither the entry inside GROUP nor the VALUE without a name counts as a key, although both
    // are still in the file.
    EXPECT_EQ (juce::PropertiesFile (file, options).getAllProperties().getDescription(), juce::String ("a = 1, b = 2, "));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1) << "nothing set aside";
    folder.deleteRecursively();
}

TEST (SharedPropertiesFile, WhatAKeyCarriesBesideItsValueAndElementsBeforeTheKeysStayWhereTheyWere)
{
    // A later version's settings: the root's attribute, an element before the keys, attributes on
    // a key, a nameless VALUE between keys, a key whose value is XML.
    const juce::String later = R"(<PROPERTIES format="2">)"
                               R"(<GROUP name="later"><VALUE name="c" val="3"/></GROUP>)"
                               R"(<VALUE name="a" val="1" later="yes"/>)"
                               R"(<VALUE name="b" val="2" later="yes" since="3"/>)"
                               R"(<VALUE val="nameless"/>)"
                               R"(<VALUE name="x"><LAYOUT v="1"/></VALUE>)"
                               R"(</PROPERTIES>)";

    /** Each child of the file's root, as "tag name=value [other attributes] {children}". */
    const auto describe = [] (const juce::File& file) {
        juce::StringArray found;
        const auto root = juce::parseXML (file);

        if (root == nullptr)
            return juce::StringArray ("no document");

        found.add ("root format=" + root->getStringAttribute ("format", "-"));

        for (const auto* child : root->getChildIterator())
        {
            // A dash stands for a missing val, which tells a value kept as a child element from an
            // empty one. The key x thus becomes VALUE x=- followed by its LAYOUT in braces, and
            // the entry without a name becomes "VALUE =nameless".
            auto text = child->getTagName() + " " + child->getStringAttribute ("name") + "=" + child->getStringAttribute ("val", "-");

            // Attributes other than the name and value are what a plain rewrite from key and value
            // pairs would lose, so they are listed in their order in the file.
            for (int i = 0; i < child->getNumAttributes(); ++i)
                if (const auto name = child->getAttributeName (i); name != "name" && name != "val")
                    text << " " << name << "=" << child->getAttributeValue (i);

            for (const auto* inner : child->getChildIterator())
                text << " {" << inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "}";

            found.add (text);
        }

        return found;
    };

    struct Step
    {
        const char* name;
        std::function<void (juce::PropertiesFile&)> change;
        juce::StringArray expected;
    };

    // The steps run one after the other on the same file, so the second starts from the first's
    // result, with n at 9. There a keeps its place and its extra attribute, x goes from a child
    // element to a plain val, n goes the other way, and b disappears with all it carried.
    const Step steps[] = {
        { "a new key, the others unchanged",
          [] (juce::PropertiesFile& settings) { settings.setValue ("n", 9); },
          { "root format=2", R"(GROUP later=- {<VALUE name="c" val="3"/>})", "VALUE a=1 later=yes",
            "VALUE b=2 later=yes since=3", "VALUE =nameless", R"(VALUE x=- {<LAYOUT v="1"/>})", "VALUE n=9" } },
        { "keys changed in place, one removed",
          [] (juce::PropertiesFile& settings) {
              settings.setValue ("a", 7);
              settings.setValue ("x", "plain");
              settings.setValue ("n", "<LAYOUT v=\"2\"/>");
              settings.removeValue ("b");
          },
          { "root format=2", R"(GROUP later=- {<VALUE name="c" val="3"/>})", "VALUE a=7 later=yes", "VALUE =nameless",
            "VALUE x=plain", R"(VALUE n=- {<LAYOUT v="2"/>})" } },
    };

    // Each kind of settings file the program writes.
    for (const auto& options : { makeApplicationSettingsOptions(), makeUiSettingsOptions() })
    {
        const auto folder = makeScratchFolder();
        const auto file = folder.getChildFile (options.applicationName + options.filenameSuffix);
        ASSERT_TRUE (file.replaceWithText (later));

        for (const auto& step : steps)
        {
            SCOPED_TRACE (options.applicationName + ", " + step.name);

            {
                // Every step opens the file anew, so the extra attributes and elements must come
                // back from the disk each time and cannot survive merely in an object's memory.
                SharedPropertiesFile settings (file, options);
                step.change (settings);
            } // saved at the change, or as it closes

            EXPECT_EQ (describe (file), step.expected);
        }

        EXPECT_EQ (juce::PropertiesFile (file, options).getAllProperties().getDescription(), juce::String ("a = 7, x = plain, n = <LAYOUT v=\"2\"/>, "));
        folder.deleteRecursively();
    }
}

TEST (SharedPropertiesFile, AnythingButARegularFileAtAPerUserPathIsUnreadableNeverWaitedOnAndKept)
{
    // A named pipe's read would wait for a writer that never comes; each read runs in a child
    // process, so that one that waits fails here instead of stopping the tests.
    struct Reader
    {
        const char* name;
        // The outcome is returned as text because it has to travel from the child process back to
        // the test.
        std::function<std::string (const juce::File&)> read; // what it read, and whether it wrote
        const char* expected;
    };

    const Reader readers[] = {
        { "settings opened, changed and saved",
          [] (const juce::File& file) {
              SharedPropertiesFile settings (file, makeUiSettingsOptions());
              // The keys are counted before the change, which would itself add one in memory.
              const auto keys = settings.getAllProperties().size();
              settings.setValue ("uiScalePreset", 2);
              return std::to_string (keys) + " keys, saved " + (settings.saveChanges() ? "yes" : "no");
          },
          "0 keys, saved no" },
        { "the file's document read", [] (const juce::File& file) { return std::string (readUserXmlFile (file, "PROPERTIES").has_value() ? "read" : "unreadable"); },
          "unreadable" },
        { "the player key read", [] (const juce::File& file) {
             morvel::qvi::WrappingKey key;
             // The key is read by a function of its own and not through SharedPropertiesFile, yet
             // it has to refuse the same files and leave the same notice.
             return std::string (morvel::qvi::readQviWrappingKey (file, key) ? "key" : "no key");
         },
          "no key" },
    };

    for (const auto& kind : tanvo::test::notRegularFiles)
    {
        for (const auto& reader : readers)
        {
            SCOPED_TRACE (juce::String (kind.name) + ", " + reader.name);
            const auto folder = makeScratchFolder();
            const auto file = folder.getChildFile ("Tanvo UI.settings");
            ASSERT_TRUE (kind.make (file));

            const auto readAndTell = [&] {
                // The notices live in the process that reads. The child has its own copy of them,
                // so they are reset, produced and collected in there; the parent would not see any
                // of it.
                resetUnreadableUserFileNotice();
                auto result = reader.read (file);
                result += takeUnreadableUserFileNotice() ? ", told unreadable" : ", not told";
                // The expected text has no such ending, so a pipe or folder that was moved aside
                // as damaged makes the comparison fail.
                return result + (takeDamagedUserFileNotice() != juce::File() ? ", kept aside" : "");
            };

            // The second argument bounds the wait for the child. For the settings reader the full
            // text is "0 keys, saved no, told unreadable".
            EXPECT_EQ (tanvo::test::runInForkedChild (readAndTell, 60000), reader.expected + std::string (", told unreadable"));

            EXPECT_EQ (tanvo::test::fileTypeAt (file), kind.type) << "left where it was, as it was";
            // The object itself is the single entry, so neither a copy nor a leftover file may
            // appear beside it.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
            folder.deleteRecursively();
        }
    }
}

TEST (SharedPropertiesFile, ADamagedFileThatCannotBeMovedIsNeverWrittenOver)
{
    const auto options = makeUiSettingsOptions();

    // Its folder cannot be written, or this process cannot tell the user (a scan worker), who
    // would never learn where it went.
    for (const auto leftByThisProcess : { true, false })
    {
        SCOPED_TRACE (leftByThisProcess ? "left by this process" : "in a folder that cannot be written");
        const auto folder = makeScratchFolder();
        const auto file = folder.getChildFile ("Tanvo UI.settings");
        // Entry 1 is the file cut short, which still holds a template and a key, so overwriting it
        // would lose something.
        ASSERT_TRUE (file.replaceWithText (damagedSettings[1].text));
        const auto damaged = file.loadFileAsString();
        resetUnreadableUserFileNotice();

        {
            // Declared ahead of settings so that the folder is still locked when settings closes
            // and tries to save again. It is released before the check further down, which needs
            // to move the file.
            std::optional<tanvo::test::ScopedUnwritableFolder> unwritable;

            if (! leftByThisProcess && ! unwritable.emplace (folder).holds())
                GTEST_SKIP() << "this system lets the tests write in any folder";

            // The setting holds for the whole process until it is changed back after this scope.
            // The skip above returns before it is set, so a skipped run does not pass it on to
            // later tests.
            leaveDamagedUserFilesInPlace (leftByThisProcess);
            SharedPropertiesFile settings (file, options);
            settings.setValue ("uiScalePreset", 2);
            EXPECT_FALSE (settings.saveChanges());
            EXPECT_TRUE (settings.hasPendingChanges());
        }

        leaveDamagedUserFilesInPlace (false);
        EXPECT_EQ (file.loadFileAsString(), damaged);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
        // The damaged file stayed where it was, so there is no copy to name. What the user has to
        // know is that changes to this file are not being kept.
        EXPECT_TRUE (takeUnreadableUserFileNotice()) << "told as a file whose changes are not kept";
        EXPECT_EQ (takeDamagedUserFileNotice(), juce::File());

        // The program's own process, which can tell, sets it aside when it next reads it.
        const auto again = readUserXmlFile (file, "PROPERTIES");
        // The result has two levels. No value means that the file could not be read, as for the
        // special files above. A value holding a null pointer means that the file was dealt with
        // but gave no document, here because it was just set aside.
        ASSERT_TRUE (again.has_value());
        EXPECT_EQ (again->get(), nullptr);
        EXPECT_EQ (takeDamagedUserFileNotice(), file.getSiblingFile ("Tanvo UI.settings.damaged"));
        folder.deleteRecursively();
    }
}

TEST (SharedPropertiesFile, DelayedChangesAreSavedWhenTheFileCloses)
{
    const auto file = makeScratchFolder().getChildFile ("delayed.settings");
    auto options = makeApplicationSettingsOptions();

    {
        SharedPropertiesFile settings (file, options);
        settings.setValue ("windowX", 12);
        // The scope ends long before the delay has passed, so the file checked afterwards can only
        // come from the save made on closing.
        EXPECT_TRUE (settings.hasPendingChanges()); // 3000 ms later, or at the end
        EXPECT_FALSE (file.existsAsFile());
    }

    const juce::PropertiesFile onDisk (file, options);
    EXPECT_EQ (onDisk.getIntValue ("windowX"), 12);
}

TEST (ApplicationSettings, MachineFileFillsMissingKeysAndIsNeverWritten)
{
    const auto machineFolder = makeScratchFolder();
    // XDG_CONFIG_DIRS is a list separated by colons, searched from the left. The scratch folder
    // stands first and so must supply the path, even though the file does not exist yet.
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
    // A user file left by an earlier run could hold its own windowX, which would win over the
    // machine's value and hide the fallback.
    getApplicationSettingsFile().deleteFile();

    {
        ApplicationSettings settings;
        auto* user = settings.getUserSettings();
        EXPECT_FALSE (readFollowInterfaceSampleRate (user));
        // The user has no value yet, so 5 comes from the machine file. After the change, 40 has to
        // win over it, both in memory and in the user's file.
        EXPECT_EQ (user->getIntValue ("windowX"), 5);

        user->setValue ("windowX", 40);
        EXPECT_TRUE (settings.saveIfNeeded());
        EXPECT_EQ (user->getIntValue ("windowX"), 40);
    }

    EXPECT_EQ (machineFile.loadFileAsString(), machineText);

    const juce::PropertiesFile userFile (getApplicationSettingsFile(), makeApplicationSettingsOptions());
    EXPECT_EQ (userFile.getIntValue ("windowX"), 40);
    // A value that was merely looked up in the machine file must not be copied into the user's.
    // Once stored there, it would hide any later change made for the whole machine.
    EXPECT_FALSE (userFile.containsKey ("followInterfaceSampleRate"));
    getApplicationSettingsFile().deleteFile();
}

TEST (ApplicationSettings, FollowInterfaceRateDefaultsToOn)
{
    juce::PropertySet set;
    // No settings object and a settings object without the key both count as on, so callers may
    // pass a null pointer. An explicit "0" turns it off.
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
// The writers and the test that counts their keys run the same program, so both sides agree on
// this number.
constexpr int keysPerWriter = 40;
}

TEST (SharedSettingsWriter, DISABLED_WritesKeys)
{
    // Run only as a child of the test below, which names the folder and the key prefix.
    const char* config = std::getenv ("TANVO_WRITER_CONFIG");
    const char* prefix = std::getenv ("TANVO_WRITER_PREFIX");
    ASSERT_NE (config, nullptr);
    ASSERT_NE (prefix, nullptr);
    // The path of the settings file is derived from this variable, so it must be set before the
    // first openUiSettingsFile below.
    setenv ("XDG_CONFIG_HOME", config, 1);

    // The writers take the lock in turns as fast as they can: on a busy machine one of them could
    // otherwise wait past the bound and keep its key for the run only.
    setUserFileLockWaitForTests (600000);

    for (int i = 0; i < keysPerWriter; ++i)
    {
        // The object goes away at the end of each round, so every key is a full cycle of opening,
        // merging, saving and closing. That gives the processes many chances to overlap. With
        // prefix a, the keys run from a0 to a39.
        auto settings = openUiSettingsFile();
        settings->setValue (juce::String (prefix) + juce::String (i), i);
    }
}

TEST (SharedPropertiesFile, ConcurrentProcessesKeepEveryKey)
{
    // On Linux this link points to the program being run, so the test can start itself again
    // without knowing where it was built.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto folder = makeScratchFolder();
    std::vector<std::unique_ptr<tanvo::test::TestProcess>> writers;

    for (const auto* prefix : { "a", "b", "c", "d" })
    {
        tanvo::test::ProcessEnvironment environment;
        environment.set ("TANVO_WRITER_CONFIG", folder.getFullPathName().toStdString());
        environment.set ("TANVO_WRITER_PREFIX", prefix);
        // The filter picks the writer test, and the other flag is needed because GoogleTest passes
        // over DISABLED_ tests otherwise. A child without it would run nothing and still exit with
        // 0. All four are started before the first is waited for, so that they write at the same
        // time, each with its own log.
        writers.push_back (std::make_unique<tanvo::test::TestProcess> (
            self, juce::StringArray { "--gtest_also_run_disabled_tests", "--gtest_filter=SharedSettingsWriter.DISABLED_WritesKeys" },
            environment, folder.getChildFile (juce::String (prefix) + ".log")));
    }

    for (auto& writer : writers)
    {
        ASSERT_TRUE (writer->isStarted());
        // A child exits with 0 only when its assertions held. Its output is added to the message,
        // since its failures would otherwise be visible only in the log.
        EXPECT_EQ (writer->waitForExit (60000), 0) << writer->readOutput();
    }

    const juce::PropertiesFile result (folder.getChildFile ("Morvel Sound/Tanvo/Tanvo UI.settings"), makeUiSettingsOptions());
    int found = 0;

    for (const auto* prefix : { "a", "b", "c", "d" })
        for (int i = 0; i < keysPerWriter; ++i)
            found += result.containsKey (juce::String (prefix) + juce::String (i)) ? 1 : 0;

    // Four writers with 40 keys each make 160. A save that overwrote another process's key would
    // lower the count, as no key is written twice.
    EXPECT_EQ (found, 4 * keysPerWriter);
}
