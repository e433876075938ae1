#include <gtest/gtest.h>

#include "platform/SafeFileWrite.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"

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
