/*
 * Calls the editor's text, number, colour and shape helpers with fixed inputs and compares the
 * exact strings, colours or bounds they return. Each test stands alone and needs no editor,
 * processor or painted image.
 */
#include <gtest/gtest.h>

#include "editor/frame/EditorFormatting.h"

using namespace tanvo::editor;

TEST (EditorFormatting, SentencesGoOnTheirOwnLinesOnlyBeforeACapital)
{
    // The whole run of spaces after the mark becomes one line break, as the three after "Stop!"
    // show. A mark with no space after it, a lower-case letter next, or the end of the text leaves
    // the string alone.
    const std::pair<const char*, const char*> cases[] {
        { "Hello. World", "Hello.\nWorld" },
        { "Stop!   Go? Now", "Stop!\nGo?\nNow" },
        { "3.5 mm", "3.5 mm" },
        { "e.g. this", "e.g. this" },
        { "Ends here.", "Ends here." },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (breakAtSentenceEnds (input), juce::String (expected)) << input;
}

TEST (EditorFormatting, SampleFormatText)
{
    // Built from its code point, so the expected text does not depend on the encoding of the
    // source file.
    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2014);

    EXPECT_EQ (formatSampleFormatText (44100.0, 24), "44.1 kHz  |  24 bit");
    // A negative bit depth stands for floating point and 0 for an unknown depth. A sample rate of
    // zero or less gives an empty text.
    EXPECT_EQ (formatSampleFormatText (48000.0, -32), "48 kHz  |  32-bit float");
    EXPECT_EQ (formatSampleFormatText (96000.0, 0), "96 kHz  |  bit depth " + dash);
    EXPECT_EQ (formatSampleFormatText (22050.0, 16), "22.05 kHz  |  16 bit");
    EXPECT_EQ (formatSampleFormatText (88201.0, 16), "88.201 kHz  |  16 bit");
    EXPECT_EQ (formatSampleFormatText (0.0, 24), "");
    EXPECT_EQ (formatSampleFormatText (-1.0, 24), "");
}

TEST (EditorFormatting, RulerStepAndLabels)
{
    // The raw step is raised to a rounder one: 142.857 becomes 200, and 10 / 7 = 1.43 becomes 2
    // below.
    EXPECT_DOUBLE_EQ (chooseRulerStep (1000.0, 300.0), 200.0);   // 7 divisions, raw 142.857
    EXPECT_DOUBLE_EQ (chooseRulerStep (1000.0, 50.0), 500.0);    // 2 divisions
    EXPECT_DOUBLE_EQ (chooseRulerStep (10.0, 2000.0), 2.0);      // at most 7 divisions
    // An empty range still gives a step above zero.
    EXPECT_DOUBLE_EQ (chooseRulerStep (0.0, 300.0), 0.000001);

    // The step, not the value, sets the decimals: none for 50, one for 0.25, three for 0.002.
    EXPECT_EQ (formatRulerMilliseconds (250.0, 50.0), "250ms");
    EXPECT_EQ (formatRulerMilliseconds (0.75, 0.25), "0.8ms");
    EXPECT_EQ (formatRulerMilliseconds (0.004, 0.002), "0.004ms");
    EXPECT_EQ (formatRulerMilliseconds (1.0e-12, 0.002), "0.000ms");
}

TEST (EditorFormatting, DecibelValueIsClampedWithOneDecimal)
{
    // Values are held to -60 to +12, and zero carries no sign. 3.25 is exact in binary and so a
    // true tie, which must come out as 3.2.
    const std::pair<float, const char*> cases[] {
        { 20.0f, "+12.0" }, { -75.0f, "-60.0" }, { 0.0f, "0.0" }, { 3.25f, "+3.2" }, { -18.44f, "-18.4" },
    };

    for (const auto& [dB, expected] : cases)
        EXPECT_EQ (formatDecibelValue (dB), juce::String (expected)) << dB;
}

TEST (EditorFormatting, MeterColourBands)
{
    EXPECT_EQ (meterColourForDecibels (-80.0f).getARGB(), 0xff44bf35u);
    EXPECT_EQ (meterColourForDecibels (-36.0f).getARGB(), 0xff44bf35u);
    EXPECT_EQ (meterColourForDecibels (-12.0f).getARGB(), 0xffc6bf3cu);
    EXPECT_EQ (meterColourForDecibels (0.0f).getARGB(), 0xffd88926u);
    EXPECT_EQ (meterColourForDecibels (0.1f).getARGB(), 0xff9b292du);
    EXPECT_EQ (meterColourForDecibels (40.0f).getARGB(), 0xff9b292du);
    // -24 lies halfway between the stops at -36 and -12, so the two colours mix evenly.
    EXPECT_EQ (meterColourForDecibels (-24.0f).getARGB(),
               juce::Colour (0xff44bf35).interpolatedWith (juce::Colour (0xffc6bf3c), 0.5f).getARGB());
}

TEST (EditorFormatting, StarHasTenPointsWithOneStraightUp)
{
    const auto star = makeStarPath ({ 0.0f, 0.0f, 100.0f, 50.0f });
    const auto bounds = star.getBounds();

    EXPECT_NEAR (bounds.getY(), 25.0f - 24.0f, 0.01f);                // outer radius 0.48 x 50 above the centre
    EXPECT_NEAR (bounds.getCentreX(), 50.0f, 0.01f);
    EXPECT_TRUE (star.contains (50.0f, 25.0f));
    // This point is 20 below the centre, within the outer radius of 24, so it is outside only
    // because of the notch.
    EXPECT_FALSE (star.contains (50.0f, 25.0f + 20.0f));               // between the two lower points

    int points = 0;
    // Closing the path is a separate element type and is not counted, so ten means five tips and
    // five inner corners.
    for (juce::Path::Iterator it (star); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            ++points;

    EXPECT_EQ (points, 10);
}

TEST (EditorFormatting, MessageLayoutIsTrimmedToItsLines)
{
    const auto layout = createWrappedMessageLayout ("First sentence. Second sentence follows.", 400.0f, 11.0f);

    ASSERT_EQ (layout.getNumLines(), 2);
    EXPECT_LT (layout.getWidth(), 400.0f);

    // Starts far above any real coordinate, so the first line replaces it. The leftmost line must
    // begin at 0, with no centring margin left over.
    float left = 1.0e9f;
    for (int i = 0; i < layout.getNumLines(); ++i)
        left = juce::jmin (left, layout.getLine (i).getLineBounds().getX());

    EXPECT_NEAR (left, 0.0f, 0.01f);

    const auto narrow = createWrappedMessageLayout ("A long message that must wrap over several lines in a narrow dialog", 80.0f, 11.0f);
    EXPECT_GT (narrow.getNumLines(), 2);
    EXPECT_GT (narrow.getHeight(), layout.getHeight());
}
