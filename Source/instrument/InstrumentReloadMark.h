#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The mark that keeps an instrument which takes the program down from being reloaded by itself
    at every start.

    Before the setup screen reloads the saved instrument on its own, a mark naming the instrument's
    identifier is written and pushed to the disk. Each write hands out a claim, which the load
    holds until it has returned: a cancel cannot stop a binary that is loading, and its start-up
    code can still take the program down after the user has left the screen. Each claim has a mark
    file of its own in the folder of the marks beside the UI settings file, locked by this run for
    as long as the claim is held; giving the claim up removes that file and no other, and so does a
    normal end of the program, which gives up every claim. Nothing here waits for another instance:
    no mark shares a file with another run's.

    A mark whose lock is free at a later start was left by a run that died while reloading that
    instrument, and it is not reloaded automatically until the user has loaded it successfully by
    hand. A mark another running instance holds is that instance's load under way, no sign of a
    crash; and so is one of this run. The mark that earlier versions kept in the UI settings file
    still counts as such a sign until the instrument loads by hand. Message thread. */
namespace tanvo
{
/** The UI settings key where earlier versions kept the mark: the identifier string of the
    instrument being reloaded. Read, and removed once that instrument loads by hand. */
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

/** The folder of the mark files: "Instrument reloads" beside the UI settings file. */
juce::File getInstrumentReloadMarkFolder();

/** The identifiers that the marks in the folder name, each once, whoever wrote them and whether
    or not their run still holds them. Any thread. */
juce::StringArray readInstrumentReloadMarks (const juce::File& folder);

/** The same for the user's folder of marks, with the mark an earlier version left in the UI
    settings file. */
juce::StringArray readInstrumentReloadMarks();

/** Whether a mark names this identifier that no running instance holds, this run included: a run
    died while reloading that instrument. */
bool instrumentReloadStoppedTheProgram (const juce::String& identifier);

/** Writes a mark for this identifier and waits until it is on the disk. Its claim, or an empty
    hold when it could not be written (an automatic reload must then not go ahead). */
InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier);

/** Gives up every claim of this run and removes the marks they hold, as the program ends
    normally: a load still under way then did not stop it. Marks of earlier runs and of other
    running instances stay. Never waits. */
void releaseHeldInstrumentReloadMark();

/** Removes the marks that name this identifier and that no running instance holds, whoever wrote
    them, and an earlier version's mark of it: the instrument was loaded by hand. A mark of another
    instrument, and one of a load still under way, stay. */
void clearInstrumentReloadMark (const juce::String& identifier);

/** What the setup screen says instead of reloading a marked instrument. */
juce::String instrumentNotReloadedMessage (const juce::String& instrumentName);
} // namespace tanvo
