#include <gtest/gtest.h>

#include "platform/SafeFileWrite.h"
#include "support/FilePermissions.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace
{
int countChildren (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
           + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}
} // namespace

TEST (SafeFileWrite, ReplacesTheFileAndCreatesMissingFolders)
{
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("a/b/list.xml");

    ASSERT_TRUE (tanvo::replaceFileSafely (target, "first"));
    ASSERT_TRUE (tanvo::replaceFileSafely (target, "second, longer"));
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    EXPECT_EQ (countChildren (target.getParentDirectory()), 1) << "no temporary file may be left behind";
    folder.deleteRecursively();
}

TEST (SafeFileWrite, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    {
        // Writes beyond 64 bytes fail, as on a full disk.
        tanvo::test::ScopedFileSizeLimit limit (64);
        EXPECT_FALSE (tanvo::replaceFileSafely (target, juce::String::repeatedString ("new ", 100)));
    }

    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (countChildren (folder), 1);

    // A folder in the way of the target, or no target at all, is refused.
    EXPECT_FALSE (tanvo::replaceFileSafely (folder, "x"));
    EXPECT_FALSE (tanvo::replaceFileSafely (juce::File(), "x"));
    EXPECT_FALSE (tanvo::replaceFileSafely (target.getChildFile ("below-a-file.xml"), "x"));
    EXPECT_EQ (target.loadFileAsString(), "old content");
    folder.deleteRecursively();
}

TEST (SafeFileWrite, AReplacedFileKeepsItsPermissions)
{
    // The temporary file is made with the user's usual permissions; the file it replaces may
    // have been set tighter or looser by the user.
    const tanvo::test::ScopedUmask usual (022);
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (tanvo::replaceFileSafely (target, "first"));
    EXPECT_EQ (tanvo::test::permissionsOf (target), 0644);

    for (const int mode : { 0600, 0640, 0664 })
    {
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        ASSERT_TRUE (tanvo::replaceFileSafely (target, "content " + juce::String (mode)));
        EXPECT_EQ (target.loadFileAsString(), "content " + juce::String (mode));
        EXPECT_EQ (tanvo::test::permissionsOf (target), mode) << "mode " << std::oct << mode;
    }

    folder.deleteRecursively();
}

TEST (SafeFileWrite, AnotherReaderNeverFindsTheFileMissingWhileItIsReplaced)
{
    // A second running instance may read the presets or the recent projects at any moment; a
    // replacement that deleted the old file before renaming the new one would show it no file.
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (tanvo::replaceFileSafely (target, "first"));

    const std::string path = target.getFullPathName().toStdString();
    std::atomic<bool> done { false };
    std::atomic<int> missing { 0 };

    std::thread reader ([&]
    {
        struct stat info {};

        while (! done.load())
            if (::stat (path.c_str(), &info) != 0)
                missing.fetch_add (1);
    });

    bool allWritten = true;

    for (int i = 0; i < 400 && allWritten && missing.load() == 0; ++i)
        allWritten = tanvo::replaceFileSafely (target, "content " + juce::String (i));

    done = true;
    reader.join();
    EXPECT_TRUE (allWritten);
    EXPECT_EQ (missing.load(), 0);
    folder.deleteRecursively();
}
