#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace tanvo::test
{
/** Puts a named pipe at the path; false when it cannot. */
inline bool makeNamedPipe (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** The type of what stands at the path, the path itself not followed (S_IFREG, S_IFIFO, S_IFDIR ...);
    0 when nothing does. */
inline mode_t fileTypeAt (const juce::File& file)
{
    struct stat info = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** What can stand at a per-user file's path instead of the file: a named pipe, whose read waits for
    a writer, and a folder. */
struct NotARegularFile
{
    const char* name;
    bool (*make) (const juce::File&);
    mode_t type;
};

inline const NotARegularFile notRegularFiles[] = {
    { "a named pipe", makeNamedPipe, S_IFIFO },
    { "a folder", [] (const juce::File& file) { return file.createDirectory().wasOk(); }, S_IFDIR },
};
} // namespace tanvo::test
