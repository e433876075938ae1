#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include "platform/FileOperations.h"

namespace tanvo
{
/** An exclusive lock on a file, held for the life of the object. It excludes other processes
    and other holders in this process alike (each holder locks its own open file), is never
    inherited by child processes, and goes with the process if that dies. */
class ExclusiveFileLock
{
public:
    enum class Result
    {
        acquired,
        busy,       // someone else holds it
        unavailable // the lock file cannot be created or opened
    };

    /** Takes the lock without waiting, creating the file and its folder when missing. */
    static std::unique_ptr<ExclusiveFileLock> tryAcquire (const juce::File& file, Result& result);

    /** Makes a new file (never opening anything already at the path, as platform::createNewFile
        does) and locks it through the handle that made it, for a writer whose unfinished files a
        sweep (removeUnlockedFiles) takes once their writer is gone. A sweep that came between the
        making and the locking may have taken the new file: then nothing is returned, with busy
        (make another under a new name), and the sweep removes it. On success, and with
        unavailable when the file system cannot lock, the handle is open for writing on the new
        file and belongs to the caller; the lock holds until both the handle and the lock are
        closed. The file is made with the given permissions. */
    static std::unique_ptr<ExclusiveFileLock> createLocked (const juce::File& file, platform::FileHandle& handle, Result& result,
                                                            platform::NewFilePermissions permissions = platform::NewFilePermissions::usual);

    /** createLocked under a name from nextName, and under the next one while a sweep takes the
        file made (a few times at most). The name made is in file. The handle is invalid when no
        file could be made; it is valid without a lock where the file system cannot lock. */
    static std::unique_ptr<ExclusiveFileLock> createLockedUnderNewName (const std::function<juce::File()>& nextName,
                                                                        juce::File& file, platform::FileHandle& handle,
                                                                        platform::NewFilePermissions permissions = platform::NewFilePermissions::usual);

    ~ExclusiveFileLock();

private:
    explicit ExclusiveFileLock (int descriptor) noexcept : fd (descriptor) {}

    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveFileLock)
};

/** Deletes the files directly in the folder that isLeftover accepts and whose lock can be taken:
    what writers that were killed or crashed left behind. A writer still running holds the lock on
    its file, so its file stays; the lock is never taken through a link, and no file is made. Only
    regular files of this user are deleted. */
void removeUnlockedFiles (const juce::File& folder, const std::function<bool (const juce::File&)>& isLeftover);

/** Takes the exclusive lock of the open file or folder without waiting, as the locks above are
    taken: 0, or the errno of the failure (EWOULDBLOCK: another holder has it). */
int tryLockOpenFile (int fd);

/** Whether the path names the file or folder that the descriptor has open (not following a link). */
bool pathNamesOpenFile (const juce::File& file, int fd);

namespace detail
{
/** Tests only: runs inside createLocked between making the file and locking it, the moment in
    which a sweep may take it. */
extern std::function<void (const juce::File&)> betweenCreateAndLock;
} // namespace detail
} // namespace tanvo
