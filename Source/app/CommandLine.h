#pragma once

#include "instrument/PluginScan.h"

#include <juce_core/juce_core.h>

/** What the program's command line can ask for: the scan-worker mode, or a project to open. */
namespace tanvo
{
inline constexpr const char* projectFileExtension = ".tanvo";

/** True when the switch appears as a whole word: the characters on both sides of it, where
    there are any, are neither letters nor digits. */
bool isScanWorkerCommandLine (const juce::String& commandLine);

/** The project the command line names: without one pair of enclosing quotes, trimmed, made
    absolute against the working folder; only an existing file (not a folder) with the
    extension ".tanvo" in any case. An invalid File otherwise. */
juce::File findProjectOnCommandLine (const juce::String& commandLine,
                                     const juce::File& workingFolder = juce::File::getCurrentWorkingDirectory());
} // namespace tanvo
