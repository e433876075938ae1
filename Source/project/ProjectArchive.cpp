#include "project/ProjectArchive.h"

#include "platform/FileOperations.h"
#include "project/ProjectFolders.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace tanvo::project
{
namespace
{
constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t zip64EndSignature = 0x06064B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t endRecordSignature = 0x06054B50;

constexpr std::uint16_t zipVersion = 45;
constexpr std::uint16_t utf8NameFlag = 0x0800;
constexpr std::uint16_t dosDate1980 = 0x0021;
constexpr std::uint32_t sizeInZip64 = 0xFFFFFFFF;
constexpr int maxNameBytes = 4095;
constexpr int maxMembers = 4096;
constexpr juce::int64 endRecordSize = 22;
constexpr juce::int64 smallestArchive = 22 + 20 + 56;
constexpr int copyBufferSize = 1 << 20;
constexpr std::int64_t readChunkSize = 256 << 10; // stays in the cache for the CRC and the caller
constexpr int outputBufferSize = 65536;

/** How much of an archive being written is left in memory before its writing to the disk is
    started. */
constexpr juce::int64 writeAheadBytes = (juce::int64) 8 << 20;

constexpr const char* writeFailed = "Project write failed; previous file was preserved";

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

/** Little-endian record builder: each header is assembled here and written in one call. */
class LittleEndianBytes
{
public:
    void u16 (std::uint32_t v) { for (int i = 0; i < 2; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); }
    void u32 (std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); }
    void u64 (std::uint64_t v) { for (int i = 0; i < 8; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); }
    void raw (const void* data, size_t size)
    {
        auto* p = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + size);
    }

    bool writeTo (juce::OutputStream& out) const { return out.write (bytes.data(), bytes.size()); }

private:
    std::vector<std::uint8_t> bytes;
};

std::uint64_t readLittleEndian (const std::uint8_t* p, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

/** Reads up to size bytes; whatever the file does not hold reads as zeros. Returns the count read. */
int readZeroFilled (juce::InputStream& in, std::uint8_t* dest, int size)
{
    std::fill (dest, dest + size, std::uint8_t (0));
    int total = 0;

    while (total < size)
    {
        const int got = in.read (dest + total, size - total);
        if (got <= 0)
            break;
        total += got;
    }

    return total;
}

struct MemberRecord
{
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;
    std::uint32_t crc = 0;
};

/** Names are compared as UTF-8 bytes, which orders them by code point; "/" stands for the folder
    separator and is compared as a backslash so the order matches on every platform. */
bool memberNameLess (const juce::String& a, const juce::String& b)
{
    const auto* pa = reinterpret_cast<const std::uint8_t*> (a.toRawUTF8());
    const auto* pb = reinterpret_cast<const std::uint8_t*> (b.toRawUTF8());

    for (;; ++pa, ++pb)
    {
        const unsigned ca = *pa == '/' ? 0x5Cu : *pa;
        const unsigned cb = *pb == '/' ? 0x5Cu : *pb;

        if (ca != cb || ca == 0)
            return ca < cb;
    }
}

/** The name checks of the reader: nothing absolute, no parent references, no separators or drive
    letters of other platforms, no repeated member. Also refuses bytes that are not UTF-8 and NUL
    bytes, which would otherwise decode to a different (shorter) name than the one checked. */
bool isSafeMemberName (const char* bytes, int size, juce::String& decoded)
{
    if (std::find (bytes, bytes + size, '\0') != bytes + size)
        return false;

    if (! juce::CharPointer_UTF8::isValidString (bytes, size))
        return false;

    decoded = juce::String::fromUTF8 (bytes, size);
    return isPlainMemberPath (decoded);
}
} // namespace

//==============================================================================
Directory::Directory()
{
    // The user's alone, whatever the user's mask: an opened project's stems live here for the
    // whole session, and another user must not read what the project itself keeps from them. Its
    // lock, held for as long as this lives, keeps a later start's sweep off it; a folder this run
    // could not remove (a crash, a kill) is the sweep's.
    const auto made = makeLockedProjectFolder();

    if (made.folder == juce::File())
        fail ("Cannot create project staging directory");

    folder = made.folder;
    lock = made.lock;
}

Directory::~Directory()
{
    folder.deleteRecursively (false);

    if (lock != tanvo::platform::invalidFileHandle())
        tanvo::platform::closeFile (lock);
}

std::shared_ptr<Directory> createProjectStagingDirectory()
{
    return std::make_shared<Directory>();
}

//==============================================================================
bool isPlainMemberPath (const juce::String& path)
{
    return path.isNotEmpty()
        && ! path.startsWithChar ('/')
        && ! path.contains ("..")
        && ! path.containsChar ('\\')
        && ! path.containsChar (':');
}

int archiveMemberRank (const juce::String& memberName)
{
    const auto fileName = memberName.fromLastOccurrenceOf ("/", false, false);

    if (fileName == "manifest.json")
        return 0;
    if (fileName == "project.xml")
        return 1;
    return 2;
}

std::vector<StagedMember> archiveMemberOrder (const juce::File& stagingFolder)
{
    std::vector<StagedMember> members;

    for (const auto& file : stagingFolder.findChildFiles (juce::File::findFiles, true, "*",
                                                          juce::File::FollowSymlinks::no))
    {
        members.push_back ({ file, file.getRelativePathFrom (stagingFolder).replaceCharacter ('\\', '/') });
    }

    std::stable_sort (members.begin(), members.end(), [] (const StagedMember& a, const StagedMember& b)
    {
        const int rankA = archiveMemberRank (a.name), rankB = archiveMemberRank (b.name);
        return rankA != rankB ? rankA < rankB : memberNameLess (a.name, b.name);
    });

    return members;
}

std::uint32_t crc32Update (std::uint32_t crc, const void* data, size_t size) noexcept
{
    return (std::uint32_t) libdeflate_crc32 (crc, data, size);
}

std::uint32_t copyStreamWithCrc32 (juce::InputStream& input, juce::OutputStream& output,
                                   std::int64_t byteCount, const std::function<void()>& progress)
{
    std::vector<std::uint8_t> buffer ((size_t) std::clamp<std::int64_t> (byteCount, 1, copyBufferSize));
    std::uint32_t crc = 0;
    std::int64_t remaining = byteCount;

    while (remaining > 0)
    {
        const int wanted = (int) std::min<std::int64_t> (remaining, (std::int64_t) buffer.size());
        const int got = input.read (buffer.data(), wanted);

        if (got <= 0 || ! output.write (buffer.data(), (size_t) got))
            fail ("Project media read/write failed");

        crc = crc32Update (crc, buffer.data(), (size_t) got);
        remaining -= got;

        if (progress)
            progress();
    }

    return crc;
}

//==============================================================================
namespace
{
/** Passes a member's bytes on to the archive, counting them and computing their CRC. */
class MemberOutputStream final : public juce::OutputStream
{
public:
    explicit MemberOutputStream (juce::OutputStream& destination) : out (destination) {}

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return count; }

    bool write (const void* data, size_t numBytes) override
    {
        crc = crc32Update (crc, data, numBytes);
        count += (juce::int64) numBytes;
        failed = ! out.write (data, numBytes) || failed;
        return ! failed;
    }

    std::uint32_t crc = 0;
    juce::int64 count = 0;
    bool failed = false;

private:
    juce::OutputStream& out;
};

/** Writes one member: its local header with the ZIP64 sizes, its bytes, and then its CRC into
    the header. False when a write or seek failed; throws when the member's size was wrong. */
bool writeMember (juce::OutputStream& out, const ArchiveMember& member, MemberRecord& record, std::vector<std::uint8_t>& scratch)
{
    record.name = member.name.toStdString();

    if (record.name.empty() || record.name.size() > (size_t) maxNameBytes)
        fail ("Invalid project member name");

    record.size = (std::uint64_t) std::max<std::int64_t> (0, member.size);
    record.headerOffset = (std::uint64_t) out.getPosition();

    LittleEndianBytes header;
    header.u32 (localHeaderSignature);
    header.u16 (zipVersion);
    header.u16 (utf8NameFlag);
    header.u16 (0);                         // stored
    header.u16 (0);                         // time
    header.u16 (dosDate1980);
    header.u32 (0);                         // CRC, patched after the data
    header.u32 (sizeInZip64);
    header.u32 (sizeInZip64);
    header.u16 ((std::uint32_t) record.name.size());
    header.u16 (20);
    header.raw (record.name.data(), record.name.size());
    header.u16 (0x0001);
    header.u16 (16);
    header.u64 (record.size);
    header.u64 (record.size);
    auto ok = header.writeTo (out);

    MemberOutputStream sink (out);

    try
    {
        if (member.write)
            member.write (sink, scratch);
    }
    catch (const std::runtime_error&)
    {
        // The member's writer names its own failure ("Cannot stage audio", ...); when the archive
        // itself could not take the bytes (a full disk), that is the failure to report.
        if (sink.failed)
            fail (writeFailed);

        throw;
    }

    if ((std::uint64_t) sink.count != record.size)
        fail ("Project media read/write failed");

    record.crc = sink.crc;
    ok = ! sink.failed && ok;

    // Patch the CRC into the header instead of reading the member twice.
    const auto end = out.getPosition();
    LittleEndianBytes crcBytes;
    crcBytes.u32 (record.crc);
    ok = out.setPosition ((juce::int64) record.headerOffset + 14) && ok;
    ok = crcBytes.writeTo (out) && ok;
    ok = out.setPosition (end) && ok;
    return ok;
}

bool writeCentralDirectory (juce::OutputStream& out, const std::vector<MemberRecord>& records)
{
    auto ok = true;

    for (const auto& record : records)
    {
        LittleEndianBytes central;
        central.u32 (centralHeaderSignature);
        central.u16 (zipVersion);
        central.u16 (zipVersion);
        central.u16 (utf8NameFlag);
        central.u16 (0);
        central.u16 (0);
        central.u16 (dosDate1980);
        central.u32 (record.crc);
        central.u32 (sizeInZip64);
        central.u32 (sizeInZip64);
        central.u16 ((std::uint32_t) record.name.size());
        central.u16 (28);
        central.u16 (0);                        // comment
        central.u16 (0);                        // disk
        central.u16 (0);                        // internal attributes
        central.u32 (0);                        // external attributes
        central.u32 (sizeInZip64);              // header offset, in the extra field
        central.raw (record.name.data(), record.name.size());
        central.u16 (0x0001);
        central.u16 (24);
        central.u64 (record.size);
        central.u64 (record.size);
        central.u64 (record.headerOffset);
        ok = central.writeTo (out) && ok;
    }

    return ok;
}

/** The ZIP64 end record, its locator and the end record, after the central directory. */
bool writeArchiveEnd (juce::OutputStream& out, std::uint64_t memberCount, std::uint64_t directoryOffset)
{
    const auto zip64EndOffset = (std::uint64_t) out.getPosition();

    LittleEndianBytes tail;
    tail.u32 (zip64EndSignature);
    tail.u64 (44);
    tail.u16 (zipVersion);
    tail.u16 (zipVersion);
    tail.u32 (0);
    tail.u32 (0);
    tail.u64 (memberCount);
    tail.u64 (memberCount);
    tail.u64 (zip64EndOffset - directoryOffset);
    tail.u64 (directoryOffset);

    tail.u32 (zip64LocatorSignature);
    tail.u32 (0);
    tail.u64 (zip64EndOffset);
    tail.u32 (1);

    tail.u32 (endRecordSignature);
    tail.u16 (0);
    tail.u16 (0);
    tail.u16 (0xFFFF);
    tail.u16 (0xFFFF);
    tail.u32 (sizeInZip64);
    tail.u32 (sizeInZip64);
    tail.u16 (0);
    return tail.writeTo (out);
}

/** Packs the members in archive order into out, whose file the handle also has open; returns the
    archive's length, or -1 when a write or seek failed. */
juce::int64 packMembers (std::vector<ArchiveMember> members, juce::OutputStream& out, tanvo::platform::FileHandle diskWriter)
{
    std::stable_sort (members.begin(), members.end(), [] (const ArchiveMember& a, const ArchiveMember& b)
    {
        const int rankA = archiveMemberRank (a.name), rankB = archiveMemberRank (b.name);
        return rankA != rankB ? rankA < rankB : memberNameLess (a.name, b.name);
    });

    bool ok = true;
    std::vector<MemberRecord> records;
    records.reserve (members.size());
    std::vector<std::uint8_t> scratch;

    // The archive is flushed to the disk once it is whole; starting to write what each member
    // leaves behind lets that flush find most of it there already.
    juce::int64 startedUpTo = 0;

    for (const auto& member : members)
    {
        MemberRecord record;
        ok = writeMember (out, member, record, scratch) && ok;
        records.push_back (std::move (record));

        // writeMember ends with a seek, which has written out the stream's buffer.
        if (const auto written = out.getPosition(); written - startedUpTo >= writeAheadBytes)
        {
            tanvo::platform::startWritingToDisk (diskWriter, startedUpTo, written - startedUpTo);
            startedUpTo = written;
        }
    }

    const auto directoryOffset = (std::uint64_t) out.getPosition();
    ok = writeCentralDirectory (out, records) && ok;
    ok = writeArchiveEnd (out, records.size(), directoryOffset) && ok;
    return ok ? out.getPosition() : -1;
}
} // namespace

void writeProjectArchive (std::vector<ArchiveMember> members, const juce::File& destination)
{
    juce::FileOutputStream out (destination, outputBufferSize);

    if (! out.openedOk())
        fail ("Cannot write project");

    // A new file needs no truncation, which would flush it to the disk an extra time.
    bool ok = out.getPosition() == 0 || (out.setPosition (0) && out.truncate().wasOk());

    const tanvo::platform::ScopedFileHandle diskWriter (tanvo::platform::openFileForReading (destination));
    const auto end = packMembers (std::move (members), out, diskWriter.get());
    out.flush(); // also pushes the file to the disk

    // A full disk may take only part of the last write, which sets no error: the length tells.
    ok = ok && end >= 0 && destination.getSize() == end;

    if (! ok || out.getStatus().failed())
        fail (writeFailed);
}

void writeProjectArchive (std::vector<ArchiveMember> members, tanvo::platform::FileHandle newFile)
{
    // Every write is checked (a short one is retried, and fails on a full disk), so the stream's
    // failure flag tells what the length tells above.
    bool failed = false;
    tanvo::platform::NewFileOutputStream out (newFile, outputBufferSize, &failed);
    const auto end = packMembers (std::move (members), out, newFile);

    if (! out.close() || end < 0 || failed)
        fail (writeFailed);
}

void writeProjectArchive (const juce::File& stagingFolder, const juce::File& destination)
{
    std::vector<ArchiveMember> members;

    for (const auto& staged : archiveMemberOrder (stagingFolder))
    {
        const auto file = staged.file;
        const auto size = std::max<juce::int64> (0, file.getSize());
        members.push_back ({ staged.name, size, [file, size] (juce::OutputStream& out, std::vector<std::uint8_t>&)
        {
            juce::FileInputStream in (file);

            if (! in.openedOk())
                fail ("Missing collected media");

            copyStreamWithCrc32 (in, out, size, {});
        } });
    }

    writeProjectArchive (std::move (members), destination);
}

//==============================================================================
namespace
{
/** The fields of a local header that the reader uses, after its signature. */
struct LocalHeaderFields
{
    std::uint32_t crc = 0, compressed32 = 0, uncompressed32 = 0;
    int nameLength = 0, extraLength = 0;
};

/** The archive ends with the end-of-directory record; without it the save never finished. */
void checkEndRecord (juce::InputStream& in, juce::int64 length)
{
    std::array<std::uint8_t, 4> signature {};

    in.setPosition (length - endRecordSize);
    if (readZeroFilled (in, signature.data(), 4) != 4 || readLittleEndian (signature.data(), 4) != endRecordSignature)
        fail ("Missing project commit record");
}

/** The path, when it names a regular file: opening a pipe would wait for a writer for ever. */
const juce::File& refuseAllButFiles (const juce::File& archive)
{
    if (! tanvo::platform::isRegularFile (archive))
        fail ("Cannot open project");

    return archive;
}

/** Reads the fixed part of a local header and refuses what this reader does not support. */
LocalHeaderFields readLocalHeaderFields (juce::InputStream& in)
{
    std::array<std::uint8_t, 26> h {};
    readZeroFilled (in, h.data(), (int) h.size());

    const auto flags = (std::uint32_t) readLittleEndian (&h[2], 2);
    const auto method = (std::uint32_t) readLittleEndian (&h[4], 2);

    LocalHeaderFields fields;
    fields.crc = (std::uint32_t) readLittleEndian (&h[10], 4);
    fields.compressed32 = (std::uint32_t) readLittleEndian (&h[14], 4);
    fields.uncompressed32 = (std::uint32_t) readLittleEndian (&h[18], 4);
    fields.nameLength = (int) readLittleEndian (&h[22], 2);
    fields.extraLength = (int) readLittleEndian (&h[24], 2);

    if ((flags & 0xF7FFu) != 0 || method != 0 || fields.nameLength == 0 || fields.nameLength > maxNameBytes)
        fail ("Unsupported project archive profile");

    return fields;
}

/** Walks the extra field's blocks and takes the sizes from a ZIP64 block where the 32-bit fields
    say so. Returns where the walk stopped: the field's length when its blocks fill it exactly. */
int readZip64Sizes (const std::vector<std::uint8_t>& extra, const LocalHeaderFields& fields,
                    std::uint64_t& uncompressed, std::uint64_t& compressed)
{
    const int extraLength = fields.extraLength;
    int pos = 0;

    while (extraLength - pos >= 4)
    {
        const auto tag = (std::uint32_t) readLittleEndian (&extra[(size_t) pos], 2);
        const auto blockSize = (int) readLittleEndian (&extra[(size_t) pos + 2], 2);
        pos += 4;

        if (blockSize > extraLength - pos)
            fail ("Invalid project extra field");

        const int blockEnd = pos + blockSize;

        if (tag == 0x0001)
        {
            int field = pos;

            if (fields.uncompressed32 == sizeInZip64)
            {
                if (blockEnd - field < 8)
                    fail ("Missing ZIP64 size");
                uncompressed = readLittleEndian (&extra[(size_t) field], 8);
                field += 8;
            }

            if (fields.compressed32 == sizeInZip64)
            {
                if (blockEnd - field < 8)
                    fail ("Missing ZIP64 size");
                compressed = readLittleEndian (&extra[(size_t) field], 8);
            }
        }

        pos = blockEnd;
    }

    return pos;
}
} // namespace

/** Reads the whole file once, front to back in large reads, on a thread of its own; stops early
    when destroyed. What it reads is only kept by the system's cache. Readers of the members wait
    for it to pass what they read: reads that jump ahead of it while the file comes from the disk
    would only slow the disk down. */
class ProjectArchiveReader::SequentialRead
{
public:
    /** Returns once the file up to end has been read (or the pass has ended). */
    void waitUntilRead (std::int64_t end)
    {
        if (readUpTo.load() >= end)
            return;

        std::unique_lock<std::mutex> guard (lock);
        advanced.wait (guard, [this, end] { return readUpTo.load() >= end; });
    }

    /** Ends the pass early, as the destructor does, without waiting for it. */
    void cancel() noexcept { stop = true; }

    SequentialRead (tanvo::platform::FileHandle file, std::int64_t length)
        : handle (tanvo::platform::reopenForReading (file)), thread ([this, length] { run (length); })
    {
    }

    ~SequentialRead()
    {
        stop = true;
        thread.join();
    }

private:
    void run (std::int64_t length)
    {
        constexpr size_t chunk = (size_t) 1 << 20;
        std::vector<std::uint8_t> buffer; // only where the system cannot read into its cache alone

        for (std::int64_t offset = 0; offset < length && ! stop;)
        {
            auto got = buffer.empty() ? tanvo::platform::readIntoCache (handle.get(), chunk, offset) : -1;

            if (got < 0)
            {
                buffer.resize (chunk);
                got = tanvo::platform::readFileAt (handle.get(), buffer.data(), buffer.size(), offset);
            }

            if (got <= 0)
                break;

            offset += got;
            publish (offset);
        }

        publish (std::numeric_limits<std::int64_t>::max()); // no one waits for a pass that ended
    }

    void publish (std::int64_t end)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            readUpTo = end;
        }

        advanced.notify_all();
    }

    // A handle of its own: the system keeps its read-ahead per handle, and the members' reads
    // through the reader's handle jump about.
    const tanvo::platform::ScopedFileHandle handle;
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> readUpTo { 0 };
    std::mutex lock;
    std::condition_variable advanced;
    std::thread thread;
};

ProjectArchiveReader::ProjectArchiveReader (const juce::File& archive, bool readAhead)
    : file (archive), in (refuseAllButFiles (archive)), handle (tanvo::platform::openFileForReading (archive))
{
    if (! in.openedOk() || ! handle.isValid())
        fail ("Cannot open project");

    length = in.getTotalLength();

    if (length < smallestArchive)
        fail ("Truncated project");

    // The members are read one after another but not in file order; reading the file once in
    // order alongside them brings a cold file from the disk in one sequential pass. Not a file
    // large against the memory it would take from other files, nor one mostly in memory already
    // (asked before the end record is read, which brings a small file into memory whole).
    const auto fromDisk = readAhead && length <= (std::int64_t) juce::SystemStats::getMemorySizeInMegabytes() * (1 << 20) / 4
                          && tanvo::platform::fractionInMemory (handle.get(), length) < 0.9;

    checkEndRecord (in, length);

    if (fromDisk)
    {
        try
        {
            sequentialRead = std::make_unique<SequentialRead> (handle.get(), length);
        }
        catch (...)
        {
            tanvo::platform::adviseWillReadWholeFile (archive);
        }
    }

    in.setPosition (0);

    // From the disk the headers are read behind the pass, spread over the whole file as they are;
    // the members' reads wait for the walk to reach them.
    if (sequentialRead != nullptr)
    {
        try
        {
            walkThread = std::thread ([this] { walk(); });
            return;
        }
        catch (...)
        {
            // Walked here instead.
        }
    }

    walk();
    finishWalk();
}

ProjectArchiveReader::~ProjectArchiveReader()
{
    stopWalk = true;
    stopReadingAhead();

    if (walkThread.joinable())
        walkThread.join();
}

void ProjectArchiveReader::stopReadingAhead() noexcept
{
    if (sequentialRead != nullptr)
        sequentialRead->cancel();
}

void ProjectArchiveReader::walk() noexcept
{
    std::exception_ptr refusal;

    try
    {
        readMemberHeaders();
    }
    catch (...)
    {
        refusal = std::current_exception();
    }

    {
        const std::lock_guard<std::mutex> guard (walkLock);
        walkRefusal = refusal;
        walkEnded = true;
    }

    walkAdvanced.notify_all();
}

void ProjectArchiveReader::finishWalk() const
{
    std::unique_lock<std::mutex> guard (walkLock);
    walkAdvanced.wait (guard, [this] { return walkEnded; });

    if (walkRefusal != nullptr)
        std::rethrow_exception (walkRefusal);
}

const ProjectArchiveReader::Entry* ProjectArchiveReader::waitForEntry (const std::string& name,
                                                                       std::unique_lock<std::mutex>& guard) const
{
    walkAdvanced.wait (guard, [this, &name] { return walkEnded || index.count (name) != 0; });

    if (const auto found = index.find (name); found != index.end())
        return &entries[found->second].second;

    if (walkRefusal != nullptr)
        std::rethrow_exception (walkRefusal);

    return nullptr;
}

std::optional<juce::String> ProjectArchiveReader::memberAt (size_t position, const std::atomic<bool>* giveUp) const
{
    std::unique_lock<std::mutex> guard (walkLock);
    walkAdvanced.wait (guard, [this, position, giveUp]
    {
        return walkEnded || position < entries.size() || (giveUp != nullptr && giveUp->load());
    });

    if (position < entries.size())
        return juce::String::fromUTF8 (entries[position].first.data(), (int) entries[position].first.size());

    return std::nullopt;
}

void ProjectArchiveReader::wakeMemberWaiters() const
{
    // Through the lock: a waiter between its check of the flag and its wait would miss the call.
    {
        const std::lock_guard<std::mutex> guard (walkLock);
    }

    walkAdvanced.notify_all();
}

void ProjectArchiveReader::readMemberHeaders()
{
    const bool foldCase = ! juce::File::areFileNamesCaseSensitive();
    std::unordered_set<std::string> seenFolded;
    std::vector<char> nameBytes ((size_t) maxNameBytes);
    std::vector<std::uint8_t> extra;

    // The most a header can take: its fixed part, the longest name and the longest extra field.
    constexpr std::int64_t headerReach = 30 + maxNameBytes + 0xFFFF;

    for (;;)
    {
        const juce::int64 headerOffset = in.getPosition();

        if (stopWalk)
            fail ("Cannot open project"); // the reader is going: no one reads this

        if (sequentialRead != nullptr)
            sequentialRead->waitUntilRead (std::min<std::int64_t> (length, headerOffset + headerReach));

        std::array<std::uint8_t, 4> signature {};

        if (in.read (signature.data(), 4) != 4)
            fail ("Invalid project member header");

        const auto sig = (std::uint32_t) readLittleEndian (signature.data(), 4);

        if (sig == centralHeaderSignature)
        {
            if (entries.empty())
                fail ("Empty project");
            return;
        }

        if (sig != localHeaderSignature)
            fail ("Invalid project member header");

        const auto fields = readLocalHeaderFields (in);
        const int nameLength = fields.nameLength, extraLength = fields.extraLength;

        if (readZeroFilled (in, reinterpret_cast<std::uint8_t*> (nameBytes.data()), nameLength) < nameLength)
            fail ("Truncated member name");

        juce::String name;
        std::string rawName (nameBytes.data(), (size_t) nameLength);

        if (! isSafeMemberName (nameBytes.data(), nameLength, name)
            || index.count (rawName) != 0
            || (foldCase && ! seenFolded.insert (name.toLowerCase().toStdString()).second))
            fail ("Unsafe or duplicate project path");

        extra.assign ((size_t) extraLength, 0);
        readZeroFilled (in, extra.data(), extraLength);

        std::uint64_t uncompressed = fields.uncompressed32, compressed = fields.compressed32;
        const int extraEnd = readZip64Sizes (extra, fields, uncompressed, compressed);

        // The data offset comes from the header, not the stream: a header cut short by the end of
        // the file must not move the data into what was read as zeros.
        const juce::int64 dataOffset = headerOffset + 30 + nameLength + extraLength;
        const auto size = (std::int64_t) uncompressed;

        if (extraEnd != extraLength || size < 0 || uncompressed != compressed
            || size > length - dataOffset - endRecordSize)
            fail ("Invalid media size");

        {
            const std::lock_guard<std::mutex> guard (walkLock);
            index.emplace (rawName, entries.size());
            entries.emplace_back (std::move (rawName), Entry { dataOffset, size, fields.crc, false });
        }

        walkAdvanced.notify_all();

        if ((int) entries.size() >= maxMembers)
            fail ("Too many project members");

        in.setPosition (dataOffset + size);
    }
}

bool ProjectArchiveReader::contains (const juce::String& name) const
{
    std::unique_lock<std::mutex> guard (walkLock);
    return waitForEntry (name.toStdString(), guard) != nullptr;
}

std::int64_t ProjectArchiveReader::sizeOf (const juce::String& name) const
{
    std::unique_lock<std::mutex> guard (walkLock);
    const auto* entry = waitForEntry (name.toStdString(), guard);
    return entry == nullptr ? -1 : entry->size;
}

const ProjectArchiveReader::Entry& ProjectArchiveReader::entryFor (const juce::String& name) const
{
    std::unique_lock<std::mutex> guard (walkLock);
    const auto* entry = waitForEntry (name.toStdString(), guard);

    if (entry == nullptr)
        fail ("Missing project media");

    return *entry;
}

ProjectArchiveReader::Entry& ProjectArchiveReader::entryFor (const juce::String& name)
{
    return const_cast<Entry&> (std::as_const (*this).entryFor (name));
}

std::vector<juce::String> ProjectArchiveReader::memberNames() const
{
    finishWalk();
    const std::lock_guard<std::mutex> guard (walkLock);
    std::vector<juce::String> names;
    names.reserve (entries.size());

    for (const auto& entry : entries)
        names.push_back (juce::String::fromUTF8 (entry.first.data(), (int) entry.first.size()));

    return names;
}

std::int64_t ProjectArchiveReader::offsetOf (const juce::String& name) const
{
    return entryFor (name).dataOffset;
}

/** A member's bytes, read through the reader's own handle; while the file is read from start to end
    alongside, each read first waits for that pass to go by (a read ahead of it would send the disk
    back and forth). */
class ProjectArchiveReader::MemberStream final : public juce::InputStream
{
public:
    MemberStream (ProjectArchiveReader& r, const Entry& e) : reader (r), entry (e) {}

    juce::int64 getTotalLength() override { return entry.size; }
    bool isExhausted() override { return position >= entry.size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, (juce::int64) entry.size, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytes), (juce::int64) entry.size - position);

        if (wanted <= 0)
            return 0;

        if (reader.sequentialRead != nullptr)
            reader.sequentialRead->waitUntilRead (entry.dataOffset + position + wanted);

        const auto got = tanvo::platform::readFileAt (reader.handle.get(), destination, (size_t) wanted, entry.dataOffset + position);

        if (got <= 0)
            return 0;

        position += got;
        return (int) got;
    }

private:
    ProjectArchiveReader& reader;
    const Entry entry;
    juce::int64 position = 0;
};

std::unique_ptr<juce::InputStream> ProjectArchiveReader::openMember (const juce::String& name)
{
    return std::make_unique<MemberStream> (*this, entryFor (name));
}

void ProjectArchiveReader::readMember (const juce::String& name,
                                       const std::function<void (std::int64_t, const std::uint8_t*, size_t)>& consume)
{
    auto& entry = entryFor (name);

    // A buffer of its own, reused from an earlier member: members may be read on several threads
    // at once, and fresh memory is slow to touch for the first time.
    std::vector<std::uint8_t> buffer;
    {
        const std::lock_guard guard (spareBuffersLock);

        if (! spareBuffers.empty())
        {
            buffer = std::move (spareBuffers.back());
            spareBuffers.pop_back();
        }
    }

    const auto giveBack = juce::ScopeGuard { [this, &buffer]
                                             {
                                                 const std::lock_guard guard (spareBuffersLock);
                                                 spareBuffers.push_back (std::move (buffer));
                                             } };
    buffer.resize ((size_t) std::clamp<std::int64_t> (entry.size, 1, readChunkSize));
    std::uint32_t crc = 0;

    for (std::int64_t done = 0; done < entry.size;)
    {
        const auto wanted = (size_t) std::min<std::int64_t> (entry.size - done, (std::int64_t) buffer.size());

        if (sequentialRead != nullptr)
            sequentialRead->waitUntilRead (entry.dataOffset + done + (std::int64_t) wanted);

        if (tanvo::platform::readFileAt (handle.get(), buffer.data(), wanted, entry.dataOffset + done) != (juce::int64) wanted)
            fail ("Project media read/write failed");

        crc = crc32Update (crc, buffer.data(), wanted);

        if (consume)
            consume (done, buffer.data(), wanted);

        done += (std::int64_t) wanted;
    }

    if (crc != entry.crc)
        fail ("Project checksum mismatch");

    entry.verified = true;
}

void ProjectArchiveReader::extractMember (const juce::String& name, const juce::File& target,
                                          const std::function<void (std::int64_t, const std::uint8_t*, size_t)>& progress)
{
    if (! target.getParentDirectory().createDirectory().wasOk())
        fail ("Cannot collect project media");

    // Scratch files of an open are not flushed to the disk: they are rebuilt from the project.
    // Unbuffered, so that the status tells of every write; the chunks are large.
    juce::FileOutputStream out (target, 0);

    if (! out.openedOk())
        fail ("Cannot restore project media");

    // A file left from an earlier attempt must not keep a longer tail.
    if (out.getPosition() != 0 && (! out.setPosition (0) || out.truncate().failed()))
        fail ("Cannot restore project media");

    bool ok = true;
    readMember (name, [&] (std::int64_t offset, const std::uint8_t* data, size_t size)
    {
        ok = out.write (data, size) && ok;

        if (progress)
            progress (offset, data, size);
    });

    if (! ok || out.getStatus().failed())
        fail ("Cannot restore project media");
}

void ProjectArchiveReader::verifyUnreadMembers()
{
    for (const auto& name : memberNames())
        if (! entryFor (name).verified)
            readMember (name, {});
}

//==============================================================================
void readProjectArchive (const juce::File& archive, const juce::File& targetFolder, bool verifyOnly,
                         const std::function<void (float)>& progress)
{
    ProjectArchiveReader reader (archive);
    const auto length = (double) reader.getArchiveSize();

    for (const auto& name : reader.memberNames())
    {
        const auto start = (double) reader.offsetOf (name);
        std::function<void (std::int64_t, const std::uint8_t*, size_t)> report;

        if (progress)
            report = [&] (std::int64_t offset, const std::uint8_t*, size_t size)
            {
                progress ((float) ((start + (double) offset + (double) size) / length));
            };

        if (verifyOnly)
        {
            reader.readMember (name, report);
            continue;
        }

        const auto target = targetFolder.getChildFile (name);

        // The name checks already keep every member inside; this guards the resolved path.
        if (! target.isAChildOf (targetFolder))
            fail ("Unsafe or duplicate project path");

        reader.extractMember (name, target, report);
    }
}

} // namespace tanvo::project
