#pragma once

#include <juce_core/juce_core.h>

/** Names shown to the user, and used for slots and exports, that are made from file names. A name
    on Linux is bytes, not text: juce::String keeps bytes that are not UTF-8 as they are (the file
    still opens), but its character functions read them inconsistently, so a name cut from such a
    path (File::getFileNameWithoutExtension) comes out garbled, with control characters in it. */
namespace tanvo::platform
{
/** The last part of the path as a file manager shows it: its bytes decoded as UTF-8, with U+FFFD
    for each byte that is not part of a valid character and for each control character. */
juce::String displayFileName (const juce::String& path);
juce::String displayFileName (const juce::File& file);

/** The same without the extension: up to the last full stop, unless the name starts with it. */
juce::String displayFileNameWithoutExtension (const juce::File& file);

/** The whole text cleaned as those names are: for names kept in a project or a preset, which
    may have been saved before names were cleaned, or written by hand. */
juce::String displayName (const juce::String& text);
} // namespace tanvo::platform
