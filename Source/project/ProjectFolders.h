#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

#include "platform/FileOperations.h"

/* The folders in the temporary folder into which projects are unpacked and from which they are
   packed, "tanvo-project-" + 32 hex digits: an opened project's stems live in one for the whole
   session. Each is locked by the process that made it for as long as it lives, so that one left
   behind by a process that was killed or crashed can be told from one in use, and removed. */
namespace tanvo::project
{
/** A project folder made by this process, and the handle that holds its lock. */
struct LockedProjectFolder
{
    juce::File folder;
    tanvo::platform::FileHandle lock = tanvo::platform::invalidFileHandle();
};

/** Makes a new project folder, readable by its owner alone whatever the user's mask, under a name
    nobody has taken, and locks it before anything is put in it. A sweep (below) that takes the
    folder in the moment between its making and its lock removes it, and another is made. An
    invalid folder when none could be made. Where the file system cannot lock, the folder is made
    without a lock (the handle is still returned, and owned by the caller). */
LockedProjectFolder makeLockedProjectFolder();

/** Removes the project folders in the temporary folder that this user's processes left behind
    when they ended without removing them (killed, crashed): those whose lock nobody holds. A
    folder another running process holds stays, and so does another user's, anything at such a
    name that is not a folder, and a folder whose lock cannot be told. A folder an earlier version
    made, which it did not lock, is removed only when it was last changed before the system
    started (systemStart, the kernel's boot time when not given): that version may still run.
    Links inside are removed, never followed. Stops between two entries once shouldStop says so;
    the rest is left to the next sweep. Returns how many folders it removed. */
int removeAbandonedProjectFolders (const std::function<bool()>& shouldStop = {}, std::optional<std::time_t> systemStart = std::nullopt);

/** removeAbandonedProjectFolders on a thread of its own, from the object's making, as the program
    starts: a crash can have left hundreds of megabytes, whose removal holds up nothing. Going, the
    object stops it between two entries and waits only for that. */
class AbandonedProjectFolderSweep
{
public:
    AbandonedProjectFolderSweep();
    ~AbandonedProjectFolderSweep();

    /** Waits until the sweep has ended (for tests). */
    void waitUntilDone();

private:
    std::atomic<bool> stopping { false };
    std::thread sweep;

    JUCE_DECLARE_NON_COPYABLE (AbandonedProjectFolderSweep)
};

namespace detail
{
/** Tests only: runs inside makeLockedProjectFolder between making the folder and locking it, the
    moment in which a sweep may take it. */
extern std::function<void (const juce::File&)> betweenProjectFolderMadeAndLocked;
} // namespace detail
} // namespace tanvo::project
