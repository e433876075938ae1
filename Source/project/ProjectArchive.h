#pragma once

#include <juce_core/juce_core.h>

#include "platform/FileOperations.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

/* A project file is a ZIP archive in one fixed profile: every member stored, UTF-8 names, ZIP64
   size fields on every member, and a ZIP64 end record, its locator and a classic end record at the
   end. The reader trusts only the local headers and walks them from the start of the file. All
   failures throw std::runtime_error with a short user-facing sentence. */
namespace tanvo::project
{

/** A private folder in the system temporary folder from which a project is packed or into which it
    is unpacked. Hold it through std::shared_ptr; the folder is deleted with the last reference. */
class Directory
{
public:
    /** Creates "tanvo-project-<32 hex digits>" in the temporary folder, for its owner alone, and
        holds its lock for as long as it lives (see makeLockedProjectFolder); throws on failure. */
    Directory();
    ~Directory();

    Directory (const Directory&) = delete;
    Directory& operator= (const Directory&) = delete;

    const juce::File& getFile() const noexcept { return folder; }

private:
    juce::File folder;
    tanvo::platform::FileHandle lock = tanvo::platform::invalidFileHandle();
};

std::shared_ptr<Directory> createProjectStagingDirectory();

/** A file below the staging folder and the name it is stored under ("/" between folder levels). */
struct StagedMember
{
    juce::File file;
    juce::String name;
};

/** True for a member path that stays below its folder on every platform: not empty, not starting
    with "/", and holding no "..", backslash or colon. Archive member names and the member paths
    the document names (audio, raw, sources) both pass it. */
bool isPlainMemberPath (const juce::String& path);

/** 0 for "manifest.json", 1 for "project.xml", 2 for any other file name (the text after the last
    folder separator of the member name). */
int archiveMemberRank (const juce::String& memberName);

/** Every regular file below the staging folder, in archive order: by rank, then by name compared
    code point by code point with the folder separator compared as a backslash. */
std::vector<StagedMember> archiveMemberOrder (const juce::File& stagingFolder);

/** Copies exactly byteCount bytes and returns their CRC-32 (0 for no bytes). Throws
    "Project media read/write failed" when the input runs short or a write fails. The progress
    callable, when set, is called after every chunk. */
std::uint32_t copyStreamWithCrc32 (juce::InputStream& input, juce::OutputStream& output,
                                   std::int64_t byteCount, const std::function<void()>& progress);

/** CRC-32 (as in ZIP) of the bytes, continuing from crc (0 to start). */
std::uint32_t crc32Update (std::uint32_t crc, const void* data, size_t size) noexcept;

/** One member to pack: its name, its exact size, and what writes its bytes. The writer is handed
    the stream to write to and a scratch buffer it may reuse; it writes exactly size bytes. */
struct ArchiveMember
{
    juce::String name;
    std::int64_t size = 0;
    std::function<void (juce::OutputStream&, std::vector<std::uint8_t>& scratch)> write;
};

/** Packs the members, in archive order (see archiveMemberOrder), straight into the destination,
    each member's CRC computed while it is written; then flushes the file to the disk once. A
    failed pack leaves the partly written destination for the caller to delete. Throws "Cannot
    write project", "Invalid project member name", "Project media read/write failed" (a member
    wrote another count of bytes than its size) or "Project write failed; previous file was
    preserved", or what a member's writer throws. */
void writeProjectArchive (std::vector<ArchiveMember> members, const juce::File& destination);

/** Packs the members as above into a new file the caller made and holds open, through that
    handle and never through a path, so that the bytes land in the file the caller made (and
    locked) whatever its path names meanwhile. The handle is closed on every way out; the file is
    written out but not flushed to the disk, which the caller does. */
void writeProjectArchive (std::vector<ArchiveMember> members, tanvo::platform::FileHandle newFile);

/** Packs every file below the staging folder into the destination, as above. */
void writeProjectArchive (const juce::File& stagingFolder, const juce::File& destination);

/** A project archive opened for reading its members where they are. The local headers are walked
    and checked as readProjectArchive does (same refusals, same messages), without reading the
    members' data; members are then read by name with large reads, and every read of a whole
    member checks its CRC ("Project checksum mismatch"). Different members may be read on several
    threads at once (openMember, readMember, and readFloatWav through them).

    A file in memory is walked by the constructor, which throws the walk's refusal. A file read
    from the disk is walked on a thread of its own behind the whole-file pass (headers read ahead
    of that pass, scattered over the file, would slow the disk's sequential read of it); a member
    can be read as soon as the walk has reached it. Then the walk's refusal is thrown by whatever
    waits for it (a member it did not reach, memberNames, finishWalk); a caller whose own reading
    failed meanwhile calls stopReadingAhead and finishWalk, since the walk's refusal is the one the
    file gets. */
class ProjectArchiveReader
{
public:
    /** With readAhead, a file no larger than a quarter of the memory is read from start to end
        on a thread of its own while the members are read, so that a file not in memory comes from
        the disk in one sequential pass (the system's read-ahead advice reads only a few megabytes
        here); without it the file is expected to be in memory already (just written). */
    explicit ProjectArchiveReader (const juce::File& archive, bool readAhead = true);
    ~ProjectArchiveReader();

    bool contains (const juce::String& name) const;

    /** The member's size; -1 when there is no such member. */
    std::int64_t sizeOf (const juce::String& name) const;

    /** A stream over the member's bytes (not checked against the CRC), for reading a header; it
        reads through this reader, which must outlive it. */
    std::unique_ptr<juce::InputStream> openMember (const juce::String& name);

    /** Reads the whole member in large chunks, calls consume (offset in the member, bytes, count)
        for each, then checks the CRC. */
    void readMember (const juce::String& name,
                     const std::function<void (std::int64_t, const std::uint8_t*, size_t)>& consume);

    /** Writes the member to the file (replacing it, not flushing it to the disk: it is a scratch
        copy) and checks the CRC; progress is called as by readMember. Throws "Cannot collect
        project media" or "Cannot restore project media" when the file cannot be written. */
    void extractMember (const juce::String& name, const juce::File& target,
                        const std::function<void (std::int64_t, const std::uint8_t*, size_t)>& progress = {});

    /** Checks the CRC of every member that has not been read whole yet. */
    void verifyUnreadMembers();

    /** The members' names in archive order, and where a member's data starts in the file. */
    std::vector<juce::String> memberNames() const;
    std::int64_t offsetOf (const juce::String& name) const;

    std::int64_t getArchiveSize() const noexcept { return length; }

    /** True while the file is being read from start to end alongside (see the constructor). */
    bool readsFromDisk() const noexcept { return sequentialRead != nullptr; }

    /** Waits for the walk of the headers to end, and throws its refusal, if any. */
    void finishWalk() const;

    /** Ends the whole-file pass early: the walk then reads what headers are left by themselves,
        which is quicker than the rest of the file where only the walk's refusal is still wanted. */
    void stopReadingAhead() noexcept;

    /** The name of the archive's index-th member, once the walk has reached it; nothing when the
        archive holds fewer members, or the walk was refused before reaching it. With giveUp,
        also nothing once it is set and wakeMemberWaiters has been called after that. */
    std::optional<juce::String> memberAt (size_t index, const std::atomic<bool>* giveUp = nullptr) const;

    /** Wakes the memberAt calls that wait, so that they look at their giveUp flag again. */
    void wakeMemberWaiters() const;

private:
    struct Entry
    {
        std::int64_t dataOffset = 0, size = 0;
        std::uint32_t crc = 0;
        bool verified = false;
    };

    /** Walks the local headers from the start of the file to the central directory, indexing
        each member and refusing anything unsafe or malformed. */
    void readMemberHeaders();
    void walk() noexcept;

    /** The member's entry, waiting for the walk to reach it; null when the walk ended without it
        (throwing the walk's refusal when it was refused). */
    const Entry* waitForEntry (const std::string& name, std::unique_lock<std::mutex>& guard) const;
    Entry& entryFor (const juce::String& name);
    const Entry& entryFor (const juce::String& name) const;

    juce::File file;
    juce::FileInputStream in;
    tanvo::platform::ScopedFileHandle handle; // for the members' positioned reads
    std::int64_t length = 0;

    // Filled by the walk and looked up under walkLock; a deque, so that an entry stays where it is
    // while later ones are added.
    std::deque<std::pair<std::string, Entry>> entries; // in archive order
    std::unordered_map<std::string, size_t> index;
    mutable std::mutex walkLock;
    mutable std::condition_variable walkAdvanced;
    bool walkEnded = false;
    std::exception_ptr walkRefusal;
    std::atomic<bool> stopWalk { false };

    // Read buffers kept for the next member, one per member read at once. Kept here, not in
    // thread-local storage: a thread's first thread-local object with a destructor registers it
    // under the dynamic loader's lock, which an instrument binary loading meanwhile holds.
    std::mutex spareBuffersLock;
    std::vector<std::vector<std::uint8_t>> spareBuffers;

    class SequentialRead;
    class MemberStream;
    std::unique_ptr<SequentialRead> sequentialRead; // after the handles: stops before they close
    std::thread walkThread; // joined by the destructor, before the pass and the handles go
};

/** Checks the archive. With verifyOnly set, verifies every member's CRC and writes nothing;
    otherwise extracts every member below targetFolder. Progress receives the fraction of the
    archive read so far, 0..1, and may be empty. */
void readProjectArchive (const juce::File& archive, const juce::File& targetFolder, bool verifyOnly,
                         const std::function<void (float)>& progress);

} // namespace tanvo::project
