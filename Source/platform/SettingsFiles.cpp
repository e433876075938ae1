#include "SettingsFiles.h"

namespace tanvo
{
juce::PropertiesFile::Options makeUiSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tanvo UI";
    options.filenameSuffix = ".settings";
    options.folderName = "Morvel Sound/Tanvo";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 0;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    return options;
}

juce::File getUiSettingsFile()
{
    // JUCE's own default location on Linux is not the application-data folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Morvel Sound")
        .getChildFile ("Tanvo")
        .getChildFile ("Tanvo UI.settings");
}

std::unique_ptr<juce::PropertiesFile> openUiSettingsFile()
{
    return std::make_unique<juce::PropertiesFile> (getUiSettingsFile(), makeUiSettingsOptions());
}
} // namespace tanvo
