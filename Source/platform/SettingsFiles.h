#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

namespace tanvo
{
/** Options of the per-user UI settings file ("Tanvo UI.settings"), which is saved at every change. */
juce::PropertiesFile::Options makeUiSettingsOptions();

/** Where the UI settings file lives: "Morvel Sound/Tanvo" in the user's application-data folder. */
juce::File getUiSettingsFile();

/** Opens the UI settings file for one read or write; it saves itself when it is destroyed. */
std::unique_ptr<juce::PropertiesFile> openUiSettingsFile();
} // namespace tanvo
