#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::test
{
/** A new, empty folder under the test's private temporary folder; the caller deletes it. */
inline juce::File makeScratchFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {});
    folder.createDirectory();
    return folder;
}
} // namespace tanvo::test
