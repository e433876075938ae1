#include "ExclusiveFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tanvo
{
std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire (const juce::File& file, Result& result)
{
    result = Result::unavailable;

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return nullptr;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
        return nullptr;

    int locked = 0;

    do
        locked = ::flock (fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);

    if (locked != 0)
    {
        result = errno == EWOULDBLOCK ? Result::busy : Result::unavailable;
        ::close (fd);
        return nullptr;
    }

    result = Result::acquired;
    return std::unique_ptr<ExclusiveFileLock> (new ExclusiveFileLock (fd));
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

        auto result = ExclusiveFileLock::Result::unavailable;

        if (const auto lock = ExclusiveFileLock::tryAcquire (file, result))
            file.deleteFile();
    }
}
} // namespace tanvo
