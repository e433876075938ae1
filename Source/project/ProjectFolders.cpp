#include "project/ProjectFolders.h"

#include "platform/ExclusiveFileLock.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tanvo::project
{
namespace detail
{
std::function<void (const juce::File&)> betweenProjectFolderMadeAndLocked;
} // namespace detail

namespace
{
constexpr const char* folderPrefix = "tanvo-project-";
constexpr size_t folderIdLength = 32;

/** Deeper than anything the program makes in a project folder: a folder nested further is left. */
constexpr int maxDepth = 32;

/** The names in the open folder, read through a handle of their own. */
std::vector<std::string> namesIn (int folder)
{
    std::vector<std::string> names;
    const int listed = ::fcntl (folder, F_DUPFD_CLOEXEC, 0);

    if (listed < 0)
        return names;

    DIR* const entries = ::fdopendir (listed);

    if (entries == nullptr)
    {
        ::close (listed);
        return names;
    }

    ::rewinddir (entries);

    while (const auto* entry = ::readdir (entries))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (entries);
    return names;
}

/** Removes everything in the open folder through its handle, never through a path that could be
    made to lead elsewhere meanwhile: a link is removed, not followed. False where it stopped or
    something stayed. */
bool removeContents (int folder, int depth, const std::function<bool()>& shouldStop)
{
    if (depth > maxDepth)
        return false;

    auto removedAll = true;

    for (const auto& name : namesIn (folder))
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        if (::unlinkat (folder, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;

        const tanvo::platform::ScopedFileHandle inner (::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        if (! inner.isValid() || ! removeContents (inner.get(), depth + 1, shouldStop)
            || ::unlinkat (folder, name.c_str(), AT_REMOVEDIR) != 0)
            removedAll = false;
    }

    return removedAll;
}
/** When the system started (the kernel's boot time); 0 where it cannot be told. */
std::time_t systemStartTime()
{
    const auto text = juce::File ("/proc/stat").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("btime "))
            return (std::time_t) line.substring (6).trim().getLargeIntValue();

    return 0;
}
} // namespace

LockedProjectFolder makeLockedProjectFolder()
{
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    tanvo::platform::createFolder (temporary);

    // A name taken already (by anyone) is never used, and a sweep that takes the folder before its
    // lock leaves a new name to try.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto candidate = temporary.getChildFile (folderPrefix + juce::Uuid().toString());
        const auto path = candidate.getFullPathName().toStdString();

        // Sticky, which changes nothing in a folder only its owner may write: the mark of a folder
        // whose maker locks it, as against one an earlier version made, which no lock tells about.
        if (::mkdir (path.c_str(), S_IRWXU | S_ISVTX) != 0)
        {
            if (errno == EEXIST)
                continue;

            break;
        }

        if (detail::betweenProjectFolderMadeAndLocked != nullptr)
            detail::betweenProjectFolderMadeAndLocked (candidate);

        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            continue;

        // Where folders cannot be locked, the folder is this process's all the same.
        if (tanvo::tryLockOpenFile (fd) != EWOULDBLOCK && tanvo::pathNamesOpenFile (candidate, fd))
            return { candidate, fd };

        ::close (fd);
    }

    return {};
}

int removeAbandonedProjectFolders (const std::function<bool()>& shouldStop, std::optional<std::time_t> systemStart)
{
    const auto started = systemStart.has_value() ? *systemStart : systemStartTime();

    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
    const tanvo::platform::ScopedFileHandle folder (::open (temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int removed = 0;

    if (! folder.isValid())
        return removed;

    for (const auto& name : namesIn (folder.get()))
    {
        if (shouldStop != nullptr && shouldStop())
            break;

        if (! tanvo::platform::isPrefixedHexName (name, folderPrefix, folderIdLength))
            continue;

        // Opened without following a link and without waiting on whatever else is there. Only
        // this user's own folders: in a temporary folder shared with other users, where the
        // administrator may remove anything, another user's is none of this user's runs left.
        const auto path = temporary + "/" + name;
        const tanvo::platform::ScopedFileHandle project (::openat (folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};

        if (! project.isValid() || ::fstat (project.get(), &opened) != 0 || opened.st_uid != ::geteuid())
            continue;

        // The process that made the folder holds its lock for as long as it uses it; the lock is
        // held here in turn while the folder is removed, and only while its name still names it.
        if (tanvo::tryLockOpenFile (project.get()) != 0
            || ! tanvo::pathNamesOpenFile (juce::File (juce::String::fromUTF8 (path.data(), (int) path.size())), project.get()))
            continue;

        // An earlier version's folder has no lock to tell whether its program still runs: only one
        // last changed before the system started is surely left over.
        if ((opened.st_mode & S_ISVTX) == 0 && opened.st_ctime >= started)
            continue;

        if (removeContents (project.get(), 0, shouldStop) && ::unlinkat (folder.get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }

    return removed;
}

AbandonedProjectFolderSweep::AbandonedProjectFolderSweep()
{
    try
    {
        sweep = std::thread ([this] { removeAbandonedProjectFolders ([this] { return stopping.load(); }); });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the next start sweeps.
    }
}

AbandonedProjectFolderSweep::~AbandonedProjectFolderSweep()
{
    stopping = true;
    waitUntilDone();
}

void AbandonedProjectFolderSweep::waitUntilDone()
{
    if (sweep.joinable())
        sweep.join();
}
} // namespace tanvo::project
