#include "InstrumentReloadMark.h"

#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

namespace tanvo
{
juce::String readInstrumentReloadMark()
{
    return openUiSettingsFile()->getValue (instrumentReloadMarkKey);
}

bool writeInstrumentReloadMark (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return false;

    {
        SharedPropertiesFile settings (getUiSettingsFile(), makeUiSettingsOptions());
        settings.setValue (instrumentReloadMarkKey, identifier);

        // The file is flushed to the disk before it replaces the old one. After a failed write the
        // reload does not happen, so the mark must not reach the file later either.
        if (! settings.saveChanges() || settings.hasPendingChanges())
        {
            settings.removeValue (instrumentReloadMarkKey);
            return false;
        }
    }

    platform::flushFolder (getUiSettingsFile().getParentDirectory());
    return readInstrumentReloadMark() == identifier;
}

void clearInstrumentReloadMark (const juce::String& identifier)
{
    SharedPropertiesFile settings (getUiSettingsFile(), makeUiSettingsOptions());

    if (identifier.isEmpty() || settings.getValue (instrumentReloadMarkKey) != identifier)
        return;

    settings.removeValue (instrumentReloadMarkKey);
    settings.saveChanges();
}

juce::String instrumentNotReloadedMessage (const juce::String& instrumentName)
{
    return instrumentName + " was not reloaded: it stopped the program last time";
}
} // namespace tanvo
