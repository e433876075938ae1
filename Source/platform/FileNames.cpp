#include "platform/FileNames.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tanvo::platform
{
namespace
{
constexpr std::string_view replacementCharacter { "\xef\xbf\xbd" };

/** The bytes after the last separator. The separator is ASCII, and no byte of a multi-byte UTF-8
    sequence is, so the cut is the same in any byte sequence. */
std::string_view lastPart (const char* path)
{
    const std::string_view bytes { path };
    const auto separator = bytes.find_last_of (static_cast<char> (juce::File::getSeparatorChar()));
    return separator == std::string_view::npos ? bytes : bytes.substr (separator + 1);
}

/** The length of the valid UTF-8 character at the start of the bytes (shortest form, no
    surrogate, at most U+10FFFF), or 0 when it is not one. */
size_t validCharacterLength (std::string_view bytes) noexcept
{
    const auto byte = [&bytes] (size_t i) { return (unsigned char) bytes[i]; };
    const auto lead = byte (0);

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the byte after the lead

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong form
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogate
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
    }
    else
        return 0;

    if (bytes.size() < length || byte (1) < low || byte (1) > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((byte (i) & 0xc0) != 0x80)
            return 0;

    return length;
}

/** C0, DEL and C1 control characters, from the bytes of a valid character. */
bool isControlCharacter (std::string_view character) noexcept
{
    const auto lead = (unsigned char) character[0];

    if (character.size() == 1)
        return lead < 0x20 || lead == 0x7f;

    return character.size() == 2 && lead == 0xc2 && (unsigned char) character[1] < 0xa0;
}

juce::String cleanName (std::string_view bytes)
{
    std::string text;
    text.reserve (bytes.size() + 16);

    while (! bytes.empty())
    {
        const auto length = validCharacterLength (bytes);
        const auto character = bytes.substr (0, length);

        if (length == 0 || isControlCharacter (character))
            text += replacementCharacter;
        else
            text += character;

        bytes.remove_prefix (juce::jmax ((size_t) 1, length));
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

juce::String displayFileName (const juce::String& path)
{
    return cleanName (lastPart (path.toRawUTF8()));
}

juce::String displayFileName (const juce::File& file)
{
    return displayFileName (file.getFullPathName());
}

juce::String displayFileNameWithoutExtension (const juce::File& file)
{
    auto name = lastPart (file.getFullPathName().toRawUTF8());
    const auto dot = name.find_last_of ('.');

    if (dot != std::string_view::npos && dot > 0)
        name = name.substr (0, dot);

    return cleanName (name);
}

juce::String displayName (const juce::String& text)
{
    return cleanName (text.toRawUTF8());
}

namespace
{
juce::String fromBytes (std::string_view bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

/** The path up to its last separator, and the name after it. */
std::pair<std::string_view, std::string_view> splitAtLastSeparator (std::string_view path)
{
    const auto separator = path.find_last_of (static_cast<char> (juce::File::getSeparatorChar()));

    if (separator == std::string_view::npos)
        return { {}, path };

    // The root folder keeps its separator.
    return { path.substr (0, juce::jmax ((size_t) 1, separator)), path.substr (separator + 1) };
}
} // namespace

juce::String storedFileName (const juce::File& file)
{
    return fromBytes (lastPart (file.getFullPathName().toRawUTF8()));
}

juce::File folderOf (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto folder = splitAtLastSeparator (path.toRawUTF8()).first;
    return folder.empty() ? juce::File() : juce::File (fromBytes (folder));
}

juce::File siblingOf (const juce::File& file, const juce::String& name)
{
    const auto path = file.getFullPathName();
    auto folder = std::string (splitAtLastSeparator (path.toRawUTF8()).first);

    if (folder.empty())
        return {};

    if (folder.back() != static_cast<char> (juce::File::getSeparatorChar()))
        folder += static_cast<char> (juce::File::getSeparatorChar());

    return juce::File (fromBytes (folder + name.toStdString()));
}

juce::File withExtension (const juce::File& file, const juce::String& extension)
{
    auto name = lastPart (file.getFullPathName().toRawUTF8());

    if (const auto dot = name.find_last_of ('.'); dot != std::string_view::npos)
        name = name.substr (0, dot);

    return siblingOf (file, fromBytes (name) + (extension.isEmpty() ? juce::String() : "." + extension));
}

juce::String cutToBytes (const juce::String& name, size_t maxBytes)
{
    std::string_view bytes { name.toRawUTF8() };
    size_t kept = 0;

    while (kept < bytes.size())
    {
        const auto length = juce::jmax ((size_t) 1, validCharacterLength (bytes.substr (kept)));

        if (kept + length > maxBytes)
            break;

        kept += length;
    }

    return fromBytes (bytes.substr (0, kept));
}

bool isPrefixedHexName (std::string_view name, std::string_view prefix, size_t hexDigits)
{
    if (name.size() != prefix.size() + hexDigits || name.substr (0, prefix.size()) != prefix)
        return false;

    return std::all_of (name.begin() + (std::ptrdiff_t) prefix.size(), name.end(),
                        [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace tanvo::platform
