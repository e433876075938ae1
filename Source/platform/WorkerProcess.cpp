#include "WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tanvo
{
namespace
{
juce::String describeError (int code)
{
    return juce::String (std::strerror (code));
}

ProcessExit decodeStatus (int status)
{
    ProcessExit exit;

    if (WIFEXITED (status))
        exit.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        exit.signal = WTERMSIG (status);

    return exit;
}

/** Closes every descriptor from `first` on, except `keep`. */
void closeDescriptorsFrom (int first, int keep, int fallbackLimit) noexcept
{
    const auto closeRange = [fallbackLimit] (unsigned from, unsigned to) noexcept
    {
        if (from > to)
            return;

        if (::close_range (from, to, 0) == 0)
            return;

        // Kernels before 5.9 lack close_range.
        for (auto fd = from; fd <= to && fd < (unsigned) fallbackLimit; ++fd)
            ::close ((int) fd);
    };

    if (keep >= first)
    {
        closeRange ((unsigned) first, (unsigned) keep - 1);
        closeRange ((unsigned) keep + 1, ~0u);
    }
    else
    {
        closeRange ((unsigned) first, ~0u);
    }
}

/** In the child, which shares the parent's memory until exec: only async-signal-safe calls that
    change nothing but its own descriptors and signal state. It starts with every signal blocked;
    the handlers are the parent's, so they go back to their defaults before the signals are let
    through. On failure the errno value goes through the pipe, whose end closes on a successful
    exec. */
[[noreturn]] void execChild (char* const* argv, int errorPipe, pid_t parent, int descriptorLimit) noexcept
{
    const auto fail = [&errorPipe]() noexcept
    {
        const int code = errno;
        [[maybe_unused]] const auto written = ::write (errorPipe, &code, sizeof (code));
        ::_exit (127);
    };

    // Ends with the starting thread, or at once if that has gone already.
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();

    if (::getppid() != parent)
        ::_exit (127);

    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction action;

        if (::sigaction (signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL)
        {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction (signal, &action, nullptr);
        }
    }

    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    // The pipe's end must not be replaced by the standard descriptors below.
    if (errorPipe < 3)
    {
        errorPipe = ::fcntl (errorPipe, F_DUPFD_CLOEXEC, 3);

        if (errorPipe < 0)
            ::_exit (127);
    }

    const int nullDevice = ::open ("/dev/null", O_RDWR);

    if (nullDevice < 0 || ::dup2 (nullDevice, 0) < 0 || ::dup2 (nullDevice, 1) < 0 || ::dup2 (nullDevice, 2) < 0)
        fail();

    closeDescriptorsFrom (3, errorPipe, descriptorLimit);
    ::execv (argv[0], argv);
    fail();
    ::_exit (127);
}

/** Starts the child without copying this process: fork copies the page tables of all its memory,
    and meanwhile every other thread that maps or first touches memory waits (the message thread
    painting, for one), as long as a fraction of a second once an instrument holds gigabytes.
    vfork lends the child this memory and holds only this thread until the exec. */
pid_t startChild (char* const* argv, int errorPipe, pid_t parent, int descriptorLimit) noexcept
{
    sigset_t all, previous;
    sigfillset (&all);
    ::pthread_sigmask (SIG_SETMASK, &all, &previous);

    const auto child = ::vfork();

    if (child == 0)
        execChild (argv, errorPipe, parent, descriptorLimit);

    const auto error = errno;
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    errno = error;
    return child;
}
} // namespace

WorkerProcess::~WorkerProcess()
{
    kill();
}

bool WorkerProcess::start (const juce::File& program, const juce::StringArray& arguments, juce::String& error)
{
    jassert (! isStarted());

    // Everything the child needs is built before it starts: the child may not allocate.
    std::vector<std::string> texts { program.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    const auto openLimit = ::sysconf (_SC_OPEN_MAX);
    const int descriptorLimit = openLimit > 0 ? (int) juce::jmin<long> (openLimit, 65536) : 1024;

    int errorPipe[2];

    if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
    {
        error = "cannot create a pipe: " + describeError (errno);
        return false;
    }

    const auto parent = ::getpid();
    const auto child = startChild (argv.data(), errorPipe[1], parent, descriptorLimit);
    const auto startError = errno;
    ::close (errorPipe[1]);

    if (child < 0)
    {
        error = "cannot fork: " + describeError (startError);
        ::close (errorPipe[0]);
        return false;
    }

    pid = child;

    int childError = 0;
    ssize_t got = 0;

    do
        got = ::read (errorPipe[0], &childError, sizeof (childError));
    while (got < 0 && errno == EINTR);

    ::close (errorPipe[0]);

    if (got == (ssize_t) sizeof (childError))
    {
        kill();
        pid = -1;
        ended.reset();
        error = "cannot execute " + program.getFullPathName() + ": " + describeError (childError);
        return false;
    }

    error.clear();
    return true;
}

std::optional<ProcessExit> WorkerProcess::poll()
{
    if (ended.has_value() || ! isStarted())
        return ended;

    int status = 0;
    pid_t result = 0;

    do
        result = ::waitpid (pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);

    if (result == pid)
        ended = decodeStatus (status);
    else if (result < 0)
        ended = ProcessExit(); // no longer ours to wait for: count it as a failure

    return ended;
}

ProcessExit WorkerProcess::kill()
{
    if (! isStarted())
        return {};

    if (poll().has_value())
        return *ended;

    ::kill (pid, SIGKILL);

    int status = 0;
    pid_t result = 0;

    do
        result = ::waitpid (pid, &status, 0);
    while (result < 0 && errno == EINTR);

    ended = result == pid ? decodeStatus (status) : ProcessExit();
    return *ended;
}
} // namespace tanvo
