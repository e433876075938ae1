#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace tanvo
{
/** Progress of a long operation: a fraction 0..1 and an upper-case caption. May be empty. */
using ProgressCallback = std::function<void (float, const juce::String&)>;

/** Reports into a progress callback: skips an empty one, clamps the fraction to 0..1 and maps it
    onto its part of the whole, so that a step of a longer operation can report 0..1 of its own. */
class ProgressReporter
{
public:
    ProgressReporter (const ProgressCallback& callbackToUse, double fromFraction = 0.0, double toFraction = 1.0) noexcept
        : callback (&callbackToUse), from (fromFraction), to (toFraction)
    {
    }

    void operator() (double fraction, const juce::String& caption) const
    {
        if (*callback)
            (*callback) ((float) (from + (to - from) * juce::jlimit (0.0, 1.0, fraction)), caption);
    }

    /** A reporter for the part [fromFraction, toFraction] of this one's range. */
    ProgressReporter span (double fromFraction, double toFraction) const noexcept
    {
        return ProgressReporter (*callback, from + (to - from) * fromFraction, from + (to - from) * toFraction);
    }

    /** "CAPTION n/total". */
    static juce::String counted (const juce::String& caption, int n, int total)
    {
        return caption + " " + juce::String (n) + "/" + juce::String (total);
    }

private:
    const ProgressCallback* callback;
    double from, to;
};
} // namespace tanvo
