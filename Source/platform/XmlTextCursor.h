#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>

namespace tanvo::platform
{
/** Steps through the plain forms of an XML text as JUCE's parser reads them, for the scans that
    check a text before that parser is trusted with it. A step that meets any other form fails.
    The text ends in a zero, as a juce::String's does. */
struct XmlTextCursor
{
    explicit XmlTextCursor (juce::CharPointer_UTF8 text) noexcept : p (text) {}

    static bool isBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    /** The characters JUCE's parser takes into a tag or attribute name. */
    static bool isNameCharacter (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    /** One character on. Decoded, never stepped by its lead byte's count: a text that is not valid
        UTF-8 (a hand-edited file) may end on a lead byte, and that count would step past its end. */
    void advance() noexcept { p.getAndAdvance(); }

    bool startsWith (const char* prefix) const noexcept
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    /** Moves past the next occurrence of the terminator, or fails when there is none. The
        terminator is ASCII, whose bytes never occur inside another character's, so it is looked
        for in the bytes: a refused document may be one long comment. */
    bool skipPast (const char* terminator)
    {
        const auto* found = std::strstr (p.getAddress(), terminator);

        if (found == nullptr)
            return false;

        p = juce::CharPointer_UTF8 (found + std::strlen (terminator));
        return true;
    }

    void skipBlanks() noexcept
    {
        while (isBlank (*p))
            advance();
    }

    bool name() noexcept
    {
        if (! isNameCharacter (*p))
            return false;

        while (isNameCharacter (*p))
            advance();

        return true;
    }

    /** Blanks, comments and processing instructions; false at one that is not closed. */
    bool skipBlanksCommentsAndInstructions()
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
                return true;
            }
        }
    }

    /** At an attribute's name: the name, '=' and the quoted value, in which only the references
        reference() takes stand; the name and the value's bytes as they stand in the text. */
    bool attribute (std::string_view& attributeName, std::string_view& value)
    {
        const auto* nameStart = p.getAddress();

        if (! name())
            return false;

        attributeName = { nameStart, (size_t) (p.getAddress() - nameStart) };
        skipBlanks();

        if (*p != '=')
            return false;

        advance();
        skipBlanks();
        const auto quote = *p;

        if (quote != '"' && quote != '\'')
            return false;

        advance();
        const auto* valueStart = p.getAddress();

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
                advance();
            }
        }

        value = { valueStart, (size_t) (p.getAddress() - valueStart) };
        advance();
        return true;
    }

    /** At a '&': one of the five named entities or a numeric character reference. Without a
        DOCTYPE nothing else can be expanded, and nothing else is accepted. */
    bool reference()
    {
        advance();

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

        advance();
        const auto hex = *p == 'x' || *p == 'X';

        if (hex)
            advance();

        juce::int64 value = 0;
        int digits = 0;

        for (;; advance(), ++digits)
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

        advance();
        return value > 0;
    }

    juce::CharPointer_UTF8 p;
};
} // namespace tanvo::platform
