/*
 * Runs the user preset list against real files in scratch folders: which names it stores, what it
 * loads, how a save merges with the file, and what becomes of unreadable, damaged or newer files.
 * A typical test writes a file, loads it, changes the list with store, writes it with save or
 * saveMerged, then loads again and compares names and the tempo that marks each preset. Recent
 * projects and UI settings go through some of the same steps. The notices about such files and the
 * hook called while a damaged file is moved live outside the lists, so tests that look at the
 * notices reset them first, and tests that set the hook clear it after the step it serves. One
 * disabled test is a helper that another test starts as a second process.
 */
#include <gtest/gtest.h>

#include "editor/frame/RecentProjects.h"
#include "editor/settings/UserPresets.h"
#include "platform/SettingsFiles.h"
#include "support/HeldUserFileLocks.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedUnreadableFile.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"

#include <cstdio>
#include <utility>

using namespace tanvo::editor;
using tanvo::editor::settings::createPresetSnapshot;
using tanvo::editor::settings::makePresetMenuItems;
using tanvo::editor::settings::UserPresetList;

namespace
{
// Gives a path only and does not create the file, which the test for a missing file relies on.
// Tests that delete the file's parent at their end delete the whole scratch folder.
juce::File scratchFile (const juce::String& name)
{
    return tanvo::test::makeScratchFolder ("presets").getChildFile (name);
}

// The schema version is fixed, so two states differ in previewBpm alone. The tests use that number
// as a marker to tell which stored version of a preset survived.
juce::XmlElement makeState (int bpm)
{
    juce::XmlElement state ("TANVO_STATE");
    state.setAttribute ("schemaVersion", 5);
    state.setAttribute ("previewBpm", bpm);
    return state;
}

// The index must be that of a stored preset, as the result of get is used directly. Callers check
// the names or the size first, or have just stored the entry.
int bpmOf (const UserPresetList& list, int index)
{
    return list.get (index)->state->getIntAttribute ("previewBpm");
}
} // namespace

// The rows work on one list in turn, so each size is the running total and the order of the rows
// matters.
TEST (UserPresets, StoreRulesRefuseReservedAndBlankNamesAndReplaceIgnoringCase)
{
    UserPresetList list;
    juce::XmlElement setup ("AUDIO_SETUP");

    struct Case
    {
        const char* name;
        bool stored;
        int size;
    };

    // " DeFault " is refused, so the reserved name is compared trimmed and without regard to case.
    // "SNARE ROOM" leaves the size at 2 because it replaces " Snare Room ", which was stored
    // trimmed.
    const Case cases[] = {
        { "default", false, 0 }, { "   ", false, 0 }, { "", false, 0 }, { " DeFault ", false, 0 },
        { " Snare Room ", true, 1 }, { "Kick", true, 2 }, { "SNARE ROOM", true, 2 },
    };

    int bpm = 100;

    for (const auto& c : cases)
    {
        // The tempo goes up for refused rows too: the seven rows use 101 to 107, and the three
        // that are stored get 105, 106 and 107.
        EXPECT_EQ (list.store (c.name, makeState (++bpm), &setup), c.stored) << c.name;
        EXPECT_EQ (list.size(), c.size) << c.name;
    }

    // The replaced preset keeps its place, takes the name as entered and the newest settings.
    EXPECT_EQ (list.getNames(), juce::StringArray ({ "SNARE ROOM", "Kick" }));
    // By now bpm is 107, the tempo of the last row, which replaced the one first stored here with
    // 105.
    EXPECT_EQ (bpmOf (list, 0), bpm);
    EXPECT_NE (list.get (0)->audioSetup, nullptr);

    // The loop stored "Kick" with an audio setup, so replacing it with null has to take the old
    // setup away, not keep it.
    list.store ("Kick", makeState (1), nullptr);
    EXPECT_EQ (list.get (1)->audioSetup, nullptr) << "a preset saved without an audio setup carries none";
}

// Goes from hand-written XML to a list, through a store and a plain save, and back to a list.
TEST (UserPresets, LoadKeepsUsableEntriesAndSaveRoundTrips)
{
    const auto file = scratchFile ("UserPresets.xml");
    // The root tag is in lower case and still accepted. Of the six children two are usable: the
    // others have the reserved name, a blank name, no TANVO_STATE or another tag. " Room " is
    // trimmed on loading just as it is on storing.
    file.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<tanvo_user_presets>
  <PRESET name=" Room "><TANVO_STATE previewBpm="130"/><AUDIO_SETUP outputDevice="Out"/></PRESET>
  <PRESET name="default"><TANVO_STATE/></PRESET>
  <PRESET name=""><TANVO_STATE/></PRESET>
  <PRESET name="No state"><AUDIO_SETUP/></PRESET>
  <PRESET name="Room"><TANVO_STATE previewBpm="140"/></PRESET>
  <OTHER name="x"><TANVO_STATE/></OTHER>
</tanvo_user_presets>)");

    auto list = UserPresetList::load (file);
    // Stops the test on a mismatch, as the lines below use entries 0 and 1 directly.
    ASSERT_EQ (list.getNames(), juce::StringArray ({ "Room", "Room" })) << "duplicates stay as they are";
    EXPECT_EQ (list.get (0)->audioSetup->getStringAttribute ("outputDevice"), "Out");
    EXPECT_EQ (list.get (1)->audioSetup, nullptr);

    // Saving the duplicated name updates the first one only.
    list.store ("room", makeState (150), nullptr);
    EXPECT_EQ (bpmOf (list, 0), 150);
    EXPECT_EQ (bpmOf (list, 1), 140);

    ASSERT_TRUE (list.save (file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    // The saved text has to carry CRLF line ends, whatever platform the test runs on.
    EXPECT_TRUE (text.contains ("\r\n"));

    const auto again = UserPresetList::load (file);
    // The first entry now has the name as it was entered in store, while its duplicate keeps its
    // own spelling through the round trip.
    EXPECT_EQ (again.getNames(), juce::StringArray ({ "room", "Room" }));
    EXPECT_EQ (bpmOf (again, 0), 150);
    file.getParentDirectory().deleteRecursively();
}

TEST (UserPresets, MissingBrokenOrForeignFilesGiveAnEmptyList)
{
    const auto file = scratchFile ("UserPresets.xml");
    // Nothing has been written yet, so this is the case of a missing file.
    EXPECT_EQ (UserPresetList::load (file).size(), 0);

    // The second text holds a preset that would be usable under the right root, so only the
    // foreign root can be what empties the list.
    for (const auto* text : { "not xml at all <", "<RECENT_PROJECTS><PRESET name=\"A\"><TANVO_STATE/></PRESET></RECENT_PROJECTS>", "" })
    {
        file.replaceWithText (text);
        EXPECT_EQ (UserPresetList::load (file).size(), 0) << text;
    }

    // A folder can only be made where no file has the name. Loading damaged text moves the file
    // away, so there may be nothing left to delete here.
    file.deleteFile();
    file.createDirectory();
    EXPECT_EQ (UserPresetList::load (file).size(), 0) << "a folder of that name";
    file.getParentDirectory().deleteRecursively();
}

// Covers saveMerged, which reads the file again before it writes. A plain save of the list loaded
// earlier would drop what the other instance added.
TEST (UserPresets, ASaveKeepsThePresetsAnotherInstanceStoredMeanwhile)
{
    const auto file = scratchFile ("UserPresets.xml");
    UserPresetList first;
    first.store ("Room", makeState (100), nullptr);
    ASSERT_TRUE (first.save (file));

    // Two running instances read the same file; the other one stores a preset first.
    auto mine = UserPresetList::load (file);
    auto other = UserPresetList::load (file);
    other.store ("Close", makeState (110), nullptr);
    ASSERT_TRUE (other.saveMerged (file));

    // This list was loaded before "Close" reached the file, so it knows "Room" alone. "Close" can
    // only come from the merge.
    mine.store ("room", makeState (120), nullptr);
    mine.store ("Overhead", makeState (130), nullptr);
    ASSERT_TRUE (mine.saveMerged (file));

    const auto onDisk = UserPresetList::load (file);
    // The file's order leads: "room" takes the place of "Room", "Close" stays second, and the new
    // "Overhead" goes to the end.
    ASSERT_EQ (onDisk.getNames(), juce::StringArray ({ "room", "Close", "Overhead" }));
    EXPECT_EQ (bpmOf (onDisk, 0), 120);
    EXPECT_EQ (bpmOf (onDisk, 1), 110);
    EXPECT_EQ (mine.getNames(), onDisk.getNames()) << "the menu shows what the file holds";

    // A broken file loses nothing of the list.
    file.replaceWithText ("not xml <");
    // There is nothing to merge from now, so the file is written from memory. "Close" is still in
    // the result only because the earlier merge also took it into this list.
    ASSERT_TRUE (mine.saveMerged (file));
    EXPECT_EQ (UserPresetList::load (file).getNames(), onDisk.getNames());
    file.getParentDirectory().deleteRecursively();
}

// Names that differ only in case can repeat in a file, and a merge must not fold them into one.
// The tempos tell the entries apart.
TEST (UserPresets, SavingARepeatedNameUpdatesItsFirstEntryAndLeavesTheOthers)
{
    const auto file = scratchFile ("UserPresets.xml");
    file.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<TANVO_USER_PRESETS>
  <PRESET name="Room"><TANVO_STATE previewBpm="130"/></PRESET>
  <PRESET name="Kick"><TANVO_STATE previewBpm="90"/></PRESET>
  <PRESET name="ROOM"><TANVO_STATE previewBpm="140"/></PRESET>
</TANVO_USER_PRESETS>)");

    // What the editor does on "SAVE SETTINGS AS PRESET…": store in the list, then merge into the file.
    auto list = UserPresetList::load (file);
    // Changes the tempo of the first entry from 130 to 150. "ROOM", with 140, matches as well but
    // comes later and stays.
    ASSERT_TRUE (list.store ("Room", makeState (150), nullptr));
    ASSERT_TRUE (list.saveMerged (file));

    // Another instance meanwhile adds a third preset of that name; the next save keeps it too.
    auto other = UserPresetList::load (file);
    other.store ("Snare", makeState (70), nullptr);
    ASSERT_TRUE (other.saveMerged (file));
    // The new preset is put in as text just before the closing tag, so no list in this process has
    // seen it. This needs the save to write that tag exactly so; otherwise nothing is replaced and
    // the name check below fails.
    auto withThird = file.loadFileAsString().replace ("</TANVO_USER_PRESETS>",
                                                      R"(<PRESET name="room"><TANVO_STATE previewBpm="170"/></PRESET></TANVO_USER_PRESETS>)");
    ASSERT_TRUE (file.replaceWithText (withThird));
    // The list still holds what its own last merge gave it: three presets, without "Snare" and
    // without the third "room". Both have to come from the file in the merge that follows.
    ASSERT_TRUE (list.store ("room", makeState (160), nullptr));
    ASSERT_TRUE (list.saveMerged (file));

    const auto onDisk = UserPresetList::load (file);
    ASSERT_EQ (onDisk.getNames(), juce::StringArray ({ "room", "Kick", "ROOM", "Snare", "room" }));
    // The first entry went from 130 to 150 to 160. The 140 and 170 belong to the repeated names,
    // which neither store may touch.
    const int expected[] = { 160, 90, 140, 70, 170 };

    // The file's count also indexes the list in memory, so this relies on saveMerged having
    // brought the list up to the same five presets.
    for (int i = 0; i < onDisk.size(); ++i)
    {
        EXPECT_EQ (bpmOf (onDisk, i), expected[i]) << i;
        EXPECT_EQ (bpmOf (list, i), expected[i]) << "the menu's list, " << i;
    }

    file.getParentDirectory().deleteRecursively();
}

// A save that runs out of room must leave the old file whole, neither cut short nor replaced by
// part of the new one.
TEST (UserPresets, AFailedSaveReportsFailureAndKeepsThePreviousFile)
{
    const auto file = scratchFile ("UserPresets.xml");
    UserPresetList list;
    list.store ("First", makeState (120), nullptr);
    ASSERT_TRUE (list.save (file));
    const auto before = file.loadFileAsString();

    // Adds 40 presets to the one saved, so the new text is far longer than the limit set below
    // allows.
    for (int i = 0; i < 40; ++i)
        list.store ("Preset " + juce::String (i), makeState (i), nullptr);

    {
        // The limit is the size of the old file plus 10 bytes: enough for the old content, much
        // too little for 41 presets. It ends with this block, before the file is checked.
        tanvo::test::ScopedFileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8() + 10);
        EXPECT_FALSE (list.save (file));
    }

    EXPECT_EQ (file.loadFileAsString(), before);
    file.getParentDirectory().deleteRecursively();
}

TEST (UserPresets, ThePresetAndRecentListsLeaveAFileThatCannotBeReadAsItIs)
{
    // Both lists merge what the file holds before they write: unread, it would be lost.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> fill; // a readable file with one entry
        // Returns whether the save worked and puts into listed what the list holds in memory
        // afterwards, so the two can be checked apart.
        std::function<bool (const juce::File&, juce::StringArray& listed)> addAndSave;
        juce::String added;
        std::function<juce::StringArray (const juce::File&)> read;
    };

    const Case cases[] = {
        { "user presets",
          [] (const juce::File& file) {
              UserPresetList list;
              return list.store ("Snare", makeState (90), nullptr) && list.save (file);
          },
          [] (const juce::File& file, juce::StringArray& listed) {
              UserPresetList list;
              list.store ("Kick", makeState (120), nullptr);
              // The result is kept in a variable so that the names are read after the merge was
              // tried and show what it left in the list.
              const auto saved = list.saveMerged (file);
              listed = list.getNames();
              return saved;
          },
          "Kick", [] (const juce::File& file) { return UserPresetList::load (file).getNames(); } },
        { "recent projects",
          [] (const juce::File& file) {
              RecentProjectList list;
              list.add ("/kits/snare.tanvo");
              return list.save (file);
          },
          [] (const juce::File& file, juce::StringArray& listed) {
              RecentProjectList list;
              const auto saved = list.addAndSave ("/kits/kick.tanvo", file);
              listed = list.getPaths();
              return saved;
          },
          "/kits/kick.tanvo", [] (const juce::File& file) { return RecentProjectList::load (file).getPaths(); } },
    };

    // The notice is shared by the whole process, so one left over from an earlier test would
    // satisfy the check at the end.
    tanvo::resetUnreadableUserFileNotice();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratchFile ("list.xml");
        ASSERT_TRUE (c.fill (file));
        const auto content = file.loadFileAsString();

        {
            // Holds for this block only. The checks after it need to read the file again.
            const tanvo::test::ScopedUnreadableFile unreadable (file);

            // An account such as root can read files whatever their permission bits. The skip
            // leaves the whole test, not just this case.
            if (! unreadable.holds())
                GTEST_SKIP() << "this system lets the tests read a file whatever its permissions";

            EXPECT_TRUE (c.read (file).isEmpty()) << "read as empty";
            juce::StringArray listed;
            // The save has to report failure, since writing without having read would wipe the
            // entry that fill put there. The new entry still stays in memory.
            EXPECT_FALSE (c.addAndSave (file, listed));
            EXPECT_EQ (listed, juce::StringArray (c.added)) << "the run keeps its own entry";
        }

        // The same content under the same name shows that an unreadable file is neither rewritten
        // nor moved aside, unlike a damaged one.
        EXPECT_EQ (file.loadFileAsString(), content);
        EXPECT_EQ (c.read (file).size(), 1);
    }

    // Two lists each met an unreadable file more than once, yet one notice is left: the first call
    // takes it and the second finds none.
    EXPECT_TRUE (tanvo::takeUnreadableUserFileNotice());
    EXPECT_FALSE (tanvo::takeUnreadableUserFileNotice());
}

TEST (UserPresets, ThePresetAndRecentListsKeepADamagedFileAsideAndLoseNothing)
{
    // A file that can be read but is no list of its kind is moved beside itself, when the list
    // is loaded and again when a save meets one, before the list writes the file afresh.
    struct Case
    {
        const char* name;
        bool presets; // else the recent projects
        const char* text;
        // True when the file is expected to be moved aside and the list to start empty; false when
        // its entries are read and merged in place.
        bool damaged;
    };

    // An entry after the closed root counts as damage even though the root before it is complete.
    // For presets a foreign root is damage too, which the recent list does not mind, as the last
    // row shows.
    const Case cases[] = {
        { "presets with a stray ampersand", true, R"(<TANVO_USER_PRESETS><PRESET name="Room & Kit"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>)", true },
        { "presets cut short", true, R"(<TANVO_USER_PRESETS><PRESET name="Room"><TANVO_STATE/></PRESET>)", true },
        { "presets of a foreign root", true, R"(<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS>)", true },
        { "an empty presets file", true, "", true },
        { "presets with a preset after the root", true,
          R"(<TANVO_USER_PRESETS><PRESET name="Room"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS><PRESET name="Snare"><TANVO_STATE/></PRESET>)", true },
        { "recent projects with a stray ampersand", false, R"(<RECENT_PROJECTS><FILE path="/kits/snare & tom.tanvo"/></RECENT_PROJECTS>)", true },
        { "an empty recent list", false, "", true },
        { "recent projects with an entry after the root", false,
          R"(<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS><FILE path="/kits/tom.tanvo"/>)", true },
        // The recent list takes any root and any tags: read, merged and kept in place.
        { "recent projects of another root", false, R"(<PROJECTS><P path="/kits/snare.tanvo"/></PROJECTS>)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tanvo::resetUnreadableUserFileNotice();
        const auto file = scratchFile ("list.xml");
        // Builds the name of a copy set aside, for example list.xml.damaged for the suffix
        // ".damaged".
        const auto kept = [&file] (const char* suffix) { return file.getSiblingFile ("list.xml" + juce::String (suffix)); };

        // Not a plain look at the file: loading moves a damaged one aside, so the first call
        // changes the folder.
        const auto read = [&] { return c.presets ? UserPresetList::load (file).getNames() : RecentProjectList::load (file).getPaths(); };
        // Starts from empty lists on each call, so anything saved beyond the "Kick" entry was
        // found in the file by the merge.
        const auto addAndSave = [&] {
            UserPresetList presets;
            RecentProjectList recent;
            return c.presets ? presets.store ("Kick", makeState (120), nullptr) && presets.saveMerged (file)
                             : recent.addAndSave ("/kits/kick.tanvo", file);
        };

        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto content = file.loadFileAsString();

        // A damaged file reads as empty and is gone from its name afterwards; a usable one gives
        // its entry and stays.
        EXPECT_EQ (read().isEmpty(), c.damaged);
        EXPECT_EQ (file.existsAsFile(), ! c.damaged);

        // Damaged again before the next save (by hand, or by another program).
        if (c.damaged)
        {
            // The load above has moved the first copy away. Writing the text again gives the save
            // a damaged file of its own to deal with.
            ASSERT_TRUE (file.replaceWithText (c.text));
        }

        EXPECT_TRUE (addAndSave());
        juce::StringArray expected (c.presets ? "Kick" : "/kits/kick.tanvo");

        // The one usable row is a recent list, where the new path goes in front of those already
        // in the file.
        if (! c.damaged)
            expected.add ("/kits/snare.tanvo");

        EXPECT_EQ (read(), expected);

        if (c.damaged)
        {
            EXPECT_EQ (kept (".damaged").loadFileAsString(), content) << "kept when the list was loaded";
            // The first copy already has the ".damaged" name, so the second gets a number and does
            // not overwrite it.
            EXPECT_EQ (kept (".damaged-2").loadFileAsString(), content) << "kept when the save met it";
            // Each moved file has its own notice, handed out in the order of the moves. Taking
            // them all here also leaves none for the next row.
            EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), kept (".damaged"));
            EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), kept (".damaged-2"));
        }

        EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File());
        // Damaged and unreadable are told apart: a file that was read but made no sense must not
        // raise the notice for one that could not be read.
        EXPECT_FALSE (tanvo::takeUnreadableUserFileNotice());
        file.getParentDirectory().deleteRecursively();
    }
}

TEST (UserPresets, EntriesThisVersionCannotUseAreWrittenBackWhereTheyWere)
{
    // A later version's file: a preset whose settings this version cannot read, one with more in it
    // than this version reads, an element of another kind, the root's own attribute.
    const auto file = scratchFile ("UserPresets.xml");
    ASSERT_TRUE (file.replaceWithText (R"(<TANVO_USER_PRESETS format="2">)"
                                       R"(<PRESET name="Kick"><TANVO_STATE previewBpm="90"/><MIDI_MAP note="36"/></PRESET>)"
                                       R"(<PRESET name="Snare"><TANVO_STATE_V2 previewBpm="100"/></PRESET>)"
                                       R"(<FOLDER name="Kits"/>)"
                                       R"(<PRESET name="Room"><TANVO_STATE previewBpm="110"/></PRESET>)"
                                       R"(</TANVO_USER_PRESETS>)"));
    tanvo::resetUnreadableUserFileNotice();

    auto list = UserPresetList::load (file);
    // The "Snare" preset is left out because its settings are under another tag, TANVO_STATE_V2.
    // It must still survive the saves below.
    ASSERT_EQ (list.getNames(), juce::StringArray ({ "Kick", "Room" }));

    // Reads the XML directly, because UserPresetList does not show the entries it cannot use. The
    // file has to parse, as root is used at once.
    const auto entries = [&file] {
        juce::StringArray found;
        const auto root = juce::parseXML (file);

        for (const auto* entry : root->getChildIterator())
            found.add (entry->getTagName() + " " + entry->getStringAttribute ("name") + (entry->getChildByName ("MIDI_MAP") != nullptr ? " +map" : ""));

        return found;
    };

    // SAVE SETTINGS AS PRESET "Tom": everything the file held stays, in its place.
    ASSERT_TRUE (list.store ("Tom", makeState (120), nullptr));
    ASSERT_TRUE (list.saveMerged (file));
    // The new preset goes after everything else, and "Kick" keeps its MIDI_MAP because this save
    // did not change that preset.
    EXPECT_EQ (entries(), juce::StringArray ({ "PRESET Kick +map", "PRESET Snare", "FOLDER Kits", "PRESET Room", "PRESET Tom" }));
    EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("format"), "2");
    EXPECT_EQ (list.getNames(), juce::StringArray ({ "Kick", "Room", "Tom" }));

    // Saved again under its name, a preset is this version's alone.
    ASSERT_TRUE (list.store ("Kick", makeState (95), nullptr));
    ASSERT_TRUE (list.saveMerged (file));
    // Storing "Kick" anew replaces its whole element, so the MIDI_MAP is gone, while its place and
    // all the other entries stay.
    EXPECT_EQ (entries(), juce::StringArray ({ "PRESET Kick", "PRESET Snare", "FOLDER Kits", "PRESET Room", "PRESET Tom" }));
    EXPECT_EQ (bpmOf (UserPresetList::load (file), 0), 95);

    // The presets file is the one visible file expected; a copy set aside as damaged would make it
    // two.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1) << "nothing set aside";
    EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File());
    file.getParentDirectory().deleteRecursively();
}

TEST (UserPresets, AGoodFilePutInPlaceAsADamagedOneIsMovedAsideIsReadAndKept)
{
    // A restore, a sync tool or another program puts a good file in place of a damaged one just as
    // this program sets the damaged one aside: before it checks that the name still names the file
    // it read, or between that check and the move.
    struct Case
    {
        const char* name;
        juce::String damaged, good;
        std::function<juce::StringArray (const juce::File&)> read; // the file loaded, as at the start
        /** A save: calls arm (which puts the damaged file in place, to be replaced at the step)
            where it meets the file; gives back what the user is then shown. None: a load. */
        std::function<juce::StringArray (const juce::File&, const std::function<void()>& arm)> save;
        juce::StringArray expected; // shown, and held by the file
    };

    const auto readPresets = [] (const juce::File& file) { return UserPresetList::load (file).getNames(); };
    const auto readRecent = [] (const juce::File& file) { return RecentProjectList::load (file).getPaths(); };
    // Opens the settings file just for this call and gives the keys it holds, so settings can be
    // compared as a list of strings like the other two.
    const auto readSettings = [] (const juce::File& file) { return tanvo::SharedPropertiesFile (file, tanvo::makeUiSettingsOptions()).getAllProperties().getAllKeys(); };
    // Each good text has an entry that its damaged counterpart, a lone opening tag, lacks. Seeing
    // that entry proves the replacement was read.
    const juce::String goodPresets = R"(<TANVO_USER_PRESETS><PRESET name="Room"><TANVO_STATE previewBpm="100"/></PRESET></TANVO_USER_PRESETS>)";
    const juce::String goodRecent = R"(<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS>)";
    const juce::String goodSettings = R"(<PROPERTIES><VALUE name="exportNamingTemplate" val="{rr}"/></PROPERTIES>)";

    const Case cases[] = {
        { "presets loaded", "<TANVO_USER_PRESETS>", goodPresets, readPresets, nullptr, { "Room" } },
        { "a preset saved", "<TANVO_USER_PRESETS>", goodPresets, readPresets, [] (const juce::File& file, const std::function<void()>& arm) {
             UserPresetList list;
             list.store ("Kick", makeState (120), nullptr);
             // Called after the store and right before the save, so that the save is what meets
             // the damaged file.
             arm();
             EXPECT_TRUE (list.saveMerged (file));
             return list.getNames();
         },
          { "Room", "Kick" } },
        { "recent projects loaded", "<RECENT_PROJECTS>", goodRecent, readRecent, nullptr, { "/kits/snare.tanvo" } },
        { "a recent project added", "<RECENT_PROJECTS>", goodRecent, readRecent, [] (const juce::File& file, const std::function<void()>& arm) {
             RecentProjectList list;
             arm();
             EXPECT_TRUE (list.addAndSave ("/kits/kick.tanvo", file));
             return list.getPaths();
         },
          { "/kits/kick.tanvo", "/kits/snare.tanvo" } },
        { "settings opened", "<PROPERTIES>", goodSettings, readSettings, nullptr, { "exportNamingTemplate" } },
        { "a setting saved", "<PROPERTIES>", goodSettings, readSettings, [] (const juce::File& file, const std::function<void()>& arm) {
             // Opened while no file is there yet. The damaged one appears only with arm, so it is
             // the save in setValue that runs into it.
             tanvo::SharedPropertiesFile settings (file, tanvo::makeUiSettingsOptions());
             arm();
             settings.setValue ("uiScalePreset", 2); // saved at once
             EXPECT_FALSE (settings.hasPendingChanges());
             return settings.getAllProperties().getAllKeys();
         },
          { "exportNamingTemplate", "uiScalePreset" } },
    };

    // Runs the six cases at both steps, since a replacement just before the check and one just
    // before the move are different moments to notice it.
    for (const auto step : { tanvo::DamagedFileMoveStep::beforeCheck, tanvo::DamagedFileMoveStep::beforeMove })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (step == tanvo::DamagedFileMoveStep::beforeCheck ? ", before the check" : ", before the move"));
            tanvo::resetUnreadableUserFileNotice();
            const auto file = scratchFile ("user.xml");
            const auto good = file.getSiblingFile ("good.tmp");
            bool replaced = false;

            // Puts the damaged file in place first and sets the hook second. The hook then swaps
            // in the good file once, at the chosen step.
            const auto arm = [&] {
                ASSERT_TRUE (file.replaceWithText (c.damaged));
                tanvo::setDamagedFileMoveHook ([&] (const juce::File& damaged, tanvo::DamagedFileMoveStep at) {
                    // The order of these conditions matters: replaced is set only when both file
                    // and step match, and a second match returns early, so the swap happens once.
                    if (damaged != file || at != step || std::exchange (replaced, true))
                        return;

                    EXPECT_TRUE (good.replaceWithText (c.good));
                    // The good file is written under another name and then renamed over the
                    // damaged one. On POSIX this replaces it in one step, so the name is never
                    // without a file and never shows half a text.
                    EXPECT_EQ (std::rename (good.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
                });
            };

            // A load meets the file at once, so it is armed here. The save cases call arm
            // themselves at the right moment.
            if (c.save == nullptr)
                arm();

            const auto shown = c.save != nullptr ? c.save (file, arm) : c.read (file);
            // The hook refers to variables of this pass and must be gone before they are. The read
            // below then also runs without it.
            tanvo::setDamagedFileMoveHook (nullptr);
            // Without this check a pass whose hook was not reached at the chosen step could look
            // like a success.
            EXPECT_TRUE (replaced);
            EXPECT_EQ (shown, c.expected);
            EXPECT_EQ (c.read (file), c.expected) << file.loadFileAsString();

            EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.damaged*").size(), 0) << "nothing set aside";
            EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File()) << "nothing told";
            EXPECT_FALSE (tanvo::takeUnreadableUserFileNotice());
            file.getParentDirectory().deleteRecursively();
        }
    }
}

//==============================================================================
// Another running instance saves a preset while this one sets a damaged presets file aside.
TEST (UserPresetsWriter, DISABLED_SavesAPreset)
{
    // Run only as a child of the test below, which names the file. Whether the file's lock is held
    // as this instance comes to save: the save then waits for it.
    const auto file = tanvo::test::noteTheLockOfTheFileNamedBy ("TANVO_PRESETS_FILE");
    // Ends the child before it loads or saves anything when it was given no file. A failed check
    // here makes its exit code nonzero, which the parent test looks at.
    ASSERT_NE (file, juce::File());

    auto list = UserPresetList::load (file);
    ASSERT_TRUE (list.store ("Snare", makeState (70), nullptr));
    ASSERT_TRUE (list.saveMerged (file));
}

TEST (UserPresets, AnotherInstancesSaveWaitsWhileADamagedFileIsSetAsideAndWritten)
{
    // The link leads to the running test program on Linux, so the second instance is the same
    // program started again.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    // The bare ampersand makes this invalid XML, so it is set aside and its preset does not count
    // in the expected names.
    const juce::String damaged = R"(<TANVO_USER_PRESETS><PRESET name="Room & Kit"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>)";

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> use;
        juce::StringArray expected;
    };

    // Loading writes no preset of its own, so "Snare" from the child is alone there. In the second
    // case "Kick" is written first, while the child waits, and "Snare" is merged in after it.
    const Case cases[] = {
        { "this instance loads its presets", [] (const juce::File& file) { EXPECT_EQ (UserPresetList::load (file).size(), 0); }, { "Snare" } },
        { "this instance saves a preset",
          [] (const juce::File& file) {
              UserPresetList list;
              list.store ("Kick", makeState (120), nullptr);
              EXPECT_TRUE (list.saveMerged (file));
          },
          { "Kick", "Snare" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tanvo::resetUnreadableUserFileNotice();
        const auto file = scratchFile ("UserPresets.xml");
        // The child's finding about the lock ends up in this file. It serves as the signal to go
        // on and is checked for "held" later.
        const auto lockState = file.getSiblingFile ("lock.txt");
        ASSERT_TRUE (file.replaceWithText (damaged));
        std::unique_ptr<tanvo::test::TestProcess> other;

        // The other instance starts its save as this one is about to move the damaged file, and
        // this one goes on once the other has found the file locked (or free).
        tanvo::setDamagedFileMoveHook ([&] (const juce::File&, tanvo::DamagedFileMoveStep step) {
            // Starts the child at the move and only once, however often the hook is called.
            if (step != tanvo::DamagedFileMoveStep::beforeMove || other != nullptr)
                return;

            tanvo::test::ProcessEnvironment environment;
            environment.set ("TANVO_PRESETS_FILE", file.getFullPathName().toStdString());
            other = std::make_unique<tanvo::test::TestProcess> (
                self, juce::StringArray { "--gtest_also_run_disabled_tests", "--gtest_filter=UserPresetsWriter.DISABLED_SavesAPreset" },
                environment, file.getSiblingFile ("other.log"));
            // Holds this instance at the move until the child has looked at the lock. Watching the
            // process as well ends the wait if the child stops early.
            while (! lockState.existsAsFile() && other->isRunning())
                juce::Thread::sleep (5);

            EXPECT_TRUE (lockState.existsAsFile()) << other->readOutput();
        });

        c.use (file);
        tanvo::setDamagedFileMoveHook (nullptr);

        // A null pointer means the move was never reached. The test has to stop here, as the next
        // line uses the child.
        ASSERT_NE (other, nullptr);
        // The wait comes after this instance has finished, since the child can save only once the
        // lock is free. It lasts at most 60 seconds.
        EXPECT_EQ (other->waitForExit (60000), 0) << other->readOutput();
        EXPECT_EQ (lockState.loadFileAsString(), "held") << "the lock is held from the read through the move to the write";
        EXPECT_EQ (UserPresetList::load (file).getNames(), c.expected) << "neither instance's preset lost";
        EXPECT_EQ (file.getSiblingFile ("UserPresets.xml.damaged").loadFileAsString(), damaged);
        EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), file.getSiblingFile ("UserPresets.xml.damaged"));
        file.getParentDirectory().deleteRecursively();
    }
}

// A snapshot is a string that stands for the settings and the audio setup together, so that a
// change in either shows in a plain comparison.
TEST (UserPresets, SnapshotsCompareSettingsAndAudioSetup)
{
    const auto state = makeState (120);
    juce::XmlElement setup ("AUDIO_SETUP");
    setup.setAttribute ("bufferSize", 256);

    const auto snapshot = createPresetSnapshot (&state, &setup);
    EXPECT_FALSE (snapshot.containsChar ('\n'));
    EXPECT_EQ (snapshot, createPresetSnapshot (&state, &setup));

    // Only the setup changes, from 256 to 512, while the state stays the same, so the difference
    // below comes from the setup alone.
    setup.setAttribute ("bufferSize", 512);
    EXPECT_NE (snapshot, createPresetSnapshot (&state, &setup));
    EXPECT_NE (snapshot, createPresetSnapshot (&state, nullptr));
}

TEST (UserPresets, MenuTicksTheCurrentPresetOnlyWhileUnmodified)
{
    const juce::StringArray names { "Room", "Kick" };

    // Collects the ids of all ticked items, so an empty result means no tick and a second tick
    // would show as well.
    const auto ticked = [&] (const juce::String& current, bool modified)
    {
        juce::Array<int> ids;

        for (const auto& item : makePresetMenuItems (names, current, modified))
            if (item.ticked)
                ids.add (item.id);

        return ids;
    };

    // The default entry has id 1 and user presets count from 1000 by their index: "Room" is 1000
    // and "Kick" 1001.
    EXPECT_EQ (ticked ("DEFAULT", false), juce::Array<int> { 1 });
    EXPECT_EQ (ticked ("DEFAULT", true), juce::Array<int>());
    EXPECT_EQ (ticked ("Kick", false), juce::Array<int> { 1001 });
    EXPECT_EQ (ticked ("kick", false), juce::Array<int>()) << "the tick compares names exactly";

    const auto items = makePresetMenuItems (names, "Room", false);
    // One default entry and two names make three. Stopping here on a mismatch protects the use of
    // items[1], the first user preset, which the separator sets apart.
    ASSERT_EQ (items.size(), 3u);
    EXPECT_TRUE (items[1].separatorBefore);
    EXPECT_EQ (items[1].text, "Room");

    juce::StringArray many;

    // More names than there are ids: counted on from 1000, index 1004 would get 2004 and run into
    // the next range. The menu has to end at 1999, which is index 999.
    for (int i = 0; i < 1005; ++i)
        many.add ("P" + juce::String (i));

    EXPECT_EQ (makePresetMenuItems (many, "", false).back().id, 1999) << "ids from 2000 belong to recent projects";
}
