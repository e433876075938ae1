#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tanvo::test
{
/** A write lease on the file, held by a child process for the life of the object, as another
    program (a sync client, an indexer) may hold one: an open of the file that must not wait fails
    with EWOULDBLOCK, and the holder is asked to give the lease up, which it never does (the system
    ends the lease only after /proc/sys/fs/lease-break-time). */
class HeldFileLease
{
public:
    explicit HeldFileLease (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        int told[2];

        if (::pipe2 (told, O_CLOEXEC) != 0)
            return;

        child = ::fork();

        if (child == 0)
        {
            // Only calls that are safe in the child of a process with threads.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::signal (SIGIO, SIG_IGN); // the request to give the lease up
            const auto fd = ::open (path.c_str(), O_RDONLY);
            const char result = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write (told[1], &result, 1);

            for (;;)
                ::pause();
        }

        ::close (told[1]);
        char result = 'n';

        if (child > 0 && ::read (told[0], &result, 1) == 1 && result == 'y')
            held = ::open (path.c_str(), O_PATH | O_CLOEXEC); // opens nothing: no break of the lease

        ::close (told[0]);
    }

    ~HeldFileLease()
    {
        if (held >= 0)
            ::close (held);

        if (child > 0)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
        }
    }

    HeldFileLease (const HeldFileLease&) = delete;
    HeldFileLease& operator= (const HeldFileLease&) = delete;

    /** Whether the leased file (whatever its name names now) refuses an open that must not wait. */
    bool blocksOpens() const
    {
        if (held < 0)
            return false;

        const auto reopened = ::open (("/proc/self/fd/" + std::to_string (held)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (reopened >= 0)
        {
            ::close (reopened);
            return false;
        }

        return errno == EWOULDBLOCK;
    }

private:
    pid_t child = -1;
    int held = -1;
};
} // namespace tanvo::test
