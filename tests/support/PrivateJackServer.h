#pragma once

#include "JackServerStart.h"
#include "ScopedEnvironmentVariable.h"
#include "TestProcess.h"

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tanvo::test
{
/** A JACK server with the dummy driver under a name of the test's own, with the period the test
    needs, so that what the test does to it (a client that holds a cycle up) meets no other
    test's server. While it lives, this process's JACK clients, JUCE's included, find it
    (JACK_DEFAULT_SERVER). isRunning() is false where jackd is missing or did not come up; the
    log then says why (also when the machine had no place for another server, JackServerStart.h). */
class PrivateJackServer
{
public:
    PrivateJackServer (const juce::File& folder, int periodFrames, int rate = 48000);
    ~PrivateJackServer();

    bool isRunning() const noexcept { return process != nullptr; }
    const std::string& getName() const noexcept { return name; }
    /** What the server printed, or why there is none, for a skip's or a failure's message. */
    juce::String readLog() const;

private:
    JackServerName serverNameHeld;
    std::string name;
    ScopedEnvironmentVariable noReservation;
    std::optional<ScopedEnvironmentVariable> serverName;
    juce::File log;
    std::unique_ptr<TestProcess> process;
    juce::String noPlace;
};

/** A client of the server that plays a steady tone into whatever it is connected to while told,
    and holds one of its cycles up for a while when told: the server then skips its cycles for
    every client, the program's too, and tells each of them of the dropout. */
class JackTonePlayer
{
public:
    explicit JackTonePlayer (const std::string& clientName);
    ~JackTonePlayer();

    bool isActive() const noexcept { return client != nullptr; }

    void play (float level) noexcept { toneLevel = level; }
    /** The next cycle sleeps this long before it returns. */
    void holdNextCycle (int milliseconds) noexcept { holdMilliseconds = milliseconds; }
    /** Dropouts the server has told this client of. */
    int getDropoutsTold() const noexcept { return dropoutsTold.load(); }

private:
    static int process (jack_nframes_t frames, void* self);
    static int dropout (void* self);

    jack_client_t* client = nullptr;
    jack_port_t* output = nullptr;
    std::atomic<float> toneLevel { 0.0f };
    std::atomic<int> holdMilliseconds { 0 };
    std::atomic<int> dropoutsTold { 0 };
    double phase = 0.0, phaseStep = 0.0;
};
} // namespace tanvo::test
