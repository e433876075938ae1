#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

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

/* A path cut and joined on its bytes. juce::File's getFileName, getParentDirectory, getSiblingFile
   and withFileExtension walk the path with a decoder that takes a byte that is not UTF-8 for the
   lead of a longer character and steps over the bytes after it, a separator or a full stop among
   them: a file in a folder named "p\xff\xfe" was taken for one two folders up. These keep every
   byte of a name as it is on the disk. */

/** The file's name as stored: the bytes after the last separator. */
juce::String storedFileName (const juce::File& file);

/** The folder the file is in. */
juce::File folderOf (const juce::File& file);

/** The file of that name in the same folder as the file. */
juce::File siblingOf (const juce::File& file, const juce::String& name);

/** The file with its name's extension (from the last full stop on) replaced by the extension
    given (without its full stop), as File::withFileExtension does. */
juce::File withExtension (const juce::File& file, const juce::String& extension);

/** The name cut to at most maxBytes bytes, never inside a valid character. */
juce::String cutToBytes (const juce::String& name, size_t maxBytes);

/** Whether the name, as bytes, is the prefix followed by exactly that many digits of 0 to 9 and
    a to f: the names the program gives its own files and folders. */
bool isPrefixedHexName (std::string_view name, std::string_view prefix, size_t hexDigits);
} // namespace tanvo::platform
