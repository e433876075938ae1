#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

/** A child process for tests: started with its own environment, its standard output and error
    written to a file, waited for with a time limit, signalled, and killed by its destructor if
    it is still running, or by the system when the test process dies. Unlike juce::ChildProcess it tells a signal from an exit code and never
    blocks on a full pipe. */
namespace tanvo::test
{
/** The environment of a child: this process's own, with changes. */
class ProcessEnvironment
{
public:
    ProcessEnvironment();

    ProcessEnvironment& set (const std::string& name, const std::string& value);
    ProcessEnvironment& unset (const std::string& name);
    std::optional<std::string> get (const std::string& name) const;

    /** A private home: HOME and XDG_CONFIG_HOME (home/.config) in the folder, which is created. */
    ProcessEnvironment& usePrivateHome (const juce::File& home);

    std::map<std::string, std::string> variables;
};

/** How long a short-lived tool (xdotool, a JACK client) is waited for. Only a hang should reach it:
    on a machine at a load of 40 starting a tool and its round trips to the X server can take
    seconds, and a click given up on lands later, in the middle of the test's next step. */
inline constexpr int toolPatience = 60000;

class TestProcess
{
public:
    /** Starts the program with the arguments; output goes to outputFile (created or emptied). */
    TestProcess (const juce::File& program, const juce::StringArray& arguments,
                 const ProcessEnvironment& environment, const juce::File& outputFile);
    ~TestProcess();

    bool isStarted() const noexcept { return pid > 0; }
    bool isRunning();

    /** The exit, once the process has ended within the time: its exit code, or 128 + the
        signal that ended it. Nothing when it still runs. */
    std::optional<int> waitForExit (int timeoutMilliseconds);

    void sendSignal (int signalNumber);

    /** SIGKILL and wait. */
    void kill();

    juce::String readOutput() const { return output.loadFileAsString(); }
    pid_t getPid() const noexcept { return pid; }

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
    juce::File output;

    JUCE_DECLARE_NON_COPYABLE (TestProcess)
};
} // namespace tanvo::test
