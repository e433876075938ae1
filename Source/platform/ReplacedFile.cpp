#include "platform/ReplacedFile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tanvo::platform
{
namespace
{
/** As many links as the system itself follows in one path before it calls it a loop. */
constexpr int maxLinksFollowed = 40;

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');

    if (slash == std::string::npos)
        return ".";

    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

/** The text of the link; empty where it cannot be read. */
std::string readLink (const std::string& path)
{
    std::vector<char> text (256);

    for (;;)
    {
        const auto length = ::readlink (path.c_str(), text.data(), text.size());

        if (length < 0)
            return {};

        if ((size_t) length < text.size())
            return std::string (text.data(), (size_t) length);

        if (text.size() >= 65536)
            return {};

        text.resize (text.size() * 4);
    }
}

/** Whether the system's rule for links in shared folders lets this user follow the link: one in a
    folder that everyone may write and that is sticky (as /tmp is) is followed only when it is the
    user's own or belongs to the folder's owner. Another user could otherwise put a link at a name
    the user saves to and have the save overwrite any file the user may write, or land in a file
    that user can read. The link is read and its target named here, so the system's own check of
    that rule, where it is on, never sees it. */
bool mayFollowLink (const struct stat& link, const std::string& linkPath)
{
    if (link.st_uid == ::geteuid())
        return true;

    struct stat folder {};

    if (::stat (folderOf (linkPath).c_str(), &folder) != 0)
        return false;

    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;

    return folder.st_uid == link.st_uid;
}

/** A new, empty file in the folder with the permissions that every file made there gets: it has no
    name, or loses it at once, so that nothing is ever left of it. */
FileHandle makeProbeFile (const std::string& folder)
{
    if (const auto unnamed = ::open (folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); unnamed >= 0)
        return unnamed;

    // A file system that cannot make a file without a name.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto name = folder + "/." + juce::Uuid().toString().toStdString() + ".new";
        const auto named = createNewFile (name.c_str());

        if (named != invalidFileHandle())
        {
            ::unlink (name.c_str());
            return named;
        }

        if (errno != EEXIST)
            break;
    }

    return invalidFileHandle();
}
} // namespace

juce::File fileBehindLinks (const juce::File& file, bool* linkRefused)
{
    auto path = file.getFullPathName().toStdString();
    int followed = 0;

    if (linkRefused != nullptr)
        *linkRefused = false;

    for (;;)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        if (++followed > maxLinksFollowed)
            return {};

        if (! mayFollowLink (info, path))
        {
            if (linkRefused != nullptr)
                *linkRefused = true;

            return {};
        }

        const auto target = readLink (path);

        if (target.empty())
            return {};

        // Joined as text and left to the system to walk: a ".." after a linked folder is the
        // folder above the one it links to.
        path = target.front() == '/' ? target : folderOf (path) + "/" + target;
    }

    if (followed == 0)
        return file;

    // The folder as the system walks it, so that the name is that of the file itself.
    const auto name = path.substr (path.find_last_of ('/') + 1);
    char* const folder = ::realpath (folderOf (path).c_str(), nullptr);

    if (folder == nullptr)
        return {};

    std::string canonical (folder);
    std::free (folder);

    if (name.empty() || name == "." || name == "..")
        return {};

    const auto named = (canonical == "/" ? std::string() : canonical) + "/" + name;
    return juce::File (juce::String::fromUTF8 (named.c_str(), (int) named.size()));
}

bool isReadOnlyFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toRawUTF8();
    struct stat info {};

    if (::stat (path, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    // The administrator may write any file: one with no write permission for anyone was made
    // read-only all the same.
    if (::geteuid() == 0 && (info.st_mode & 0222) == 0)
        return true;

    if (::faccessat (AT_FDCWD, path, W_OK, AT_EACCESS) == 0)
        return false;

    // EPERM: an immutable file.
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

void giveReplacedFileAttributes (const juce::File& replaced, FileHandle newFile, NewFilePermissions permissions)
{
    const auto path = replaced.getFullPathName().toStdString();
    const auto usual = permissions == NewFilePermissions::usual;

    // Opened without following a link (the caller names the file behind the links) and without
    // waiting on whatever else may be there.
    const ScopedFileHandle old (::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));

    if (! old.isValid())
    {
        if (errno == ENOENT && usual)
            if (const ScopedFileHandle probe (makeProbeFile (folderOf (path))); probe.isValid())
                perm_copy_fd (path.c_str(), probe.get(), path.c_str(), newFile, nullptr);

        return;
    }

    struct stat had {};

    if (::fstat (old.get(), &had) != 0 || ! S_ISREG (had.st_mode))
        return;

    if (usual)
    {
        // The owner can be given only by the administrator (saving another user's file), the group
        // by a user in it. Given first, as a change of owner or group may clear mode bits.
        if (::fchown (newFile, had.st_uid, had.st_gid) != 0)
            juce::ignoreUnused (::fchown (newFile, (uid_t) -1, had.st_gid));

        // The permissions and the access control list together: where the list has more entries,
        // the mode's group bits are its mask, not what the file's group may do.
        perm_copy_fd (path.c_str(), old.get(), path.c_str(), newFile, nullptr);

        // The file stays in this user's group, which must not be given what another group had.
        struct stat made {};

        if (::fstat (newFile, &made) == 0 && made.st_gid != had.st_gid)
            ::fchmod (newFile, made.st_mode & 0707);
    }

    // Every extended attribute but those of the permissions, which were given above or are not
    // wanted on a file for its owner alone.
    attr_copy_fd (path.c_str(), old.get(), path.c_str(), newFile, nullptr, nullptr);
}
} // namespace tanvo::platform
