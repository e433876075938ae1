#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

/** The few file operations the program needs with guarantees JUCE's File does not give: a create
    that never opens what is already there, renames that never or always replace in one step, and
    pushing a file or a folder's entries to the disk. */
namespace tanvo::platform
{
#if JUCE_WINDOWS
using FileHandle = void*;
#else
using FileHandle = int;
#endif

/** The handle of a file that could not be opened. */
FileHandle invalidFileHandle() noexcept;

/** Creates the file and opens it for writing. Fails (invalidFileHandle) when anything, even a
    dangling link, is at the path already, so a file opened here is always one this call made. */
FileHandle createNewFile (const char* path);
FileHandle createNewFile (const juce::File& file);

/** createNewFile that tells, when it fails, whether something was at the path already (another
    writer took the name), as against any other failure. */
FileHandle createNewFile (const juce::File& file, bool& nameTaken);

/** The permissions a new file is made with: the user's usual ones (what the user's mask leaves
    of read and write for all), or read and write for its owner alone. */
enum class NewFilePermissions
{
    usual,
    ownerOnly
};

/** createNewFile with the given permissions. They are given when the file is created, so an
    owner-only file is never readable by others, not even for a moment. */
FileHandle createNewFile (const juce::File& file, NewFilePermissions permissions);

/** Writes every byte, retrying short and interrupted writes. */
bool writeToFile (FileHandle handle, const void* data, std::size_t size);

/** Pushes what was written to the file onto the disk. */
bool flushFile (FileHandle handle);

/** Pushes what was written to the file, through any handle, onto the disk. */
bool flushFile (const juce::File& file);

/** Asks the system to start writing the bytes in [offset, offset + length) that were written to
    the file, through any handle, to the disk now and returns at once: a long write and the flush
    after it then overlap. Only a hint; flushFile still waits for every byte. */
void startWritingToDisk (FileHandle handle, std::int64_t offset, std::int64_t length);

bool closeFile (FileHandle handle);

/** A second handle on the file the handle has open, sharing its position, so that the file can
    still be reached through it when the first is closed; invalidFileHandle where none can be had. */
FileHandle duplicateHandle (FileHandle handle);

/** Opens an existing file for reading; invalidFileHandle when it cannot be opened. */
FileHandle openFileForReading (const juce::File& file);

/** A second handle for reading the file the handle has open (the same file even if its path now
    names another), with a position and read-ahead of its own; invalidFileHandle where that cannot
    be had. */
FileHandle reopenForReading (FileHandle handle);

/** Creates the folder and the folders above it that are missing. A folder that another writer
    makes at the same moment counts as made: File::createDirectory fails where it loses that race.
    Sets reason, when given, to the system's reason a folder could not be made. */
bool createFolder (const juce::File& folder, juce::String* reason = nullptr);

/** True for a regular file (following links); false for a folder, a pipe, a device or nothing. */
bool isRegularFile (const juce::File& file);

/** Opens a regular file (following links) for reading, never waiting: what is at the name is
    looked at first and only a regular file is opened (never a device, whose open may act on it,
    nor a pipe, whose open may wait), and what the open handle is decides too (a pipe put there
    since would hold a plain open until a writer came). The handle then reads as any other. Sets
    size, when given, to the file's size. invalidFileHandle for a folder, a pipe, a device or
    nothing. */
FileHandle openRegularFileForReading (const juce::File& file, juce::int64* size = nullptr);

/** Owns a handle (which may be invalid) and closes it. */
class ScopedFileHandle
{
public:
    explicit ScopedFileHandle (FileHandle owned) noexcept : handle (owned) {}
    ~ScopedFileHandle();

    ScopedFileHandle (const ScopedFileHandle&) = delete;
    ScopedFileHandle& operator= (const ScopedFileHandle&) = delete;

    FileHandle get() const noexcept { return handle; }
    bool isValid() const noexcept { return handle != invalidFileHandle(); }

private:
    FileHandle handle;
};

/** Reads up to size bytes at the offset without moving a shared position, so that several threads
    may read one handle at once; retries short and interrupted reads. Returns the count read (less
    only at the end of the file), or -1 on a failure. */
juce::int64 readFileAt (FileHandle handle, void* data, std::size_t size, juce::int64 offset);

/** A regular file opened once for reading (see openRegularFileForReading) and shared by whatever
    reads it: every read reaches the file that the open found, whatever its name names since. */
class ReadableFile
{
public:
    /** nullptr where openRegularFileForReading refuses what is at the name. */
    static std::shared_ptr<const ReadableFile> open (const juce::File& file);

    FileHandle handle() const noexcept { return owned.get(); }

    /** The file's size when it was opened. */
    juce::int64 size() const noexcept { return bytes; }

    /** Whether a read through a ReadableFileStream found less than the file held when it was
        opened (cut short since, or failing there): what was read of it is not the file. */
    bool wasCutShort() const noexcept { return cutShort.load (std::memory_order_relaxed); }

    /** Only through open. */
    ReadableFile (FileHandle opened, juce::int64 size) noexcept : owned (opened), bytes (size) {}

private:
    friend class ReadableFileStream;

    ScopedFileHandle owned;
    juce::int64 bytes;
    mutable std::atomic<bool> cutShort { false };
};

/** A stream over a ReadableFile from its start to end (its size where end is negative or past
    it), at a position of its own: several streams read one file at once. Each read is one call to
    the system; give it a buffer where reads are small. */
class ReadableFileStream : public juce::InputStream
{
public:
    explicit ReadableFileStream (std::shared_ptr<const ReadableFile> file, juce::int64 end = -1);

    juce::int64 getTotalLength() override { return end; }
    bool isExhausted() override { return position >= end; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int bytes) override;

private:
    std::shared_ptr<const ReadableFile> file;
    juce::int64 end, position = 0;
};

/** Brings up to size bytes of the file at the offset into the system's cache without copying them
    out, as a read whose bytes are not wanted; returns the count brought in (0 at the end of the
    file), or -1 where that cannot be done (read them instead). */
juce::int64 readIntoCache (FileHandle handle, std::size_t size, juce::int64 offset);

/** Removes the file at the path (not a folder). */
bool removeFile (const char* path);

/** A buffered stream on a file made by createNewFile, which it owns. Write, seek, flush and close
    failures are recorded in the failure flag (if one is given), which must outlive the stream. */
class NewFileOutputStream final : public juce::OutputStream
{
public:
    NewFileOutputStream (FileHandle handle, int bufferSize, bool* failureFlag);
    ~NewFileOutputStream() override;

    /** Writes out the buffer; the file is not pushed to the disk. */
    void flush() override;

    /** Writes out the buffer and pushes the file to the disk. */
    bool flushToDisk();

    /** Writes out the buffer and closes the file; true when every step so far succeeded. */
    bool close();

    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, std::size_t size) override;

private:
    bool flushBuffer();
    bool fail();

    FileHandle handle;
    std::size_t capacity;
    std::vector<char> buffer;
    juce::int64 position = 0;
    bool* failed;
    bool anyFailure = false;
};

/** Creates a new file (see createNewFile) and opens a stream on it with a buffer of the given
    size; nullptr when the file cannot be created. */
std::unique_ptr<NewFileOutputStream> createNewFileStream (const char* path, int bufferSize, bool* failed);
std::unique_ptr<NewFileOutputStream> createNewFileStream (const juce::File& file, int bufferSize, bool* failed);

enum class RenameResult
{
    renamed,
    targetExists,
    failed
};

/** Renames in one step without ever replacing what is at the target. On a file system that
    cannot rename that way, the file is hard-linked at the target (which also refuses an existing
    target) and its old name removed, unless that name names another file by then. */
RenameResult renameWithoutReplacing (const char* from, const char* to);

/** Renames over the target in one step, so that the target is at every moment either the old
    or the new file. The rename is not yet durable: flush the folder after it. */
bool replaceByRename (const juce::File& source, const juce::File& target);

/** replaceByRename, leaving the release of the replaced file to a thread of its own: dropping the
    last name of a large file frees its cached pages and its blocks in the rename itself, which
    takes long, and nothing needs to wait for it. */
bool replaceByRenameReleasingLater (const juce::File& source, const juce::File& target);

/** Closes the handle on a thread of its own (here where no thread can be had): the last handle of
    a file whose names are gone releases its cached pages and blocks as it closes, which takes
    long for a large file, and nothing needs to wait for it. Nothing for an invalid handle. */
void closeFileLater (FileHandle handle);

/** Pushes the folder's entries (new names, renames) to the disk; best effort. */
bool flushFolder (const char* folderPath);
bool flushFolder (const juce::File& folder);

/** The share of the file's first length bytes that is in the system's cache now (0 where that
    cannot be told). */
double fractionInMemory (FileHandle handle, std::int64_t length);

/** Tells the system that the whole file will be read soon, so that it can read it from the disk
    in one sequential pass. */
void adviseWillReadWholeFile (const juce::File& file);
} // namespace tanvo::platform
