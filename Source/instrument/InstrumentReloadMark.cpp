#include "InstrumentReloadMark.h"

#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

#include <algorithm>
#include <map>

namespace tanvo
{
namespace
{
using ClaimNumber = juce::uint64;

/** This run's claims still held, in the order they were written, with the identifier each marks. */
std::map<ClaimNumber, juce::String> heldClaims;
ClaimNumber lastClaim = 0;

bool isHeld (const juce::String& identifier)
{
    return std::any_of (heldClaims.begin(), heldClaims.end(), [&identifier] (const auto& held) { return held.second == identifier; });
}

/** Writes the mark and waits until it is on the disk; false when it is not there. */
bool storeMark (const juce::String& identifier)
{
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

/** Removes the mark if it names this identifier: a mark another instrument's reload wrote since
    stays. */
void removeMarkNaming (const juce::String& identifier)
{
    SharedPropertiesFile settings (getUiSettingsFile(), makeUiSettingsOptions());

    if (identifier.isEmpty() || settings.getValue (instrumentReloadMarkKey) != identifier)
        return;

    settings.removeValue (instrumentReloadMarkKey);
    settings.saveChanges();
}

void giveUp (ClaimNumber number)
{
    const auto found = heldClaims.find (number);

    if (found == heldClaims.end())
        return;

    const auto identifier = found->second;
    heldClaims.erase (found);

    if (heldClaims.empty())
    {
        removeMarkNaming (identifier);
        return;
    }

    // Another instrument's binary may still be loading: the mark names the latest claim still held.
    const auto& latest = heldClaims.rbegin()->second;

    if (latest != identifier && readInstrumentReloadMark() == identifier)
        storeMark (latest);
}
} // namespace

struct InstrumentReloadHold::Claim
{
    explicit Claim (ClaimNumber n) noexcept
        : number (n)
    {
    }

    ~Claim()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            giveUp (number);
    }

    const ClaimNumber number;

    JUCE_DECLARE_NON_COPYABLE (Claim)
};

bool InstrumentReloadHold::holdsMark() const noexcept
{
    return claim != nullptr && heldClaims.count (claim->number) > 0;
}

void InstrumentReloadHold::release() const
{
    if (claim != nullptr)
        giveUp (claim->number);
}

juce::String readInstrumentReloadMark()
{
    return openUiSettingsFile()->getValue (instrumentReloadMarkKey);
}

bool instrumentReloadStoppedTheProgram (const juce::String& identifier)
{
    return identifier.isNotEmpty() && ! isHeld (identifier) && readInstrumentReloadMark() == identifier;
}

InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier)
{
    InstrumentReloadHold hold;

    if (identifier.isEmpty() || ! storeMark (identifier))
        return hold;

    heldClaims[++lastClaim] = identifier;
    hold.claim = std::make_shared<InstrumentReloadHold::Claim> (lastClaim);
    return hold;
}

void releaseHeldInstrumentReloadMark()
{
    if (heldClaims.empty())
        return;

    const auto marked = readInstrumentReloadMark();
    const auto ours = isHeld (marked);
    heldClaims.clear();

    if (ours)
        removeMarkNaming (marked);
}

void clearInstrumentReloadMark (const juce::String& identifier)
{
    if (! isHeld (identifier))
        removeMarkNaming (identifier);
}

juce::String instrumentNotReloadedMessage (const juce::String& instrumentName)
{
    return instrumentName + " was not reloaded: it stopped the program last time";
}
} // namespace tanvo
