#include "ExclusiveFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tanvo
{
namespace detail
{
std::function<void (const juce::File&)> betweenCreateAndLock;
} // namespace detail

int tryLockOpenFile (int fd)
{
    int locked = 0;

    do
        locked = ::flock (fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);

    return locked == 0 ? 0 : errno;
}

bool pathNamesOpenFile (const juce::File& file, int fd)
{
    struct stat opened;
    struct stat named;
    return ::fstat (fd, &opened) == 0 && ::lstat (file.getFullPathName().toRawUTF8(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire (const juce::File& file, Result& result)
{
    result = Result::unavailable;

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return nullptr;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
        return nullptr;

    if (const auto error = tryLockOpenFile (fd); error != 0)
    {
        result = error == EWOULDBLOCK ? Result::busy : Result::unavailable;
        ::close (fd);
        return nullptr;
    }

    result = Result::acquired;
    return std::unique_ptr<ExclusiveFileLock> (new ExclusiveFileLock (fd));
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::createLocked (const juce::File& file, platform::FileHandle& handle,
                                                                    Result& result, platform::NewFilePermissions permissions)
{
    result = Result::unavailable;
    handle = platform::createNewFile (file, permissions);

    if (handle == platform::invalidFileHandle())
        return nullptr;

    if (detail::betweenCreateAndLock != nullptr)
        detail::betweenCreateAndLock (file);

    // The lock's own descriptor shares the open file with the handle, so the lock is the one on
    // the file the handle writes, and it holds until both are closed.
    const int fd = ::fcntl (handle, F_DUPFD_CLOEXEC, 0);
    const auto error = fd < 0 ? errno : tryLockOpenFile (fd);

    if (error == 0 && pathNamesOpenFile (file, fd))
    {
        result = Result::acquired;
        return std::unique_ptr<ExclusiveFileLock> (new ExclusiveFileLock (fd));
    }

    if (fd >= 0)
        ::close (fd);

    // Where files cannot be locked, the file stays its writer's, unlocked as before.
    if (error != 0 && error != EWOULDBLOCK)
        return nullptr;

    // A sweep holds the file's lock and deletes it, or has deleted it already.
    platform::closeFile (handle);
    handle = platform::invalidFileHandle();
    result = Result::busy;
    return nullptr;
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::createLockedUnderNewName (const std::function<juce::File()>& nextName,
                                                                                juce::File& file, platform::FileHandle& handle,
                                                                                platform::NewFilePermissions permissions)
{
    // Another writer's sweep can take a file in the moment between its making and its lock; the
    // next name is then tried. A folder that cannot take the lock still takes the file.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        file = nextName();
        auto result = Result::unavailable;
        auto lock = createLocked (file, handle, result, permissions);

        if (handle != platform::invalidFileHandle() || result != Result::busy)
            return lock;
    }

    return nullptr;
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    ::close (fd);
}

void removeUnlockedFiles (const juce::File& folder, const std::function<bool (const juce::File&)>& isLeftover)
{
    if (! folder.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (! isLeftover (file))
            continue;

        // Opened without being made, and deleted only while the path still names the locked file.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

        if (fd < 0)
            continue;

        // Only this user's own regular files: in a folder shared with other users, where the
        // administrator may remove anything, another user's file or a pipe under such a name is
        // none that this user's writers left.
        struct stat opened {};

        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && opened.st_uid == ::geteuid()
            && tryLockOpenFile (fd) == 0 && pathNamesOpenFile (file, fd))
            ::unlink (file.getFullPathName().toRawUTF8());

        ::close (fd);
    }
}
} // namespace tanvo
