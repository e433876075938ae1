// The folders projects are unpacked into: one that a killed or crashed run left is removed by the
// next sweep, one another process still uses or another user owns is never touched.

#include <gtest/gtest.h>

#include "project/ProjectArchive.h"
#include "project/ProjectFolders.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::File temporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

/** A folder at a project folder's name, as a run leaves one: a stem and the media folder with a
    sample in it. This version marks its folders (sticky); an earlier one did not. */
juce::File makeLeftFolder (const juce::String& name, mode_t mode = 01700)
{
    const auto folder = temporaryFolder().getChildFile (name);
    EXPECT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), mode), 0);
    EXPECT_TRUE (folder.getChildFile ("sources/0.wav").create());
    EXPECT_TRUE (folder.getChildFile ("media").createDirectory());
    EXPECT_TRUE (folder.getChildFile ("media/0.wav").replaceWithText ("audio"));
    return folder;
}

juce::String projectFolderName()
{
    return "tanvo-project-" + juce::Uuid().toString();
}

/** Another running process holding the folder's lock, as a program with that project open does:
    a forked child that takes it and waits to be killed. */
class FolderUsedElsewhere
{
public:
    explicit FolderUsedElsewhere (const juce::File& folder)
    {
        int ready[2];

        if (::pipe (ready) != 0)
            return;

        // Only calls that a forked copy of a threaded process may make.
        const auto path = folder.getFullPathName().toStdString();
        child = ::fork();

        if (child == 0)
        {
            const auto fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const char answer = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write (ready[1], &answer, 1);

            for (;;)
                ::pause();
        }

        ::close (ready[1]);
        char answer = 'n';
        held = child > 0 && ::read (ready[0], &answer, 1) == 1 && answer == 'y';
        ::close (ready[0]);
    }

    ~FolderUsedElsewhere() { end(); }

    bool holds() const noexcept { return held; }

    /** The process ends, as a killed program does. */
    void end()
    {
        if (child <= 0)
            return;

        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        child = -1;
    }

private:
    pid_t child = -1;
    bool held = false;
};
} // namespace

TEST (ProjectFolders, ASweepRemovesOnlyTheFoldersWhoseProgramHasEnded)
{
    const auto left = makeLeftFolder (projectFolderName());

    // A link inside is removed, not followed.
    const auto outside = temporaryFolder().getChildFile ("outside-" + juce::Uuid().toString());
    ASSERT_TRUE (outside.createDirectory() && outside.getChildFile ("keep.txt").replaceWithText ("kept"));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), left.getChildFile ("media/link").getFullPathName().toRawUTF8()), 0);

    const auto usedHere = std::make_shared<tanvo::project::Directory>();
    const auto usedElsewhere = makeLeftFolder (projectFolderName());
    FolderUsedElsewhere otherProcess (usedElsewhere);
    ASSERT_TRUE (otherProcess.holds());

    // Nothing of the program's, whatever its name says.
    const auto otherName = makeLeftFolder ("tanvo-project-notes");
    const auto aFile = temporaryFolder().getChildFile (projectFolderName());
    ASSERT_TRUE (aFile.replaceWithText ("a file"));
    const auto aLink = temporaryFolder().getChildFile (projectFolderName());
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), aLink.getFullPathName().toRawUTF8()), 0);

    EXPECT_GE (tanvo::project::removeAbandonedProjectFolders(), 1);
    EXPECT_FALSE (left.exists()) << "a folder left behind stayed";
    EXPECT_EQ (outside.getChildFile ("keep.txt").loadFileAsString(), "kept") << "a link inside was followed";
    EXPECT_TRUE (usedHere->getFile().isDirectory()) << "the folder of a project open in this process went";
    EXPECT_TRUE (usedElsewhere.getChildFile ("media/0.wav").existsAsFile()) << "the folder of a project open in another process went";
    EXPECT_TRUE (otherName.isDirectory());
    EXPECT_EQ (aFile.loadFileAsString(), "a file");
    EXPECT_TRUE (aLink.isSymbolicLink());

    // Once that process has ended, its folder is a leftover too.
    otherProcess.end();
    tanvo::project::removeAbandonedProjectFolders();
    EXPECT_FALSE (usedElsewhere.exists());
    EXPECT_TRUE (usedHere->getFile().isDirectory());

    for (const auto& file : { otherName, aFile, aLink, outside })
        file.deleteRecursively (false);
}

TEST (ProjectFolders, AnEarlierVersionsFolderGoesOnlyWhenItPredatesTheSystemsStart)
{
    // An earlier version locked nothing: its program may still run with that project open, unless
    // the folder is older than the system's start.
    const auto earlier = makeLeftFolder (projectFolderName(), 0700);

    tanvo::project::removeAbandonedProjectFolders();
    EXPECT_TRUE (earlier.getChildFile ("media/0.wav").existsAsFile()) << "a folder an earlier version may still use went";

    const auto startedLater = std::time (nullptr) + 3600;
    tanvo::project::removeAbandonedProjectFolders ({}, startedLater);
    EXPECT_FALSE (earlier.exists());
}

TEST (ProjectFolders, ASweepLeavesAnotherUsersFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a folder to another user";

    constexpr uid_t anotherUser = 65534;
    const auto theirs = makeLeftFolder (projectFolderName());
    ASSERT_EQ (::chown (theirs.getFullPathName().toRawUTF8(), anotherUser, (gid_t) -1), 0);

    tanvo::project::removeAbandonedProjectFolders();
    EXPECT_TRUE (theirs.getChildFile ("media/0.wav").existsAsFile());
    theirs.deleteRecursively();
}

TEST (ProjectFolders, AFolderASweepTakesBeforeItIsLockedIsMadeAgainUnderAnotherName)
{
    // The sweep comes in the moment between the folder's making and its lock: it takes the folder,
    // and the project gets another, locked, that the next sweep leaves.
    juce::File swept;
    tanvo::project::detail::betweenProjectFolderMadeAndLocked = [&swept] (const juce::File& folder)
    {
        if (swept == juce::File())
        {
            swept = folder;
            tanvo::project::removeAbandonedProjectFolders();
        }
    };
    const juce::ScopeGuard noHook { [] { tanvo::project::detail::betweenProjectFolderMadeAndLocked = nullptr; } };

    const auto directory = std::make_shared<tanvo::project::Directory>();
    ASSERT_NE (swept, juce::File());
    EXPECT_FALSE (swept.exists());
    EXPECT_NE (directory->getFile(), swept);
    ASSERT_TRUE (directory->getFile().getChildFile ("media").createDirectory());

    tanvo::project::removeAbandonedProjectFolders();
    EXPECT_TRUE (directory->getFile().getChildFile ("media").isDirectory());
}
