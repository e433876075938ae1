#include <gtest/gtest.h>

#include "platform/ExclusiveFileLock.h"
#include "platform/WorkerProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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

// A copy of the whole process (fork, which runs the process's fork handlers) holds every other
// thread that touches new memory for as long as copying its page tables takes: the window
// freezes while a large instrument is loaded. A worker starts without one.
TEST (WorkerProcess, StartingAWorkerDoesNotCopyThisProcess)
{
    static std::atomic<int> copies { 0 };
    ASSERT_EQ (::pthread_atfork ([] { ++copies; }, nullptr, nullptr), 0);

    const auto before = copies.load();
    WorkerProcess process;
    juce::String error;
    ASSERT_TRUE (process.start (shell, { "-c", "exit 0" }, error)) << error;

    // ThreadSanitizer turns vfork into fork, which runs the fork handlers: there the count tells nothing.
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_EQ (copies.load(), before);
#else
    juce::ignoreUnused (before);
#endif

    const auto exit = waitFor (process);
    ASSERT_TRUE (exit.has_value());
    EXPECT_TRUE (exit->succeeded());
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

// A file made with its lock is never taken by a sweep of unlocked files once it is returned; a
// sweep in the moment between its making and its locking makes it busy, and its maker tries anew.
TEST (ExclusiveFileLock, AFileMadeLockedIsItsMakersOrBusy)
{
    const auto folder = scratchFile ("made-locked");
    ASSERT_TRUE (folder.createDirectory());
    const auto sweep = [&folder] { tanvo::removeUnlockedFiles (folder, [] (const juce::File&) { return true; }); };

    std::unique_ptr<ExclusiveFileLock> sweeperHold;
    const struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> between;
        ExclusiveFileLock::Result result;
        bool leftAtPath;
    } cases[] = {
        { "nothing between", {}, ExclusiveFileLock::Result::acquired, true },
        { "a sweep deleted it", [&] (const juce::File&) { sweep(); }, ExclusiveFileLock::Result::busy, false },
        { "a sweep holds its lock", [&] (const juce::File& made) {
             auto held = ExclusiveFileLock::Result::unavailable;
             sweeperHold = ExclusiveFileLock::tryAcquire (made, held);
         },
          ExclusiveFileLock::Result::busy, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile (".staging");
        tanvo::detail::betweenCreateAndLock = c.between;
        auto handle = tanvo::platform::invalidFileHandle();
        auto result = ExclusiveFileLock::Result::unavailable;
        auto lock = ExclusiveFileLock::createLocked (file, handle, result);
        tanvo::detail::betweenCreateAndLock = nullptr;

        EXPECT_EQ (result, c.result);
        EXPECT_EQ (lock != nullptr, c.result == ExclusiveFileLock::Result::acquired);
        EXPECT_EQ (handle != tanvo::platform::invalidFileHandle(), lock != nullptr);
        EXPECT_EQ (file.existsAsFile(), c.leftAtPath);
        sweeperHold.reset();

        if (lock == nullptr)
        {
            file.deleteFile();
            continue;
        }

        // Written through the handle that made it; a sweep leaves it while the maker has it,
        // also once the handle is closed and only the lock is left.
        ASSERT_TRUE (tanvo::platform::writeToFile (handle, "made", 4));
        sweep();
        ASSERT_TRUE (tanvo::platform::closeFile (handle));
        sweep();
        EXPECT_EQ (file.loadFileAsString(), "made");

        lock.reset();
        sweep();
        EXPECT_FALSE (file.exists());
    }

    // Nothing already at the path is ever opened: a link there is refused.
    const auto target = folder.getChildFile ("target");
    ASSERT_TRUE (target.replaceWithText ("kept"));
    ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile (".link"), false));
    auto handle = tanvo::platform::invalidFileHandle();
    auto result = ExclusiveFileLock::Result::acquired;
    EXPECT_EQ (ExclusiveFileLock::createLocked (folder.getChildFile (".link"), handle, result), nullptr);
    EXPECT_EQ (handle, tanvo::platform::invalidFileHandle());
    EXPECT_EQ (result, ExclusiveFileLock::Result::unavailable);
    EXPECT_EQ (target.loadFileAsString(), "kept");
}
