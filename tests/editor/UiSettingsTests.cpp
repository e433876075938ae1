/*
 * Checks how UI settings are corrected on their way to and from the settings file. The helpers put
 * raw values in the file or remove them, and the load functions must then return usable ones.
 * Other checks go through the save functions and look at the raw file. All tests share that file,
 * so each first sets or removes the keys it relies on.
 */
#include <gtest/gtest.h>

#include "editor/frame/UiSettings.h"
#include "platform/SettingsFiles.h"

using namespace tanvo::editor;

namespace
{
// Bypasses the save functions, so a test can store values that they would have corrected.
void storeUiSetting (const juce::String& key, const juce::var& value)
{
    auto settings = tanvo::openUiSettingsFile();
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

void removeUiSetting (const juce::String& key)
{
    auto settings = tanvo::openUiSettingsFile();
    settings->removeValue (key);
    settings->saveIfNeeded();
}
} // namespace

TEST (UiSettings, UiScalePresetIsClampedOnReadAndWrite)
{
    // A value left in the file would make the preset look set.
    removeUiSetting ("uiScalePreset");
    EXPECT_FALSE (loadUiScalePreset().has_value());

    storeUiSetting ("uiScalePreset", 5);
    EXPECT_EQ (loadUiScalePreset(), 2);
    storeUiSetting ("uiScalePreset", -1);
    EXPECT_EQ (loadUiScalePreset(), 0);

    saveUiScalePreset (7);
    // Read raw, since loadUiScalePreset clamps too and would hide a 7 written as it is.
    EXPECT_EQ (tanvo::openUiSettingsFile()->getIntValue ("uiScalePreset"), 2);
    EXPECT_TRUE (tanvo::getUiSettingsFile().existsAsFile());
}

TEST (UiSettings, NamingTemplateDefaultsAndLayoutRemoval)
{
    const juce::String current ("{instrument}_{slot_name}_{velocity:02}_{rr:02}");

    // Empty text, blanks and this one pattern with a literal V and RR all load as the default.
    for (const auto* stored : { "", "   ", "{instrument}_{slot_name}_V{velocity:02}_RR{rr:02}" })
    {
        storeUiSetting ("exportNamingTemplate", stored);
        EXPECT_EQ (loadExportNamingTemplate(), current) << stored;
    }

    saveExportNaming ("  {rr}_{instrument}  ", " <NAMING_LAYOUT/> ");
    EXPECT_EQ (loadExportNamingTemplate(), "{rr}_{instrument}");
    EXPECT_EQ (loadExportNamingLayout(), "<NAMING_LAYOUT/>");

    // Blank texts are treated differently: the template is stored as the default, while the
    // layout's key is removed.
    saveExportNaming ("", "  ");
    EXPECT_EQ (tanvo::openUiSettingsFile()->getValue ("exportNamingTemplate"), current);
    EXPECT_FALSE (tanvo::openUiSettingsFile()->containsKey ("exportNamingLayoutV1"));
    EXPECT_EQ (loadExportNamingLayout(), "");
}

TEST (UiSettings, LastImportFolderKeepsOnlyExistingFolders)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("import-folder-test");
    const auto folder = base.getChildFile ("stems");
    ASSERT_TRUE (folder.createDirectory());
    const auto stem = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (stem.replaceWithText ("x"));

    // Given a file, the function remembers its parent folder.
    saveLastImportFolder (stem);
    EXPECT_EQ (loadLastImportFolder(), folder);

    // The parent folder does not exist, so the earlier one is kept.
    saveLastImportFolder (base.getChildFile ("missing").getChildFile ("a.wav"));
    EXPECT_EQ (loadLastImportFolder(), folder);

    ASSERT_TRUE (base.deleteRecursively());
    const auto music = tanvo::getUserMusicFolder();
    EXPECT_EQ (loadLastImportFolder(), music.isDirectory() ? music : juce::File());
}
