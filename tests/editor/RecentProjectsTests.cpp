/*
 * Checks the list of recent projects and the XML file behind it, the queued writer, the project
 * button's caption, and the rules for files that are opened or dropped. A list is loaded, changed
 * in memory by add, and stored by save or by addAndSave, which first merges what the file holds
 * now so that several instances keep each other's entries. One test runs this binary as a second
 * process to prove the lock across that read and write. The writer hands its merged list back
 * through the message loop, so its test must pump messages.
 */
#include <gtest/gtest.h>

#include "editor/frame/FileDrop.h"
#include "editor/frame/RecentProjects.h"
#include "support/HeldUserFileLocks.h"
#include "support/MessagePump.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"

using namespace tanvo::editor;

namespace
{
juce::File makeScratchFolder()
{
    return tanvo::test::makeScratchFolder ("recent");
}
} // namespace

TEST (RecentProjects, AddMovesToTheFrontAndKeepsTen)
{
    RecentProjectList list;

    // Each path goes in at the front, so the list ends up running from 11 down to 2.
    for (int i = 1; i <= 11; ++i)
        list.add ("/p/" + juce::String (i) + ".tanvo");

    ASSERT_EQ (list.getPaths().size(), 10);
    EXPECT_EQ (list.getPaths()[0], "/p/11.tanvo");
    EXPECT_FALSE (list.getPaths().contains ("/p/1.tanvo")) << "the oldest is dropped";

    // Path 5 is still listed, so adding it moves an entry and drops none. The search from index 1
    // skips the front and would find an older copy.
    list.add ("/p/5.tanvo");
    EXPECT_EQ (list.getPaths()[0], "/p/5.tanvo");
    EXPECT_EQ (list.getPaths().size(), 10);
    EXPECT_EQ (list.getPaths().indexOf ("/p/5.tanvo", false, 1), -1) << "no duplicate";

    // A path that differs only in case becomes an entry of its own and pushes the earlier one to
    // index 1.
    list.add ("/P/5.tanvo");
    EXPECT_EQ (list.getPaths()[1], "/p/5.tanvo") << "paths compare exactly";
}

TEST (RecentProjects, LoadTakesEveryEntryAndSaveTrimsOnTheNextAddition)
{
    const auto folder = makeScratchFolder();
    const auto file = folder.getChildFile ("RecentProjects.xml");

    juce::String text ("<RECENT_PROJECTS>");

    // Fifteen entries exceed the ten that add keeps, which shows that loading alone trims nothing.
    for (int i = 0; i < 15; ++i)
        text << "<FILE path=\"/p/" << i << ".tanvo\"/>";

    text << "<OTHER/></RECENT_PROJECTS>";
    file.replaceWithText (text);

    auto list = RecentProjectList::load (file);
    ASSERT_EQ (list.getPaths().size(), 15) << "an element without a path is no entry";

    list.add ("/new.tanvo");
    // This call adds nothing, so the list now holds the new entry and the first nine loaded ones.
    list.add ("");
    ASSERT_TRUE (list.save (file));
    const auto saved = file.loadFileAsString();
    EXPECT_TRUE (saved.startsWith ("<?xml"));
    EXPECT_TRUE (saved.contains ("<FILE path=\"/new.tanvo\"/>\r\n"));
    EXPECT_TRUE (saved.contains ("<OTHER/>")) << "kept";
    EXPECT_FALSE (saved.contains ("path=\"\"")) << "no entry without a path";

    const auto again = RecentProjectList::load (file);
    EXPECT_EQ (again.getPaths().size(), 10);
    EXPECT_EQ (again.getPaths()[0], "/new.tanvo");

    // A failed write keeps the old file.
    list.add ("/another.tanvo");
    {
        // Ten entries need well over 100 bytes, so the write can't complete. The inner block ends
        // the limit before the file is used again.
        tanvo::test::ScopedFileSizeLimit limit (100);
        EXPECT_FALSE (list.save (file));
    }
    EXPECT_EQ (file.loadFileAsString(), saved);

    file.replaceWithText ("<broken");
    EXPECT_TRUE (RecentProjectList::load (file).getPaths().isEmpty());
    folder.deleteRecursively();
}

TEST (RecentProjects, TwoInstancesAddingKeepEachOthersProjects)
{
    const auto folder = makeScratchFolder();
    const auto file = folder.getChildFile ("RecentProjects.xml");
    file.replaceWithText ("<RECENT_PROJECTS><FILE path=\"/p/old.tanvo\"/></RECENT_PROJECTS>");

    // Both read the file when their window opened.
    auto first = RecentProjectList::load (file);
    auto second = RecentProjectList::load (file);

    // Neither list is loaded again, so each call has to read the file itself: second adds b to the
    // a and old it finds there, although its own copy holds only old.
    ASSERT_TRUE (first.addAndSave ("/p/a.tanvo", file));
    ASSERT_TRUE (second.addAndSave ("/p/b.tanvo", file));
    ASSERT_TRUE (first.addAndSave ("/p/c.tanvo", file));

    const juce::StringArray expected { "/p/c.tanvo", "/p/b.tanvo", "/p/a.tanvo", "/p/old.tanvo" };
    EXPECT_EQ (RecentProjectList::load (file).getPaths(), expected);
    EXPECT_EQ (first.getPaths(), expected) << "the menu shows what the file holds";

    // An entry only this list holds (its earlier write failed) follows the file's own entries.
    first.add ("/p/unsaved.tanvo");
    // second writes d without knowing of the unsaved entry. The next add by first then takes the
    // file's order and puts its own leftover last.
    ASSERT_TRUE (second.addAndSave ("/p/d.tanvo", file));
    ASSERT_TRUE (first.addAndSave ("/p/e.tanvo", file));
    EXPECT_EQ (first.getPaths(), (juce::StringArray { "/p/e.tanvo", "/p/d.tanvo", "/p/c.tanvo", "/p/b.tanvo", "/p/a.tanvo",
                                                      "/p/old.tanvo", "/p/unsaved.tanvo" }));

    // Without a readable file the list's own entries are kept.
    file.replaceWithText ("<broken");
    // Broken text offers nothing to merge, so the seven entries first holds since its last merge
    // and the new one make eight.
    ASSERT_TRUE (first.addAndSave ("/p/f.tanvo", file));
    EXPECT_EQ (RecentProjectList::load (file).getPaths().size(), 8);
    EXPECT_EQ (RecentProjectList::load (file).getPaths()[0], "/p/f.tanvo");
    folder.deleteRecursively();
}

// Another running instance adds a project while this one is between its read and its write.
TEST (RecentProjectsOtherInstance, DISABLED_AddsAProject)
{
    // Run only as a child of the test below, which names the file. Whether the file's lock is held
    // as this instance comes to add: the add then waits for it.
    const auto file = tanvo::test::noteTheLockOfTheFileNamedBy ("TANVO_RECENT_FILE");
    // Stops the child before it writes if no file was named.
    ASSERT_NE (file, juce::File());

    // The list starts empty, so the other entries in the parent's final check can't have come from
    // it.
    RecentProjectList list;
    ASSERT_TRUE (list.addAndSave ("/p/b.tanvo", file));
}

// Forces one interleaving: this instance reads old, the hook starts the child, the child finds the
// lock held, this instance writes a and old, and only then can the child read and add b. With a
// lock round the write alone, both could read old, and the later write would lose the other's
// entry.
TEST (RecentProjects, AnotherInstancesAddWaitsFromThisOnesReadToItsWriteAndBothAreKept)
{
    const auto folder = makeScratchFolder();
    const auto file = folder.getChildFile ("RecentProjects.xml");
    const auto lockState = folder.getChildFile ("lock.txt");
    ASSERT_TRUE (file.replaceWithText ("<RECENT_PROJECTS><FILE path=\"/p/old.tanvo\"/></RECENT_PROJECTS>"));
    // Declared outside the hook, so the process started there can still be waited for once
    // addAndSave has returned.
    std::unique_ptr<tanvo::test::TestProcess> other;

    // The other instance starts its add once this one has read the file, and this one writes once
    // the other has found the lock held (or free).
    tanvo::editor::detail::betweenRecentProjectsReadAndWrite = [&] (const juce::File&) {
        tanvo::test::ProcessEnvironment environment;
        environment.set ("TANVO_RECENT_FILE", file.getFullPathName().toStdString());
        // On Linux /proc/self/exe links to the running program, so the child is this same test
        // binary. The filter picks the one test, and the other flag is needed because gtest skips
        // names that start with DISABLED_.
        other = std::make_unique<tanvo::test::TestProcess> (
            juce::File ("/proc/self/exe").getLinkedTarget(),
            juce::StringArray { "--gtest_also_run_disabled_tests", "--gtest_filter=RecentProjectsOtherInstance.DISABLED_AddsAProject" },
            environment, folder.getChildFile ("other.log"));

        // Waits for the child's note and not for its exit: the child can't finish while this
        // instance holds the lock, so waiting for its end here would block both. The isRunning
        // check ends the loop if the child stops without leaving a note.
        while (! lockState.existsAsFile() && other->isRunning())
            juce::Thread::sleep (5);
    };

    RecentProjectList list;
    const auto written = list.addAndSave ("/p/a.tanvo", file);
    // The hook is global and its lambda refers to locals of this test, so it is cleared before an
    // assertion can return early.
    tanvo::editor::detail::betweenRecentProjectsReadAndWrite = nullptr;

    ASSERT_TRUE (written);
    ASSERT_NE (other, nullptr);
    // The child writes only after this instance lets go of the lock, so its exit must come before
    // the file is read.
    EXPECT_EQ (other->waitForExit (60000), 0) << other->readOutput();
    EXPECT_EQ (lockState.loadFileAsString(), "held") << "the lock is held from the read to the write";
    EXPECT_EQ (RecentProjectList::load (file).getPaths(), (juce::StringArray { "/p/b.tanvo", "/p/a.tanvo", "/p/old.tanvo" }));
    folder.deleteRecursively();
}

TEST (RecentProjects, WhatThisVersionDoesNotUseIsWrittenBackWhereItWasAndNoEmptyEntryIsAdded)
{
    // A later version's list: the root's attribute, an element before the entries and one after
    // them, a pinned entry with an element of its own; and an empty entry an earlier version wrote.
    const auto folder = makeScratchFolder();
    const auto file = folder.getChildFile ("RecentProjects.xml");
    ASSERT_TRUE (file.replaceWithText (R"(<RECENT_PROJECTS format="2">)"
                                       R"(<SORT by="time"/>)"
                                       R"(<FILE path="/p/a.tanvo"/>)"
                                       R"(<FILE path="/p/b.tanvo" pinned="yes"><NOTE text="mix"/></FILE>)"
                                       R"(<FILE path=""/>)"
                                       R"(<FILE path="/p/c.tanvo"/>)"
                                       R"(<GROUP name="Kits"/>)"
                                       R"(</RECENT_PROJECTS>)"));

    /** The root's attribute, then each child as "tag path [other attributes] {children}". */
    const auto describe = [&file] {
        // Parses the file afresh on each call, so the result shows what is on disk and not what a
        // list holds. A dash stands for an absent attribute, which tells it from one that is
        // present but empty.
        const auto root = juce::parseXML (file);
        juce::StringArray found ("format=" + root->getStringAttribute ("format", "-"));

        for (const auto* child : root->getChildIterator())
        {
            auto text = child->getTagName() + " " + child->getStringAttribute ("path", "-");

            for (int i = 0; i < child->getNumAttributes(); ++i)
                if (child->getAttributeName (i) != "path")
                    text << " " << child->getAttributeName (i) << "=" << child->getAttributeValue (i);

            for (const auto* inner : child->getChildIterator())
                text << " {" << inner->getTagName() << "}";

            found.add (text);
        }

        return found;
    };

    auto list = RecentProjectList::load (file);
    EXPECT_EQ (list.getPaths(), (juce::StringArray { "/p/a.tanvo", "/p/b.tanvo", "/p/c.tanvo" }));

    // A project saved, then the pinned one opened: each write keeps all of it, in its place.
    struct Step
    {
        const char* path;
        // The whole file in order, so that a lost, moved or doubled element shows up in one
        // comparison.
        juce::StringArray expected;
    };

    // A new entry goes in where the FILE entries begin, after SORT and not at the top of the root.
    // When b moves to the front, its pinned attribute and its NOTE must travel with it. The entry
    // without a path is gone after the first write.
    const Step steps[] = {
        { "/p/new.tanvo",
          { "format=2", "SORT - by=time", "FILE /p/new.tanvo", "FILE /p/a.tanvo", "FILE /p/b.tanvo pinned=yes {NOTE}", "FILE /p/c.tanvo", "GROUP - name=Kits" } },
        { "/p/b.tanvo",
          { "format=2", "SORT - by=time", "FILE /p/b.tanvo pinned=yes {NOTE}", "FILE /p/new.tanvo", "FILE /p/a.tanvo", "FILE /p/c.tanvo", "GROUP - name=Kits" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.path);
        list.add (step.path); // as the editor lists it at once, then hands the writer a copy
        auto written = list;
        ASSERT_TRUE (written.addAndSave (step.path, file));
        EXPECT_EQ (describe(), step.expected);
        EXPECT_EQ (written.getPaths(), RecentProjectList::load (file).getPaths());
        // The second step builds on the merged result of the first.
        list = written;
    }

    folder.deleteRecursively();
}

TEST (RecentProjects, TheWriterWritesInOrderAndHandsBackOnlyTheNewestMergedList)
{
    const auto folder = makeScratchFolder();
    const auto file = folder.getChildFile ("RecentProjects.xml");
    file.replaceWithText ("<RECENT_PROJECTS><FILE path=\"/p/other.tanvo\"/></RECENT_PROJECTS>");
    // Declared before the writer so that it outlives it: the writer's last request still carries a
    // callback that refers to this vector.
    std::vector<juce::StringArray> delivered;
    const auto keep = [&delivered] (const RecentProjectList& merged) { delivered.push_back (merged.getPaths()); };
    RecentProjectList list;

    {
        RecentProjectsWriter writer;

        // No messages are pumped between the two requests, so the first write's list is already
        // out of date by the time a delivery can run.
        for (const auto* path : { "/p/a.tanvo", "/p/b.tanvo" })
        {
            list.add (path);
            writer.add (list, path, file, keep);
        }

        // Written does not yet mean delivered, since the callback needs this thread's message
        // loop. The extra pumping after the first delivery gives a wrong second one time to show
        // before the count is checked.
        writer.waitUntilWritten();
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ! delivered.empty(); }, 5000));
        tanvo::test::pumpMessages (20);

        const juce::StringArray expected { "/p/b.tanvo", "/p/a.tanvo", "/p/other.tanvo" };
        ASSERT_EQ (delivered.size(), 1u) << "an older write's list would undo a newer add";
        EXPECT_EQ (delivered[0], expected) << "another instance's project is listed";
        EXPECT_EQ (RecentProjectList::load (file).getPaths(), expected);

        // Asked just before the writer goes (a save, then the window closes): written, not delivered.
        list.add ("/p/c.tanvo");
        // The end of the block destroys the writer, perhaps with this write still pending; the
        // destructor has to see it through to the file.
        writer.add (list, "/p/c.tanvo", file, keep);
    }

    // Gives a delivery left in the queue the chance to arrive; without this the unchanged count
    // would prove nothing.
    tanvo::test::pumpMessages (20);
    EXPECT_EQ (delivered.size(), 1u);
    EXPECT_EQ (RecentProjectList::load (file).getPaths()[0], "/p/c.tanvo");
    folder.deleteRecursively();
}

TEST (RecentProjects, ProjectButtonCaption)
{
    // The bytes go through fromUTF8 because juce::String's plain char constructor expects ASCII.
    const juce::String arrow = juce::String::fromUTF8 (" \xe2\x96\xbe");

    struct Case
    {
        const char* path;
        bool saving, unsaved;
        juce::String caption;
    };

    // Only the last extension is cut, so the inner dot of Snare Kit.final stays, and a dot in a
    // folder name has no effect. While saving, the unsaved star is left out.
    const Case cases[] = {
        { "/home/u/Music/Snare Kit.final.tanvo", false, false, "Snare Kit.final" + arrow },
        { "", false, false, "Untitled" + arrow },
        { "", false, true, "Untitled *" + arrow },
        { "/a.b/kit", false, true, "kit *" + arrow },
        { "/x/Kit.tanvo", true, true, "Kit" + juce::String::fromUTF8 (" \xe2\x80\x94 Saving\xe2\x80\xa6") + arrow },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeProjectButtonCaption (c.path, c.saving, c.unsaved), c.caption) << c.path;
}

TEST (RecentProjects, OnlyExistingFilesCanBeOpened)
{
    const auto folder = makeScratchFolder();
    const auto project = folder.getChildFile ("Kit.tanvo");
    project.replaceWithText ("x");
    // A folder with the right extension exists too, so a test for mere existence would let it
    // through.
    folder.getChildFile ("Folder.tanvo").createDirectory();

    EXPECT_TRUE (isOpenableRecentProject (project.getFullPathName()));
    EXPECT_FALSE (isOpenableRecentProject (folder.getChildFile ("Folder.tanvo").getFullPathName()));
    EXPECT_FALSE (isOpenableRecentProject (folder.getChildFile ("Missing.tanvo").getFullPathName()));
    EXPECT_FALSE (isOpenableRecentProject (""));
    folder.deleteRecursively();
}

TEST (FileDrop, ProjectAndStemRulesAndTheNotice)
{
    const auto folder = makeScratchFolder();
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    // Each file holds just an x, so a.WAV counts as a stem by its name and existence and not by
    // its contents. Extensions match in either case, and only the last one decides, which rules
    // out take.wav.txt.
    for (const auto* name : { "Kit.TANVO", "Other.tanvo", "a.WAV", "b.flac", "c.Mp3", "notes.txt", "take.wav.txt", "phone.m4a" })
        folder.getChildFile (name).replaceWithText ("x");

    folder.getChildFile ("Folder.tanvo").createDirectory();
    folder.getChildFile ("Folder.wav").createDirectory();

    struct Case
    {
        juce::StringArray files;
        juce::String project;
        int stems;
        DropNotice notice;
    };

    // A usable drop is a single project, or distinct stems and nothing else; one unsuitable file
    // voids the whole drop. For several stems the notice names the first and counts the rest, so
    // three give + 2 MORE.
    const Case cases[] = {
        { { path ("Kit.TANVO") }, path ("Kit.TANVO"), 0, { true, "OPEN PROJECT", "Kit.TANVO" } },
        { { path ("Kit.TANVO"), path ("Other.tanvo") }, "", 0, {} },
        { { path ("Kit.TANVO"), path ("a.WAV") }, "", 0, {} },   // stems are all or nothing
        { { path ("a.WAV") }, "", 1, { true, "IMPORT STEM", "a.WAV" } },
        { { path ("Folder.tanvo") }, "", 0, {} },
        { { path ("Missing.tanvo") }, "", 0, {} },
        { { path ("a.WAV"), path ("b.flac"), path ("c.Mp3") }, "", 3, { true, "IMPORT 3 STEMS", "a.WAV  + 2 MORE" } },
        { { path ("a.WAV"), path ("b.flac"), path ("a.WAV") }, "", 0, {} },   // the same stem twice
        { { path ("a.WAV"), path ("take.wav.txt") }, "", 0, {} },
        { { path ("phone.m4a") }, "", 0, {} },                                // no M4A reader here
        { { path ("notes.txt"), path ("Folder.wav"), path ("gone.wav") }, "", 0, {} },
        { { "relative.wav", "Kit.tanvo" }, "", 0, {} },
    };

    // At most ten stems; eleven of the same accepted kind make the drop uninteresting.
    juce::StringArray eleven;

    for (int i = 0; i < 11; ++i)
    {
        folder.getChildFile ("s" + juce::String (i) + ".wav").replaceWithText ("x");
        // The temporary string lives until the end of this statement, so the pointer from
        // toRawUTF8 stays valid while path uses it.
        eleven.add (path (("s" + juce::String (i) + ".wav").toRawUTF8()));
    }

    // An oversized drop is not cut down to ten: eleven files give none. Removing index 10, the
    // last, leaves the largest number accepted.
    EXPECT_EQ (filterDroppedAudioFiles (eleven).size(), 0);
    eleven.remove (10);
    EXPECT_EQ (filterDroppedAudioFiles (eleven).size(), 10);
    EXPECT_EQ (filterDroppedAudioFiles ({}).size(), 0);

    for (const auto& c : cases)
    {
        const auto label = c.files.joinIntoString (", ");
        EXPECT_EQ (projectFileFromDrop (c.files), c.project) << label;
        EXPECT_EQ (filterDroppedAudioFiles (c.files).size(), c.stems) << label;
        EXPECT_EQ (makeDropNotice (c.files), c.notice) << label;
        // A drop must be usable exactly when its notice is visible, so the two answers can't
        // disagree.
        EXPECT_EQ (isUsableDrop (c.files), c.notice.visible) << label;
    }

    folder.deleteRecursively();
}
