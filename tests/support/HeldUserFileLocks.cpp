/*
 * Lets a test meet per-user file locks owned by another process. The constructor starts the test
 * binary again with only the disabled test at the end selected, passing the file paths and a
 * marker path in the environment. That child takes the locks, writes the marker and sleeps until
 * the destructor kills it. The free functions probe a lock from outside its holder and note the
 * answer for a parent process.
 */
#include "HeldUserFileLocks.h"

#include "platform/SettingsFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tanvo::test
{
UserFileLocksHeldElsewhere::UserFileLocksHeldElsewhere (const juce::Array<juce::File>& files)
    : folder (makeScratchFolder ("held-locks"))
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    const auto marker = folder.getChildFile ("held");
    ProcessEnvironment environment;
    environment.set ("TANVO_HELD_FILES", paths.joinIntoString ("\n").toStdString());
    environment.set ("TANVO_HELD_MARKER", marker.getFullPathName().toStdString());
    holder = std::make_unique<TestProcess> (juce::File ("/proc/self/exe").getLinkedTarget(),
                                            juce::StringArray { "--gtest_also_run_disabled_tests",
                                                                "--gtest_filter=UserFileLockHolder.DISABLED_HoldsTheLocksUntilKilled" },
                                            environment, folder.getChildFile ("holder.log"));

    // The marker appears only after the last lock is taken. A child that fails an assertion ends
    // without writing it, which stops this wait and leaves held false.
    while (! marker.existsAsFile() && holder->isRunning())
        juce::Thread::sleep (5);

    held = marker.existsAsFile();
}

UserFileLocksHeldElsewhere::~UserFileLocksHeldElsewhere()
{
    // The child goes first: its log lies in the folder, and its death is what frees the locks.
    holder->kill();
    folder.deleteRecursively();
}

juce::String UserFileLocksHeldElsewhere::describe() const
{
    return "the holder's output: " + holder->readOutput();
}

bool isUserFileLockHeldElsewhere (const juce::File& file)
{
    // A lock object of its own: the program's one would count a hold of this process's. Closing
    // it drops every lock this process has on the file, so a process that holds one asks nothing.
    juce::InterProcessLock probe (file.getSiblingFile ("." + file.getFileName() + ".lock").getFullPathName());
    const auto free = probe.enter (0);

    if (free)
        probe.exit();

    return ! free;
}

juce::File noteTheLockOfTheFileNamedBy (const char* environmentVariable)
{
    const char* path = std::getenv (environmentVariable);

    if (path == nullptr)
        return {};

    const juce::File file (path);
    // The probe does not wait, so the note tells the lock's state on arrival, before the wait set
    // below matters.
    file.getSiblingFile ("lock.txt").replaceWithText (isUserFileLockHeldElsewhere (file) ? "held" : "free");
    tanvo::setUserFileLockWaitForTests (600000);
    return file;
}
} // namespace tanvo::test

// Run only as the child of UserFileLocksHeldElsewhere, which names the files and the marker.
TEST (UserFileLockHolder, DISABLED_HoldsTheLocksUntilKilled)
{
    const char* files = std::getenv ("TANVO_HELD_FILES");
    const char* marker = std::getenv ("TANVO_HELD_MARKER");
    ASSERT_NE (files, nullptr);
    ASSERT_NE (marker, nullptr);

    for (const auto& path : juce::StringArray::fromLines (files))
    {
        auto* lock = tanvo::getUserFileProcessLock (juce::File (path));
        ASSERT_NE (lock, nullptr);
        ASSERT_TRUE (lock->enter (0)) << path;
    }

    ASSERT_TRUE (juce::File (marker).replaceWithText ("held"));

    // pause returns after a handled signal, so the loop keeps the process, and with it the locks,
    // alive.
    for (;;)
        ::pause();
}
