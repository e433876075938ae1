#pragma once

#include <juce_core/juce_core.h>

/** The mark that keeps an instrument which takes the program down from being reloaded by itself
    at every start.

    Before the setup screen reloads the saved instrument on its own, the instrument's identifier
    is written into the UI settings and pushed to the disk. The reload's end, failed or not, takes
    it away again, and so do whatever ends the reload sooner (a cancel, a load or a project that
    takes its place) and a normal end of the program during it: none of them is a crash. A mark
    that is still there at a later start therefore means that the program died while reloading
    that instrument, and it is not reloaded automatically until the user has loaded it
    successfully by hand.

    Each write hands out a claim. Only the claim of the latest write of this process takes that
    mark away, so that a reload's late end never removes the mark of a newer reload of the same
    instrument. Message thread. */
namespace tanvo
{
/** The UI settings key of the mark: the identifier string of the instrument being reloaded. */
inline constexpr const char* instrumentReloadMarkKey = "virtualInstrumentReloadPending";

/** What a write of the mark hands out to take it away again; 0 holds no mark. */
using InstrumentReloadClaim = juce::uint64;

/** The identifier the mark names; empty when there is no mark. */
juce::String readInstrumentReloadMark();

/** Writes the mark for this identifier and waits until it is on the disk. Its claim, or 0 when it
    could not be written (an automatic reload must then not go ahead). */
InstrumentReloadClaim writeInstrumentReloadMark (const juce::String& identifier);

/** Removes the mark that claim wrote, unless a later write has taken its place. 0 does nothing. */
void releaseInstrumentReloadMark (InstrumentReloadClaim claim);

/** Removes the mark of a reload this process still has under way, as the program ends normally. */
void releaseHeldInstrumentReloadMark();

/** Removes the mark when it names this identifier, whoever wrote it: the instrument was loaded
    by hand. A mark of another instrument stays. */
void clearInstrumentReloadMark (const juce::String& identifier);

/** What the setup screen says instead of reloading a marked instrument. */
juce::String instrumentNotReloadedMessage (const juce::String& instrumentName);
} // namespace tanvo
