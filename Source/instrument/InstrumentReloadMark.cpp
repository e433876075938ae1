#include "InstrumentReloadMark.h"

#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

#include <utility>

namespace tanvo
{
namespace
{
/** The mark this process wrote last and has not taken away yet. */
struct HeldMark
{
    InstrumentReloadClaim claim = 0;
    juce::String identifier;
};

HeldMark heldMark;
InstrumentReloadClaim lastClaim = 0;
} // namespace

juce::String readInstrumentReloadMark()
{
    return openUiSettingsFile()->getValue (instrumentReloadMarkKey);
}

InstrumentReloadClaim writeInstrumentReloadMark (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return 0;

    {
        SharedPropertiesFile settings (getUiSettingsFile(), makeUiSettingsOptions());
        settings.setValue (instrumentReloadMarkKey, identifier);

        // The file is flushed to the disk before it replaces the old one. After a failed write the
        // reload does not happen, so the mark must not reach the file later either.
        if (! settings.saveChanges() || settings.hasPendingChanges())
        {
            settings.removeValue (instrumentReloadMarkKey);
            return 0;
        }
    }

    platform::flushFolder (getUiSettingsFile().getParentDirectory());

    if (readInstrumentReloadMark() != identifier)
        return 0;

    heldMark = { ++lastClaim, identifier };
    return heldMark.claim;
}

void releaseInstrumentReloadMark (InstrumentReloadClaim claim)
{
    if (claim == 0 || heldMark.claim != claim)
        return;

    const auto identifier = std::exchange (heldMark, {}).identifier;
    clearInstrumentReloadMark (identifier);
}

void releaseHeldInstrumentReloadMark()
{
    releaseInstrumentReloadMark (heldMark.claim);
}

void clearInstrumentReloadMark (const juce::String& identifier)
{
    if (heldMark.identifier == identifier)
        heldMark = {};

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
