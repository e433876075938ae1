#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Numbers written into the program's files. The C library's number functions follow the
    process's locale, and JUCE's key handling on Linux switches the whole process to the user's
    locale for each key press, so a worker writing a number at that moment would write a decimal
    comma under a German locale. These never look at the locale. */
namespace tanvo::platform
{
/** The shortest text that reads back as the same double, with a point as its decimal separator. */
juce::String formatStoredNumber (double value);

/** A stored number's value, when the text (blanks around it aside) is one decimal number and
    nothing else: an optional sign, digits with an optional point, an optional exponent, or the
    words nan and inf. One with a point reads exactly (the double formatStoredNumber wrote); one
    whose separator is a locale's comma or U+066B instead of the point, as an earlier version
    could write it ("57,50002083333333", also with an exponent), reads whole. A number beyond a
    double's range is infinite, one too small for it is zero. Any other text (empty, words,
    hexadecimal, other digits than 0 to 9, a number with more after it) is no number. */
std::optional<double> parseStoredNumber (const juce::String& text);
} // namespace tanvo::platform
