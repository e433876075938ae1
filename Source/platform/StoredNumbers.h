#pragma once

#include <juce_core/juce_core.h>

/** Numbers written into the program's files. The C library's number functions follow the
    process's locale, and JUCE's key handling on Linux switches the whole process to the user's
    locale for each key press, so a worker writing a number at that moment would write a decimal
    comma under a German locale. These never look at the locale. */
namespace tanvo::platform
{
/** The shortest text that reads back as the same double, with a point as its decimal separator. */
juce::String formatStoredNumber (double value);

/** A stored number's value: a text that is one number, with a point, reads exactly (the double
    formatStoredNumber wrote); a number written with a locale's decimal separator instead of the
    point, as an earlier version could write one ("57,50002083333333", also with an exponent, or
    with the Arabic decimal separator U+066B), reads whole, not only up to the separator; any other
    text reads as JUCE reads it (up to what is no number; 0 when it starts with none; beyond a
    double's range, infinite). */
double parseStoredNumber (const juce::String& text);
} // namespace tanvo::platform
