#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace tanvo::platform
{
/** The characters a face maps, read once from the character map of font data (controls, which no
    face draws, counted in), and the size of its em in the units of a JUCE typeface made from the
    same data (where ascent and descent add up to 1). Empty (covering nothing) when FreeType cannot
    read the data. */
class FontCoverage
{
public:
    FontCoverage (const void* fontData, size_t size);

    bool covers (juce::juce_wchar character) const noexcept
    {
        return (juce::uint32) character < mapped.size() && mapped[(size_t) character];
    }

    float getEmHeight() const noexcept { return emHeight; }

private:
    std::vector<bool> mapped;
    float emHeight = 1.0f;
};

/** The system's faces for characters a typeface lacks: the first face that has the character, in
    the order fontconfig gives the sans-serif faces of a weight (as other programs pick theirs),
    taking only faces with outlines. Faces are opened when first needed and kept; fontconfig is
    asked only when a character no face was looked up for comes. One for the process; its calls
    may come from any thread. */
class SystemFontFallback
{
public:
    static SystemFontFallback& getInstance();

    ~SystemFontFallback();

    /** A face that has the character (a number above 0), or 0 when no face has it. Controls never
        have one. */
    int findFace (juce::juce_wchar character, bool bold);

    /** The character's outline in a face findFace gave, scaled so that its em is 1 high, the
        baseline at y = 0 and y growing downwards, and how far it moves the pen in the same unit;
        false when the face has no outline for it. */
    bool getGlyph (int face, juce::juce_wchar character, juce::Path& outline, float& advance);

private:
    SystemFontFallback();

    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace tanvo::platform
