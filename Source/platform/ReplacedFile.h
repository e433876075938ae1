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
    private as it was made. */
void giveReplacedFileAttributes (const juce::File& replaced, FileHandle newFile, NewFilePermissions permissions);
} // namespace tanvo::platform
