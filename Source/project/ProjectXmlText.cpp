#include "project/ProjectXmlText.h"

#include <cstring>
#include <stdexcept>

namespace tanvo::project
{
namespace
{
bool isBlank (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** The characters JUCE's parser takes into a tag or attribute name. */
bool isNameCharacter (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

/** A scan that follows the text exactly as JUCE's parser would where the text has the plain
    form, and gives up wherever it has not. It never recurses. */
class PlainXmlScan
{
public:
    PlainXmlScan (const juce::String& text, int depthLimit) : p (text.getCharPointer()), maxDepth (depthLimit) {}

    bool run()
    {
        if (! skipProlog())
            return false;

        int depth = 0;

        for (;;)
        {
            bool empty = false;

            if (! startTag (empty))
                return false;

            if (! empty && ++depth > maxDepth)
                return false;

            if (depth == 0)
                return true; // an empty root element; what follows it is never parsed

            for (;;)
            {
                bool closing = false;

                if (! contentUpToTag (closing))
                    return false;

                if (! closing)
                    break;

                if (--depth == 0)
                    return true;
            }
        }
    }

private:
    bool startsWith (const char* prefix) const noexcept
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    /** Moves past the next occurrence of the terminator, or fails when there is none. */
    bool skipPast (const char* terminator)
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (terminator));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (terminator);
        return true;
    }

    void skipBlanks() noexcept
    {
        while (isBlank (*p))
            ++p;
    }

    bool name() noexcept
    {
        if (! isNameCharacter (*p))
            return false;

        while (isNameCharacter (*p))
            ++p;

        return true;
    }

    /** Blanks, comments and processing instructions before the element; a DOCTYPE or any other
        declaration is refused. */
    bool skipProlog()
    {
        for (;;)
        {
            skipBlanks();

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;

                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return *p == '<' && isNameCharacter (p[1]);
            }
        }
    }

    /** At a '<': the tag name and its attributes, up to and including "/>" or ">". */
    bool startTag (bool& empty)
    {
        ++p;

        if (! name())
            return false;

        for (;;)
        {
            skipBlanks();

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                empty = true;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                empty = false;
                return true;
            }

            if (! name())
                return false;

            skipBlanks();

            if (*p != '=')
                return false;

            ++p;
            skipBlanks();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return false;

            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return false;

                if (*p == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            ++p;
        }
    }

    /** Text, comments and CDATA up to the next tag. An end tag is consumed (closing set); at a
        start tag the scan stops on its '<'. */
    bool contentUpToTag (bool& closing)
    {
        for (;;)
        {
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == '&')
            {
                if (! reference())
                    return false;

                continue;
            }

            if (c != '<')
            {
                ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;

                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                p += 9;

                if (! skipPast ("]]>"))
                    return false;

                continue;
            }

            if (p[1] == '/')
            {
                p += 2;

                if (! name())
                    return false;

                skipBlanks();

                if (*p != '>')
                    return false;

                ++p;
                closing = true;
                return true;
            }

            // A processing instruction inside an element can stall JUCE's parser; declarations
            // have no place there either.
            if (! isNameCharacter (p[1]))
                return false;

            closing = false;
            return true;
        }
    }

    /** At a '&': one of the five named entities or a numeric character reference. Without a
        DOCTYPE nothing else can be expanded, and nothing else is accepted. */
    bool reference()
    {
        ++p;

        for (const auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const auto hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        juce::int64 value = 0;
        int digits = 0;

        for (;; ++p, ++digits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                   : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);

            if (digit < 0)
                break;

            value = value * (hex ? 16 : 10) + digit;

            if (value > 0x10FFFF)
                return false;
        }

        if (digits < 1 || *p != ';')
            return false;

        ++p;
        return value > 0;
    }

    juce::String::CharPointerType p;
    const int maxDepth;
};

[[noreturn]] void refuse()
{
    throw std::runtime_error ("Unsupported project format or version");
}
} // namespace

bool isPlainXmlText (const juce::String& text, int maxDepth)
{
    return PlainXmlScan (text, maxDepth).run();
}

std::unique_ptr<juce::XmlElement> readProjectDocumentXml (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! file.existsAsFile() || ! in.openedOk() || in.getTotalLength() > maxProjectDocumentBytes)
        refuse();

    // Read with the bound as well: the length told before reading is not trusted to stay.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxProjectDocumentBytes + 1);

    return parseProjectDocumentXml (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parseProjectDocumentXml (const void* bytes, size_t byteCount)
{
    if ((juce::int64) byteCount > maxProjectDocumentBytes)
        refuse();

    auto* data = static_cast<const char*> (bytes);
    auto size = byteCount;

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    if (size == 0 || std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        refuse();

    const auto text = juce::String::fromUTF8 (data, (int) size);

    if (! isPlainXmlText (text, maxProjectDocumentDepth))
        refuse();

    auto root = juce::parseXML (text);

    if (root == nullptr)
        refuse();

    return root;
}
} // namespace tanvo::project
