/*
 * Keeps the editor's scale, export naming and last used folders in the UI settings file. Each load
 * or save opens that file anew and no values are cached here, so a load depends on what earlier
 * saves wrote out. Values are checked or normalised on the way in and again on most loads, because
 * a stored folder may have vanished or a number may be out of range.
 */
#include "editor/frame/UiSettings.h"

#include "export/FileNameTokens.h"
#include "platform/SettingsFiles.h"

namespace tanvo::editor
{
namespace
{
constexpr const char* uiScaleKey = "uiScalePreset";
constexpr const char* templateKey = "exportNamingTemplate";
constexpr const char* layoutKey = "exportNamingLayoutV1";
constexpr const char* importFolderKey = "lastImportFolder";
constexpr const char* projectFolderKey = "lastProjectFolder";
constexpr const char* exportFolderKey = "lastExportFolder";

// Stems fall through to the import key, so chooseStartFolder and loadLastImportFolder read the
// same entry.
const char* folderKey (ChooserFolder kind) noexcept
{
    if (kind == ChooserFolder::projects)
        return projectFolderKey;

    return kind == ChooserFolder::exports ? exportFolderKey : importFolderKey;
}
constexpr const char* earlierDefaultTemplate = "{instrument}_{slot_name}_V{velocity:02}_RR{rr:02}";

// Only an exact match with the earlier default, after trimming, is replaced; an edited template is
// kept. The replacement is returned but not written back.
juce::String normalisedTemplate (const juce::String& stored)
{
    const auto trimmed = stored.trim();
    return trimmed.isEmpty() || trimmed == earlierDefaultTemplate ? juce::String (tanvo::exportfiles::defaultFileNamePattern) : trimmed;
}
} // namespace

void saveUiScalePreset (int preset)
{
    auto settings = tanvo::openUiSettingsFile();
    settings->setValue (uiScaleKey, juce::jlimit (0, 2, preset));
    settings->saveIfNeeded();
}

std::optional<int> loadUiScalePreset()
{
    auto settings = tanvo::openUiSettingsFile();

    // getIntValue gives 0 for a missing key, which is also a valid preset. Returning nothing keeps
    // the two apart, and chooseStartupUiScale then takes the processor's scale.
    if (! settings->containsKey (uiScaleKey))
        return std::nullopt;

    return juce::jlimit (0, 2, settings->getIntValue (uiScaleKey));
}

juce::String loadExportNamingTemplate()
{
    return normalisedTemplate (tanvo::openUiSettingsFile()->getValue (templateKey));
}

juce::String loadExportNamingLayout()
{
    return tanvo::openUiSettingsFile()->getValue (layoutKey).trim();
}

void saveExportNaming (const juce::String& namingTemplate, const juce::String& layout)
{
    auto settings = tanvo::openUiSettingsFile();
    const auto trimmedTemplate = namingTemplate.trim();
    settings->setValue (templateKey, trimmedTemplate.isEmpty() ? juce::String (tanvo::exportfiles::defaultFileNamePattern)
                                                               : trimmedTemplate);

    // A blank layout removes its key, whereas a blank template above is stored as the default
    // pattern.
    if (const auto trimmedLayout = layout.trim(); trimmedLayout.isNotEmpty())
        settings->setValue (layoutKey, trimmedLayout);
    else
        settings->removeValue (layoutKey);

    settings->saveIfNeeded();
}

juce::File loadLastImportFolder()
{
    const auto stored = tanvo::openUiSettingsFile()->getValue (importFolderKey);

    // The path is tested as absolute before a File is built from it, since juce::File expects a
    // full path. A folder that has since been deleted gives way to the music folder, or to an
    // empty File when that is missing too.
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        return juce::File (stored);

    const auto music = tanvo::getUserMusicFolder();
    return music.isDirectory() ? music : juce::File();
}

void saveLastImportFolder (const juce::File& fileOrFolder)
{
    // Anything that is not an existing directory counts as a file, so "/takes/kick.wav" stores
    // "/takes". If the parent does not exist either, the previous entry stays.
    const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();

    if (folder == juce::File() || ! folder.isDirectory())
        return;

    auto settings = tanvo::openUiSettingsFile();
    settings->setValue (importFolderKey, folder.getFullPathName());
    settings->saveIfNeeded();
}
juce::File chooseStartFolder (ChooserFolder kind)
{
    const auto stored = tanvo::openUiSettingsFile()->getValue (folderKey (kind));
    // Unlike loadLastImportFolder, this does not check that the folder still exists; the path goes
    // on to chooseFileChooserFolder as it is.
    const auto lastUsed = juce::File::isAbsolutePath (stored) ? juce::File (stored) : juce::File();
    return tanvo::chooseFileChooserFolder (lastUsed, kind == ChooserFolder::stems);
}

void rememberChooserFolder (ChooserFolder kind, const juce::File& chosenFileOrFolder)
{
    if (kind == ChooserFolder::stems)
    {
        saveLastImportFolder (chosenFileOrFolder);
        return;
    }

    // The chosen file need not exist yet, as with a new project or export name: only its parent
    // must be a real directory.
    const auto folder = chosenFileOrFolder.isDirectory() ? chosenFileOrFolder : chosenFileOrFolder.getParentDirectory();

    if (folder == juce::File() || ! folder.isDirectory())
        return;

    auto settings = tanvo::openUiSettingsFile();
    settings->setValue (folderKey (kind), folder.getFullPathName());
    settings->saveIfNeeded();
}
} // namespace tanvo::editor
