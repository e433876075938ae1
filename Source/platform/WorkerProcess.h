#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace tanvo
{
/** How a child process ended: its exit code, or the signal that ended it. */
struct ProcessExit
{
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;    // 0 when it exited

    bool succeeded() const noexcept { return signal == 0 && exitCode == 0; }
};

/** A child process started with fork and exec and waited for with waitpid.

    Unlike juce::ChildProcess it tells a crash or a kill from exit code 0, reports a program
    that cannot be executed as a failure to start, and never leaves the child writing into a
    pipe that nobody reads: its standard input, output and error are /dev/null. It inherits no
    other open descriptor of this process (locks included), and the kernel kills it when the
    thread that started it ends, so it cannot outlive a crash of this program. The destructor
    kills and reaps a child that still runs. */
class WorkerProcess
{
public:
    WorkerProcess() = default;
    ~WorkerProcess();

    /** Starts the program with the arguments; false, with the reason, when it could not be
        started or executed. Call once. */
    bool start (const juce::File& program, const juce::StringArray& arguments, juce::String& error);

    bool isStarted() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    /** How the process ended, once it has; nothing while it runs. Never blocks. */
    std::optional<ProcessExit> poll();

    /** Kills the process (SIGKILL) unless it has ended, and reaps it. */
    ProcessExit kill();

private:
    pid_t pid = -1;
    std::optional<ProcessExit> ended;

    JUCE_DECLARE_NON_COPYABLE (WorkerProcess)
};
} // namespace tanvo
