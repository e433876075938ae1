#include <gtest/gtest.h>

#include "platform/ProgramFile.h"
#include "support/TestProcess.h"

#include <unistd.h>

// Started through a symbolic link and through PATH, the program still finds its real file.
TEST (ProgramFile, NamesTheRealExecutable)
{
    const auto self = tanvo::getProgramFile();
    ASSERT_TRUE (self.existsAsFile());
    EXPECT_EQ (self.getFileName(), "TanvoTests");

    if (std::getenv ("TANVO_PRINT_PROGRAM_FILE") != nullptr)
        return;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bin", {});
    ASSERT_TRUE (folder.createDirectory());
    const auto link = folder.getChildFile ("tanvo-link");
    ASSERT_TRUE (self.createSymbolicLink (link, true));

    tanvo::test::ProcessEnvironment environment;
    environment.set ("TANVO_PRINT_PROGRAM_FILE", "1");
    environment.set ("PATH", folder.getFullPathName().toStdString());

    // Run as "tanvo-link" found on PATH: argv[0] holds no folder at all.
    tanvo::test::TestProcess child (juce::File ("/usr/bin/env"),
                                    { "tanvo-link", "--gtest_filter=ProgramFile.NamesTheRealExecutable" },
                                    environment, folder.getChildFile ("child.log"));
    EXPECT_EQ (child.waitForExit (30000), 0) << child.readOutput();
    folder.deleteRecursively();
}
