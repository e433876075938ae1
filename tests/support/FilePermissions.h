#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tanvo::test
{
/** Sets the process's file mode mask for the life of the object. */
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    mode_t previous;
};

/** The file's permission bits (set-id and sticky bits included), or -1 when it cannot be told. */
inline int permissionsOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** The file's group, or -1 when it cannot be told. */
inline long groupOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (long) info.st_gid : -1;
}

/** A group other than the one this process gives its new files, which it may give a file: any
    for root, otherwise one of the user's other groups; none when the user has no other. */
inline std::optional<gid_t> anotherGroupOfTheUser()
{
    const auto own = ::getegid();

    if (::geteuid() == 0)
        return own == 4242 ? 4243 : 4242;

    std::vector<gid_t> groups ((size_t) juce::jmax (0, ::getgroups (0, nullptr)));
    groups.resize ((size_t) juce::jmax (0, ::getgroups ((int) groups.size(), groups.data())));

    for (const auto group : groups)
        if (group != own)
            return group;

    return std::nullopt;
}
} // namespace tanvo::test
