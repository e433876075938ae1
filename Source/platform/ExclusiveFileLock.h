#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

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

    ~ExclusiveFileLock();

private:
    explicit ExclusiveFileLock (int descriptor) noexcept : fd (descriptor) {}

    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveFileLock)
};

/** Deletes the files directly in the folder that isLeftover accepts and whose lock can be taken:
    what writers that were killed or crashed left behind. A writer still running holds the lock on
    its file, so its file stays; the lock is never taken through a link. */
void removeUnlockedFiles (const juce::File& folder, const std::function<bool (const juce::File&)>& isLeftover);
} // namespace tanvo
