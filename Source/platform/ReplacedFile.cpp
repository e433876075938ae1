#include "platform/ReplacedFile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/** Whether the entry at the path is another user's in a folder that everyone may write and that
    is sticky (as /tmp is): neither this user's nor the folder owner's. The system's rules for such
    folders keep a user from following another user's link there (fs.protected_symlinks) and from
    opening another user's file there for writing (fs.protected_regular). The program reads links
    and replaces files by renaming, which those rules never see, so it applies them itself. A
    folder that cannot be looked at counts as shared. */
bool isAnotherUsersInSharedFolder (const struct stat& entry, const std::string& path)
{
    if (entry.st_uid == ::geteuid())
        return false;

    struct stat folder {};

    if (::stat (folderOf (path).c_str(), &folder) != 0)
        return true;

    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return false;

    return folder.st_uid != entry.st_uid;
}

/** Whether the system's rule for links in shared folders lets this user follow the link. Another
    user could otherwise put a link at a name the user saves to and have the save overwrite any
    file the user may write, or land in a file that user can read. */
bool mayFollowLink (const struct stat& link, const std::string& linkPath)
{
    return ! isAnotherUsersInSharedFolder (link, linkPath);
}

/** The same for a file, or anything else at the path but a link, which has its own rule above. */
bool isAnotherUsersFile (const struct stat& entry, const std::string& path)
{
    return ! S_ISLNK (entry.st_mode) && isAnotherUsersInSharedFolder (entry, path);
}

int renameWithFlags (const std::string& from, const std::string& to, unsigned int flags)
{
    return ::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

/** Removes the replaced file that an exchange left at the new file's name, while the name still
    names it; its last blocks are released on a thread of its own when asked. */
void removeExchangedFile (const std::string& path, const struct stat& replaced, ReplacedFileRelease release)
{
    const auto held = release == ReplacedFileRelease::later ? ::open (path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW)
                                                            : invalidFileHandle();
    struct stat now {};

    if (::lstat (path.c_str(), &now) == 0 && now.st_dev == replaced.st_dev && now.st_ino == replaced.st_ino)
        ::unlink (path.c_str());

    closeFileLater (held);
}

/** The rename where the file system cannot exchange two names: the look and the rename are two
    steps. */
ReplaceResult replaceAfterLooking (const juce::File& newFile, const juce::File& target, ReplacedFileRelease release)
{
    const auto to = target.getFullPathName().toStdString();
    struct stat there {};

    if (::lstat (to.c_str(), &there) == 0 && isAnotherUsersFile (there, to))
        return ReplaceResult::anotherUsersFile;

    const auto renamed = release == ReplacedFileRelease::later ? replaceByRenameReleasingLater (newFile, target)
                                                               : replaceByRename (newFile, target);
    return renamed ? ReplaceResult::replaced : ReplaceResult::failed;
}

/** Gives the new file the permissions, with the access control list, of the file the path leads
    to (through a link), read without opening it. */
void givePermissionsOfPath (const std::string& path, const struct stat& had, FileHandle newFile)
{
    // The list's mask stands for the group bits where the list has more entries: the mode alone
    // would give the file's group what only the named entries had.
    if (const auto list = ::acl_get_file (path.c_str(), ACL_TYPE_ACCESS); list != nullptr)
    {
        const auto given = ::acl_set_fd (newFile, list) == 0;
        ::acl_free (list);

        if (given)
            return;
    }

    ::fchmod (newFile, had.st_mode & 07777);
}

/** Gives the new file the extended attributes of the file the path leads to (through a link),
    read without opening it, but those of the permissions (as attr_copy_fd leaves them). */
void giveAttributesOfPath (const std::string& path, FileHandle newFile)
{
    std::vector<char> names ((size_t) juce::jmax ((ssize_t) 0, ::listxattr (path.c_str(), nullptr, 0)));

    if (names.empty())
        return;

    names.resize ((size_t) juce::jmax ((ssize_t) 0, ::listxattr (path.c_str(), names.data(), names.size())));
    std::vector<char> value;

    for (size_t start = 0; start < names.size(); start += std::strlen (names.data() + start) + 1)
    {
        const auto* name = names.data() + start;

        if (::attr_copy_action (name, nullptr) != 0)
            continue;

        const auto size = ::getxattr (path.c_str(), name, nullptr, 0);

        if (size < 0)
            continue;

        value.resize ((size_t) size);
        const auto got = ::getxattr (path.c_str(), name, value.data(), value.size());

        if (got >= 0)
            ::fsetxattr (newFile, name, value.data(), (size_t) got, 0);
    }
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

bool isAnotherUsersFileInSharedFolder (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat there {};
    return ::lstat (path.c_str(), &there) == 0 && isAnotherUsersFile (there, path);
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

bool giveReplacedFileAttributes (const juce::File& replaced, FileHandle newFile, NewFilePermissions permissions)
{
    const auto path = replaced.getFullPathName().toStdString();
    const auto usual = permissions == NewFilePermissions::usual;

    // Opened without following a link (the caller names the file behind the links) and without
    // waiting on whatever else may be there.
    const ScopedFileHandle old (::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));

    if (! old.isValid() && errno == ENOENT)
    {
        if (usual)
            if (const ScopedFileHandle probe (makeProbeFile (folderOf (path))); probe.isValid())
                perm_copy_fd (path.c_str(), probe.get(), path.c_str(), newFile, nullptr);

        return true;
    }

    // A file that cannot be opened now (another process holds a lease on it, or this user may
    // not read it) is still reached through its name, by a handle that opens nothing: the new
    // file would otherwise stay private. Through the handle's own path, not the name, whatever the
    // name is made to lead to meanwhile.
    const ScopedFileHandle named (old.isValid() ? invalidFileHandle() : ::open (path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const auto namedPath = "/proc/self/fd/" + std::to_string (named.get());
    struct stat had {};

    if ((old.isValid() ? ::fstat (old.get(), &had) : ::fstat (named.get(), &had)) != 0)
        return true;

    // Looked at through the handle the attributes are read from: a file put at the name since any
    // earlier look lends nothing either.
    if (isAnotherUsersFile (had, path))
        return false;

    if (! S_ISREG (had.st_mode))
        return true;

    if (usual)
    {
        // The owner can be given only by the administrator (saving another user's file), the group
        // by a user in it. Given first, as a change of owner or group may clear mode bits.
        if (::fchown (newFile, had.st_uid, had.st_gid) != 0)
            juce::ignoreUnused (::fchown (newFile, (uid_t) -1, had.st_gid));

        // The permissions and the access control list together: where the list has more entries,
        // the mode's group bits are its mask, not what the file's group may do.
        if (old.isValid())
            perm_copy_fd (path.c_str(), old.get(), path.c_str(), newFile, nullptr);
        else
            givePermissionsOfPath (namedPath, had, newFile);

        // The file stays in this user's group, which must not be given what another group had.
        struct stat made {};

        if (::fstat (newFile, &made) == 0 && made.st_gid != had.st_gid)
            ::fchmod (newFile, made.st_mode & 0707);
    }

    // Every extended attribute but those of the permissions, which were given above or are not
    // wanted on a file for its owner alone.
    if (old.isValid())
        attr_copy_fd (path.c_str(), old.get(), path.c_str(), newFile, nullptr, nullptr);
    else
        giveAttributesOfPath (namedPath, newFile);

    return true;
}

ReplaceResult replaceUnlessAnotherUsersFile (const juce::File& newFile, const juce::File& target, ReplacedFileRelease release)
{
    const auto from = newFile.getFullPathName().toStdString(), to = target.getFullPathName().toStdString();

    // Nothing at the target takes the name at once; something there is exchanged with the new file
    // in one step and looked at where it then is, and put back if it is another user's. The target
    // never lacks a file, and what another user put there at any moment stays theirs.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (renameWithFlags (from, to, RENAME_NOREPLACE) == 0)
            return ReplaceResult::replaced;

        if (errno != EEXIST)
            break;

        if (renameWithFlags (from, to, RENAME_EXCHANGE) != 0)
        {
            if (errno == ENOENT)
                continue; // gone again meanwhile

            break;
        }

        struct stat replaced {};

        if (::lstat (from.c_str(), &replaced) != 0)
            return ReplaceResult::replaced;

        // A folder is never replaced by a file, as a plain rename refuses it.
        if (isAnotherUsersFile (replaced, to) || S_ISDIR (replaced.st_mode))
        {
            renameWithFlags (from, to, RENAME_EXCHANGE);
            return S_ISDIR (replaced.st_mode) ? ReplaceResult::failed : ReplaceResult::anotherUsersFile;
        }

        removeExchangedFile (from, replaced, release);
        return ReplaceResult::replaced;
    }

    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return ReplaceResult::failed;

    return replaceAfterLooking (newFile, target, release);
}
} // namespace tanvo::platform
