/*
 * Checks how a preset session keeps its name, its preset list and its modified mark in step.
 * Settings are compared as text: markUnmodified sets the reference and checkModified judges
 * against it. Storing a preset changes the list, the current name and the file, and the name in
 * turn decides what the next save offers. A second session reads the file back to show what really
 * reached the disk.
 */
#include <gtest/gtest.h>

#include "editor/settings/PresetSession.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/ScratchFolder.h"

using tanvo::editor::settings::PresetSession;
using StoreResult = PresetSession::StoreResult;

namespace
{
// A small state whose tempo works as a marker: after a reread it tells which store call a preset
// came from.
juce::XmlElement makeState (int bpm)
{
    juce::XmlElement state ("TANVO_STATE");
    state.setAttribute ("schemaVersion", 5);
    state.setAttribute ("previewBpm", bpm);
    return state;
}

// Collects every ticked id rather than the first, so a stray second tick fails the comparison too.
juce::Array<int> tickedIds (const PresetSession& session)
{
    juce::Array<int> ids;

    for (const auto& item : session.makeMenuItems())
        if (item.ticked)
            ids.add (item.id);

    return ids;
}
} // namespace

TEST (PresetSession, ModifiedIsJudgedAgainstTheSnapshotOfTheLastApplyOrSave)
{
    TanvoAudioProcessor processor;
    PresetSession session (processor);
    EXPECT_EQ (session.getName(), "DEFAULT");
    session.markUnmodified ("settings A");
    EXPECT_EQ (tickedIds (session), juce::Array<int> { 1 });

    struct Step
    {
        const char* now;
        bool modified;
    };

    // Going back to the applied settings clears the mark: the snapshot is the applied one, not the last checked.
    const Step steps[] = { { "settings A", false }, { "settings B", true }, { "settings C", true }, { "settings A", false } };

    for (const auto& s : steps)
    {
        // checkModified both returns its verdict and keeps it. isModified and the menu tick then
        // report the kept verdict without seeing the settings text.
        EXPECT_EQ (session.checkModified (s.now), s.modified) << s.now;
        EXPECT_EQ (session.isModified(), s.modified) << s.now;
        EXPECT_EQ (tickedIds (session), s.modified ? juce::Array<int>() : juce::Array<int> { 1 }) << s.now;
    }

    session.checkModified ("settings B");
    // Marking clears the verdict at once and moves the reference from A to B, so A now counts as
    // modified.
    session.markUnmodified ("settings B");
    EXPECT_FALSE (session.isModified());
    EXPECT_FALSE (session.checkModified ("settings B"));
    EXPECT_TRUE (session.checkModified ("settings A"));
}

TEST (PresetSession, StoringNamesTheCurrentPresetAndWritesTheList)
{
    const auto folder = tanvo::test::makeScratchFolder ("preset-session");
    const auto file = folder.getChildFile ("UserPresets.xml");
    TanvoAudioProcessor processor;
    PresetSession session (processor);

    struct Case
    {
        const char* entered;
        StoreResult result;
        const char* current;   // the session's preset name afterwards
        const char* offered;   // what a save offers next
    };

    // The rows run on one session and build on each other. A refused name leaves the current one
    // in place, outer spaces are cut off, and DEFAULT is refused in any case. "SNARE ROOM" matches
    // "Snare Room" and replaces it with the new spelling.
    const Case cases[] = {
        { "   ", StoreResult::unusableName, "DEFAULT", "" },
        { " Snare Room ", StoreResult::saved, "Snare Room", "Snare Room" },
        { "default", StoreResult::unusableName, "Snare Room", "Snare Room" },
        { "Kick", StoreResult::saved, "Kick", "Kick" },
        { "SNARE ROOM", StoreResult::saved, "SNARE ROOM", "SNARE ROOM" },
    };

    // Raised before every store, refused ones included, so the last row stores 105.
    int bpm = 100;

    for (const auto& c : cases)
    {
        EXPECT_EQ (session.store (c.entered, makeState (++bpm), nullptr, file), c.result) << c.entered;
        EXPECT_EQ (session.getName(), c.current) << c.entered;
        EXPECT_EQ (session.getNameToOffer(), c.offered) << c.entered;
    }

    PresetSession reread (processor);
    reread.loadPresets (file);
    // Two names, not three: the replaced preset keeps its first place. Its tempo of 105 rather
    // than 102 proves that the state was replaced along with the spelling.
    EXPECT_EQ (reread.getPresets().getNames(), juce::StringArray ({ "SNARE ROOM", "Kick" }));
    EXPECT_EQ (reread.getPresets().get (0)->state->getIntAttribute ("previewBpm"), bpm);

    // A project's preset name is taken as saved; DEFAULT in any case offers no name.
    reread.setName ("default");
    EXPECT_EQ (reread.getNameToOffer(), "");
    folder.deleteRecursively();
}

TEST (PresetSession, AnUnwrittenListKeepsThePresetInMemoryAndCurrent)
{
    const auto folder = tanvo::test::makeScratchFolder ("preset-session");
    // A plain file cannot hold children, so a path below it cannot be written.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    TanvoAudioProcessor processor;
    PresetSession session (processor);

    // The result reports the failed write, yet the name and the list have already taken the new
    // preset.
    EXPECT_EQ (session.store ("Kick", makeState (120), nullptr, blocker.getChildFile ("UserPresets.xml")), StoreResult::notWritten);
    EXPECT_EQ (session.getName(), "Kick");
    EXPECT_EQ (session.getPresets().getNames(), juce::StringArray ("Kick"));
    folder.deleteRecursively();
}
