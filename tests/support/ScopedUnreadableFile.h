#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tanvo::test
{
/** Gives an existing file or folder a mode for this thread as a user's own file has it when its
    permissions deny him: when the tests run as root (who reads and writes any file), without
    root's power to pass over file permissions on this thread. Puts the mode and the powers back
    on destruction. */
class ScopedFileMode
{
public:
    ScopedFileMode (const juce::File& f, mode_t mode) : file (f)
    {
        struct stat info = {};
        previousMode = ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0600;
        ::chmod (file.getFullPathName().toRawUTF8(), mode);

        if (::geteuid() == 0 && capabilities (SYS_capget))
        {
            kept[0] = data[0];
            kept[1] = data[1];
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            dropped = capabilities (SYS_capset);
        }
    }

    ~ScopedFileMode()
    {
        if (dropped)
        {
            data[0] = kept[0];
            data[1] = kept[1];
            capabilities (SYS_capset);
        }

        ::chmod (file.getFullPathName().toRawUTF8(), previousMode);
    }

    ScopedFileMode (const ScopedFileMode&) = delete;
    ScopedFileMode& operator= (const ScopedFileMode&) = delete;

protected:
    juce::File file;

private:
    /** capget or capset on this thread (pid 0). */
    bool capabilities (long call)
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        return ::syscall (call, &header, data) == 0;
    }

    mode_t previousMode = 0600;
    __user_cap_header_struct header {};
    __user_cap_data_struct data[2] {};
    __user_cap_data_struct kept[2] {};
    bool dropped = false;
};

/** Makes an existing file unreadable (mode 000) for this thread. Writing beside the file (in a
    folder of one's own) stays possible, so a program that replaced the file would succeed. */
class ScopedUnreadableFile : public ScopedFileMode
{
public:
    explicit ScopedUnreadableFile (const juce::File& f) : ScopedFileMode (f, 0) {}

    /** Whether the file really cannot be read now (a test skips when the system allows it anyway). */
    bool holds() const
    {
        juce::FileInputStream in (file);
        return in.failedToOpen();
    }
};

/** Makes an existing folder one whose files can be read but not renamed, added or removed
    (mode 0500, or another without write permission) for this thread. */
class ScopedUnwritableFolder : public ScopedFileMode
{
public:
    explicit ScopedUnwritableFolder (const juce::File& folder, mode_t mode = 0500) : ScopedFileMode (folder, mode) {}

    /** Whether nothing can be created in the folder now (a test skips when the system allows it anyway). */
    bool holds() const
    {
        const auto probe = file.getChildFile (".probe");
        const auto created = probe.create().wasOk();
        probe.deleteFile();
        return ! created;
    }
};
} // namespace tanvo::test
