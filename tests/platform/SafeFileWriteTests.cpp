/*
 * Proves that replacing a file's content either succeeds whole or leaves everything as it was,
 * with no temporary file left behind. The tests build a scratch folder, call one or both replacing
 * functions and compare content, links, mode, owner, access list or attributes with what is
 * expected. Rules that hold for both functions are run over the writers table, which also carries
 * the mode each leaves on a replaced file. Tests that need files or links of another user, or a
 * foreign group, run only as the administrator, and powers are dropped only in a forked child.
 */
#include <gtest/gtest.h>

#include "platform/SafeFileWrite.h"
#include "support/FileAttributes.h"
#include "support/FilePermissions.h"
#include "support/ForkedChild.h"
#include "support/HeldFileLease.h"
#include "support/NotARegularFile.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// Counts in two passes, since the first leaves out hidden entries: visible files and folders, then
// files whose name starts with a dot. A leftover temporary file is thus counted whether it is
// hidden or not.
int countChildren (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
           + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}

// Searches the subfolders too, because a write through a link may leave its temporary file beside
// the file the link names, not beside the link.
int countHiddenFiles (const juce::File& folder)
{
    int count = 0;

    for ([[maybe_unused]] const auto& entry : juce::RangedDirectoryIterator (folder, true, ".*", juce::File::findFiles))
        ++count;

    return count;
}

// Stores the text exactly as given and does not look at what it names, so a link may be relative,
// lead nowhere yet or be part of a loop.
bool makeLink (const juce::File& link, const char* text)
{
    return ::symlink (text, link.getFullPathName().toRawUTF8()) == 0;
}

std::string linkText (const juce::File& link)
{
    // readlink does not end the text with a zero, so the returned length sets its end. It fails on
    // anything but a link, so a link that was replaced by a plain file gives "(no link)" and fails
    // the comparison.
    char text[4096];
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
    return length < 0 ? std::string ("(no link)") : std::string (text, (size_t) length);
}

// A failed ASSERT returns from this function only; the calling test is marked as failed but goes
// on. Unlike the mode given when a file is created, the one set here is not narrowed by the umask.
void setMode (const juce::File& file, mode_t mode)
{
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0) << file.getFullPathName();
}

using Replace = bool (*) (const juce::File&, const juce::String&);

// One of the replacing functions, with its name for failure messages, so that a test can run the
// same cases on both.
struct Writer
{
    const char* name;
    Replace replace;
    int modeOfAReplacedFile0640; // what a replaced 0640 file has afterwards
};

// The first keeps the mode of the file it replaces; the second cuts 0640 down to 0600, for the
// owner alone.
const Writer writers[] = {
    { "replaceFileSafely", tanvo::replaceFileSafely, 0640 },
    { "replacePrivateFileSafely", tanvo::replacePrivateFileSafely, 0600 },
};

/** Drops one of the administrator's powers in this process (a forked child's), as a user
    without it has none. */
bool dropCapability (int capability)
{
    // Version 3 spreads the capabilities over two words of 32 bits, hence the array of two; the 0
    // stands for the calling thread. The present sets are read first, so that only the one bit
    // changes.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};

    if (::syscall (SYS_capget, &header, data) != 0)
        return false;

    // Capability 33, for example, is bit 1 of word 1. The bit goes from the permitted set as well,
    // since a power still permitted could be made effective again.
    const auto bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    return ::syscall (SYS_capset, &header, data) == 0;
}
} // namespace

TEST (SafeFileWrite, ReplacesTheFileAndCreatesMissingFolders)
{
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("a/b/list.xml");

    // The first call finds neither "a" nor "a/b" and makes a new file; the second replaces an
    // existing one. Both ways must leave a single entry in the folder.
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
        // The text is 400 bytes long, so it fails past the 64 bytes allowed, with the write
        // already begun. The limit ends with this block, before the calls below.
        EXPECT_FALSE (tanvo::replaceFileSafely (target, juce::String::repeatedString ("new ", 100)));
    }

    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (countChildren (folder), 1);

    // A folder in the way of the target, or no target at all, is refused.
    EXPECT_FALSE (tanvo::replaceFileSafely (folder, "x"));
    EXPECT_FALSE (tanvo::replaceFileSafely (juce::File(), "x"));
    // The parent is a plain file, so the missing folder cannot be made, and that file must not
    // suffer from the attempt.
    EXPECT_FALSE (tanvo::replaceFileSafely (target.getChildFile ("below-a-file.xml"), "x"));
    EXPECT_EQ (target.loadFileAsString(), "old content");
    folder.deleteRecursively();
}

TEST (SafeFileWrite, AReplacedFileKeepsItsPermissions)
{
    // The temporary file is made for its owner alone; the file it replaces may have been set
    // tighter or looser by the user, and a new file takes the user's usual permissions.
    const tanvo::test::ScopedUmask usual (022);
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (tanvo::replaceFileSafely (target, "first"));
    // A new file asks for 0666, from which the umask 022 takes the write bits of group and others:
    // 0644.
    EXPECT_EQ (tanvo::test::permissionsOf (target), 0644);

    // 0600 is tighter than the usual 0644. 0664 is looser: the umask would take its group write
    // bit at creation, so the mode has to be set on the new file explicitly.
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

    // Asks for the name without pause and counts each time it is not there. The reader shares only
    // the path, which no longer changes, and the two atomics with the writing thread.
    std::thread reader ([&]
    {
        struct stat info {};

        while (! done.load())
            if (::stat (path.c_str(), &info) != 0)
                missing.fetch_add (1);
    });

    bool allWritten = true;

    // Stops at the first failed write or the first miss, as more rounds could not change the
    // verdict. The result is kept in a variable rather than asserted here: leaving the test with
    // the thread unjoined would end the whole program.
    for (int i = 0; i < 400 && allWritten && missing.load() == 0; ++i)
        allWritten = tanvo::replaceFileSafely (target, "content " + juce::String (i));

    done = true;
    reader.join();
    EXPECT_TRUE (allWritten);
    EXPECT_EQ (missing.load(), 0);
    folder.deleteRecursively();
}

TEST (SafeFileWrite, ThroughALinkTheFileItNamesIsReplacedAndTheLinkStays)
{
    // Per-user files kept in a dotfiles folder are reached through links in the usual places.
    struct Layout
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // made in order: path, link text
        const char* named;                                      // the file the links lead to
        bool namedExists;
    };

    // The fourth layout shows why the link text must not be shortened as text. "tanvo/../list.xml"
    // read from "cfg" looks like "cfg/list.xml", but "cfg/tanvo" is itself a link to
    // "dotfiles/tanvo", whose parent is "dotfiles", so the file meant is "dotfiles/list.xml". In
    // the last layout the links lead to a name with no file yet, which must be made there rather
    // than in place of the link.
    const Layout layouts[] = {
        { "a relative link beside it", { { "cfg/list.xml", "real.xml" } }, "cfg/real.xml", true },
        { "a link up into a dotfiles folder", { { "cfg/list.xml", "../dotfiles/tanvo/list.xml" } }, "dotfiles/tanvo/list.xml", true },
        { "a chain of two links", { { "cfg/mid.xml", "../dotfiles/tanvo/list.xml" }, { "cfg/list.xml", "mid.xml" } }, "dotfiles/tanvo/list.xml", true },
        { "a link up from a linked folder", { { "cfg/tanvo", "../dotfiles/tanvo" }, { "cfg/list.xml", "tanvo/../list.xml" } }, "dotfiles/list.xml", true },
        { "a link to a file not made yet", { { "cfg/list.xml", "../dotfiles/tanvo/list.xml" } }, "dotfiles/tanvo/list.xml", false },
    };

    // Fixes the mode of a newly made file at 0644, whatever umask the tests were started with.
    const tanvo::test::ScopedUmask usual (022);

    for (const auto& writer : writers)
    {
        for (const auto& layout : layouts)
        {
            const auto what = std::string (writer.name) + ", " + layout.name;
            const auto folder = tanvo::test::makeScratchFolder ("safewrite");
            ASSERT_TRUE (folder.getChildFile ("cfg").createDirectory());
            ASSERT_TRUE (folder.getChildFile ("dotfiles/tanvo").createDirectory());
            const auto named = folder.getChildFile (layout.named);

            if (layout.namedExists)
            {
                ASSERT_TRUE (named.replaceWithText ("old"));
                // 0640 differs from the 0644 of a new file and from the 0600 of a private one, so
                // a kept mode cannot be mistaken for either.
                setMode (named, 0640);
            }

            for (const auto& [path, text] : layout.links)
                ASSERT_TRUE (makeLink (folder.getChildFile (path), text)) << what;

            const auto link = folder.getChildFile ("cfg/list.xml");
            // The text is compared later, since content read through the link would look the same
            // had a plain file taken the link's place.
            const auto linkBefore = linkText (link);
            ASSERT_TRUE (writer.replace (link, "new")) << what;

            EXPECT_EQ (linkText (link), linkBefore) << what;
            EXPECT_EQ (named.loadFileAsString(), "new") << what;
            // An existing file gives 0640 or 0600 by the table. A new one gets 0644 from the
            // umask, or 0600 from the private writer.
            const auto expectedMode = layout.namedExists ? writer.modeOfAReplacedFile0640
                                                         : (writer.replace == tanvo::replaceFileSafely ? 0644 : 0600);
            EXPECT_EQ (tanvo::test::permissionsOf (named), expectedMode) << what;
            EXPECT_EQ (countHiddenFiles (folder), 0) << what << ": no temporary file left";
            folder.deleteRecursively();
        }
    }
}

TEST (SafeFileWrite, AReadOnlyFileOrWhatIsNoFileBehindALinkIsKept)
{
    // Each case brings its own set-up and its own check, because what must survive differs:
    // content and mode, a link's text, or the type of what is there.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& folder)> make; // makes "list.xml" (and what it leads to)
        std::function<bool (const juce::File& folder)> kept; // whether it is all as it was
    };

    const auto contentIs = [] (const juce::File& file, const char* text, int mode) { return file.loadFileAsString() == text && tanvo::test::permissionsOf (file) == mode; };

    // Renaming over a file needs write permission on the folder only, so a read-only file would be
    // replaced without complaint unless its mode is looked at first. That also holds for the
    // administrator, whom the mode would not stop from opening the file. For the pipe, the kept
    // check asks for the type rather than the content, since reading a pipe that has no writer
    // would wait.
    const Case cases[] = {
        { "a file made read-only",
          [] (const juce::File& f) { return f.getChildFile ("list.xml").replaceWithText ("old") && ::chmod (f.getChildFile ("list.xml").getFullPathName().toRawUTF8(), 0400) == 0; },
          [&] (const juce::File& f) { return contentIs (f.getChildFile ("list.xml"), "old", 0400); } },
        { "a file read-only for everyone",
          [] (const juce::File& f) { return f.getChildFile ("list.xml").replaceWithText ("old") && ::chmod (f.getChildFile ("list.xml").getFullPathName().toRawUTF8(), 0444) == 0; },
          [&] (const juce::File& f) { return contentIs (f.getChildFile ("list.xml"), "old", 0444); } },
        { "a link to a read-only file",
          [] (const juce::File& f) { return f.getChildFile ("real.xml").replaceWithText ("old") && ::chmod (f.getChildFile ("real.xml").getFullPathName().toRawUTF8(), 0400) == 0 && makeLink (f.getChildFile ("list.xml"), "real.xml"); },
          [&] (const juce::File& f) { return contentIs (f.getChildFile ("real.xml"), "old", 0400) && linkText (f.getChildFile ("list.xml")) == "real.xml"; } },
        { "a link to a named pipe",
          [] (const juce::File& f) { return tanvo::test::makeNamedPipe (f.getChildFile ("pipe")) && makeLink (f.getChildFile ("list.xml"), "pipe"); },
          [] (const juce::File& f) { return tanvo::test::fileTypeAt (f.getChildFile ("pipe")) == S_IFIFO && linkText (f.getChildFile ("list.xml")) == "pipe"; } },
        { "links in a loop",
          [] (const juce::File& f) { return makeLink (f.getChildFile ("list.xml"), "other.xml") && makeLink (f.getChildFile ("other.xml"), "list.xml"); },
          [] (const juce::File& f) { return linkText (f.getChildFile ("list.xml")) == "other.xml" && linkText (f.getChildFile ("other.xml")) == "list.xml"; } },
    };

    for (const auto& writer : writers)
    {
        for (const auto& c : cases)
        {
            const auto folder = tanvo::test::makeScratchFolder ("safewrite");
            ASSERT_TRUE (c.make (folder)) << c.name;
            // Counted after the set-up, because the cases make one or two entries: a lone file
            // gives 1, a link and what it names give 2.
            const auto children = countChildren (folder);

            EXPECT_FALSE (writer.replace (folder.getChildFile ("list.xml"), "new")) << writer.name << ", " << c.name;
            EXPECT_TRUE (c.kept (folder)) << writer.name << ", " << c.name;
            EXPECT_EQ (countChildren (folder), children) << writer.name << ", " << c.name;
            folder.deleteRecursively();
        }
    }
}

TEST (SafeFileWrite, AReplacedFileKeepsItsAccessListAndAttributesAndANewOneTakesTheFoldersDefaults)
{
    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // A 0600 file that one other user may read: the group bits that stat shows are the list's
    // mask, and the file's group may still do nothing.
    setMode (target, 0600);

    if (const auto error = tanvo::test::setAcl (target, "u::rw-,u:65534:r--,g::---,m::r--,o::---"); error != 0)
        GTEST_SKIP() << "this file system keeps no access control lists: " << std::strerror (error);

    // Recorded as the system gives it back, so the later comparison does not depend on how the
    // list was written above.
    const auto acl = tanvo::test::aclTextOf (target);
    // The mask r-- shows as the 4 in the middle, although the group's own entry is empty. Carrying
    // over the mode without the list would turn that 4 into a real right to read for the file's
    // group.
    ASSERT_EQ (tanvo::test::permissionsOf (target), 0640);
    // The error is not asserted but handed to the later checks, as a file system may keep access
    // lists and still refuse this attribute.
    const auto attributeError = tanvo::test::setAttribute (target, "user.tanvo.origin", "dotfiles");

    ASSERT_TRUE (tanvo::replaceFileSafely (target, "new"));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (tanvo::test::aclTextOf (target), acl);
    EXPECT_EQ (tanvo::test::permissionsOf (target), 0640);

    tanvo::test::expectAttributeKept (target, "user.tanvo.origin", "dotfiles", attributeError);

    // A file for its owner alone stays so, and keeps its attributes.
    ASSERT_TRUE (tanvo::replacePrivateFileSafely (target, "private"));
    // The list has shrunk to the three basic entries: the other user's right to read is gone, not
    // merely masked.
    EXPECT_EQ (tanvo::test::permissionsOf (target), 0600);
    EXPECT_EQ (tanvo::test::aclTextOf (target), "user::rw-,group::---,other::---");

    tanvo::test::expectAttributeKept (target, "user.tanvo.origin", "dotfiles", attributeError);

    // A new file in a folder with a default list takes what any file made there takes.
    const auto shared = folder.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());
    // A default list on a folder does not govern the folder itself; it is what files made inside
    // inherit, in place of the umask.
    ASSERT_EQ (tanvo::test::setAcl (shared, "u::rwx,u:65534:rw-,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT), 0);
    const auto plain = shared.getChildFile ("plain");
    // This plainly made file is the yardstick, so the inherited list and mode need not be worked
    // out by hand. 0666 is the mode programs usually ask for.
    const auto made = ::open (plain.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE (made, 0);
    ::close (made);

    const auto fresh = shared.getChildFile ("fresh.xml");
    ASSERT_TRUE (tanvo::replaceFileSafely (fresh, "fresh"));
    EXPECT_EQ (tanvo::test::aclTextOf (fresh), tanvo::test::aclTextOf (plain));
    EXPECT_EQ (tanvo::test::permissionsOf (fresh), tanvo::test::permissionsOf (plain));
    folder.deleteRecursively();
}

TEST (SafeFileWrite, AGroupThatCannotBeGivenGetsNoneOfTheReplacedFilesGroupPermissions)
{
    // The file belongs to a group the writer is not in: the new file stays in the writer's own
    // group, to which the old group's read and write must not pass.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give the file a group its writer is not in";

    const auto folder = tanvo::test::makeScratchFolder ("safewrite");
    const auto target = folder.getChildFile ("list.xml");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // An id of -1 leaves the owner as it is; only the group changes.
    ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, 4242), 0);
    setMode (target, 0664);

    // CAP_CHOWN lets a process give a file any group. Without it an owner can give only groups it
    // belongs to, so the supplementary groups are emptied as well. The outcome is returned as text
    // because a failed assertion inside the child would not count in the parent.
    const auto saveWithoutThePowerToGiveAnyGroup = [&] {
        if (::setgroups (0, nullptr) != 0 || ! dropCapability (CAP_CHOWN))
            return std::string ("cannot drop the power to give any group");

        return std::string (tanvo::replaceFileSafely (target, "new") ? "saved" : "not saved");
    };

    // The child alone loses its powers; the tests that run after this one in the parent still need
    // them.
    const auto result = tanvo::test::runInForkedChild (saveWithoutThePowerToGiveAnyGroup, 60000);

    ASSERT_EQ (result, "saved");
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (tanvo::test::groupOf (target), (long) ::getegid());
    // From 0664 the group's 6 becomes 0, while the owner's 6 and the others' 4 stay.
    EXPECT_EQ (tanvo::test::permissionsOf (target), 0604);
    folder.deleteRecursively();
}

TEST (SafeFileWrite, ALinkIsFollowedOnlyWhereTheSystemWouldFollowIt)
{
    // Another user's link in a folder that everyone may write and that is sticky (as /tmp is)
    // would steer the write into any file of the user's: the user's notes, or a file of that
    // user's own that the user's settings would then fill.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a link to another user";

    constexpr uid_t anotherUser = 65534;
    const auto me = ::geteuid();

    struct Case
    {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        // True adds a hop: "own/list.xml" leads to "shared/list.xml", which leads to the notes.
        bool reachedThroughOwnLink; // the name written is the user's own link to the shared one
        bool followed;
    };

    // A link is refused when its folder is both sticky (01000) and writable by everyone (0002),
    // and the link belongs neither to the writer nor to the folder's owner. 01777 has both bits,
    // 01775 lacks the second and 0777 the first, so the last two cases are followed. In the second
    // case the first link is the user's own and lies in a folder not shared, so the rule has to be
    // applied to every link on the way, not just to the name written.
    const Case cases[] = {
        { "another user's link in a shared sticky folder", 01777, me, anotherUser, false, false },
        { "the same, reached through the user's own link", 01777, me, anotherUser, true, false },
        { "the user's own link there", 01777, me, me, false, true },
        { "the folder owner's link there", 01777, anotherUser, anotherUser, false, true },
        { "another user's link in a sticky folder others may not write", 01775, me, anotherUser, false, true },
        { "another user's link in a folder everyone may write, not sticky", 0777, me, anotherUser, false, true },
    };

    for (const auto& writer : writers)
    {
        for (const auto& c : cases)
        {
            const auto what = std::string (writer.name) + ", " + c.name;
            const auto folder = tanvo::test::makeScratchFolder ("safewrite");
            const auto shared = folder.getChildFile ("shared"), own = folder.getChildFile ("own");
            ASSERT_TRUE (shared.createDirectory() && own.createDirectory());
            const auto notes = own.getChildFile ("notes.txt");
            ASSERT_TRUE (notes.replaceWithText ("my notes"));
            setMode (notes, 0600);

            const auto link = shared.getChildFile ("list.xml");
            ASSERT_TRUE (makeLink (link, "../own/notes.txt"));
            // lchown changes the link itself; chown would follow it and give away the notes
            // instead.
            ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), c.linkOwner, (gid_t) -1), 0);
            ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), c.folderOwner, (gid_t) -1), 0);
            setMode (shared, c.folderMode);

            const auto written = c.reachedThroughOwnLink ? own.getChildFile ("list.xml") : link;

            if (c.reachedThroughOwnLink)
            {
                ASSERT_TRUE (makeLink (written, "../shared/list.xml"));
            }

            EXPECT_EQ (writer.replace (written, "new"), c.followed) << what;
            // The notes show where the write landed: a followed link changes them, and a refused
            // one must leave them untouched.
            EXPECT_EQ (notes.loadFileAsString(), c.followed ? "new" : "my notes") << what;
            EXPECT_EQ (linkText (link), "../own/notes.txt") << what;
            EXPECT_EQ (countHiddenFiles (folder), 0) << what << ": no temporary file left";
            folder.deleteRecursively();
        }
    }
}

TEST (SafeFileWrite, AFileThatCannotBeOpenedNowKeepsWhatItHasThroughItsName)
{
    // Another program's lease on the file refuses the open that reads its permissions without
    // waiting: they are read through its name, and the file does not turn private.
    struct Case
    {
        const char* name;
        const char* acl; // or none: the mode alone
        int mode;
    };

    // 0664 is neither the 0600 of a private file nor 0644, the usual mode under umask 022, so
    // falling back to either would show. In the second case 0640 is the look of the mask, so the
    // list has to be carried over as well.
    const Case cases[] = {
        { "a file its group and everyone may read", nullptr, 0664 },
        { "a private file one other user may read", "u::rw-,u:65534:r--,g::---,m::r--,o::---", 0640 },
    };

    // Empty when there is no other group to use; the group is then neither changed nor checked.
    const auto group = tanvo::test::anotherGroupOfTheUser();

    for (const auto& c : cases)
    {
        const auto folder = tanvo::test::makeScratchFolder ("safewrite");
        const auto target = folder.getChildFile ("list.xml");
        ASSERT_TRUE (target.replaceWithText ("old"));
        setMode (target, (mode_t) c.mode);

        if (group.has_value())
        {
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, *group), 0);
        }

        if (c.acl != nullptr)
        {
            if (const auto error = tanvo::test::setAcl (target, c.acl); error != 0)
                GTEST_SKIP() << "this file system keeps no access control lists: " << std::strerror (error);
        }

        // Read once mode, group and list are all set, and before the lease is taken, which would
        // stand in the way of opening the file.
        const auto acl = tanvo::test::aclTextOf (target);
        const auto attributeError = tanvo::test::setAttribute (target, "user.tanvo.origin", "dotfiles");

        const tanvo::test::HeldFileLease lease (target);

        if (! lease.blocksOpens())
            GTEST_SKIP() << "this file system takes no leases";

        ASSERT_TRUE (tanvo::replaceFileSafely (target, "new")) << c.name;
        // Had the lease run out during the call, an ordinary open could have worked, and the
        // checks below would say nothing about reading through the name.
        EXPECT_TRUE (lease.blocksOpens()) << c.name << ": the lease ended before the file was replaced";
        EXPECT_EQ (target.loadFileAsString(), "new") << c.name;
        EXPECT_EQ (tanvo::test::permissionsOf (target), c.mode) << c.name;
        EXPECT_EQ (tanvo::test::aclTextOf (target), acl) << c.name;

        if (group.has_value())
        {
            EXPECT_EQ (tanvo::test::groupOf (target), (long) *group) << c.name;
        }

        tanvo::test::expectAttributeKept (target, "user.tanvo.origin", "dotfiles", attributeError);
        folder.deleteRecursively();
    }
}

TEST (SafeFileWrite, AnotherUsersFileInASharedFolderIsNeitherReplacedNorLendsItsOwner)
{
    // Another user leaves a file of their own at the name in a folder that everyone may write and
    // that is sticky (as /tmp is): replaced with its owner and mode, it would hand that user what
    // is written, in a file they own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a file to another user";

    constexpr uid_t anotherUser = 65534;
    const auto me = ::geteuid();

    struct Case
    {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, fileOwner;
        bool replaced;
    };

    // The folders are judged as for links: only sticky and writable by everyone together make the
    // file's owner matter, and then it must be the writer or the folder's owner. The latter may
    // remove or rename anything in a sticky folder of theirs anyway. With 01775 or 0777 one of the
    // two bits is missing, so the other user's file is replaced.
    const Case cases[] = {
        { "another user's file in a shared sticky folder", 01777, me, anotherUser, false },
        { "the user's own file there", 01777, me, me, true },
        { "the folder owner's file there", 01777, anotherUser, anotherUser, true },
        { "another user's file in a sticky folder others may not write", 01775, me, anotherUser, true },
        { "another user's file in a folder everyone may write, not sticky", 0777, me, anotherUser, true },
    };

    for (const auto& writer : writers)
    {
        for (const auto& c : cases)
        {
            const auto what = std::string (writer.name) + ", " + c.name;
            const auto folder = tanvo::test::makeScratchFolder ("safewrite");
            const auto shared = folder.getChildFile ("shared");
            ASSERT_TRUE (shared.createDirectory());
            const auto file = shared.getChildFile ("list.xml");
            ASSERT_TRUE (file.replaceWithText ("theirs"));
            ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), c.fileOwner, (gid_t) -1), 0);
            // Everyone may write this file, so a refusal cannot come from its mode and must come
            // from its owner and folder.
            setMode (file, 0666);
            ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), c.folderOwner, (gid_t) -1), 0);
            setMode (shared, c.folderMode);

            EXPECT_EQ (writer.replace (file, "new"), c.replaced) << what;
            EXPECT_EQ (file.loadFileAsString(), c.replaced ? "new" : "theirs") << what;

            if (! c.replaced)
            {
                struct stat after {};
                ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &after), 0);
                EXPECT_EQ (after.st_uid, c.fileOwner) << what;
                // The mask takes the file type bits out of st_mode and leaves the permissions with
                // the sticky and set-id bits.
                EXPECT_EQ (after.st_mode & 07777, 0666u) << what;
            }

            EXPECT_EQ (countHiddenFiles (folder), 0) << what << ": no temporary file left";
            folder.deleteRecursively();
        }
    }
}
