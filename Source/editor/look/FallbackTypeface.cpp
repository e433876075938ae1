#include "editor/look/FallbackTypeface.h"
#include "platform/RightToLeftText.h"

namespace tanvo::editor
{
namespace
{
// A system face's glyph: the flag, the face's number (1-255) and the character (21 bits).
constexpr int fallbackFlag = 1 << 30;
constexpr int characterBits = 21;
constexpr int characterMask = (1 << characterBits) - 1;

constexpr bool isFallbackGlyph (int glyphNumber) noexcept { return (glyphNumber & fallbackFlag) != 0; }
constexpr int faceOf (int glyphNumber) noexcept { return (glyphNumber & ~fallbackFlag) >> characterBits; }
constexpr juce::juce_wchar characterOf (int glyphNumber) noexcept { return (juce::juce_wchar) (glyphNumber & characterMask); }

constexpr int fallbackGlyphNumber (int face, juce::juce_wchar character) noexcept
{
    return fallbackFlag | (face << characterBits) | (int) character;
}

// Draws nothing and takes no room: the place of a ligature's second letter.
constexpr int nothingGlyph = fallbackGlyphNumber (0, 0);

/** Whether JUCE's glyph arrangements take the character for a space, which they never draw. */
bool isDrawnAsSpace (juce::juce_wchar character) noexcept
{
    return character == 0x00a0 || character == 0x2007 || character == 0x202f || character == 0x2060
           || juce::CharacterFunctions::isWhitespace (character);
}
} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, std::shared_ptr<const platform::FontCoverage> primaryCoverage,
                                    bool isBold, Order textOrder)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      coverage (std::move (primaryCoverage)),
      bold (isBold),
      order (textOrder)
{
}

float FallbackTypeface::getAscent() const { return primary->getAscent(); }
float FallbackTypeface::getDescent() const { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return primary->isHinted(); }

int FallbackTypeface::fallbackFaceFor (juce::juce_wchar character)
{
    return coverage->covers (character) ? 0 : platform::SystemFontFallback::getInstance().findFace (character, bold);
}

bool FallbackTypeface::coversWhole (const juce::String& text) const
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (! coverage->covers (t.getAndAdvance()))
            return false;

    return true;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets)
{
    // Most text is the primary's alone: it is laid out as before, kerning and all.
    if (coversWhole (text))
    {
        primary->getGlyphPositions (text, glyphNumbers, xOffsets);
        return;
    }

    if (order == Order::shown && platform::hasRightToLeftLetter (text))
        layOutAsShown (text, glyphNumbers, xOffsets);
    else
        layOutInStoredOrder (text, glyphNumbers, xOffsets);
}

void FallbackTypeface::layOutInStoredOrder (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        // A run of characters the primary draws (a character no face has is its box), kept
        // together so that the primary kerns it. The text is walked only by getAndAdvance, as
        // JUCE's layouts walk it: bytes that are not UTF-8 then take the same places here, and
        // a lead byte at the end never steps over the terminator.
        const auto runStart = t;
        auto runEnd = t;

        for (auto next = t; ! next.isEmpty() && fallbackFaceFor (next.getAndAdvance()) == 0;)
            runEnd = next;

        if (runEnd != runStart)
        {
            t = runEnd;
            runGlyphs.clearQuick();
            runOffsets.clearQuick();
            primary->getGlyphPositions (juce::String (runStart, runEnd), runGlyphs, runOffsets);
            glyphNumbers.addArray (runGlyphs);

            for (int i = 1; i < runOffsets.size(); ++i)
                xOffsets.add (x + runOffsets.getUnchecked (i));

            x += runOffsets.getLast();
            continue;
        }

        const auto character = t.getAndAdvance();
        const auto glyphNumber = fallbackGlyphNumber (fallbackFaceFor (character), character);
        x += fallbackGlyph (glyphNumber).advance;
        glyphNumbers.add (glyphNumber);
        xOffsets.add (x);
    }
}

void FallbackTypeface::layOutAsShown (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets)
{
    const auto shown = platform::showLeftToRight (text, [this] (juce::juce_wchar character) { return coverage->covers (character) || fallbackFaceFor (character) != 0; });

    // What is drawn, in the order it is shown, laid out as any text.
    std::vector<juce::juce_wchar> drawn;
    drawn.reserve (shown.size() + 1);

    for (const auto& place : shown)
        if (place.drawn != 0)
            drawn.push_back (place.drawn);

    const auto drawnCount = (int) drawn.size();
    drawn.push_back (0);
    juce::Array<int> drawnGlyphs;
    juce::Array<float> drawnOffsets;
    layOutInStoredOrder (juce::String (juce::CharPointer_UTF32 (drawn.data())), drawnGlyphs, drawnOffsets);

    if (drawnGlyphs.size() != drawnCount || drawnOffsets.size() != drawnCount + 1)
    {
        layOutInStoredOrder (text, glyphNumbers, xOffsets);
        return;
    }

    // JUCE draws nothing at a place whose stored character is a space, whatever its glyph, and
    // the spaces of a reversed run move: the shown characters that are not spaces go, in order,
    // to the places whose stored characters are not, each at its own x; a space takes its room
    // between them.
    std::vector<bool> blank (shown.size());
    {
        int i = 0;

        for (auto t = text.getCharPointer(); ! t.isEmpty(); ++i)
            blank[(size_t) i] = isDrawnAsSpace (t.getAndAdvance());
    }

    std::vector<int> glyphOfPlace (shown.size());
    std::vector<float> leftOfPlace (shown.size() + 1);
    std::vector<size_t> placeOfStored (shown.size());
    int next = 0;

    for (size_t k = 0; k < shown.size(); ++k)
    {
        placeOfStored[(size_t) shown[k].stored] = k;
        leftOfPlace[k] = drawnOffsets.getUnchecked (next);
        glyphOfPlace[k] = shown[k].drawn != 0 ? drawnGlyphs.getUnchecked (next++) : nothingGlyph;
    }

    leftOfPlace[shown.size()] = drawnOffsets.getLast();

    size_t place = 0;
    float end = 0.0f;

    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (blank[i])
        {
            glyphNumbers.add (glyphOfPlace[placeOfStored[i]]);
            xOffsets.add (end);
            continue;
        }

        while (blank[(size_t) shown[place].stored])
            ++place;

        glyphNumbers.add (glyphOfPlace[place]);
        xOffsets.add (leftOfPlace[place]);
        end = leftOfPlace[place + 1];
        ++place;
    }

    xOffsets.add (leftOfPlace[shown.size()]);
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (coversWhole (text))
        return primary->getStringWidth (text);

    juce::Array<int> glyphNumbers;
    juce::Array<float> xOffsets;
    getGlyphPositions (text, glyphNumbers, xOffsets);
    return xOffsets.getLast();
}

const FallbackTypeface::Glyph& FallbackTypeface::fallbackGlyph (int glyphNumber)
{
    const std::lock_guard<std::mutex> hold (glyphsLock);
    auto [entry, added] = glyphs.try_emplace (glyphNumber);
    auto& glyph = entry->second;

    if (added)
    {
        // The system face's em at the primary's em, on the same baseline.
        float advance = 0.0f;
        glyph.drawable = platform::SystemFontFallback::getInstance().getGlyph (faceOf (glyphNumber), characterOf (glyphNumber), glyph.outline, advance);
        const auto emHeight = coverage->getEmHeight();
        glyph.outline.applyTransform (juce::AffineTransform::scale (emHeight));
        glyph.advance = advance * emHeight;
    }

    // Entries are never removed, so the reference outlives the lock.
    return glyph;
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! isFallbackGlyph (glyphNumber))
        return primary->getOutlineForGlyph (glyphNumber, path);

    const auto& glyph = fallbackGlyph (glyphNumber);
    path = glyph.outline;
    return glyph.drawable;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (! isFallbackGlyph (glyphNumber))
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    const auto& glyph = fallbackGlyph (glyphNumber);

    if (! glyph.drawable || glyph.outline.isEmpty())
        return nullptr;

    return new juce::EdgeTable (glyph.outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), glyph.outline,
                                transform);
}
} // namespace tanvo::editor
