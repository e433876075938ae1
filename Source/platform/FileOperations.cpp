/*
 * Puts file creation, writing, flushing, renaming and reading behind one handle type for Windows
 * and POSIX, with failures told by return values. A new file is made only where nothing exists,
 * filled directly or through a buffering stream, and can then be flushed and renamed, with or
 * without replacing the target; flushing the folder afterwards makes the new name durable too.
 * Reading starts from a handle checked to be a regular file, and each read carries its own offset,
 * so several streams can share one open file.
 */
#include "platform/FileOperations.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/mman.h>
 #if JUCE_LINUX
  #include <sys/sendfile.h>
 #endif
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <unistd.h>

 #ifndef RENAME_NOREPLACE
  // Some C library headers lack this name; the value is the flag the Linux kernel defines for
  // renameat2.
  #define RENAME_NOREPLACE (1 << 0)
 #endif
#endif

namespace tanvo::platform
{
namespace
{
#if ! JUCE_WINDOWS
// Goes through syscall so that no C library wrapper is needed. Where the call number is unknown it
// fails with ENOSYS, as a kernel without the call does, and renameWithoutReplacing then takes its
// hard link path in both cases.
int renameNoReplace (const char* from, const char* to)
{
   #ifdef SYS_renameat2
    return (int) ::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
   #else
    juce::ignoreUnused (from, to);
    errno = ENOSYS;
    return -1;
   #endif
}
#endif

bool seekFile (FileHandle handle, juce::int64 position)
{
   #if JUCE_WINDOWS
    LARGE_INTEGER target;
    target.QuadPart = position;
    return SetFilePointerEx (handle, target, nullptr, FILE_BEGIN) != 0;
   #else
    return ::lseek (handle, (off_t) position, SEEK_SET) == (off_t) position;
   #endif
}
} // namespace

//==============================================================================
FileHandle invalidFileHandle() noexcept
{
   #if JUCE_WINDOWS
    return INVALID_HANDLE_VALUE;
   #else
    return -1;
   #endif
}

namespace
{
// The mode is what POSIX gives the file before the umask takes bits away; Windows ignores it.
// CREATE_NEW refuses an existing path there, as O_EXCL does in the other branch.
FileHandle createNewFileWithMode (const char* path, [[maybe_unused]] int mode)
{
   #if JUCE_WINDOWS
    return CreateFileW (juce::String::fromUTF8 (path).toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
   #else
    // O_EXCL: fails when anything, even a dangling link, is already at the path.
    int fd;
    do
        fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t) mode);
    while (fd < 0 && errno == EINTR);
    return fd;
   #endif
}
} // namespace

FileHandle createNewFile (const char* path)
{
    return createNewFileWithMode (path, 0666);
}

FileHandle createNewFile (const juce::File& file)
{
    return createNewFile (file.getFullPathName().toRawUTF8());
}

// The error code means something only after a failure, so the handle is tested first: a stale
// EEXIST from an earlier call would otherwise count as a taken name. With nameTaken set another
// name may work, which a missing folder, for example, would not allow.
FileHandle createNewFile (const juce::File& file, bool& nameTaken)
{
    const auto handle = createNewFile (file);
   #if JUCE_WINDOWS
    nameTaken = handle == invalidFileHandle() && GetLastError() == ERROR_FILE_EXISTS;
   #else
    nameTaken = handle == invalidFileHandle() && errno == EEXIST;
   #endif
    return handle;
}

FileHandle createNewFile (const juce::File& file, NewFilePermissions permissions)
{
    // 0666 leaves the outcome to the umask: with 022 the file gets 0644. 0600 keeps group and
    // others out whatever the umask is.
    return createNewFileWithMode (file.getFullPathName().toRawUTF8(), permissions == NewFilePermissions::ownerOnly ? 0600 : 0666);
}

// One system call may take only part of the data, so the loop goes on from there: if 4 of 10 bytes
// are taken, the next call starts at byte 4 with 6 left. After a failure, part of the data may
// already be in the file.
bool writeToFile (FileHandle handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
       #if JUCE_WINDOWS
        DWORD written = 0;
        // WriteFile counts in 32 bits, so a single request is held to 1 GiB and larger data takes
        // several rounds.
        const auto chunk = (DWORD) juce::jmin<std::size_t> (size, 1u << 30);

        if (! WriteFile (handle, bytes, chunk, &written, nullptr) || written == 0)
            return false;
       #else
        const auto written = ::write (handle, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        // A call that takes nothing counts as a failure too, since repeating it could loop for
        // ever.
        if (written <= 0)
            return false;
       #endif

        bytes += written;
        size -= (std::size_t) written;
    }

    return true;
}

bool flushFile (FileHandle handle)
{
   #if JUCE_WINDOWS
    return FlushFileBuffers (handle) != 0;
   #else
    return ::fsync (handle) == 0;
   #endif
}

// The flush covers what the system holds for the file, whichever handle wrote it, but not bytes
// still waiting in a NewFileOutputStream. FlushFileBuffers needs write access, while fsync accepts
// a descriptor opened for reading.
bool flushFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    const ScopedFileHandle handle (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
   #else
    const ScopedFileHandle handle (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
   #endif
    return handle.get() != invalidFileHandle() && flushFile (handle.get());
}

// Only starts the write-back of the range and reports nothing, so it does not replace flushFile
// where data must be durable. A length of 0 is turned away because sync_file_range would take it
// as everything up to the end of the file.
void startWritingToDisk (FileHandle handle, std::int64_t offset, std::int64_t length)
{
   #if JUCE_LINUX
    if (handle != invalidFileHandle() && offset >= 0 && length > 0)
        ::sync_file_range (handle, (off64_t) offset, (off64_t) length, SYNC_FILE_RANGE_WRITE);
   #else
    juce::ignoreUnused (handle, offset, length);
   #endif
}

bool closeFile (FileHandle handle)
{
   #if JUCE_WINDOWS
    return CloseHandle (handle) != 0;
   #else
    return ::close (handle) == 0;
   #endif
}

// The copy refers to the same open file, so both share one file position, and each has to be
// closed separately. Programs started later do not inherit it.
FileHandle duplicateHandle (FileHandle handle)
{
   #if JUCE_WINDOWS
    HANDLE copy = nullptr;
    const auto self = GetCurrentProcess();
    return DuplicateHandle (self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0 ? copy : invalidFileHandle();
   #else
    return handle == invalidFileHandle() ? invalidFileHandle() : ::fcntl (handle, F_DUPFD_CLOEXEC, 0);
   #endif
}

FileHandle openFileForReading (const juce::File& file)
{
   #if JUCE_WINDOWS
    // The share modes let others write, rename or delete the file while it is open here, as POSIX
    // allows anyway.
    return CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
   #else
    return ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
   #endif
}

// Gives the number of bytes passed through, which can be less than size and is 0 at the end of the
// file, or -1 on failure and on systems other than Linux.
juce::int64 readIntoCache (FileHandle handle, std::size_t size, juce::int64 offset)
{
   #if JUCE_LINUX
    // Sent to the null device, the file's pages are read into the cache and dropped there, never
    // copied into this process.
    static const int nullDevice = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);

    if (nullDevice < 0 || handle == invalidFileHandle() || offset < 0)
        return -1;

    for (;;)
    {
        // Passing a position of its own makes sendfile leave the handle's file position where it
        // was.
        auto position = (off_t) offset;
        const auto got = ::sendfile (nullDevice, handle, &position, size);

        if (got < 0 && errno == EINTR)
            continue;

        return got < 0 ? -1 : (juce::int64) got;
    }
   #else
    juce::ignoreUnused (handle, size, offset);
    return -1;
   #endif
}

ScopedFileHandle::~ScopedFileHandle()
{
    if (isValid())
        closeFile (handle);
}

// Keeps reading until size bytes have arrived or the file ends, so a smaller result means the end
// was met. An error gives -1 even when some bytes were already read.
juce::int64 readFileAt (FileHandle handle, void* data, std::size_t size, juce::int64 offset)
{
    auto* bytes = static_cast<char*> (data);
    std::size_t done = 0;

    while (done < size)
    {
       #if JUCE_WINDOWS
        OVERLAPPED at {};
        // The 64-bit position is split over two 32-bit fields: 0x100000005 becomes OffsetHigh 1
        // and Offset 5.
        const auto position = (unsigned long long) offset + done;
        at.Offset = (DWORD) position;
        at.OffsetHigh = (DWORD) (position >> 32);
        DWORD got = 0;
        const auto wanted = (DWORD) std::min<std::size_t> (size - done, 1u << 30);

        // With an OVERLAPPED position, reading at the end of the file is reported as an error
        // rather than as 0 bytes, so this one error returns what has been read so far.
        if (! ReadFile (handle, bytes + done, wanted, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? (juce::int64) done : -1;
       #else
        const auto got = ::pread (handle, bytes + done, size - done, (off_t) (offset + (juce::int64) done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return -1;
       #endif

        if (got == 0)
            break;

        done += (std::size_t) got;
    }

    return (juce::int64) done;
}

bool removeFile (const char* path)
{
   #if JUCE_WINDOWS
    return DeleteFileW (juce::String::fromUTF8 (path).toWideCharPointer()) != 0;
   #else
    return ::unlink (path) == 0;
   #endif
}

//==============================================================================
NewFileOutputStream::NewFileOutputStream (FileHandle h, int bufferSize, bool* failureFlag)
    : handle (h), capacity ((std::size_t) juce::jmax (1, bufferSize)), failed (failureFlag)
{
    // write() never lets the buffer outgrow this capacity, so the memory is reserved once. The
    // constructor raises a size below 1 to 1.
    buffer.reserve (capacity);
}

NewFileOutputStream::~NewFileOutputStream()
{
    // The result is dropped here. A caller that must know whether the data got out calls close()
    // itself or passes a failure flag, which has to outlive the stream because this close can
    // still set it.
    close();
}

void NewFileOutputStream::flush()
{
    flushBuffer();
}

bool NewFileOutputStream::flushToDisk()
{
    // The buffer goes to the system first, since flushFile reaches only what the system already
    // has. The result speaks for this flush; close() also tells of earlier failures.
    if (! flushBuffer())
        return false;

    return (handle != invalidFileHandle() && flushFile (handle)) || fail();
}

// The answer covers the whole life of the stream: one failed write, seek or flush makes it false
// even if later ones succeed. Calling it again closes nothing and repeats the answer.
bool NewFileOutputStream::close()
{
    if (handle == invalidFileHandle())
        return ! anyFailure;

    flushBuffer();

    if (! closeFile (handle))
        fail();

    // Forgotten even when closing failed: the number may already belong to another file, which a
    // second close would hit.
    handle = invalidFileHandle();
    return ! anyFailure;
}

bool NewFileOutputStream::setPosition (juce::int64 newPosition)
{
    // The position includes bytes still in the buffer, so moving to where the stream already
    // stands needs no flush.
    if (newPosition == position)
        return true;

    // Buffered bytes belong at the old position and must be written before the handle moves.
    if (! flushBuffer() || newPosition < 0 || handle == invalidFileHandle() || ! seekFile (handle, newPosition))
        return fail();

    position = newPosition;
    return true;
}

// Small pieces collect in the buffer, and one that does not fit sends the held bytes out first to
// keep the order. With a capacity of 8 and 5 bytes held, 4 more flush the 5 and are then held; 9
// more flush the 5 and go straight to the file. True can therefore mean held, not yet written.
bool NewFileOutputStream::write (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (buffer.size() + size > capacity)
    {
        if (! flushBuffer())
            return false;

        if (size >= capacity)
        {
            if (handle == invalidFileHandle() || ! writeToFile (handle, bytes, size))
                return fail();

            position += (juce::int64) size;
            return true;
        }
    }

    buffer.insert (buffer.end(), bytes, bytes + size);
    position += (juce::int64) size;
    return true;
}

bool NewFileOutputStream::flushBuffer()
{
    if (buffer.empty())
        return true;

    const bool ok = handle != invalidFileHandle() && writeToFile (handle, buffer.data(), buffer.size());
    // Emptied after a failure as well, so that a later flush or close does not write the same
    // bytes a second time; fail() keeps the loss on record.
    buffer.clear();
    return ok || fail();
}

// Returns false in every case so that callers can record a failure and return it in one
// expression.
bool NewFileOutputStream::fail()
{
    anyFailure = true;

    if (failed != nullptr)
        *failed = true;

    return false;
}

// The stream takes over the handle and closes it. When the file cannot be made, the null result is
// the only sign: the failed flag is left untouched.
std::unique_ptr<NewFileOutputStream> createNewFileStream (const char* path, int bufferSize, bool* failed)
{
    const auto handle = createNewFile (path);

    if (handle == invalidFileHandle())
        return nullptr;

    return std::make_unique<NewFileOutputStream> (handle, bufferSize, failed);
}

std::unique_ptr<NewFileOutputStream> createNewFileStream (const juce::File& file, int bufferSize, bool* failed)
{
    return createNewFileStream (file.getFullPathName().toRawUTF8(), bufferSize, failed);
}

//==============================================================================
RenameResult renameWithoutReplacing (const char* from, const char* to)
{
   #if JUCE_WINDOWS
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (MoveFileExW (juce::String::fromUTF8 (from).toWideCharPointer(), juce::String::fromUTF8 (to).toWideCharPointer(),
                     MOVEFILE_WRITE_THROUGH) != 0)
        return RenameResult::renamed;

    const auto error = GetLastError();
    return (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) ? RenameResult::targetExists
                                                                        : RenameResult::failed;
   #else
    // The kernel checks the target and renames in one step, so no other process can put a file
    // there in between.
    if (renameNoReplace (from, to) == 0)
        return RenameResult::renamed;

    int error = errno;

    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    {
        // The file system cannot rename without replacing; a hard link also refuses an
        // existing target.
        if (::link (from, to) == 0)
        {
            // The old name is removed only while it still names the file linked: another process
            // may have renamed a file of its own there meanwhile, which is not this one to remove.
            // Either way the file is now under the new name.
            struct stat linked = {}, old = {};

            if (::lstat (to, &linked) == 0 && ::lstat (from, &old) == 0 && linked.st_dev == old.st_dev
                && linked.st_ino == old.st_ino)
                ::unlink (from);

            return RenameResult::renamed;
        }

        // The error of the link replaces that of the rename, so an existing target found by link
        // is reported as targetExists.
        error = errno;
    }

    return error == EEXIST ? RenameResult::targetExists : RenameResult::failed;
   #endif
}

bool replaceByRename (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
   #else
    // The target name passes from the old file to the new one in one step, so whoever opens it
    // gets one or the other. Both paths must be on the same file system.
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}

bool replaceByRenameReleasingLater (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    return replaceByRename (source, target);
   #else
    // Held, the replaced file outlives its name until the handle is closed. A path handle opens
    // nothing (no device, no pipe, no read permission needed); not through a link, since renaming
    // replaces the link and not its target.
    const auto held = ::open (target.getFullPathName().toRawUTF8(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    const auto replaced = replaceByRename (source, target);
    // Closing the last reference to a large file can take long while its space is freed, which is
    // why it is left to another thread. Without a target there was nothing to hold, and the
    // invalid handle is ignored.
    closeFileLater (held);
    return replaced;
   #endif
}

// Takes over the handle, which the caller must neither use nor close afterwards. The result of
// closing is lost, so this does not suit a handle whose write errors still matter.
void closeFileLater (FileHandle handle)
{
    if (handle == invalidFileHandle())
        return;

    try
    {
        std::thread ([handle] { closeFile (handle); }).detach();
    }
    catch (...)
    {
        closeFile (handle); // no thread: released here, as a plain rename would have
    }
}

// Opens the same file anew even if it has been renamed since, with its own position and access
// mode, unlike duplicateHandle. The result is still non-blocking, and errno after a failure is
// read by openRegularFileForReading.
FileHandle reopenForReading (FileHandle handle)
{
   #if JUCE_LINUX
    if (handle == invalidFileHandle())
        return invalidFileHandle();

    const auto path = "/proc/self/fd/" + std::to_string (handle);
    return ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
   #else
    juce::ignoreUnused (handle);
    return invalidFileHandle();
   #endif
}

// Calls itself upwards until it meets an existing folder, then makes the missing ones on the way
// back: with only /a present, /a/b/c makes b and then c. The root is its own parent, which ends
// the climb. The reason is filled only when making a folder fails.
bool createFolder (const juce::File& folder, juce::String* reason)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    if (parent == folder || ! createFolder (parent, reason))
        return false;

    const auto made = folder.createDirectory();

    // Another process may have made the folder since the first check; it is there, so that counts
    // as success.
    if (made.wasOk() || folder.isDirectory())
        return true;

    if (reason != nullptr)
        *reason = made.getErrorMessage();

    return false;
}

bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    // stat follows links, so a link to a regular file counts, while a folder, pipe or device does
    // not.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

FileHandle openRegularFileForReading (const juce::File& file, juce::int64* size)
{
#if JUCE_WINDOWS
    const auto handle = openFileForReading (file);
    LARGE_INTEGER bytes {};

    // A console or pipe can be opened by name as well; only a disk file whose size can be read is
    // kept.
    if (handle != invalidFileHandle() && (GetFileType (handle) != FILE_TYPE_DISK || ! GetFileSizeEx (handle, &bytes)))
    {
        CloseHandle (handle);
        return invalidFileHandle();
    }

    if (size != nullptr && handle != invalidFileHandle())
        *size = (juce::int64) bytes.QuadPart;

    return handle;
#else
    const auto path = file.getFullPathName().toRawUTF8();
    constexpr auto readFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    struct stat info = {};

   #if JUCE_LINUX
    // Looked at through a path handle, which opens nothing: opening a device can act on it (a
    // serial port raises its lines) and opening a pipe can wait. Only what that handle shows to
    // be a regular file is opened, and through the handle, so that a name swapped since is not
    // followed; without /proc, by name, the open handle checked below.
    const ScopedFileHandle looked (::open (path, O_PATH | O_CLOEXEC));

    if (! looked.isValid() || ::fstat (looked.get(), &info) != 0 || ! S_ISREG (info.st_mode))
        return invalidFileHandle();

    auto handle = reopenForReading (looked.get());

    if (handle < 0 && errno == ENOENT)
        handle = ::open (path, readFlags);
   #else
    if (::stat (path, &info) != 0 || ! S_ISREG (info.st_mode))
        return invalidFileHandle();

    const auto handle = ::open (path, readFlags);
   #endif

    if (handle < 0)
        return invalidFileHandle();

    // Only the open must not wait: the reads then wait as any read does (on a lock another
    // process holds, say) rather than fail at once.
    const auto flags = ::fstat (handle, &info) == 0 && S_ISREG (info.st_mode) ? ::fcntl (handle, F_GETFL) : -1;

    if (flags < 0 || ::fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (handle);
        return invalidFileHandle();
    }

    // This size comes from the handle that is returned, not from the earlier look at the path, so
    // it belongs to the file that will be read.
    if (size != nullptr)
        *size = (juce::int64) info.st_size;

    return handle;
#endif
}

std::shared_ptr<const ReadableFile> ReadableFile::open (const juce::File& file)
{
    juce::int64 size = 0;
    const auto handle = openRegularFileForReading (file, &size);

    if (handle == invalidFileHandle())
        return nullptr;

    // The size is fixed at opening, and each ReadableFileStream keeps its reads within it.
    return std::make_shared<const ReadableFile> (handle, size);
}

// A negative dataEnd means the whole file, and one past the end is cut back: for a file of 1000
// bytes, 600 stays 600, while 2000 and -1 both give 1000. The file must not be null, as its size
// is read at once.
ReadableFileStream::ReadableFileStream (std::shared_ptr<const ReadableFile> opened, juce::int64 dataEnd)
    : file (std::move (opened)), end (dataEnd >= 0 ? juce::jmin (dataEnd, file->size()) : file->size())
{
}

bool ReadableFileStream::setPosition (juce::int64 newPosition)
{
    // Positions outside the data are moved to its nearest edge and still count as success: with an
    // end of 600, 700 becomes 600 and -5 becomes 0.
    position = juce::jlimit ((juce::int64) 0, end, newPosition);
    return true;
}

int ReadableFileStream::read (void* destination, int bytes)
{
    // A request is cut to what is left: at position 500 with an end of 600, asking for 200 reads
    // 100. A negative count becomes 0.
    const auto wanted = juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, bytes), end - position);
    const auto got = wanted > 0 ? readFileAt (file->handle(), destination, (std::size_t) wanted, position) : 0;

    // The end is within what the file held when opened: fewer bytes mean it is no longer that file.
    if (got < wanted)
        file->cutShort.store (true, std::memory_order_relaxed);

    // A read error arrives as -1, so it has set cutShort above; the caller sees 0 bytes and the
    // position stays.
    if (got <= 0)
        return 0;

    position += got;
    return (int) got;
}

bool flushFolder (const char* folderPath)
{
   #if JUCE_WINDOWS
    // Renames with MOVEFILE_WRITE_THROUGH are durable when they return.
    juce::ignoreUnused (folderPath);
    return true;
   #else
    // A file's name is kept in its folder, so a creation or rename is sure to survive a power cut
    // only after the folder itself is flushed.
    const int fd = ::open (folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
   #endif
}

bool flushFolder (const juce::File& folder)
{
    return flushFolder (folder.getFullPathName().toRawUTF8());
}

// The share of the file's pages that the system holds in its cache, from 0 to 1. A result of 0 can
// also mean that it could not be found out.
double fractionInMemory (FileHandle handle, std::int64_t length)
{
   #if JUCE_LINUX
    // The lower limit keeps the divisor below positive even if sysconf returns -1.
    static const auto pageSize = (std::int64_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));

    if (handle == invalidFileHandle() || length <= 0)
        return 0.0;

    // Mapping alone does not read the file in, so the question does not change its own answer.
    auto* mapping = ::mmap (nullptr, (size_t) length, PROT_READ, MAP_SHARED, handle, 0);

    if (mapping == MAP_FAILED)
        return 0.0;

    // mincore fills one byte per page, with a partly used last page counted: 10000 bytes in pages
    // of 4096 need 3.
    std::vector<unsigned char> resident ((size_t) ((length + pageSize - 1) / pageSize));
    const auto known = ::mincore (mapping, (size_t) length, resident.data()) == 0;
    ::munmap (mapping, (size_t) length);

    if (! known)
        return 0.0;

    // Only the lowest bit tells whether the page is resident; the other bits are masked off.
    const auto count = std::count_if (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; });
    return (double) count / (double) resident.size();
   #else
    juce::ignoreUnused (handle, length);
    return 0.0;
   #endif
}

void adviseWillReadWholeFile (const juce::File& file)
{
   #if JUCE_LINUX
    // Only a hint, with failures ignored. A length of 0 means up to the end of the file, and the
    // pages go to the shared cache, so the descriptor can be closed at once.
    if (const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); fd >= 0)
    {
        ::posix_fadvise (fd, 0, 0, POSIX_FADV_WILLNEED);
        ::close (fd);
    }
   #else
    juce::ignoreUnused (file);
   #endif
}
} // namespace tanvo::platform
