#include "platform/RightToLeftText.h"

#include <fribidi.h>

#include <numeric>

namespace tanvo::platform
{
namespace
{
constexpr juce::juce_wchar firstRightToLeftLetter = 0x0590; // Hebrew's block; none comes earlier

bool isRightToLeftLetter (juce::juce_wchar character) noexcept
{
    if (character < firstRightToLeftLetter)
        return false;

    const auto type = fribidi_get_bidi_type ((FriBidiChar) character);
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
}

std::vector<ShownCharacter> asStored (const std::vector<FriBidiChar>& stored)
{
    std::vector<ShownCharacter> shown (stored.size());

    for (size_t i = 0; i < stored.size(); ++i)
        shown[i] = { (int) i, (juce::juce_wchar) stored[i] };

    return shown;
}
} // namespace

bool hasRightToLeftLetter (const juce::String& text) noexcept
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (isRightToLeftLetter (t.getAndAdvance()))
            return true;

    return false;
}

std::vector<ShownCharacter> showLeftToRight (const juce::String& text, const std::function<bool (juce::juce_wchar)>& canDraw)
{
    std::vector<FriBidiChar> stored;
    stored.reserve ((size_t) text.length());

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        stored.push_back ((FriBidiChar) t.getAndAdvance());

    const auto length = (FriBidiStrIndex) stored.size();
    std::vector<FriBidiCharType> types (stored.size());
    std::vector<FriBidiBracketType> brackets (stored.size());
    std::vector<FriBidiLevel> levels (stored.size());
    fribidi_get_bidi_types (stored.data(), length, types.data());
    fribidi_get_bracket_types (stored.data(), length, types.data(), brackets.data());

    // The program's lines run left to right: a name that starts in Arabic keeps a Latin
    // extension on its right, as the rest of the window reads.
    FriBidiParType direction = FRIBIDI_PAR_LTR;

    if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        return asStored (stored);

    std::vector<FriBidiArabicProp> joining (stored.size());
    fribidi_get_joining_types (stored.data(), length, joining.data());
    fribidi_join_arabic (types.data(), length, levels.data(), joining.data());

    auto drawn = stored;
    fribidi_shape (FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAGS_ARABIC, levels.data(), length, joining.data(), drawn.data());

    // Joined forms from one face or none: a word half joined reads worse than one unjoined.
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        if (drawn[i] != stored[i] && drawn[i] != FRIBIDI_CHAR_FILL && ! canDraw ((juce::juce_wchar) drawn[i]))
        {
            drawn = stored;
            fribidi_shape (FRIBIDI_FLAG_SHAPE_MIRRORING, levels.data(), length, nullptr, drawn.data());
            break;
        }
    }

    std::vector<FriBidiStrIndex> order (stored.size());
    std::iota (order.begin(), order.end(), 0);

    // A vowel mark stays on its letter's left in the line, where a face drawn right to left
    // puts it: it takes no room and its outline reaches over the letter.
    if (fribidi_reorder_line (0, types.data(), length, 0, direction, levels.data(), nullptr, order.data()) == 0)
        return asStored (stored);

    std::vector<ShownCharacter> shown (stored.size());

    for (size_t k = 0; k < shown.size(); ++k)
    {
        const auto i = (size_t) order[k];
        const auto filled = drawn[i] == FRIBIDI_CHAR_FILL && stored[i] != FRIBIDI_CHAR_FILL;
        shown[k] = { (int) i, filled ? 0 : (juce::juce_wchar) drawn[i] };
    }

    return shown;
}
} // namespace tanvo::platform
