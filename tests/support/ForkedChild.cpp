/*
 * Runs a callable in a forked child and carries its returned string back through a pipe. The
 * parent gathers bytes until the pipe ends or the time is up, kills the child only in the latter
 * case, then reaps it and judges the answer by its exit status.
 */
#include "ForkedChild.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tanvo::test
{
std::string runInForkedChild (const std::function<std::string()>& work, int timeoutMilliseconds)
{
    int pipeEnds[2];

    if (pipe (pipeEnds) != 0)
        return "no pipe";

    const auto pid = fork();

    if (pid < 0)
    {
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return "no fork";
    }

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        close (pipeEnds[0]);
        const auto result = work();

        for (size_t written = 0; written < result.size();)
        {
            const auto n = write (pipeEnds[1], result.data() + written, result.size() - written);

            if (n <= 0)
                break;

            written += (size_t) n;
        }

        // _exit skips the exit handlers and unflushed stream buffers copied from the parent, which
        // would otherwise run or be written twice.
        _exit (0);
    }

    // If the parent kept this copy of the write end, read would not report the end of the pipe
    // even after the child had gone.
    close (pipeEnds[1]);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    std::string result;
    bool timedOut = false;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
        {
            timedOut = true;
            break;
        }

        pollfd ready { pipeEnds[0], POLLIN, 0 };
        // Waits only for what is left: of a 1000 ms limit with 300 ms gone, at most 700 ms.
        const auto polled = poll (&ready, 1, (int) (deadline - now));

        if (polled < 0 && errno == EINTR)
            continue;

        if (polled <= 0)
        {
            timedOut = polled == 0;
            break;
        }

        char buffer[256];
        const auto n = read (pipeEnds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break; // the child closed its end: it has ended

        result.append (buffer, (size_t) n);
    }

    close (pipeEnds[0]);

    if (timedOut)
        kill (pid, SIGKILL);

    int status = 0;
    waitpid (pid, &status, 0);

    if (timedOut)
        return "timed out";

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? result : "no answer";
}
} // namespace tanvo::test
