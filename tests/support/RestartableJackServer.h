#pragma once

#include "ScopedEnvironmentVariable.h"
#include "TestProcess.h"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace tanvo::test
{
/** A JACK server with the dummy driver, under a name of this test's own, that the test stops and
    starts again as a user stops and restarts theirs. The server scripts/test.sh runs for the
    other device tests is never touched: while this object lives, JACK clients of this process
    (and of the children it starts with its environment) find this server instead.

        RestartableJackServer server ("lost", 48000);
        if (! server.isAvailable()) GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
        ...
        server.stop();   // every client of it is shut down by the server
*/
class RestartableJackServer
{
public:
    static constexpr int startTimeoutSeconds = 20;

    RestartableJackServer (const juce::String& label, int sampleRate, int period = 256)
        : name ("tanvo-" + label + "-" + juce::String (::getpid())),
          rate (sampleRate),
          frames (period),
          serverName ("JACK_DEFAULT_SERVER", name.toStdString()),
          noReservation ("JACK_NO_AUDIO_RESERVATION", std::string ("1")),
          log (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".log"))
    {
    }

    ~RestartableJackServer()
    {
        stop();
        log.deleteFile();
    }

    static juce::File program() { return juce::File ("/usr/bin/jackd"); }
    bool isAvailable() const { return program().existsAsFile() && juce::File ("/usr/bin/jack_wait").existsAsFile(); }

    /** Starts the server and waits until it takes clients; false when it did not within the limit. */
    bool start()
    {
        stop();
        ProcessEnvironment environment;
        process = std::make_unique<TestProcess> (program(),
                                                 juce::StringArray { "-n", name, "--no-realtime", "-d", "dummy", "-r", juce::String (rate),
                                                                     "-p", juce::String (frames), "-C", "4", "-P", "2" },
                                                 environment, log);

        TestProcess wait (juce::File ("/usr/bin/jack_wait"), { "-s", name, "-w", "-t", juce::String (startTimeoutSeconds) }, environment,
                          log.getSiblingFile (log.getFileNameWithoutExtension() + "-wait.log"));
        const auto waited = wait.waitForExit ((startTimeoutSeconds + 10) * 1000);
        log.getSiblingFile (log.getFileNameWithoutExtension() + "-wait.log").deleteFile();
        return waited == 0 && process->isRunning();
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

    juce::String readLog() const { return log.loadFileAsString(); }

    const juce::String name;

private:
    const int rate, frames;
    ScopedEnvironmentVariable serverName, noReservation;
    juce::File log;
    std::unique_ptr<TestProcess> process;
};
} // namespace tanvo::test
