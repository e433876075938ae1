// Per-user files whose inter-process lock another process keeps, as an instance stopped in a save
// (Ctrl+Z, a debugger, a frozen network home) keeps it: the wait for it ends, the file is read as
// it is and never written, and the user is told.

#include <gtest/gtest.h>

#include "editor/frame/RecentProjects.h"
#include "editor/settings/UserPresets.h"
#include "platform/SettingsFiles.h"
#include "support/HeldUserFileLocks.h"
#include "support/ScratchFolder.h"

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

bool writeSetting (const juce::File& file)
{
    tanvo::SharedPropertiesFile settings (file, tanvo::makeUiSettingsOptions());
    settings.setValue ("uiScalePreset", 2);
    return settings.saveChanges();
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
} // namespace

TEST (UserFileLocks, AFileWhoseLockAnotherProcessKeepsIsReadAsItIsNeverWrittenAndTold)
{
    const auto folder = tanvo::test::makeScratchFolder ("held");

    struct Case
    {
        const char* name;
        juce::File file; // the settings file's lock is the one of its options
        const char* text;
        std::function<juce::String (const juce::File&)> read;
        std::function<bool (const juce::File&)> write;
        const char* expected; // what the read gives
    };

    const Case cases[] = {
        { "UI settings", tanvo::getUiSettingsFile(), R"(<PROPERTIES><VALUE name="exportNamingTemplate" val="{rr}"/></PROPERTIES>)",
          readSetting, writeSetting, "{rr}" },
        { "presets", folder.getChildFile ("UserPresets.xml"), R"(<TANVO_USER_PRESETS><PRESET name="Snare"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>)",
          readPresets, writePreset, "Snare" },
        { "recent projects", folder.getChildFile ("RecentProjects.xml"), R"(<RECENT_PROJECTS><FILE path="/p/old.tanvo"/></RECENT_PROJECTS>)",
          readRecent, writeRecent, "/p/old.tanvo" },
        // Set aside, it could take a file the holder is about to publish: it stays.
        { "damaged presets", folder.getChildFile ("Damaged.xml"), R"(<TANVO_USER_PRESETS><PRESET name="Room & Kit">)", readPresets, writePreset, "" },
    };

    juce::Array<juce::File> files;

    for (const auto& c : cases)
    {
        files.add (c.file);
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory() && c.file.replaceWithText (c.text));
    }

    auto holder = std::make_unique<tanvo::test::UserFileLocksHeldElsewhere> (files);
    ASSERT_TRUE (holder->holds()) << holder->describe();
    tanvo::resetUnreadableUserFileNotice();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Each twice: after a wait that ended without the lock, the next ones only try it.
        for (int round = 0; round < 2; ++round)
        {
            EXPECT_EQ (c.read (c.file), c.expected);
            EXPECT_FALSE (c.write (c.file));
            EXPECT_EQ (c.file.loadFileAsString(), c.text) << "neither written nor moved";
        }
    }

    EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File());
    EXPECT_TRUE (tanvo::takeUnreadableUserFileNotice()) << "changes are not kept";
    EXPECT_FALSE (tanvo::takeUnreadableUserFileNotice()) << "told once";

    // Once the holder lets go, the next write takes the lock again and is kept.
    holder.reset();

    for (size_t i = 0; i < std::size (cases) - 1; ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_TRUE (cases[i].write (cases[i].file));
        EXPECT_NE (cases[i].file.loadFileAsString(), cases[i].text);
    }

    tanvo::getUiSettingsFile().deleteFile();
    folder.deleteRecursively();
}
