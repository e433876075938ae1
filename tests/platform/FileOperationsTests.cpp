/*
 * Exercises the file calls of the platform layer against real files: creating a file that must be
 * new, renaming with and without replacing, flushing a folder, and measuring and filling the
 * system's file cache. The fixture gives each test a scratch folder of its own, so no test sees
 * another's files. Return values are checked together with what lies on disk afterwards, because a
 * refused call must also leave both names as they were.
 */
#include <gtest/gtest.h>

#include "platform/FileOperations.h"
#include "support/ScratchFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace tanvo::platform;

// The folder is made before the test body runs and removed by the destructor, which also runs when
// an ASSERT ends the body early.
struct FileOperations : ::testing::Test
{
    const juce::File root = tanvo::test::makeScratchFolder ("fileops");
    ~FileOperations() override { root.deleteRecursively(); }

    // Returns the string by value, so a pointer from toRawUTF8 lasts only to the end of the full
    // expression that uses it.
    juce::String path (const char* name) const { return root.getChildFile (name).getFullPathName(); }
};
} // namespace

TEST_F (FileOperations, NewFileStreamNeverOpensAnExistingFile)
{
    // The unique-name check and the open are two steps; a file that appears in between must
    // not be appended to or replaced.
    const auto existing = root.getChildFile ("taken.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    bool failed = false;
    EXPECT_EQ (createNewFileStream (existing, 32768, &failed), nullptr);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    // Not even through a link that points nowhere yet.
    const auto dangling = root.getChildFile ("dangling.wav");
    ASSERT_TRUE (root.getChildFile ("nowhere.wav").createSymbolicLink (dangling, true));
    EXPECT_EQ (createNewFileStream (dangling, 32768, &failed), nullptr);
    EXPECT_FALSE (root.getChildFile ("nowhere.wav").exists());

    const auto fresh = root.getChildFile ("fresh.bin");
    {
        // The buffer holds four bytes: six bytes cannot fit in it, while the two after them can
        // wait there, so writes larger and smaller than the buffer are mixed.
        auto stream = createNewFileStream (fresh, 4, &failed);
        ASSERT_NE (stream, nullptr);
        EXPECT_TRUE (stream->write ("abcdef", 6));
        EXPECT_TRUE (stream->write ("gh", 2));
        EXPECT_EQ (stream->getPosition(), 8);
        // Writing at 1 turns "abcdefgh" into "aXYdefgh"; position 8 is the end again, so "!" is
        // appended as the ninth byte.
        EXPECT_TRUE (stream->setPosition (1));
        EXPECT_TRUE (stream->write ("XY", 2));
        EXPECT_TRUE (stream->setPosition (8));
        EXPECT_TRUE (stream->write ("!", 1));
        // The file is read back through a handle of its own, so bytes still in the stream's buffer
        // would be missing. The "?" written later must be brought out by close.
        EXPECT_TRUE (stream->flushToDisk());
        EXPECT_EQ (fresh.loadFileAsString(), "aXYdefgh!");
        EXPECT_TRUE (stream->write ("?", 1));
        EXPECT_TRUE (stream->close());
        EXPECT_TRUE (stream->close()) << "closing twice is harmless";
    }
    EXPECT_FALSE (failed);
    EXPECT_EQ (fresh.loadFileAsString(), "aXYdefgh!?");
}

TEST_F (FileOperations, AFailedWriteIsReportedByTheFlagAndTheClose)
{
    // /dev/full takes no bytes; the stream is made on its handle the way createNewFile would.
    const auto handle = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (handle, 0);
    bool failed = false;
    NewFileOutputStream stream (handle, 4, &failed);
    EXPECT_TRUE (stream.write ("ab", 2)) << "still in the buffer";
    EXPECT_FALSE (failed);
    // Two bytes wait in the buffer of four; four more make six, so some must go to the device now,
    // which refuses them.
    EXPECT_FALSE (stream.write ("cdef", 4));
    EXPECT_TRUE (failed);
    // Closing must tell of the earlier failure too, so a caller that checks only the close still
    // learns of it.
    EXPECT_FALSE (stream.close());
}

TEST_F (FileOperations, RenameWithoutReplacingKeepsAnExistingTarget)
{
    ASSERT_TRUE (root.getChildFile ("new.tmp").replaceWithText ("new"));
    ASSERT_TRUE (root.getChildFile ("target").replaceWithText ("old"));

    EXPECT_EQ (renameWithoutReplacing (path ("new.tmp").toRawUTF8(), path ("target").toRawUTF8()), RenameResult::targetExists);
    EXPECT_EQ (root.getChildFile ("target").loadFileAsString(), "old");
    EXPECT_EQ (root.getChildFile ("new.tmp").loadFileAsString(), "new");

    EXPECT_EQ (renameWithoutReplacing (path ("new.tmp").toRawUTF8(), path ("free").toRawUTF8()), RenameResult::renamed);
    EXPECT_EQ (root.getChildFile ("free").loadFileAsString(), "new");
    EXPECT_FALSE (root.getChildFile ("new.tmp").exists());

    // A missing source is told apart from a taken target.
    EXPECT_EQ (renameWithoutReplacing (path ("missing").toRawUTF8(), path ("other").toRawUTF8()), RenameResult::failed);
}

TEST_F (FileOperations, ReplaceByRenameReplacesTheTargetAndFlushFolderNeedsAFolder)
{
    const auto source = root.getChildFile ("project_temp.tnv");
    const auto target = root.getChildFile ("project.tnv");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (target.replaceWithText ("old"));

    EXPECT_TRUE (replaceByRename (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());
    // The first call moved the source away, so this one has nothing to rename and must leave the
    // target alone.
    EXPECT_FALSE (replaceByRename (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");

    EXPECT_TRUE (flushFolder (root));
    EXPECT_FALSE (flushFolder (target)) << "a file is not a folder";
    EXPECT_FALSE (flushFolder (root.getChildFile ("missing")));
}

namespace
{
/** How many of this process's open descriptors refer to the path as a deleted file. */
int openDescriptorsOfDeleted (const juce::File& file)
{
    int count = 0;

    // Each entry is a link to what a descriptor has open. Linux adds " (deleted)" to the link's
    // text once the file's name is gone or was renamed over.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFiles))
        if (entry.getFile().getLinkedTarget().getFullPathName() == file.getFullPathName() + " (deleted)")
            ++count;

    return count;
}
} // namespace

TEST_F (FileOperations, ReplacingLeavesTheReplacedFileToBeReleasedSoonAfter)
{
    const auto source = root.getChildFile ("project_temp.tnv");
    const auto target = root.getChildFile ("project.tnv");

    // Over an existing file, and where there is none yet.
    for (const bool existing : { true, false })
    {
        // The rename of the round before used up the source, and its result still lies at the
        // target, so both are set up anew.
        ASSERT_TRUE (source.replaceWithText ("new"));
        target.deleteFile();

        if (existing)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
        }

        EXPECT_TRUE (replaceByRenameReleasingLater (source, target));
        EXPECT_EQ (target.loadFileAsString(), "new");
        EXPECT_FALSE (source.exists());

        // The replaced file is held only until the thread that releases it has run.
        for (int wait = 0; wait < 500 && openDescriptorsOfDeleted (target) > 0; ++wait)
            juce::Thread::sleep (10);

        EXPECT_EQ (openDescriptorsOfDeleted (target), 0);
    }

    EXPECT_FALSE (replaceByRenameReleasingLater (source, target)) << "no source";
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (openDescriptorsOfDeleted (target), 0);
}

TEST_F (FileOperations, AFileJustWrittenOrReadIntoTheCacheIsInMemory)
{
    const auto file = root.getChildFile ("written.bin");
    juce::MemoryBlock bytes ((size_t) 3 << 20, true);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const ScopedFileHandle handle (openFileForReading (file));
    ASSERT_TRUE (handle.isValid());
    // Not 1.0, since the system may drop cached pages at any time.
    EXPECT_GE (fractionInMemory (handle.get(), file.getSize()), 0.9);
    EXPECT_EQ (fractionInMemory (invalidFileHandle(), file.getSize()), 0.0);
    EXPECT_EQ (fractionInMemory (handle.get(), 0), 0.0);

    // Dropped from the cache, then read into it in pieces (the last one short) without being
    // copied out: in memory again.
    ::fdatasync (handle.get());
    ::posix_fadvise (handle.get(), 0, 0, POSIX_FADV_DONTNEED);

    // Dropping pages is only advice and passes over unwritten ones, hence the sync before it.
    // Where the pages stay regardless, the reads below would prove nothing.
    if (fractionInMemory (handle.get(), file.getSize()) > 0.5)
        GTEST_SKIP() << "the temporary folder keeps its files in memory";

    juce::int64 total = 0;

    // For 3145728 bytes, full reads give three pieces of 1000000 and one of 145728; the 0 at the
    // end stops the loop, as a -1 would.
    for (juce::int64 got; (got = readIntoCache (handle.get(), 1000000, total)) > 0;)
        total += got;

    EXPECT_EQ (total, file.getSize());
    EXPECT_GE (fractionInMemory (handle.get(), file.getSize()), 0.9);
    EXPECT_EQ (readIntoCache (handle.get(), 100, file.getSize()), 0);
    EXPECT_EQ (readIntoCache (invalidFileHandle(), 100, 0), -1);
}

