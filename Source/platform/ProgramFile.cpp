/*
 * Finds the running program's path on disk.
 */
#include "ProgramFile.h"

namespace tanvo
{
juce::File getProgramFile()
{
    // Where /proc is not mounted this is no link, so JUCE's path serves.
    const juce::File self ("/proc/self/exe");
    return self.isSymbolicLink() ? self.getLinkedTarget()
                                 : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace tanvo
