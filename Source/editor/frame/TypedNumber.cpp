/*
 * Rewrites the accepted spellings of a number to one plain form, then checks every character
 * before converting, because getDoubleValue would read a leading number and ignore whatever
 * follows it.
 */
#include "editor/frame/TypedNumber.h"

namespace tanvo::editor
{
namespace
{
bool isPlainNumber (const juce::String& t)
{
    int digits = 0, points = 0, signs = 0;

    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];

        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else if (c == '.')
            ++points;
        else if (c == '-' || c == '+')
        {
            if (i != 0)
                return false;

            ++signs;
        }
        else
            return false;
    }

    // "5." and ".5" pass; "1,000.5" has become "1.000.5" by now and fails on its two points.
    return digits > 0 && points <= 1 && signs <= 1;
}
} // namespace

std::optional<double> readTypedNumber (const juce::String& typed, const juce::String& unit)
{
    auto t = typed.trim().replaceCharacter (',', '.').replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-");

    // Goes before the inner spaces are removed, so that a unit containing a space can still match.
    if (const auto u = unit.trim(); u.isNotEmpty() && t.endsWithIgnoreCase (u))
        t = t.dropLastCharacters (u.length()).trim();

    t = t.removeCharacters (" ");

    if (! isPlainNumber (t))
        return std::nullopt;

    return t.getDoubleValue();
}
} // namespace tanvo::editor
