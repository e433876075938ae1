#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/mount.h>

namespace tanvo::test
{
/** A small file system of its own (tmpfs) mounted on a folder for as long as it lives, to fill up
    as a full disk does. Mounting needs the administrator: where it is refused, holds() says so
    and the folder stays as it was. */
class ScopedSmallFileSystem
{
public:
    ScopedSmallFileSystem (const juce::File& folderToUse, size_t kilobytes) : folder (folderToUse)
    {
        folder.createDirectory();
        const auto options = "size=" + std::to_string (kilobytes) + "k,mode=0700";
        mounted = ::mount ("tanvo-test", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

    ~ScopedSmallFileSystem()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool holds() const { return mounted; }

    ScopedSmallFileSystem (const ScopedSmallFileSystem&) = delete;
    ScopedSmallFileSystem& operator= (const ScopedSmallFileSystem&) = delete;

private:
    juce::File folder;
    bool mounted = false;
};
} // namespace tanvo::test
