#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tanvo::editor
{
/** Puts each sentence of a message on its own line: the spaces after ".", "!" or "?" become one
    line break when an upper-case letter follows them. Other spaces stay. */
juce::String breakAtSentenceEnds (const juce::String& text);

/** A dialog message: sentences on their own lines, bold light text centred and word-wrapped at
    maxWidth, trimmed to the lines it holds (so its width and height are what it covers). */
juce::TextLayout createWrappedMessageLayout (const juce::String& text, float maxWidth, float fontHeight);

/** "44.1 kHz", "48 kHz"; empty for a rate of 0 or less. */
juce::String formatSampleRateText (double sampleRate);

/** "44.1 kHz  |  24 bit", "48 kHz  |  32-bit float"; empty for a rate of 0 or less.
    Negative bits mean floating point; 0 bits gives "bit depth" and a dash. */
juce::String formatSampleFormatText (double sampleRate, int bits);

/** A ruler step of 1, 2 or 5 times a power of ten, for a duration drawn over a width in pixels. */
double chooseRulerStep (double durationMs, double widthPixels);

/** A ruler value in milliseconds with as many decimals as the step needs, followed by "ms". */
juce::String formatRulerMilliseconds (double valueMs, double stepMs);

/** A level for the status line and the info panel: one decimal, -60..+12, "+" above 0. */
juce::String formatDecibelValue (float decibels);

/** The meters' colour: green up to -36 dB, towards yellow at -12, towards orange at 0, red above. */
juce::Colour meterColourForDecibels (float decibels);

/** A matrix cell as the status line and the live recording name it: "V02 RR03" for column 1, row 2. */
juce::String cellText (int column, int row);

/** A five-pointed star with one point straight up, filling the smaller side of the rectangle. */
juce::Path makeStarPath (juce::Rectangle<float> area);
} // namespace tanvo::editor
