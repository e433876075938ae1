#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The mark that keeps an instrument which takes the program down from being reloaded by itself
    at every start.

    Before the setup screen reloads the saved instrument on its own, the instrument's identifier
    is written into the UI settings and pushed to the disk. Each write hands out a claim, which the
    load holds until it has returned: a cancel cannot stop a binary that is loading, and its
    start-up code can still take the program down after the user has left the screen. The mark
    stays on the disk while any claim of this run is held, and names the instrument of the latest
    one; the last claim given up takes it away, and so does a normal end of the program, which
    gives up every claim. A mark that is still there at a later start therefore means that the
    program died while reloading that instrument, and it is not reloaded automatically until the
    user has loaded it successfully by hand. A mark this run holds itself is no such sign, nor is
    one whose change this run still owes: while another instance holds the UI settings file, a
    claim given up changes the mark later, tried again off the message thread until it is done,
    and at the latest as the program ends. Message thread. */
namespace tanvo
{
/** The UI settings key of the mark: the identifier string of the instrument being reloaded. */
inline constexpr const char* instrumentReloadMarkKey = "virtualInstrumentReloadPending";

/** One claim on the mark, shared by its copies: the load that holds it keeps a copy until it has
    returned, on whichever path it ends. Given up by release() or when its last copy goes on the
    message thread (elsewhere, which happens only as the program ends, the end gives it up). An
    empty hold holds nothing. */
class InstrumentReloadHold
{
public:
    InstrumentReloadHold() = default;

    bool holdsMark() const noexcept;

    /** Gives the claim up now, for every copy; nothing when it is already given up. */
    void release() const;

private:
    friend InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier);

    struct Claim;
    std::shared_ptr<Claim> claim;
};

/** The identifier the mark names; empty when there is no mark. */
juce::String readInstrumentReloadMark();

/** Whether the mark names this identifier while no load of this run holds it: a run died while
    reloading that instrument. */
bool instrumentReloadStoppedTheProgram (const juce::String& identifier);

/** Writes the mark for this identifier and waits until it is on the disk. Its claim, or an empty
    hold when it could not be written (an automatic reload must then not go ahead). */
InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier);

/** Gives up every claim of this run and removes the mark they hold, as the program ends normally:
    a load still under way then did not stop it. A mark of an earlier run stays. What this run
    still owes the mark is written now, waiting for another instance's hold as any write does. */
void releaseHeldInstrumentReloadMark();

/** Removes the mark when it names this identifier and no load of this run holds it, whoever wrote
    it: the instrument was loaded by hand. A mark of another instrument stays. */
void clearInstrumentReloadMark (const juce::String& identifier);

/** What the setup screen says instead of reloading a marked instrument. */
juce::String instrumentNotReloadedMessage (const juce::String& instrumentName);
} // namespace tanvo
