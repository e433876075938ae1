#pragma once

#include <juce_core/juce_core.h>

/** The mark that keeps an instrument which takes the program down from being reloaded by itself
    at every start.

    Before the setup screen reloads the saved instrument on its own, the instrument's identifier
    is written into the UI settings and pushed to the disk; the load's end, failed or not, removes
    it again. A mark that is still there at a later start therefore means that the program died
    while loading that instrument, and it is not reloaded automatically until the user has loaded
    it successfully by hand. */
namespace tanvo
{
/** The UI settings key of the mark: the identifier string of the instrument being reloaded. */
inline constexpr const char* instrumentReloadMarkKey = "virtualInstrumentReloadPending";

/** The identifier the mark names; empty when there is no mark. */
juce::String readInstrumentReloadMark();

/** Writes the mark for this identifier and waits until it is on the disk; false when it could
    not be written (an automatic reload must then not go ahead). */
bool writeInstrumentReloadMark (const juce::String& identifier);

/** Removes the mark when it names this identifier; a mark of another instrument stays. */
void clearInstrumentReloadMark (const juce::String& identifier);

/** What the setup screen says instead of reloading a marked instrument. */
juce::String instrumentNotReloadedMessage (const juce::String& instrumentName);
} // namespace tanvo
