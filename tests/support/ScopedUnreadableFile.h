#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tanvo::test
{
/** Makes an existing file unreadable for this thread as a user's own file is when its
    permissions deny him: mode 000, and, when the tests run as root (who reads any file), without
    root's power to pass over file permissions on this thread. Writing beside the file (in a
    folder of one's own) stays possible, so a program that replaced the file would succeed. Puts
    the mode and the powers back on destruction. */
class ScopedUnreadableFile
{
public:
    explicit ScopedUnreadableFile (const juce::File& f) : file (f)
    {
        struct stat info = {};
        previousMode = ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0600;
        ::chmod (file.getFullPathName().toRawUTF8(), 0);

        if (::geteuid() == 0 && capabilities (SYS_capget))
        {
            kept[0] = data[0];
            kept[1] = data[1];
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            dropped = capabilities (SYS_capset);
        }
    }

    ~ScopedUnreadableFile()
    {
        if (dropped)
        {
            data[0] = kept[0];
            data[1] = kept[1];
            capabilities (SYS_capset);
        }

        ::chmod (file.getFullPathName().toRawUTF8(), previousMode);
    }

    ScopedUnreadableFile (const ScopedUnreadableFile&) = delete;
    ScopedUnreadableFile& operator= (const ScopedUnreadableFile&) = delete;

    /** Whether the file really cannot be read now (a test skips when the system allows it anyway). */
    bool holds() const
    {
        juce::FileInputStream in (file);
        return in.failedToOpen();
    }

private:
    /** capget or capset on this thread (pid 0). */
    bool capabilities (long call)
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        return ::syscall (call, &header, data) == 0;
    }

    juce::File file;
    mode_t previousMode = 0600;
    __user_cap_header_struct header {};
    __user_cap_data_struct data[2] {};
    __user_cap_data_struct kept[2] {};
    bool dropped = false;
};
} // namespace tanvo::test
