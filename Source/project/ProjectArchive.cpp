#include "project/ProjectArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <unordered_set>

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
constexpr int copyBufferSize = 65536;
constexpr int outputBufferSize = 16384;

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
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tanvo-project-" + juce::Uuid().toString());

    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        fail ("Cannot create project staging directory");
}

Directory::~Directory()
{
    folder.deleteRecursively (false);
}

std::shared_ptr<Directory> createProjectStagingDirectory()
{
    return std::make_shared<Directory>();
}

//==============================================================================
bool VerifyStream::setPosition (juce::int64 newPosition)
{
    count = newPosition;
    return true;
}

juce::int64 VerifyStream::getPosition()
{
    return count;
}

bool VerifyStream::write (const void*, size_t numBytes)
{
    count += (juce::int64) numBytes;
    return true;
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

std::uint32_t copyStreamWithCrc32 (juce::InputStream& input, juce::OutputStream& output,
                                   std::int64_t byteCount, const std::function<void()>& progress)
{
    juce::HeapBlock<std::uint8_t> buffer ((size_t) copyBufferSize);
    uLong crc = crc32 (0L, nullptr, 0);
    std::int64_t remaining = byteCount;

    while (remaining > 0)
    {
        const int wanted = (int) std::min<std::int64_t> (remaining, copyBufferSize);
        const int got = input.read (buffer.get(), wanted);

        if (got <= 0 || ! output.write (buffer.get(), (size_t) got))
            fail ("Project media read/write failed");

        crc = crc32 (crc, buffer.get(), (uInt) got);
        remaining -= got;

        if (progress)
            progress();
    }

    return (std::uint32_t) crc;
}

//==============================================================================
void writeProjectArchive (const juce::File& stagingFolder, const juce::File& destination)
{
    juce::FileOutputStream out (destination, outputBufferSize);

    if (! out.openedOk())
        fail ("Cannot write project");

    bool ok = out.setPosition (0) && out.truncate().wasOk();

    const auto members = archiveMemberOrder (stagingFolder);
    std::vector<MemberRecord> records;
    records.reserve (members.size());

    for (const auto& member : members)
    {
        MemberRecord record;
        record.name = member.name.toStdString();

        if (record.name.empty() || record.name.size() > (size_t) maxNameBytes)
            fail ("Invalid project member name");

        record.size = (std::uint64_t) std::max<juce::int64> (0, member.file.getSize());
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
        ok = header.writeTo (out) && ok;

        juce::FileInputStream in (member.file);

        if (! in.openedOk())
            fail ("Missing collected media");

        record.crc = copyStreamWithCrc32 (in, out, (std::int64_t) record.size, {});

        // Patch the CRC into the header instead of reading the member twice.
        const auto end = out.getPosition();
        LittleEndianBytes crcBytes;
        crcBytes.u32 (record.crc);
        ok = out.setPosition ((juce::int64) record.headerOffset + 14) && ok;
        ok = crcBytes.writeTo (out) && ok;
        ok = out.setPosition (end) && ok;

        records.push_back (std::move (record));
    }

    const auto directoryOffset = (std::uint64_t) out.getPosition();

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

    const auto zip64EndOffset = (std::uint64_t) out.getPosition();

    LittleEndianBytes tail;
    tail.u32 (zip64EndSignature);
    tail.u64 (44);
    tail.u16 (zipVersion);
    tail.u16 (zipVersion);
    tail.u32 (0);
    tail.u32 (0);
    tail.u64 (records.size());
    tail.u64 (records.size());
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
    ok = tail.writeTo (out) && ok;

    out.flush(); // also pushes the file to the disk

    if (! ok || out.getStatus().failed())
        fail ("Project write failed; previous file was preserved");
}

//==============================================================================
void readProjectArchive (const juce::File& archive, const juce::File& targetFolder, bool verifyOnly,
                         const std::function<void (float)>& progress)
{
    juce::FileInputStream in (archive);

    if (! in.openedOk())
        fail ("Cannot open project");

    const juce::int64 length = in.getTotalLength();

    if (length < smallestArchive)
        fail ("Truncated project");

    std::array<std::uint8_t, 4> signature {};

    in.setPosition (length - endRecordSize);
    if (readZeroFilled (in, signature.data(), 4) != 4 || readLittleEndian (signature.data(), 4) != endRecordSignature)
        fail ("Missing project commit record");

    in.setPosition (0);

    const bool foldCase = ! juce::File::areFileNamesCaseSensitive();
    std::unordered_set<std::string> seenNames, seenFolded;
    std::vector<char> nameBytes ((size_t) maxNameBytes);
    std::vector<std::uint8_t> extra;
    int memberCount = 0;

    std::function<void()> chunkProgress;
    if (progress)
        chunkProgress = [&] { progress ((float) ((double) in.getPosition() / (double) length)); };

    for (;;)
    {
        const juce::int64 headerOffset = in.getPosition();

        if (in.read (signature.data(), 4) != 4)
            fail ("Invalid project member header");

        const auto sig = (std::uint32_t) readLittleEndian (signature.data(), 4);

        if (sig == centralHeaderSignature)
        {
            if (memberCount == 0)
                fail ("Empty project");
            return;
        }

        if (sig != localHeaderSignature)
            fail ("Invalid project member header");

        std::array<std::uint8_t, 26> h {};
        readZeroFilled (in, h.data(), (int) h.size());

        const auto flags = (std::uint32_t) readLittleEndian (&h[2], 2);
        const auto method = (std::uint32_t) readLittleEndian (&h[4], 2);
        const auto crc = (std::uint32_t) readLittleEndian (&h[10], 4);
        const auto compressed32 = (std::uint32_t) readLittleEndian (&h[14], 4);
        const auto uncompressed32 = (std::uint32_t) readLittleEndian (&h[18], 4);
        const auto nameLength = (int) readLittleEndian (&h[22], 2);
        const auto extraLength = (int) readLittleEndian (&h[24], 2);

        if ((flags & 0xF7FFu) != 0 || method != 0 || nameLength == 0 || nameLength > maxNameBytes)
            fail ("Unsupported project archive profile");

        if (readZeroFilled (in, reinterpret_cast<std::uint8_t*> (nameBytes.data()), nameLength) < nameLength)
            fail ("Truncated member name");

        juce::String name;
        const std::string rawName (nameBytes.data(), (size_t) nameLength);

        if (! isSafeMemberName (nameBytes.data(), nameLength, name)
            || ! seenNames.insert (rawName).second
            || (foldCase && ! seenFolded.insert (name.toLowerCase().toStdString()).second))
            fail ("Unsafe or duplicate project path");

        extra.assign ((size_t) extraLength, 0);
        readZeroFilled (in, extra.data(), extraLength);

        std::uint64_t uncompressed = uncompressed32, compressed = compressed32;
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

                if (uncompressed32 == sizeInZip64)
                {
                    if (blockEnd - field < 8)
                        fail ("Missing ZIP64 size");
                    uncompressed = readLittleEndian (&extra[(size_t) field], 8);
                    field += 8;
                }

                if (compressed32 == sizeInZip64)
                {
                    if (blockEnd - field < 8)
                        fail ("Missing ZIP64 size");
                    compressed = readLittleEndian (&extra[(size_t) field], 8);
                }
            }

            pos = blockEnd;
        }

        // The data offset comes from the header, not the stream: a header cut short by the end of
        // the file must not move the data into what was read as zeros.
        const juce::int64 dataOffset = headerOffset + 30 + nameLength + extraLength;
        const auto size = (std::int64_t) uncompressed;

        if (pos != extraLength || size < 0 || uncompressed != compressed
            || size > length - dataOffset - endRecordSize)
            fail ("Invalid media size");

        in.setPosition (dataOffset);

        if (verifyOnly)
        {
            VerifyStream sink;
            if (copyStreamWithCrc32 (in, sink, size, chunkProgress) != crc)
                fail ("Project checksum mismatch");
        }
        else
        {
            const auto target = targetFolder.getChildFile (name);

            // The name checks above already keep every member inside; this guards the resolved path.
            if (! target.isAChildOf (targetFolder))
                fail ("Unsafe or duplicate project path");

            if (! target.getParentDirectory().createDirectory().wasOk())
                fail ("Cannot collect project media");

            juce::FileOutputStream out (target, outputBufferSize);

            if (! out.openedOk())
                fail ("Cannot restore project media");

            // A file left from an earlier attempt must not keep a longer tail.
            if (! out.setPosition (0) || out.truncate().failed())
                fail ("Cannot restore project media");

            if (copyStreamWithCrc32 (in, out, size, chunkProgress) != crc)
                fail ("Project checksum mismatch");

            out.flush(); // also pushes the file to the disk

            if (out.getStatus().failed())
                fail ("Cannot restore project media");
        }

        if (++memberCount >= maxMembers)
            fail ("Too many project members");
    }
}

} // namespace tanvo::project
