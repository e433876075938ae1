#pragma once

#include <juce_core/juce_core.h>

#include "support/TestProcess.h"

#include <memory>

namespace tanvo::test
{
/** The inter-process locks of per-user files held by another process, as a running instance
    stopped in a save (Ctrl+Z, a debugger) holds one: the test binary run as a child that takes the
    locks and keeps them until it is killed, when this object goes. */
class UserFileLocksHeldElsewhere
{
public:
    explicit UserFileLocksHeldElsewhere (const juce::Array<juce::File>& files);
    ~UserFileLocksHeldElsewhere();

    /** Whether the child holds every lock (the test cannot go on without). */
    bool holds() const noexcept { return held; }

    juce::String describe() const;

private:
    juce::File folder;
    std::unique_ptr<TestProcess> holder;
    bool held = false;
};

/** Whether another process holds the per-user file's inter-process lock now (asked without
    waiting), in a process that holds none of its own on the file. */
bool isUserFileLockHeldElsewhere (const juce::File& file);

/** For a child process standing for another running instance, as it comes to the per-user file
    whose path the environment variable names: writes "held" or "free" into "lock.txt" beside the
    file for its parent (isUserFileLockHeldElsewhere), and makes its own waits for the lock last as
    long as a busy machine needs. The file; an invalid one without the variable. */
juce::File noteTheLockOfTheFileNamedBy (const char* environmentVariable);
} // namespace tanvo::test
