// The editor's status line: the input meter between the poll's slow passes, what a pending
// REC START shows once older messages have had their time, and when a kept settings file, or one
// whose changes are lost, is told.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "RecordRangeSupport.h"
#include "editor/frame/RecentProjects.h"
#include "editor/frame/StatusLine.h"
#include "editor/settings/UserPresets.h"
#include "platform/SettingsFiles.h"
#include "processor/SyntheticMatrix.h"
#include "support/NotARegularFile.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScratchFolder.h"

#include <optional>

using tanvo::test::EditorFixture;

TEST (StatusLineEditor, APaintOrARefreshBetweenSlowPassesKeepsTheInputPeak)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);
    ASSERT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).endsWith ("IN -60.0 dBFS")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);

    // A -6 dBFS hit, then a paint and an action's refresh before the next slow pass.
    f.processor->meters.overallPeak = 0.5f;
    f.snapshot();
    f.editor->refreshControlStates();
    f.editor->selectAndPlayCell (1, 1, true);
    f.snapshot();

    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).endsWith ("IN -6.0 dBFS")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
}

TEST (StatusLineEditor, APendingRecStartShowsItselfOnceAnOlderMessageHasHadItsTime)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);

    // The result of an Auto Trim a while ago, then a handle drag that sets a REC START.
    f.editor->statusMessage = "AUTO TRIM: 9 CELLS. RAW RETAINED.";
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("AUTO TRIM: 9 CELLS. RAW RETAINED.   25 / 25"))
        << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);

    tanvo::test::dragFiveByFiveRange (*f.editor);
    ASSERT_TRUE (TanvoEditorTestAccess::getRecordingState (*f.editor).recStartPending);
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("REC START V02 RR02   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
}

TEST (StatusLineEditor, KeptSettingsFilesAreToldInTurnOnceTheSetupScreenNoLongerCoversTheLine)
{
    EditorFixture f (true);
    f.runTimer (16.0);
    tanvo::resetUnreadableUserFileNotice();

    const auto noticeOf = [] (const juce::File& file) { return tanvo::editor::makeDamagedSettingsMessage (file.getSiblingFile (file.getFileName() + ".damaged")); };
    const auto lineShows = [&f] (const juce::String& notice) { return TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith (notice); };

    // The UI settings file is spoilt while the program runs; the setup screen reads it as it opens.
    const auto uiFile = tanvo::getUiSettingsFile();
    ASSERT_TRUE (uiFile.replaceWithText ("<PROPERTIES>"));
    f.editor->openVirtualInstrumentSetup();
    ASSERT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor), nullptr);

    // The user works on the screen for longer than a message holds the line; meanwhile the
    // presets file is found spoilt too.
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs + 100.0);
    const auto presetsFile = tanvo::getUserPresetsFile();
    ASSERT_TRUE (presetsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (presetsFile.replaceWithText ("<TANVO_USER_PRESETS>"));
    ASSERT_EQ (tanvo::editor::settings::UserPresetList::load (presetsFile).size(), 0);
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs + 100.0);

    // Escape closes the screen: the line tells of each kept file in turn.
    f.editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    tanvo::test::dispatchPendingMessages();
    ASSERT_EQ (TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor), nullptr);
    f.runTimer (16.0);
    EXPECT_TRUE (lineShows (noticeOf (uiFile))) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs + 100.0);
    EXPECT_TRUE (lineShows (noticeOf (presetsFile))) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
}

TEST (StatusLineEditor, NamedPipesAtThePerUserPathsAreToldAsUnreadableAndLeftInPlace)
{
    // The editor reads the UI settings, the presets and the recent list as it starts; a named pipe
    // at each is never opened for a read that would wait for a writer.
    const juce::File pipes[] = { tanvo::getUiSettingsFile(), tanvo::getUserPresetsFile(), tanvo::getRecentProjectsFile() };

    // The folders are the test process's own: the next tests meet no pipes.
    const juce::ScopeGuard removePipes { [&pipes] {
        for (const auto& pipe : pipes)
            pipe.deleteFile();
    } };

    for (const auto& pipe : pipes)
    {
        ASSERT_TRUE (pipe.getParentDirectory().createDirectory());
        pipe.deleteFile();
        ASSERT_TRUE (tanvo::test::makeNamedPipe (pipe));
    }

    tanvo::resetUnreadableUserFileNotice();
    EditorFixture f (true);
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith (tanvo::editor::unreadableSettingsMessage))
        << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    EXPECT_TRUE (TanvoEditorTestAccess::getUserPresets (*f.editor).getNames().isEmpty());

    for (const auto& pipe : pipes)
        EXPECT_EQ (tanvo::test::fileTypeAt (pipe), (mode_t) S_IFIFO) << pipe.getFullPathName();

    EXPECT_EQ (tanvo::takeDamagedUserFileNotice(), juce::File()) << "nothing set aside";
}

TEST (StatusLineEditor, ARecentListThatCannotBeWrittenIsToldByName)
{
    const auto project = tanvo::test::makeScratchFolder ("recent-full").getChildFile ("Kit.tanvo");
    juce::String message;
    ASSERT_TRUE (tanvo::test::saveSmallMatrixProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    const auto recentFile = tanvo::getRecentProjectsFile();
    ASSERT_TRUE (recentFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (recentFile.replaceWithText (R"(<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS>)"));
    const auto before = recentFile.loadFileAsString();

    // The disk fills up as the list is written, after the project was read.
    std::optional<tanvo::test::ScopedFileSizeLimit> diskFull;
    tanvo::editor::detail::betweenRecentProjectsReadAndWrite = [&diskFull] (const juce::File&) { diskFull.emplace (16); };
    const juce::ScopeGuard noHook { [] { tanvo::editor::detail::betweenRecentProjectsReadAndWrite = nullptr; } };

    tanvo::resetUnreadableUserFileNotice();
    EditorFixture f (true);
    f.runTimer (16.0);
    f.editor->openProject (project);
    ASSERT_TRUE (f.runUntilIdle());
    TanvoEditorTestAccess::waitUntilRecentProjectsWritten (*f.editor);
    ASSERT_TRUE (diskFull.has_value()) << "the list was not written";
    diskFull.reset();

    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith (tanvo::editor::makeUnwritableSettingsMessage (recentFile)))
        << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    EXPECT_EQ (recentFile.loadFileAsString(), before);
    EXPECT_EQ (TanvoEditorTestAccess::getRecentProjects (*f.editor)[0], project.getFullPathName()) << "the menu lists it for the run";
    project.getParentDirectory().deleteRecursively();
}
