#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <zlib.h>

namespace tanvo::test
{
using Bytes = std::vector<std::uint8_t>;

inline void put (Bytes& b, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back ((std::uint8_t) (v >> (8 * i)));
}

inline std::uint64_t get (const Bytes& b, size_t offset, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at (offset + (size_t) i);
    return v;
}

inline Bytes toBytes (const std::string& s) { return Bytes (s.begin(), s.end()); }

inline std::uint32_t crcOf (const Bytes& data)
{
    return (std::uint32_t) crc32 (0L, data.data(), (uInt) data.size());
}

/** One local member of a hand-made archive, with every field the reader looks at adjustable, so
    that archives the program's writer never makes can be built. */
struct TestMember
{
    std::string name;
    Bytes data;
    std::uint16_t flags = 0x0800;
    std::uint16_t method = 0;
    bool zip64Extra = true;
    bool crcOverride = false;
    std::uint32_t crc = 0;
    bool extraOverride = false;   // use `extra` as the whole extra field
    Bytes extra;
    bool sizeOverride = false;    // use size32/compressed32 instead of the data's size
    std::uint32_t size32 = 0, compressed32 = 0;
};

/** Local headers and data, then a one-entry central directory and the end records: the reader
    looks only at the local headers and the last 22 bytes. */
inline Bytes buildArchive (const std::vector<TestMember>& members, bool withCentralDirectory = true)
{
    Bytes b;

    for (const auto& m : members)
    {
        const auto size = (std::uint64_t) m.data.size();
        put (b, 0x04034B50, 4);
        put (b, 45, 2);
        put (b, m.flags, 2);
        put (b, m.method, 2);
        put (b, 0, 2);
        put (b, 0x21, 2);
        put (b, m.crcOverride ? m.crc : crcOf (m.data), 4);

        Bytes extra;
        std::uint32_t s32 = (std::uint32_t) size, c32 = (std::uint32_t) size;

        if (m.extraOverride)
            extra = m.extra;
        else if (m.zip64Extra)
        {
            s32 = c32 = 0xFFFFFFFF;
            put (extra, 1, 2);
            put (extra, 16, 2);
            put (extra, size, 8);
            put (extra, size, 8);
        }

        if (m.sizeOverride)
        {
            s32 = m.size32;
            c32 = m.compressed32;
        }

        put (b, c32, 4);
        put (b, s32, 4);
        put (b, m.name.size(), 2);
        put (b, extra.size(), 2);
        b.insert (b.end(), m.name.begin(), m.name.end());
        b.insert (b.end(), extra.begin(), extra.end());
        b.insert (b.end(), m.data.begin(), m.data.end());
    }

    const auto directory = b.size();

    if (withCentralDirectory)
    {
        put (b, 0x02014B50, 4);
        b.resize (b.size() + 42, 0);
    }

    const auto zip64End = b.size();
    put (b, 0x06064B50, 4);
    put (b, 44, 8);
    put (b, 45, 2);
    put (b, 45, 2);
    put (b, 0, 4);
    put (b, 0, 4);
    put (b, members.size(), 8);
    put (b, members.size(), 8);
    put (b, zip64End - directory, 8);
    put (b, directory, 8);
    put (b, 0x07064B50, 4);
    put (b, 0, 4);
    put (b, zip64End, 8);
    put (b, 1, 4);
    put (b, 0x06054B50, 4);
    put (b, 0, 4);
    put (b, 0xFFFF, 2);
    put (b, 0xFFFF, 2);
    put (b, 0xFFFFFFFF, 4);
    put (b, 0xFFFFFFFF, 4);
    put (b, 0, 2);
    return b;
}

inline Bytes readFile (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

inline void writeFile (const juce::File& f, const Bytes& b)
{
    f.replaceWithData (b.data(), b.size());
}

/** Drops the file from the system's cache, so that a reader takes it from the disk. */
inline void dropFromCache (const juce::File& f)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

inline void writeText (const juce::File& f, const std::string& text)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithData (text.data(), text.size());
}

/** A fresh folder in the (per-process) temporary folder, removed at the end of the test. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("scratch-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& path) const { return folder.getChildFile (path); }

    juce::File folder;
};

/** Runs a command through the shell and returns its exit status, or -1 when it could not run. */
inline int runQuiet (const juce::String& command)
{
    const int status = std::system ((command + " >/dev/null 2>&1").toRawUTF8());
    return status == -1 ? -1 : WEXITSTATUS (status);
}

inline bool toolExists (const juce::String& tool)
{
    return runQuiet ("command -v " + tool) == 0;
}
} // namespace tanvo::test
