// Per-user files whose inter-process lock another process keeps, as an instance stopped in a save
// (Ctrl+Z, a debugger, a frozen network home) keeps it: the wait for it ends, the file is read as
// it is and never written, and the user is told which file's changes were not kept. A write after
// such a wait still waits for the lock, and keeps its change when the hold ends meanwhile.

#include <gtest/gtest.h>

#include "editor/frame/RecentProjects.h"
#include "editor/settings/UserPresets.h"
#include "platform/SettingsFiles.h"
#include "support/HeldUserFileLocks.h"
#include "support/ScratchFolder.h"

#include <atomic>
#include <functional>

using tanvo::editor::RecentProjectList;
using tanvo::editor::settings::UserPresetList;

namespace
{
juce::XmlElement makeState()
{
    juce::XmlElement state ("TANVO_STATE");
    state.setAttribute ("schemaVersion", 5);
    return state;
}

juce::String readSetting (const juce::File& file)
{
    const tanvo::SharedPropertiesFile settings (file, tanvo::makeUiSettingsOptions());
    return settings.getValue ("exportNamingTemplate");
}

/** A change as the program makes it: the UI settings save it at once. */
bool writeSetting (const juce::File& file)
{
    tanvo::SharedPropertiesFile settings (file, tanvo::makeUiSettingsOptions());
    settings.setValue ("uiScalePreset", 2);
    return ! settings.hasPendingChanges();
}

juce::String readPresets (const juce::File& file)
{
    return UserPresetList::load (file).getNames().joinIntoString (",");
}

bool writePreset (const juce::File& file)
{
    auto list = UserPresetList::load (file);
    list.store ("Kick", makeState(), nullptr);
    return list.saveMerged (file);
}

juce::String readRecent (const juce::File& file)
{
    return RecentProjectList::load (file).getPaths().joinIntoString (",");
}

bool writeRecent (const juce::File& file)
{
    auto list = RecentProjectList::load (file);
    return list.addAndSave ("/p/new.tanvo", file);
}

struct Case
{
    const char* name;
    juce::File file; // the settings file's lock is the one of its options
    const char* text;
    std::function<juce::String (const juce::File&)> read;
    std::function<bool (const juce::File&)> write;
    const char* expected; // what the read gives
};

/** The settings, presets and recent files, and a damaged presets file, written with their texts. */
std::vector<Case> makeCases (const juce::File& folder)
{
    std::vector<Case> cases {
        { "UI settings", tanvo::getUiSettingsFile(), R"(<PROPERTIES><VALUE name="exportNamingTemplate" val="{rr}"/></PROPERTIES>)",
          readSetting, writeSetting, "{rr}" },
        { "presets", folder.getChildFile ("UserPresets.xml"), R"(<TANVO_USER_PRESETS><PRESET name="Snare"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>)",
          readPresets, writePreset, "Snare" },
        { "recent projects", folder.getChildFile ("RecentProjects.xml"), R"(<RECENT_PROJECTS><FILE path="/p/old.tanvo"/></RECENT_PROJECTS>)",
          readRecent, writeRecent, "/p/old.tanvo" },
        // Set aside, it could take a file the holder is about to publish: it stays.
        { "damaged presets", folder.getChildFile ("Damaged.xml"), R"(<TANVO_USER_PRESETS><PRESET name="Room & Kit">)", readPresets, writePreset, "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (c.file.getParentDirectory().createDirectory());
        EXPECT_TRUE (c.file.replaceWithText (c.text));
    }

    return cases;
}

juce::Array<juce::File> filesOf (const std::vector<Case>& cases)
{
    juce::Array<juce::File> files;

    for (const auto& c : cases)
        files.add (c.file);

    return files;
}

/** Counts the waits for another process's hold that begin while it lives, and runs onWait as each
    begins. */
struct WaitsBegun
{
    WaitsBegun()
    {
        tanvo::setUserFileLockWaitHook ([this] (const juce::File&) {
            ++count;

            if (onWait != nullptr)
                onWait();
        });
    }

    ~WaitsBegun()
    {
        tanvo::setUserFileLockWaitHook (nullptr);
        tanvo::setUserFileLockWaitForTests (tanvo::userFileLockWaitMs);
    }

    std::atomic<int> count { 0 };
    std::function<void()> onWait;
};

/** The cases' files, their locks held by another process until holder goes, no notice waiting,
    and each wait for a lock as long as given. */
struct HeldFiles
{
    HeldFiles (const char* name, int lockWaitMs)
        : folder (tanvo::test::makeScratchFolder (name)),
          cases (makeCases (folder)),
          holder (std::make_unique<tanvo::test::UserFileLocksHeldElsewhere> (filesOf (cases)))
    {
        tanvo::resetUnreadableUserFileNotice();
        tanvo::setUserFileLockWaitForTests (lockWaitMs);
    }

    ~HeldFiles()
    {
        holder.reset();
        tanvo::getUiSettingsFile().deleteFile();
        folder.deleteRecursively();
    }

    const juce::File folder;
    const std::vector<Case> cases;
    std::unique_ptr<tanvo::test::UserFileLocksHeldElsewhere> holder;
    WaitsBegun waits; // goes first: its hook may use the holder
};
} // namespace

TEST (UserFileLocks, AFileWhoseLockAnotherProcessKeepsIsReadAsItIsNeverWrittenAndToldAsInUse)
{
    // How long each wait lasts does not matter here: whether it begins does.
    HeldFiles held ("held", 200);
    ASSERT_TRUE (held.holder->holds()) << held.holder->describe();

    for (const auto& c : held.cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.read (c.file), c.expected);
        EXPECT_FALSE (c.write (c.file));
        EXPECT_EQ (c.file.loadFileAsString(), c.text) << "neither written nor moved";
    }

    // After a wait that ended without the lock, a read only tries it; a write, whose change would
    // be lost, waits for it all the same.
    for (const auto& c : held.cases)
    {
        SCOPED_TRACE (c.name);
        held.waits.count = 0;
        EXPECT_EQ (c.read (c.file), c.expected);
        EXPECT_EQ (held.waits.count, 0) << "the read waited again";
        EXPECT_FALSE (c.write (c.file));
        EXPECT_EQ (held.waits.count, 1) << "the write did not wait for the lock";
        EXPECT_EQ (c.file.loadFileAsString(), c.text) << "neither written nor moved";
    }

    // Each file is named as in use, once while its notice waits to be told; none as damaged. The
    // damaged one could not be set aside, and reads as a file that cannot be read.
    for (const auto& c : held.cases)
        EXPECT_EQ (tanvo::takeInUseUserFileNotice(), c.file) << c.name;

    EXPECT_EQ (tanvo::takeInUseUserFileNotice(), juce::File());
    EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File());
    EXPECT_TRUE (tanvo::takeUnreadableUserFileNotice());

    // A short hold after the long one: the holder lets go while the next write waits, and that
    // write and the ones after it are kept.
    held.waits.count = 0;
    held.waits.onWait = [&held] { held.holder.reset(); };

    for (size_t i = 0; i < held.cases.size() - 1; ++i)
    {
        SCOPED_TRACE (held.cases[i].name);
        EXPECT_TRUE (held.cases[i].write (held.cases[i].file));
        EXPECT_NE (held.cases[i].file.loadFileAsString(), held.cases[i].text);
    }

    EXPECT_TRUE (held.holder == nullptr) << "no write waited";
    EXPECT_EQ (held.waits.count, 1);
    EXPECT_EQ (tanvo::takeInUseUserFileNotice(), juce::File());
}

// The start reads and writes every per-user file while another instance holds them all: it waits
// for them once, not once for each.
TEST (UserFileLocks, TheStartWaitsForFilesHeldElsewhereOnceForThemAll)
{
    // Waits of each file's own would add up to minutes: a second one lets the holder go, and the count
    // tells.
    HeldFiles held ("held-start", 20000);
    ASSERT_TRUE (held.holder->holds()) << held.holder->describe();
    held.waits.onWait = [&] {
        if (held.waits.count > 1)
            held.holder.reset();
    };

    {
        const tanvo::UserFileStart start (100);

        for (const auto& c : held.cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (c.read (c.file), c.expected);
            EXPECT_FALSE (c.write (c.file));
        }
    }

    EXPECT_LE (held.waits.count, 1);
    EXPECT_TRUE (held.holder != nullptr);

    for (const auto& c : held.cases)
    {
        EXPECT_EQ (c.file.loadFileAsString(), c.text) << c.name;
        EXPECT_EQ (tanvo::takeInUseUserFileNotice(), c.file) << c.name;
    }
}
