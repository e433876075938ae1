// Names in other scripts drawn with the program's default face: the characters Inter lacks come
// from the system's faces that have them, and what Inter has is drawn as Inter alone draws it.
// A right-to-left name is drawn as it is read; a text field's text keeps its stored order.

#include "editor/EditorPictureSupport.h"
#include "editor/ImageProbes.h"
#include "editor/look/EditorResources.h"
#include "platform/SystemFontFallback.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using tanvo::editor::registerInterTypeface;
using tanvo::editor::typingFont;
using tanvo::platform::SystemFontFallback;

namespace
{
/** The text in white on black, its baseline 4 pixels below its ascent. */
juce::Image draw (const juce::String& text, const juce::Font& font)
{
    const auto width = juce::jmax (8, (int) std::ceil (font.getStringWidthFloat (text)) + 8);
    juce::Image image (juce::Image::RGB, width, (int) std::ceil (font.getHeight()) + 8, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawSingleLineText (text, 4, 4 + juce::roundToInt (font.getAscent()));
    return image;
}

/** The rows that hold any ink, as a height in pixels. */
int inkHeight (const juce::Image& image)
{
    int top = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }

    return top < 0 ? 0 : bottom - top + 1;
}

/** The first character of the text that no system face has, or 0. */
juce::juce_wchar withoutSystemFace (const juce::String& text)
{
    for (const auto character : text)
        if (character > 0x7f && SystemFontFallback::getInstance().findFace (character, false) == 0)
            return character;

    return 0;
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

// Each pair differs only in characters Inter lacks, the same number of them: drawn as boxes, the
// two would be the same picture.
TEST (FallbackTypeface, CharactersTheProgramsFaceLacksAreDrawnAsTheirOwnLetters)
{
    registerInterTypeface();

    const std::pair<const char*, const char*> pairs[] {
        { "\xe9\xbc\x93_\xe4\xb8\x8a", "\xe9\xbc\x93_\xe4\xb8\x8b" },                                   // CJK: 鼓_上, 鼓_下
        { "\xe9\xbc\x93\xe3\x82\xad\xe3\x83\x83\xe3\x83\x88", "\xe9\xbc\x93\xe3\x82\xab\xe3\x83\x83\xe3\x83\x88" }, // kana: 鼓キット, 鼓カット
        { "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a", "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb9\xd9\x84\xd9\x88\xd9\x8a" }, // Arabic
        { "\xf0\x9f\xa5\x81room", "\xf0\x9f\x8e\xb9room" },                                              // emoji: drum, keyboard
    };

    for (const auto& [name, other] : pairs)
    {
        SCOPED_TRACE (name);

        if (const auto missing = withoutSystemFace (utf8 (name) + utf8 (other)); missing != 0)
            GTEST_SKIP() << "no system face has U+" << juce::String::toHexString ((int) missing)
                         << " (scripts/setup.sh installs fonts-noto-cjk, fonts-dejavu-core and fonts-symbola)";

        for (const auto style : { juce::Font::plain, juce::Font::bold })
        {
            const juce::Font font (22.0f, style);
            EXPECT_FALSE (tanvo::test::sameImage (draw (utf8 (name), font), draw (utf8 (other), font))) << "drawn as boxes";
        }
    }

    // At the text's size: an ideograph stands a little taller than a capital, as in other programs.
    const juce::Font font (40.0f);
    const auto ideograph = inkHeight (draw (utf8 ("\xe9\xbc\x93"), font)), capital = inkHeight (draw ("H", font));
    EXPECT_GT (ideograph, capital) << ideograph << " against " << capital;
    EXPECT_LT (ideograph, capital * 3 / 2) << ideograph << " against " << capital;
}

// Inter's own characters are laid out and drawn as Inter alone does, beside other scripts too.
TEST (FallbackTypeface, WhatTheProgramsFaceHasIsDrawnAsBefore)
{
    registerInterTypeface();
    const juce::Font program (17.0f);
    const juce::Font inter (juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_otf, (size_t) BinaryData::InterRegular_otfSize));
    const auto sized = inter.withHeight (17.0f);

    for (const auto* text : { "kit_Snare Top_V01_RR01", "AVATAR To WAV 12.5 ms", "\xc3\x84rger \xc3\xa9t\xc3\xa9 \xe2\x80\x94 Saving\xe2\x80\xa6" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (tanvo::test::sameImage (draw (utf8 (text), program), draw (utf8 (text), sized)));
    }

    // The Latin part of a mixed name keeps Inter's places, kerning included.
    juce::GlyphArrangement mixed, latin;
    mixed.addLineOfText (program, utf8 ("AVATAR_\xe9\xbc\x93_\xe4\xb8\x8a"), 0.0f, 0.0f);
    latin.addLineOfText (sized, "AVATAR_", 0.0f, 0.0f);
    ASSERT_EQ (mixed.getNumGlyphs(), 10);

    for (int i = 0; i < latin.getNumGlyphs(); ++i)
        EXPECT_FLOAT_EQ (mixed.getGlyph (i).getLeft(), latin.getGlyph (i).getLeft()) << i;

    EXPECT_FLOAT_EQ (mixed.getGlyph (7).getLeft(), latin.getGlyph (6).getRight());
    EXPECT_GT (mixed.getGlyph (9).getLeft(), mixed.getGlyph (8).getLeft());
}

// Each name beside what a reader sees, left to right: the right-to-left run reversed, Arabic
// letters in their joined forms (lam and alef one ligature), numbers and Latin text as stored.
// The text field's face draws what it is given in stored order, so it draws the expected line.
TEST (FallbackTypeface, ARightToLeftNameIsDrawnAsItIsRead)
{
    registerInterTypeface();

    const std::pair<const char*, const char*> names[] {
        // طبل_سفلي: tah, beh, lam joined; seen, feh, lam, yeh joined
        { "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a",
          "\xef\xbb\xb2\xef\xbb\xa0\xef\xbb\x94\xef\xba\xb3_\xef\xbb\x9e\xef\xba\x92\xef\xbb\x83" },
        // the same with its extension, which stays on the right
        { "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a.flac",
          "\xef\xbb\xb2\xef\xbb\xa0\xef\xbb\x94\xef\xba\xb3_\xef\xbb\x9e\xef\xba\x92\xef\xbb\x83.flac" },
        // two words: the space moves with the run
        { "\xd8\xb7\xd8\xa8\xd9\x84 \xd8\xb3\xd9\x81\xd9\x84\xd9\x8a",
          "\xef\xbb\xb2\xef\xbb\xa0\xef\xbb\x94\xef\xba\xb3 \xef\xbb\x9e\xef\xba\x92\xef\xbb\x83" },
        // a number read after the word stays left to right, on its left
        { "\xd8\xb7\xd8\xa8\xd9\x84 12", "12 \xef\xbb\x9e\xef\xba\x92\xef\xbb\x83" },
        // سلام: lam and alef as one ligature, meem alone after it
        { "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "\xef\xbb\xa1\xef\xbb\xbc\xef\xba\xb3" },
        // طَبْل: a vowel mark takes no room and stays on its letter's left, its outline reaching over it
        { "\xd8\xb7\xd9\x8e\xd8\xa8\xd9\x92\xd9\x84", "\xef\xbb\x9e\xd9\x92\xef\xba\x92\xd9\x8e\xef\xbb\x83" },
        // Hebrew: no joining; the number after the word belongs to its run, so it is read first
        { "\xd7\xaa\xd7\x95\xd7\xa3_01", "01_\xd7\xa3\xd7\x95\xd7\xaa" },
    };

    for (const auto& [name, read] : names)
    {
        SCOPED_TRACE (name);

        if (const auto missing = withoutSystemFace (utf8 (name) + utf8 (read)); missing != 0)
            GTEST_SKIP() << "no system face has U+" << juce::String::toHexString ((int) missing) << " (scripts/setup.sh installs fonts-dejavu-core)";

        for (const auto style : { juce::Font::plain, juce::Font::bold })
        {
            const juce::Font font (22.0f, style);
            const auto drawn = draw (utf8 (name), font);
            EXPECT_TRUE (tanvo::test::sameImage (drawn, draw (utf8 (read), typingFont (22.0f, style)))) << "not drawn as it is read";
            EXPECT_FALSE (tanvo::test::sameImage (drawn, draw (utf8 (name), typingFont (22.0f, style)))) << "drawn in stored order";
        }
    }

    // A text field's face: the outline at each place is its stored character's, unjoined.
    const auto name = utf8 ("\xd8\xb7\xd8\xa8\xd9\x84 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85");
    const auto outlineBounds = [] (const juce::PositionedGlyph& glyph)
    {
        juce::Path outline;
        glyph.createPath (outline);
        return outline.isEmpty() ? juce::Rectangle<float>() : outline.getBounds().translated (-glyph.getLeft(), 0.0f);
    };
    juce::GlyphArrangement typed;
    typed.addLineOfText (typingFont (22.0f), name, 0.0f, 0.0f);
    ASSERT_EQ (typed.getNumGlyphs(), name.length());

    for (int i = 0; i < name.length(); ++i)
    {
        juce::GlyphArrangement alone;
        alone.addLineOfText (typingFont (22.0f), juce::String::charToString (name[i]), 0.0f, 0.0f);
        const auto placed = outlineBounds (typed.getGlyph (i)), own = outlineBounds (alone.getGlyph (0));
        EXPECT_LT (placed.getTopLeft().getDistanceFrom (own.getTopLeft()) + placed.getBottomRight().getDistanceFrom (own.getBottomRight()), 0.01f)
            << i << ": " << placed.toString() << " against " << own.toString();
    }
}

// JUCE's layouts take one glyph per character, left to right: so does any text with a
// right-to-left letter, whatever else it holds, and it draws.
TEST (FallbackTypeface, AnyRightToLeftTextKeepsOnePlacePerCharacterLeftToRight)
{
    registerInterTypeface();

    const char* texts[] {
        "\xe2\x80\xae" "abc\xd8\xb7",                             // an override to right to left
        "\xe2\x81\xa7\xd8\xb7\xd8\xa8\xe2\x81\xa9 x",             // an isolate
        "\xd9\x8e\xd9\x8e\xd8\xb7",                               // marks before any letter
        "\xd8\xb7\xc2\xa0\xd8\xa8 \xd8\xb3\t\xd9\x81",            // no-break space, space, tab inside the run
        "\xef\xbb\xbf\xd9\x84\xd8\xa7\xef\xbb\xbf\xd9\x84\xd8\xa7", // stored zero-width no-break spaces, two ligatures
        "\xd8\xb7\n\xd8\xa8 c",                                   // a line break
        " \xd7\x90 \xe3\x80\x80 \xd7\x91 ",                       // spaces around, an ideographic space
        "\xf0\x9f\xa5\x81\xd8\xb7(\xd9\xa1\xd9\xa2)",             // an emoji, Arabic-Indic digits in brackets
    };

    for (const auto* text : texts)
    {
        const auto name = utf8 (text);
        SCOPED_TRACE (juce::String::toHexString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()).toStdString());

        for (const auto& font : { juce::Font (17.0f), juce::Font (17.0f, juce::Font::bold), typingFont (17.0f) })
        {
            juce::Array<int> glyphs;
            juce::Array<float> xOffsets;
            font.getGlyphPositions (name, glyphs, xOffsets);
            ASSERT_EQ (glyphs.size(), name.length());
            ASSERT_EQ (xOffsets.size(), name.length() + 1);

            for (int i = 0; i < name.length(); ++i)
                EXPECT_LE (xOffsets[i], xOffsets[i + 1]) << i;

            EXPECT_FLOAT_EQ (xOffsets.getLast(), font.getStringWidthFloat (name));
            draw (name, font);
        }
    }
}

// Names from older archives hold bytes that are not UTF-8 (Latin-1 letters, a character cut at
// the end). JUCE's layouts step through a text with getAndAdvance and take one glyph per step:
// the face gives one per step too, so no letter after a stray byte is lost, and what Inter draws
// is Inter's own glyph at its own place.
TEST (FallbackTypeface, ANameWithBytesThatAreNotUtf8KeepsEveryCharacter)
{
    registerInterTypeface();
    const juce::Font inter (juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_otf, (size_t) BinaryData::InterRegular_otfSize));

    const char* names[] {
        "\xe5\xa4\xaa\xe9\xbc\x93 / Caf\xe9 Snare.wav", // 太鼓 / Café in Latin-1
        "\xf0\x9f\xa5\x81 R\xe9sum\xe9 kick",           // 🥁 Résumé in Latin-1
        "Caf\xe9 \xe9\xbc\x93",                         // the stray byte before a run of another face
        "\xe9\xbc\x93 Caf\xe9",                         // a lead byte last
        "\xe9\xbc\x93 kick\xf0\x9f",                    // an emoji cut short at the end
        "kick \x80\xbf \xe9\xbc\x93",                   // continuation bytes with no lead
        "\xd8\xb7\xd8\xa8\xd9\x84 R\xe9sum\xe9",        // right to left, with a stray byte
    };

    for (const auto* bytes : names)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (bytes));
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)).toStdString());

        std::vector<juce::juce_wchar> steps;

        for (auto t = name.getCharPointer(); ! t.isEmpty();)
            steps.push_back (t.getAndAdvance());

        juce::Array<int> own;
        juce::Array<float> ownOffsets;
        inter.getGlyphPositions (name, own, ownOffsets);
        ASSERT_EQ ((size_t) own.size(), steps.size());

        for (const auto& font : { juce::Font (17.0f), juce::Font (17.0f, juce::Font::bold), typingFont (17.0f) })
        {
            juce::Array<int> glyphs;
            juce::Array<float> xOffsets;
            font.getGlyphPositions (name, glyphs, xOffsets);
            ASSERT_EQ ((size_t) glyphs.size(), steps.size());
            ASSERT_EQ (xOffsets.size(), glyphs.size() + 1);

            for (int i = 0; i < glyphs.size(); ++i)
            {
                EXPECT_LE (xOffsets[i], xOffsets[i + 1]) << i;

                if (steps[(size_t) i] > ' ' && steps[(size_t) i] < 0x7f)
                {
                    EXPECT_EQ (glyphs[i], own[i]) << i << ": " << (char) steps[(size_t) i];
                }
            }

            EXPECT_FLOAT_EQ (xOffsets.getLast(), font.getStringWidthFloat (name));

            // JUCE's line steps through the text once per glyph, as far as the text goes.
            juce::GlyphArrangement line;
            line.addLineOfText (font, name, 0.0f, 0.0f);
            ASSERT_EQ ((size_t) line.getNumGlyphs(), steps.size());
            draw (name, font);
        }
    }

    // The first two names for a look, at the sizes of 100 % and 200 %.
    for (const auto scale : { 1, 2 })
    {
        const juce::Font font (17.0f * (float) scale);
        const auto first = draw (juce::CharPointer_UTF8 (names[0]), font), second = draw (juce::CharPointer_UTF8 (names[1]), font);
        juce::Image both (juce::Image::RGB, juce::jmax (first.getWidth(), second.getWidth()), first.getHeight() + second.getHeight(), true);
        juce::Graphics g (both);
        g.drawImageAt (first, 0, 0);
        g.drawImageAt (second, 0, first.getHeight());
        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (both, "names-with-stray-bytes-" + juce::String (scale * 100)));
    }
}
