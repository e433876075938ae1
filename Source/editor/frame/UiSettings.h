#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace tanvo::editor
{
/** Writes "uiScalePreset" (clamped to 0..2) into the UI settings file at once. */
void saveUiScalePreset (int preset);

/** "uiScalePreset" clamped to 0..2, or nothing when the key is absent. */
std::optional<int> loadUiScalePreset();

/** "exportNamingTemplate", trimmed; blank and the earlier default read as the current default. */
juce::String loadExportNamingTemplate();

/** "exportNamingLayoutV1" (the token editor's layout XML), trimmed; empty when absent. */
juce::String loadExportNamingLayout();

/** Stores the template (the default when blank) and the layout (an empty layout removes the key). */
void saveExportNaming (const juce::String& namingTemplate, const juce::String& layout);

/** "lastImportFolder" when it names an existing folder, else the user's Music folder. */
juce::File loadLastImportFolder();

/** Remembers the folder, or the file's folder, when that folder exists. */
void saveLastImportFolder (const juce::File& fileOrFolder);

/** The kinds of file whose choosers remember the folder last used. */
enum class ChooserFolder
{
    projects, // open and save projects: "lastProjectFolder"
    exports,  // the export destination's folder: "lastExportFolder"
    stems     // loading stems: "lastImportFolder"
};

/** The folder a chooser of that kind starts in: the one last used while it exists, else the
    user's Documents folder (Music for stems), else the other one, else the home folder. */
juce::File chooseStartFolder (ChooserFolder kind);

/** Remembers the folder a chooser of that kind was last used in (the file's folder for a file),
    when that folder exists. */
void rememberChooserFolder (ChooserFolder kind, const juce::File& chosenFileOrFolder);
} // namespace tanvo::editor
