#include <gtest/gtest.h>

#include "platform/ExclusiveFileLock.h"
#include "platform/WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using tanvo::ExclusiveFileLock;
using tanvo::ProcessExit;
using tanvo::WorkerProcess;

namespace
{
const juce::File shell ("/bin/sh");

/** Waits for the end of a started process. */
std::optional<ProcessExit> waitFor (WorkerProcess& process, int timeoutMilliseconds = 20000)
{
    for (int waited = 0; waited < timeoutMilliseconds; waited += 5)
    {
        if (auto exit = process.poll())
            return exit;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return std::nullopt;
}

std::optional<ProcessExit> runShell (const juce::String& script)
{
    WorkerProcess process;
    juce::String error;

    if (! process.start (shell, { "-c", script }, error))
        return std::nullopt;

    return waitFor (process);
}

bool isReaped (pid_t pid)
{
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

juce::File scratchFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {});
}
} // namespace

TEST (WorkerProcess, TellsExitCodesFromSignals)
{
    const struct Case
    {
        const char* script;
        int exitCode;
        int signal;
    } cases[] = {
        { "exit 0", 0, 0 },
        { "exit 3", 3, 0 },
        { "exit 255", 255, 0 },
        { "kill -SEGV $$", -1, SIGSEGV },
        { "kill -KILL $$", -1, SIGKILL },
        // Far more than a pipe holds, on both streams: nothing waits for a reader.
        { "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 0", 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto exit = runShell (c.script);
        ASSERT_TRUE (exit.has_value()) << c.script;
        EXPECT_EQ (exit->exitCode, c.exitCode) << c.script;
        EXPECT_EQ (exit->signal, c.signal) << c.script;
        EXPECT_EQ (exit->succeeded(), c.exitCode == 0 && c.signal == 0) << c.script;
    }
}

TEST (WorkerProcess, AProgramThatCannotBeExecutedDoesNotStart)
{
    const auto notExecutable = scratchFile ("plain.txt");
    ASSERT_TRUE (notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n"));

    for (const auto& program : { juce::File ("/nonexistent/tanvo"), notExecutable })
    {
        WorkerProcess process;
        juce::String error;
        EXPECT_FALSE (process.start (program, {}, error)) << program.getFullPathName();
        EXPECT_TRUE (error.contains (program.getFullPathName())) << error;
        EXPECT_FALSE (process.isStarted());
    }
}

TEST (WorkerProcess, KillEndsAndReapsTheChild)
{
    WorkerProcess process;
    juce::String error;
    ASSERT_TRUE (process.start (shell, { "-c", "exec sleep 60" }, error)) << error;
    const auto pid = process.getPid();
    EXPECT_FALSE (process.poll().has_value());

    const auto exit = process.kill();
    EXPECT_EQ (exit.signal, SIGKILL);
    EXPECT_TRUE (isReaped (pid));

    // Destroying a running process does the same.
    pid_t second = -1;
    {
        WorkerProcess running;
        ASSERT_TRUE (running.start (shell, { "-c", "exec sleep 60" }, error)) << error;
        second = running.getPid();
    }
    EXPECT_TRUE (isReaped (second));
}

TEST (WorkerProcess, ChildInheritsNoOpenFileOfThisProcess)
{
    const auto file = scratchFile ("open.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY); // inheritable on purpose
    ASSERT_GE (fd, 3);

    const auto exit = runShell ("test -e /proc/self/fd/" + juce::String (fd) + " && exit 7; exit 0");
    ::close (fd);

    ASSERT_TRUE (exit.has_value());
    EXPECT_EQ (exit->exitCode, 0) << "descriptor " << fd << " reached the child";
}

TEST (ExclusiveFileLock, ExcludesOtherHoldersAndProcessesUntilReleased)
{
    const auto file = scratchFile ("locks").getChildFile ("scan.lock");
    const juce::String tryFromAnotherProcess = "exec /usr/bin/flock -n '" + file.getFullPathName() + "' true";

    auto result = ExclusiveFileLock::Result::unavailable;
    auto lock = ExclusiveFileLock::tryAcquire (file, result);
    ASSERT_NE (lock, nullptr);
    EXPECT_EQ (result, ExclusiveFileLock::Result::acquired);

    EXPECT_EQ (ExclusiveFileLock::tryAcquire (file, result), nullptr);
    EXPECT_EQ (result, ExclusiveFileLock::Result::busy);
    EXPECT_EQ (runShell (tryFromAnotherProcess).value_or (ProcessExit()).exitCode, 1);

    // A child started while the lock is held does not keep it after this process lets go.
    WorkerProcess child;
    juce::String error;
    ASSERT_TRUE (child.start (shell, { "-c", "exec sleep 60" }, error)) << error;

    lock.reset();
    EXPECT_EQ (runShell (tryFromAnotherProcess).value_or (ProcessExit()).exitCode, 0);
    EXPECT_NE (ExclusiveFileLock::tryAcquire (file, result), nullptr);

    EXPECT_EQ (ExclusiveFileLock::tryAcquire (juce::File ("/proc/no-such-folder/scan.lock"), result), nullptr);
    EXPECT_EQ (result, ExclusiveFileLock::Result::unavailable);
}
