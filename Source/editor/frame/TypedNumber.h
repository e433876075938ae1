#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tanvo::editor
{
/** A number as the user typed it into a field: a comma or a point as the decimal separator
    (whatever the locale), "+", "-" or the minus sign U+2212 in front, the unit (when given) at
    the end in any case, spaces anywhere. Nothing when the text is not one plain decimal number:
    two separators, a sign anywhere but in front, letters, or nothing but a sign. */
std::optional<double> readTypedNumber (const juce::String& typed, const juce::String& unit = {});
} // namespace tanvo::editor
