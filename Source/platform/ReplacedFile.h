#pragma once

#include <juce_core/juce_core.h>

#include "platform/FileOperations.h"

/** What a save that replaces a file by renaming a new one over it must find out about the file
    first, and give the new file before the rename, so that the user finds the saved file where it
    lives, with what it had. */
namespace tanvo::platform
{
/** The file that a save to the path replaces: the path with the symbolic links at its end followed
    (a relative link from the link's own folder), so that a save through a link writes the file the
    link names and the link stays. The path itself when it is no link. A link to nothing names the
    file it would make, whose folder must exist. An empty File where the links go round in a loop,
    or cannot be read, and where a link is one the system would not follow for this user: a link
    in a folder that everyone may write and that is sticky, which is neither the user's nor the
    folder owner's (then linkRefused, when given, is set). */
juce::File fileBehindLinks (const juce::File& path, bool* linkRefused = nullptr);

/** Whether what is at the path (not following a link; a link has the rule of fileBehindLinks) is
    one the system's rule for shared folders keeps from this user: in a folder that everyone may
    write and that is sticky (as /tmp is), one that is neither the user's nor the folder owner's.
    The system refuses to open such a file for writing (fs.protected_regular); a save neither
    replaces it nor gives the saved file its owner or permissions, which would hand what the user
    saved to whoever put the file at that name. */
bool isAnotherUsersFileInSharedFolder (const juce::File& file);

/** Whether the file is a regular file that the user may not write: one made read-only (no write
    permission for this user; for the administrator, none for anyone) or one on a read-only file
    system. A save must keep such a file as it is. */
bool isReadOnlyFile (const juce::File& file);

/** Gives the new file, through its handle and before it is renamed over the file it replaces,
    what the replaced file has: its owner and group where this user may give them, its permissions
    with its access control list, and its extended attributes. A group that cannot be given gets
    none of the permissions meant for the replaced file's group. With no file to replace, the new
    file gets the permissions any file made in that folder gets (the user's mask, the folder's
    default access control list). With owner-only permissions, the new file keeps them and takes
    only the extended attributes. A replaced file that cannot be opened now (another process's
    lease on it, no permission to read it) is read through its name instead. Best effort: a file
    system without permissions or attributes has none to keep, and the new file then stays as
    private as it was made. False, with nothing given, where the file found is another user's in a
    shared folder (isAnotherUsersFileInSharedFolder): the save must not replace it. */
bool giveReplacedFileAttributes (const juce::File& replaced, FileHandle newFile, NewFilePermissions permissions);

enum class ReplaceResult
{
    replaced,
    anotherUsersFile, // what is at the target is another user's in a shared folder, and stays
    failed
};

/** When the replaced file is released: in the rename (small files), or by a thread of its own,
    as replaceByRenameReleasingLater does (large ones). */
enum class ReplacedFileRelease
{
    now,
    later
};

/** Renames the new file over the target in one step, as replaceByRename does, unless what is at
    the target at that moment is another user's in a shared folder (isAnotherUsersFileInSharedFolder),
    even one put there after every earlier look: that stays where it is, and the new file under its
    own name. The rename is not yet durable: flush the folder after it. */
ReplaceResult replaceUnlessAnotherUsersFile (const juce::File& newFile, const juce::File& target, ReplacedFileRelease release);
} // namespace tanvo::platform
