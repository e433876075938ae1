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
} // namespace tanvo::editor
