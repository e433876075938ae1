/*
 * Finds a system face for a character a typeface lacks and draws the character from it, fontconfig
 * choosing the face and FreeType reading the outline. A lookup goes from character and weight to a
 * cached answer, or else down fontconfig's sorted list, and ends in a small face number; a glyph
 * request turns that number back into an opened face and fills a path in em units. Both calls lock
 * one mutex around the shared state, and Impl's methods rely on it being held. Font coverage
 * stands apart, with a FreeType library of its own for each reading.
 */
#include "platform/SystemFontFallback.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <mutex>
#include <string>
#include <unordered_map>

namespace tanvo::platform
{
namespace
{
constexpr juce::uint32 lastCodePoint = 0x10ffff;

bool isControl (juce::juce_wchar character) noexcept
{
    return character < 0x20 || (character >= 0x7f && character < 0xa0);
}

struct FreeTypeLibrary
{
    FreeTypeLibrary()
    {
        if (FT_Init_FreeType (&library) != 0)
            library = nullptr;
    }

    ~FreeTypeLibrary()
    {
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    FreeTypeLibrary (const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator= (const FreeTypeLibrary&) = delete;

    FT_Library library = nullptr;
};

/** An outline handed over contour by contour, into a path in em units with y growing downwards. */
struct OutlineToPath
{
    juce::Path& path;
    float scale;

    // FreeType's y grows upwards, so it is negated: at 1000 units to the em, scale is 0.001 and
    // (500, 700) becomes (0.5, -0.7), above the baseline.
    juce::Point<float> point (const FT_Vector* v) const { return { (float) v->x * scale, -(float) v->y * scale }; }

    static OutlineToPath& of (void* user) { return *static_cast<OutlineToPath*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);

        // FreeType reports no end of a contour, so the start of the next one closes it; getGlyph
        // closes the last.
        if (! self.path.isEmpty())
            self.path.closeSubPath();

        self.path.startNewSubPath (self.point (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.lineTo (self.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.quadraticTo (self.point (control), self.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.cubicTo (self.point (control1), self.point (control2), self.point (to));
        return 0;
    }
};
} // namespace

//==============================================================================
FontCoverage::FontCoverage (const void* fontData, size_t size)
{
    FreeTypeLibrary freeType;
    FT_Face face = nullptr;

    // FreeType reads the bytes in place: fontData has to stay valid until FT_Done_Face, but not
    // after the constructor.
    if (freeType.library == nullptr || fontData == nullptr
        || FT_New_Memory_Face (freeType.library, static_cast<const FT_Byte*> (fontData), (FT_Long) size, 0, &face) != 0)
        return;

    // Without a Unicode map the table stays empty and covers() is false even for controls.
    if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0)
    {
        mapped.assign (lastCodePoint + 1, false);
        FT_UInt glyph = 0;

        for (auto code = FT_Get_First_Char (face, &glyph); glyph != 0; code = FT_Get_Next_Char (face, code, &glyph))
            if (code <= lastCodePoint)
                mapped[(size_t) code] = true;

        // No face draws a control (a line break, a tab): the face's own way with it stands.
        for (juce::juce_wchar code = 0; code < 0xa0; ++code)
            mapped[(size_t) code] = mapped[(size_t) code] || isControl (code);
    }

    // JUCE scales a face's outlines so that its ascender and descender add up to 1.
    if (const auto height = face->ascender - face->descender; height > 0 && face->units_per_EM > 0)
        emHeight = (float) face->units_per_EM / (float) height;

    // Done before freeType goes out of scope, since freeing the library would take the face with
    // it.
    FT_Done_Face (face);
}

//==============================================================================
struct SystemFontFallback::Impl
{
    struct Face
    {
        std::string file;
        int index = 0;
        FT_Face face = nullptr;
        bool unreadable = false;
    };

    // The body runs before the members are destroyed, so the faces close while their library still
    // exists.
    ~Impl()
    {
        for (auto& face : faces)
            if (face.face != nullptr)
                FT_Done_Face (face.face);

        for (auto* set : sorted)
            if (set != nullptr)
                FcFontSetDestroy (set);

        if (config != nullptr)
            FcConfigDestroy (config);
    }

    /** The sans-serif faces of a weight in fontconfig's order of preference, asked for once. */
    FcFontSet* facesInOrder (bool bold)
    {
        auto*& set = sorted[bold ? 1 : 0];

        // The flag tells a failed query from one not made yet, so a null set is not asked for
        // again.
        if (set != nullptr || askedFontconfig[bold ? 1 : 0])
            return set;

        askedFontconfig[bold ? 1 : 0] = true;

        if (config == nullptr)
            config = FcInitLoadConfigAndFonts();

        if (config == nullptr)
            return nullptr;

        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
        FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        // FcFontSort needs a pattern that has been through both substitutions, the configuration's
        // rules before the defaults.
        FcConfigSubstitute (config, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse keeps faces that add no new characters. A trimmed list could drop an outline
        // face because a picture-only one before it covers the same characters, and findFace skips
        // the latter.
        set = FcFontSort (config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy (pattern);
        return set;
    }

    // Gives a file and index one number for both weights, the position in faces plus 1, so that 0
    // can mean no face: the third distinct face sits at 2 and gets 3. Entries are never removed,
    // so a number once given keeps its meaning.
    int faceNumber (const char* file, int index)
    {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i].file == file && faces[i].index == index)
                return (int) i + 1;

        // Numbers stay small: a typeface packs them into its glyph numbers.
        if (faces.size() >= maxFaces)
            return 0;

        faces.push_back ({ file, index });
        return (int) faces.size();
    }

    int findFace (juce::juce_wchar character, bool bold)
    {
        auto& known = chosen[bold ? 1 : 0];

        if (const auto found = known.find ((juce::uint32) character); found != known.end())
            return found->second;

        int number = 0;

        if (auto* set = facesInOrder (bold))
        {
            // A full face list gives 0 too, and the search then goes on to a later face that may
            // already have a number.
            for (int i = 0; i < set->nfont && number == 0; ++i)
            {
                auto* font = set->fonts[i];
                FcCharSet* characters = nullptr;
                // The defaults of outline and index stand when the pattern has no such entry: the
                // face then counts as one with outlines, at index 0 in its file.
                FcBool outline = FcTrue;
                FcChar8* file = nullptr;
                int index = 0;

                // A face of pictures only (colour emoji) has no outline to draw in the text's colour.
                FcPatternGetBool (font, FC_OUTLINE, 0, &outline);

                if (outline && FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) == FcResultMatch
                    && FcCharSetHasChar (characters, (FcChar32) character)
                    && FcPatternGetString (font, FC_FILE, 0, &file) == FcResultMatch)
                {
                    FcPatternGetInteger (font, FC_INDEX, 0, &index);
                    number = faceNumber (reinterpret_cast<const char*> (file), index);
                }
            }
        }

        // A 0 is kept as well, so a character no face has costs one walk through the list per
        // weight.
        known.emplace ((juce::uint32) character, number);
        return number;
    }

    FT_Face open (int number)
    {
        if (number < 1 || number > (int) faces.size() || freeType.library == nullptr)
            return nullptr;

        auto& face = faces[(size_t) number - 1];

        if (face.face == nullptr && ! face.unreadable)
        {
            if (FT_New_Face (freeType.library, face.file.c_str(), face.index, &face.face) != 0)
                face.face = nullptr;
            else
                FT_Select_Charmap (face.face, FT_ENCODING_UNICODE);

            // A failed opening is remembered, so later requests for the face do not try the file
            // again.
            face.unreadable = face.face == nullptr;
        }

        return face.face;
    }

    bool getGlyph (int number, juce::juce_wchar character, juce::Path& outline, float& advance)
    {
        auto* face = open (number);

        if (face == nullptr || face->units_per_EM == 0)
            return false;

        const auto glyph = FT_Get_Char_Index (face, (FT_ULong) character);

        // Glyph 0 means the face lacks the character. FT_LOAD_NO_SCALE gives font units, so no
        // size has to be set first.
        if (glyph == 0 || FT_Load_Glyph (face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        const auto scale = 1.0f / (float) face->units_per_EM;
        outline.clear();
        OutlineToPath sink { outline, scale };
        const FT_Outline_Funcs calls { OutlineToPath::moveTo, OutlineToPath::lineTo, OutlineToPath::conicTo, OutlineToPath::cubicTo, 0, 0 };

        if (FT_Outline_Decompose (&face->glyph->outline, &calls, &sink) != 0)
            return false;

        // A space has no contours: its path stays empty, and the call still succeeds with an
        // advance.
        if (! outline.isEmpty())
            outline.closeSubPath();

        advance = (float) face->glyph->metrics.horiAdvance * scale;
        return true;
    }

    static constexpr size_t maxFaces = 255;

    std::mutex lock;
    FreeTypeLibrary freeType;
    FcConfig* config = nullptr;
    FcFontSet* sorted[2] = {};
    bool askedFontconfig[2] = {};
    std::vector<Face> faces;
    std::unordered_map<juce::uint32, int> chosen[2];
};

SystemFontFallback& SystemFontFallback::getInstance()
{
    // Kept to the end of the process: typefaces of any thread may ask it until then.
    static auto* fallback = new SystemFontFallback();
    return *fallback;
}

SystemFontFallback::SystemFontFallback() : impl (std::make_unique<Impl>()) {}

SystemFontFallback::~SystemFontFallback() = default;

int SystemFontFallback::findFace (juce::juce_wchar character, bool bold)
{
    if (isControl (character) || (juce::uint32) character > lastCodePoint)
        return 0;

    const std::lock_guard<std::mutex> hold (impl->lock);
    return impl->findFace (character, bold);
}

bool SystemFontFallback::getGlyph (int face, juce::juce_wchar character, juce::Path& outline, float& advance)
{
    // Held until the outline is copied out, as each load into a face overwrites the one glyph slot
    // they share.
    const std::lock_guard<std::mutex> hold (impl->lock);
    return impl->getGlyph (face, character, outline, advance);
}
} // namespace tanvo::platform
