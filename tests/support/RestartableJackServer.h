#pragma once

#include "JackServerStart.h"
#include "ScopedEnvironmentVariable.h"
#include "TestProcess.h"

#include <csignal>
#include <memory>
#include <optional>

/** A JACK server with the dummy driver, under a name of this test's own, that the test stops and
    starts again as a user stops and restarts theirs. The server scripts/test.sh runs for the
    other device tests is never touched: while this object lives, JACK clients of this process
    (and of the children it starts with its environment) find this server instead, from its
    first start on (which may move it to another name of its set, JackServerStart.h).

        RestartableJackServer server ("lost", 48000);
        if (! server.isAvailable()) GTEST_SKIP() << "jackd is not installed";
        TANVO_START_JACK_SERVER_OR_SKIP (server);
        ...
        server.stop();   // every client of it is shut down by the server

    A machine that already runs as many JACK servers as jackd allows has no place for this one
    until another ends: a start waits for one within a bound (JackServerStart.h), and the test
    then skips, saying so. */
namespace tanvo::test
{
class RestartableJackServer
{
public:
    RestartableJackServer (const juce::String& label, int sampleRate, int period = 256)
        : heldName (label),
          name (heldName.get()),
          rate (sampleRate),
          frames (period),
          noReservation ("JACK_NO_AUDIO_RESERVATION", std::string ("1")),
          log (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".log"))
    {
        serverName.emplace ("JACK_DEFAULT_SERVER", name.toStdString());
    }

    ~RestartableJackServer()
    {
        stop();
        log.deleteFile();
    }

    bool isAvailable() const { return areJackProgramsInstalled(); }

    /** Starts the server and waits until it takes clients; false when it did not, with the reason
        in getNoPlaceReason() when the machine had no place for it. */
    bool start()
    {
        stop();
        auto started = startJackServer (heldName, { "-r", juce::String (rate), "-p", juce::String (frames), "-C", "4", "-P", "2" }, log,
                                        ! startedOnce);
        process = std::move (started.process);
        noPlace = started.noPlace;

        // Only the first start can move to another name (the first was held by a stale entry);
        // this process holds it from then on.
        if (process != nullptr && ! startedOnce && heldName.get() != name)
        {
            name = heldName.get();
            serverName.reset();
            serverName.emplace ("JACK_DEFAULT_SERVER", name.toStdString());
        }

        startedOnce = startedOnce || process != nullptr;
        return process != nullptr;
    }

    /** Ends the server as a user does (SIGTERM) and waits until it has gone. */
    void stop()
    {
        if (process == nullptr)
            return;

        process->sendSignal (SIGTERM);

        if (! process->waitForExit (20000).has_value())
            process->kill();

        process = nullptr;
    }

    /** The rate of the next start: the server comes back as a user restarts it at another rate. */
    void setSampleRate (int sampleRate) noexcept { rate = sampleRate; }

    /** Why the last start found no place among the machine's servers; empty otherwise. */
    const juce::String& getNoPlaceReason() const noexcept { return noPlace; }

    juce::String readLog() const { return log.loadFileAsString(); }

private:
    JackServerName heldName;

public:
    /** The server's name, which this process's JACK clients find from the first start on. */
    juce::String name;

private:
    int rate;
    const int frames;
    ScopedEnvironmentVariable noReservation;
    std::optional<ScopedEnvironmentVariable> serverName;
    juce::File log;
    std::unique_ptr<TestProcess> process;
    juce::String noPlace;
    bool startedOnce = false;
};
} // namespace tanvo::test

/** Starts the server, or skips the test when the machine has no place for it; any other failure
    fails the test. */
#define TANVO_START_JACK_SERVER_OR_SKIP(server)                  \
    do                                                           \
    {                                                            \
        if (! (server).start())                                  \
        {                                                        \
            if ((server).getNoPlaceReason().isNotEmpty())        \
                GTEST_SKIP() << (server).getNoPlaceReason();     \
            FAIL() << "the JACK server did not start\n"          \
                   << (server).readLog();                        \
        }                                                        \
    } while (false)
