#pragma once

#include <juce_core/juce_core.h>

namespace tanvo
{
/** The program's own executable, as the kernel knows it (/proc/self/exe): right even when the
    program was started through PATH or a symbolic link, where JUCE's current-executable path
    is not. Used to start the program again as a scan worker. */
juce::File getProgramFile();
} // namespace tanvo
