/*
 * Turns message text, rates, levels, ruler values and cell indices into the strings, colours and
 * shapes the editor paints. The functions work from their arguments alone, except that the decibel
 * text is remembered per thread. The message layout breaks its text at sentence ends before it
 * wraps, and the sample format text starts with the sample rate text.
 */
#include "editor/frame/EditorFormatting.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tanvo::editor
{
juce::String breakAtSentenceEnds (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        result += juce::String::charToString (c);

        if (c != '.' && c != '!' && c != '?')
            continue;

        // Looks ahead on a copy, so p moves only once a break is certain. In "Done. Next" the
        // space becomes the break; in "approx. ten" the spaces are copied by the next passes.
        auto afterSpaces = p;

        while (*afterSpaces == ' ')
            ++afterSpaces;

        if (afterSpaces != p && juce::CharacterFunctions::isUpperCase (*afterSpaces))
        {
            result += "\n";
            p = afterSpaces;
        }
    }

    return result;
}

juce::TextLayout createWrappedMessageLayout (const juce::String& text, float maxWidth, float fontHeight)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (breakAtSentenceEnds (text), juce::Font (fontHeight, juce::Font::bold), juce::Colour (0xe6f6f1e2));

    juce::TextLayout layout;
    layout.createLayout (attributed, maxWidth);
    layout.recalculateSize();
    return layout;
}

juce::String formatSampleRateText (double sampleRate)
{
    // The negated comparison also turns NaN away, which "sampleRate <= 0.0" would let through.
    if (! (sampleRate > 0.0))
        return {};

    auto rate = juce::String (sampleRate / 1000.0, 3);

    // Three decimals guarantee a point where the stripping stops: 48000 goes "48.000", "48.",
    // "48", and 100000 keeps the zeros of "100".
    while (rate.endsWithChar ('0'))
        rate = rate.dropLastCharacters (1);

    if (rate.endsWithChar ('.'))
        rate = rate.dropLastCharacters (1);

    return rate + " kHz";
}

juce::String formatSampleFormatText (double sampleRate, int bits)
{
    if (! (sampleRate > 0.0))
        return {};

    juce::String depth;

    if (bits > 0)
        depth = juce::String (bits) + " bit";
    else if (bits < 0)
        depth = juce::String (-bits) + "-bit float";
    else
        depth = juce::String ("bit depth ") + juce::String::charToString ((juce::juce_wchar) 0x2014);

    return formatSampleRateText (sampleRate) + "  |  " + depth;
}

double chooseRulerStep (double durationMs, double widthPixels)
{
    // One division per 42 pixels, from 2 to 7. For 1000 ms over 200 pixels: 4 divisions, raw 250,
    // power 100, mantissa 2.5, so the step is 500.
    const auto divisions = juce::jlimit (2.0, 7.0, std::floor (widthPixels / 42.0));
    // The lower bound keeps a zero duration away from log10, where power would become 0 and the
    // mantissa NaN.
    const auto raw = juce::jmax (durationMs / divisions, 0.000001);
    const auto power = std::pow (10.0, std::floor (std::log10 (raw)));
    const auto mantissa = raw / power;

    if (mantissa <= 1.0) return power;
    if (mantissa <= 2.0) return 2.0 * power;
    if (mantissa <= 5.0) return 5.0 * power;
    return 10.0 * power;
}

juce::String formatRulerMilliseconds (double valueMs, double stepMs)
{
    // The step must be above 0. A step of 0.5 gives 1 decimal and 0.02 gives 2.
    const auto decimals = stepMs >= 1.0 ? 0 : juce::jlimit (1, 3, (int) std::ceil (-std::log10 (stepMs)));

    // A rounding remainder such as -1e-17 would otherwise be able to print as a negative zero.
    if (std::abs (valueMs) < stepMs * 0.000001)
        valueMs = 0.0;

    return (decimals == 0 ? juce::String (juce::roundToInt (valueMs)) : juce::String (valueMs, decimals)) + "ms";
}

juce::String formatDecibelValue (float decibels)
{
    const auto clamped = juce::jlimit (-60.0f, 12.0f, decibels);

    // The status line asks for the same value on every pass, and JUCE formats through a stream:
    // the last text is kept, keyed by the value's bits (so that -0.0 keeps its sign).
    std::uint32_t bits = 0;
    std::memcpy (&bits, &clamped, sizeof (bits));
    // Empty at first, so the first call formats even when its bits are all zero.
    thread_local std::optional<std::uint32_t> lastBits;
    thread_local juce::String lastText;

    if (lastBits != bits)
    {
        lastText = (clamped > 0.0f ? "+" : "") + juce::String (clamped, 1);
        lastBits = bits;
    }

    return lastText;
}

juce::Colour meterColourForDecibels (float decibels)
{
    const juce::Colour green (0xff44bf35), yellow (0xffc6bf3c), orange (0xffd88926), red (0xff9b292d);
    const auto dB = juce::jmin (decibels, 12.0f);

    // NaN fails the comparison and ends here as green.
    if (! (dB >= -36.0f))
        return green;

    // The blends meet at -12 in pure yellow; -24 gives 12 / 24, halfway from green.
    if (dB < -12.0f)
        return green.interpolatedWith (yellow, (dB + 36.0f) / 24.0f);

    if (dB <= 0.0f)
        return yellow.interpolatedWith (orange, (dB + 12.0f) / 12.0f);

    return red;
}

juce::Path makeStarPath (juce::Rectangle<float> area)
{
    const auto outer = 0.48f * juce::jmin (area.getWidth(), area.getHeight());
    const auto inner = 0.45f * outer;
    const auto centre = area.getCentre();

    juce::Path star;

    for (int i = 0; i < 10; ++i)
    {
        // Ten corners 36 degrees apart, starting at -90 degrees, which is up because y grows
        // downwards.
        const auto angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const auto radius = i % 2 == 0 ? outer : inner;
        const juce::Point<float> point (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));

        if (i == 0)
            star.startNewSubPath (point);
        else
            star.lineTo (point);
    }

    star.closeSubPath();
    return star;
}

juce::String cellText (int column, int row)
{
    return "V" + juce::String (column + 1).paddedLeft ('0', 2) + " RR" + juce::String (row + 1).paddedLeft ('0', 2);
}
} // namespace tanvo::editor
