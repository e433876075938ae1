#pragma once

#include <juce_core/juce_core.h>

#include "support/ForkedChild.h"

#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace tanvo::test
{
/** What runOnSmallFileSystem returns where no small file system could be mounted. */
inline const std::string noSmallFileSystem = "no small file system";

/** Runs the work as runInForkedChild does, with a small file system of its own (tmpfs) mounted on
    the folder, to fill up as a full disk does, and returns the work's text. It is mounted in the
    child's own mount namespace: no other process sees it, and it goes with the child, also when
    the test is killed. So does what the work wrote on it: the work copies out what the test looks
    at. Mounting needs the administrator: where it is refused, the work does not run and the result
    is noSmallFileSystem. */
inline std::string runOnSmallFileSystem (const juce::File& folder, size_t kilobytes, const std::function<std::string()>& work,
                                         int timeoutMilliseconds)
{
    folder.createDirectory();
    const auto path = folder.getFullPathName().toStdString();

    const auto mountedWork = [&] {
        const auto options = "size=" + std::to_string (kilobytes) + "k,mode=0700";

        // Private all the way down, so that the mount does not pass back to the machine's table.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tanvo-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return noSmallFileSystem;

        // What a killed test would leave: the test's own process must not see the mount.
        const auto testsMounts = juce::File ("/proc/" + juce::String ((int) ::getppid()) + "/mountinfo").loadFileAsString();

        if (testsMounts.isEmpty() || testsMounts.contains (" " + folder.getFullPathName() + " "))
            return std::string ("the small file system is in the test process's mount table");

        return work();
    };

    return runInForkedChild (mountedWork, timeoutMilliseconds);
}
} // namespace tanvo::test
