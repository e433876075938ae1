#pragma once

#include "platform/SystemFontFallback.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace tanvo::editor
{
/** A typeface that draws what its primary face has with that face, and each character the face
    lacks (a name in another script, an emoji) with a system face that has it
    (platform::SystemFontFallback), at the primary's em size on the same baseline, instead of the
    primary's empty box. Text the primary covers whole is laid out by the primary alone. Glyph
    numbers of the primary are its own (JUCE's file typefaces number glyphs by character); a
    glyph of a system face carries the face's number above them.

    Text with a right-to-left letter is laid out as it is read, its right-to-left runs reversed
    and Arabic letters joined, still one glyph position per stored character, left to right:
    the glyph at a place is the one shown there. Text being edited keeps its stored order
    (Order::stored), since a text field puts its caret and selection by stored position. */
class FallbackTypeface final : public juce::Typeface
{
public:
    enum class Order
    {
        shown, // as read: for text that is only shown
        stored // as stored: for a text field's text
    };

    /** primary: a typeface made from the font data that coverage was read from. */
    FallbackTypeface (juce::Typeface::Ptr primary, std::shared_ptr<const platform::FontCoverage> coverage, bool bold,
                      Order order);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    struct Glyph
    {
        juce::Path outline; // in the primary's units
        float advance = 0.0f;
        bool drawable = false;
    };

    bool coversWhole (const juce::String& text) const;
    void layOutInStoredOrder (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    void layOutAsShown (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    /** The system face for a character the primary lacks, 0 when the primary draws it. */
    int fallbackFaceFor (juce::juce_wchar character);
    const Glyph& fallbackGlyph (int glyphNumber);

    juce::Typeface::Ptr primary;
    const std::shared_ptr<const platform::FontCoverage> coverage;
    const bool bold;
    const Order order;

    std::mutex glyphsLock;
    std::unordered_map<int, Glyph> glyphs;
};
} // namespace tanvo::editor
