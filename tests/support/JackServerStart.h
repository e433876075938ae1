#pragma once

#include "TestProcess.h"

#include <memory>

/** Starting a JACK dummy server of a test's own on a machine that other work shares.

    jackd keeps one registry of servers for the whole machine, with room for eight (each user's
    names apart); a ninth refuses to start ("Too many servers already active"). A server that
    ends normally gives its place back, but one that is killed (a test that timed out, with its
    children) keeps it until a server of the same user and name starts again. So a test's server
    takes its name from a small set that every test process of the user shares, a name held by
    this process alone while it is in use: a name that comes back frees what a killed server of
    that name held. When the registry is full the start is tried again until a place frees or
    the wait's bound has passed; a test then skips, saying why. */
namespace tanvo::test
{
/** A server name of this process's own, "tanvo-<label>-<n>", held (by an abstract socket, which
    the system gives up with the process) until the object goes. */
class JackServerName
{
public:
    explicit JackServerName (const juce::String& label);
    ~JackServerName();

    const juce::String& get() const noexcept { return name; }

    /** Gives this name up for the next free one of the set: a process that no longer runs the
        test holds it in jackd's registry (its number now another program's). False when none
        is left. */
    bool takeNext();

private:
    bool take (int from);

    juce::String label, name;
    int number = -1;
    int holder = -1;

    JUCE_DECLARE_NON_COPYABLE (JackServerName)
};

/** How long a start waits for a place among the machine's servers before it gives up. */
constexpr int jackServerPlaceWaitMilliseconds = 30000;

struct JackServerStart
{
    /** The running server, or nothing. */
    std::unique_ptr<TestProcess> process;
    /** Set when the machine had no place for another server within the wait: why the test skips. */
    juce::String noPlace;
};

/** Starts jackd with the dummy driver and these driver arguments under the name (taking the next
    one of its set when the name is held elsewhere, if it may), its output in the log, and waits
    until it takes clients (asked by jack_wait, so that this process's own JACK library meets no
    server before its clients do). */
JackServerStart startJackServer (JackServerName& name, const juce::StringArray& driverArguments, const juce::File& log,
                                 bool mayTakeAnotherName = true);

/** Where jackd is not installed, with what waits for it, no server can start. */
bool areJackProgramsInstalled();
} // namespace tanvo::test
