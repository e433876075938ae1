/*
 * Checks the rules behind the project actions as plain functions, without an editor: which
 * question comes before a session is replaced, which file a save writes, and how paths and export
 * results are worded. Only the saved file test touches the disk, in a temporary folder of its own,
 * because its question depends on whether the project file exists.
 */
#include <gtest/gtest.h>

#include "editor/frame/ProjectActionRules.h"

using namespace tanvo::editor;

TEST (ProjectActionRules, ReplacePromptTable)
{
    struct Case
    {
        // The order matches the arguments of chooseReplacePrompt, so the rows can be passed
        // straight through.
        bool unsaved, askReplace, hasPath, hasSamples;
        ReplacePrompt expected;
    };

    const Case cases[] {
        // new project and quit: only unsaved changes ask
        { false, false, false, false, ReplacePrompt::none },
        { false, false, true, true, ReplacePrompt::none },
        { true, false, true, false, ReplacePrompt::unsavedProject },
        // open: a saved project asks to replace, an untitled session with samples asks to save
        { false, true, false, false, ReplacePrompt::none },
        { false, true, true, false, ReplacePrompt::openProject },
        { false, true, true, true, ReplacePrompt::openProject },
        { false, true, false, true, ReplacePrompt::unsavedProject },
        { true, true, true, true, ReplacePrompt::unsavedProject },
    };

    // The four inputs are printed as digits on a failure, so 0101 points to the untitled session
    // with samples. The last row, 1111, shows that unsaved changes outrank the question about
    // replacing a saved project.
    for (const auto& c : cases)
        EXPECT_EQ (chooseReplacePrompt (c.unsaved, c.askReplace, c.hasPath, c.hasSamples), c.expected)
            << c.unsaved << c.askReplace << c.hasPath << c.hasSamples;
}

TEST (ProjectActionRules, SavedFileTakesTheProjectExtensionAndAsksBeforeReplacingAnother)
{
    // A name not yet taken keeps leftovers of another run from answering the existence checks.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rules", "");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_EQ (projectFileFor (folder.getChildFile ("snare")), folder.getChildFile ("snare.tanvo"));
    EXPECT_EQ (projectFileFor (folder.getChildFile ("snare.wav")), folder.getChildFile ("snare.tanvo"));
    EXPECT_EQ (projectFileFor (folder.getChildFile ("snare.tanvo")), folder.getChildFile ("snare.tanvo"));

    const auto typed = folder.getChildFile ("snare.wav");
    const auto project = projectFileFor (typed);
    EXPECT_FALSE (needsReplaceQuestion (typed, project)); // nothing there yet

    // The question needs both an existing project file and a typed name that differs from it, so
    // the file is created only now.
    ASSERT_TRUE (project.replaceWithText ("old"));
    EXPECT_TRUE (needsReplaceQuestion (typed, project));   // the chooser confirmed snare.wav, not snare.tanvo
    EXPECT_FALSE (needsReplaceQuestion (project, project)); // the chooser confirmed this very file

    folder.deleteRecursively();
}

// Only the last extension is dropped, and only from the part after the last slash: the dot in
// "/rec.d" leaves "overheads" whole. lastPathPart keeps the extension.
TEST (ProjectActionRules, DisplayNames)
{
    EXPECT_EQ (stemDisplayName ("/rec/kick.in.wav"), "kick.in");
    EXPECT_EQ (stemDisplayName ("/rec.d/overheads"), "overheads");
    EXPECT_EQ (stemDisplayName ("snare.flac"), "snare");
    EXPECT_EQ (stemDisplayName ("C:\\Kits\\snare.wav"), "C:\\Kits\\snare"); // a backslash is an ordinary character here
    EXPECT_EQ (lastPathPart ("/home/me/Documents/autosample_library"), "autosample_library");
    EXPECT_EQ (lastPathPart ("/home/me/kit.v2.qvi"), "kit.v2.qvi");
}

// The last argument, not the file counts, selects the failure line: 10 of 12 is reported without
// one when it is true. The number before it selects the format name, here 0 for WAV, 1 for AIFF
// and 3 for QVM.
TEST (ProjectActionRules, ExportSummaryText)
{
    TanvoAudioProcessor::ExportSummary summary;
    summary.filesWritten = 10;
    summary.filesPlanned = 12;
    summary.slotFilesWritten = 8;
    summary.mixFilesWritten = 2;

    const auto incomplete = exportSummaryText (summary, "/out/kit", 0, false);
    EXPECT_EQ (incomplete, "Exported 10 of 12 WAV files.\nFolder: kit\nSome files could not be written.\n");
    summary.failureReason = "No space left on device";
    EXPECT_EQ (exportSummaryText (summary, "/out/kit", 0, false),
               "Exported 10 of 12 WAV files.\nFolder: kit\nSome files could not be written: No space left on device.\n");
    summary.failureReason.clear();

    // A reduction this small would read as 0.0 dB, so no clipping line is expected.
    summary.mixReductionDb = -0.001f;
    EXPECT_EQ (exportSummaryText (summary, "/out/kit", 1, true),
               "Exported 10 of 12 AIFF files.\nFolder: kit\nActive Slots: 8 | Mix: 2\n");

    // Shown to one decimal, -0.54 becomes -0.5 and the line appears at the end.
    summary.mixReductionDb = -0.54f;
    EXPECT_TRUE (exportSummaryText (summary, "/out/kit", 0, true).endsWith ("Mix clipping protection: -0.5 dB shared reduction.\n"));
    EXPECT_TRUE (exportSummaryText (summary, "/out/kit", 3, true).startsWith ("Exported 10 of 12 QVM files."));
}
