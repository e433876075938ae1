/*
 * Checks how file names and plain names are turned into text fit to show. Raw bytes are wrapped as
 * a JUCE string, passed through the display functions and compared with the expected UTF-8 text.
 * Paths lose their folder part first, while plain names are kept whole.
 */
#include <gtest/gtest.h>

#include "platform/FileNames.h"

using tanvo::platform::displayFileName;
using tanvo::platform::displayFileNameWithoutExtension;

namespace
{
/** A path holding exactly these bytes, as one read from a folder listing is. */
juce::String rawPath (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}

// Decodes the literal as UTF-8, since a plain char pointer given to juce::String is meant for
// ASCII only.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (FileNames, BytesThatAreNoTextAndControlCharactersShowAsReplacementCharacters)
{
    struct Case
    {
        // A character cut short, "\xe2\x82", gives two marks, one per byte; the control character
        // "\xc2\x85" is valid UTF-8, so its two bytes give one.
        const char* path;
        const char* name;
        // Only the last dot of the name counts: "kick.in.wav" gives "kick.in", while ".hidden"
        // stays whole.
        const char* withoutExtension;
    };

    // U+FFFD is "\xef\xbf\xbd": one for each byte that does not belong to a valid character.
    const Case cases[] = {
        { "/rec/snare\xff\xfe.wav", "snare\xef\xbf\xbd\xef\xbf\xbd.wav", "snare\xef\xbf\xbd\xef\xbf\xbd" },
        { "/rec/Kick In.WAV", "Kick In.WAV", "Kick In" },
        { "/rec/caf\xc3\xa9 \xe9\xbc\x93 \xf0\x9f\xa5\x81.flac", "caf\xc3\xa9 \xe9\xbc\x93 \xf0\x9f\xa5\x81.flac",
          "caf\xc3\xa9 \xe9\xbc\x93 \xf0\x9f\xa5\x81" },
        { "/rec/tab\there\x01.wav", "tab\xef\xbf\xbdhere\xef\xbf\xbd.wav", "tab\xef\xbf\xbdhere\xef\xbf\xbd" },
        { "/rec/del\x7f c1\xc2\x85 nbsp\xc2\xa0.wav", "del\xef\xbf\xbd c1\xef\xbf\xbd nbsp\xc2\xa0.wav",
          "del\xef\xbf\xbd c1\xef\xbf\xbd nbsp\xc2\xa0" },
        { "/rec/overlong\xc0\xaf.wav", "overlong\xef\xbf\xbd\xef\xbf\xbd.wav", "overlong\xef\xbf\xbd\xef\xbf\xbd" },
        { "/rec/surrogate\xed\xa0\x80.wav", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav",
          "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "/rec/cut\xe2\x82.wav", "cut\xef\xbf\xbd\xef\xbf\xbd.wav", "cut\xef\xbf\xbd\xef\xbf\xbd" },
        { "/rec/beyond\xf4\x90\x80\x80.wav", "beyond\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav",
          "beyond\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "/re\xff\xfe/kick.wav", "kick.wav", "kick" },
        { "/rec.d/overheads", "overheads", "overheads" },
        { "/rec/kick.in.wav", "kick.in.wav", "kick.in" },
        { "/rec/.hidden", ".hidden", ".hidden" },
    };

    for (const auto& c : cases)
    {
        const juce::File file (rawPath (c.path));
        // The expectations below mean nothing unless the invalid bytes reach the file object
        // unchanged, so a mismatch ends the test.
        ASSERT_EQ (file.getFullPathName().toStdString(), std::string (c.path)) << "JUCE keeps a path's bytes";
        EXPECT_EQ (displayFileName (file), utf8 (c.name)) << c.name;
        EXPECT_EQ (displayFileName (file.getFullPathName()), utf8 (c.name)) << c.name;
        EXPECT_EQ (displayFileNameWithoutExtension (file), utf8 (c.withoutExtension)) << c.name;
    }

    // Goes in as a string because juce::File expects an absolute path.
    EXPECT_EQ (displayFileName (rawPath ("relative\xff")), utf8 ("relative\xef\xbf\xbd"));
    EXPECT_EQ (displayFileName (juce::String()), juce::String());
}

TEST (FileNames, ANameIsCleanedWholeAsAFileNameIs)
{
    using tanvo::platform::displayName;

    // A name is no path: a slash in it is kept, and so is what comes before it.
    EXPECT_EQ (displayName (utf8 ("AC/DC\n")), utf8 ("AC/DC\xef\xbf\xbd"));
    // The invalid byte and the escape character become one mark each; "[0m" is ordinary text and
    // stays.
    EXPECT_EQ (displayName (rawPath ("snare\xff\x1b[0m")), utf8 ("snare\xef\xbf\xbd\xef\xbf\xbd[0m"));
    EXPECT_EQ (displayName (utf8 ("Kick In \xf0\x9f\xa5\x81")), utf8 ("Kick In \xf0\x9f\xa5\x81"));
    EXPECT_EQ (displayName (juce::String()), juce::String());
}
