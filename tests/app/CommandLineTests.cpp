/*
 * Checks how the program reads its command line: whether it was started as a scan worker, and
 * which project file it was asked to open. Both functions take the whole line as one string, so
 * the tables concentrate on word boundaries, quotes and blanks. The project lookup also depends on
 * the disk, so its test builds a folder of real files first and removes it at the end.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace tanvo;

// A letter or digit touching either end of the switch makes it another word, and the search has to
// go on after such a near miss.
TEST (CommandLine, ScanWorkerSwitchIsAWholeWord)
{
    const std::pair<const char*, bool> cases[] = {
        { "--tanvo-vst3-scan-worker", true },
        { "--verbose --tanvo-vst3-scan-worker /tmp/x", true },
        { "\"--tanvo-vst3-scan-worker\"", true },
        { "--tanvo-vst3-scan-worker=1", true },         // '=' is not a letter or digit
        { "--tanvo-vst3-scan-workers", false },
        { "--tanvo-vst3-scan-worker2", false },
        { "x--tanvo-vst3-scan-worker", false },
        { "x--tanvo-vst3-scan-worker --tanvo-vst3-scan-worker", true }, // a later whole occurrence counts
        { "--tanvo-vst3-scan", false },
        { "", false },
    };

    for (const auto& [line, expected] : cases)
        EXPECT_EQ (isScanWorkerCommandLine (line), expected) << line;
}

TEST (CommandLine, ProjectPath)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Snare Sessions");
    // Also succeeds when the folder is still there from an interrupted run, and the files below
    // are simply overwritten.
    ASSERT_TRUE (folder.createDirectory());
    const auto project = folder.getChildFile ("Ludwig 14x6.tanvo");
    const auto upperCase = folder.getChildFile ("KICK.TANVO");
    // A directory with the project extension, so that matching the name alone is not enough: the
    // path must be an existing file.
    const auto folderLikeProject = folder.getChildFile ("Toms.tanvo");
    ASSERT_TRUE (project.replaceWithText ("x"));
    ASSERT_TRUE (upperCase.replaceWithText ("x"));
    ASSERT_TRUE (folderLikeProject.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("take.wav").replaceWithText ("x"));

    const auto path = project.getFullPathName();

    // An empty File means that no project was found.
    const std::pair<juce::String, juce::File> cases[] = {
        { path, project },
        { "\"" + path + "\"", project },                 // JUCE quotes an argument that holds a space
        { "  \"" + path + "\"  ", project },             // blanks around the quotes
        { "'" + path + "'", project },
        { "Ludwig 14x6.tanvo", project },                 // relative to the working folder
        { upperCase.getFullPathName(), upperCase },
        { folderLikeProject.getFullPathName(), {} },
        { folder.getChildFile ("take.wav").getFullPathName(), {} },
        { folder.getChildFile ("Missing.tanvo").getFullPathName(), {} },
        { "\"" + path, {} },                               // unbalanced quote: not a file name
        { "--tanvo-vst3-scan-worker2", {} },
        { "   ", {} },
    };

    for (const auto& [line, expected] : cases)
        EXPECT_EQ (findProjectOnCommandLine (line, folder), expected) << line;

    folder.deleteRecursively();
}
