// Names in other scripts drawn with the program's default face: the characters Inter lacks come
// from the system's faces that have them, and what Inter has is drawn as Inter alone draws it.

#include "editor/look/EditorResources.h"
#include "platform/SystemFontFallback.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

using tanvo::editor::registerInterTypeface;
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

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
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
            EXPECT_FALSE (samePixels (draw (utf8 (name), font), draw (utf8 (other), font))) << "drawn as boxes";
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
        EXPECT_TRUE (samePixels (draw (utf8 (text), program), draw (utf8 (text), sized)));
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
