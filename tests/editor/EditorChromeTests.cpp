/*
 * Paints the header strip, value boxes, background and drop notice into off-screen ARGB images and
 * judges them by sampling or counting pixels, beside plain text checks of the labels they show.
 * The inputs are filled by hand, so one test alone needs a fixture editor: the last, which sets
 * processor flags and lets the editor's timer pick them up before a snapshot. The strip and LEARN
 * rectangles are shared, and many probe coordinates follow from their edges, so moving either
 * means working those probes out again.
 */
#include <gtest/gtest.h>
#include "ImageProbes.h"

#include "editor/look/EditorChrome.h"
#include "editor/look/EditorResources.h"
#include "EditorTestSupport.h"

using namespace tanvo::editor;
using chrome::HeaderStripState;

using tanvo::test::countPaintedPixels;

namespace
{
// The strip covers x 251 to 468 and y 11 to 59. LEARN covers x 335 to 383, with its centre at 359.
const juce::Rectangle<int> strip (251, 11, 217, 48), learn (335, 45, 48, 10);
const juce::Colour slotColour (0xffa83902);

// The transform is added before painting, so callers keep design coordinates at any scale; a scale
// of 3 gives a 2100 x 210 image. The image starts fully transparent, so the alpha found by a probe
// comes from the strip's own painting.
juce::Image paintStrip (const HeaderStripState& state, const juce::Drawable* smiley = nullptr, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (700 * scale), juce::roundToInt (70 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    chrome::paintHeaderStrip (g, strip, learn, state, slotColour, slotColour, smiley);
    return image;
}


// Writes a PNG for viewing when TANVO_RENDER_DIR is defined and does nothing otherwise. No
// expectation depends on it.
void saveRender (const juce::Image& image, const char* name)
{
   #ifdef TANVO_RENDER_DIR
    const auto folder = juce::File (TANVO_RENDER_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // juce::FileOutputStream appends to an existing file, so a render left from an earlier run has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
   #else
    juce::ignoreUnused (image, name);
   #endif
}
} // namespace

TEST (EditorChrome, NoiseFloorLabelBySourceAndFloor)
{
    // The three dB values stay the same in every case and differ from each other, so a label that
    // reads the wrong floor shows up as a wrong number. The manual floor wins over a learned one
    // for source 0 and is ignored for sources 1 and 2, which read the offline and the instrument
    // floor.
    struct Case { int source; bool manual; bool learned; bool offline; bool instrument; const char* text; };
    const Case cases[] {
        { 0, true, true, false, false, "NF MANUAL -60.0dB" },
        { 0, false, true, false, false, "NF -58dB" },
        { 0, false, false, false, false, "NF --" },
        { 1, false, false, true, false, "NF AUTO -71.3dB" },
        { 1, true, false, true, false, "NF AUTO -71.3dB" },   // the manual floor reads as the stems' own value
        { 1, false, true, false, true, "NF AUTO --" },
        { 2, false, false, false, true, "NF AUTO -88.0dB" },
        { 2, true, false, true, false, "NF AUTO --" },
    };

    for (const auto& c : cases)
    {
        HeaderStripState s;
        s.sourceMode = c.source;
        s.manualFloorEnabled = c.manual;
        s.manualFloorDb = -60.0f;
        s.floor.hasFloor = c.learned;
        // Learned floors are shown in whole decibels, so -57.6 reads as -58, while the other
        // floors keep one decimal.
        s.floor.floorDb = -57.6f;
        s.slotHasOfflineFloor = c.offline;
        s.offlineFloorDb = -71.3f;
        s.slotHasInstrumentFloor = c.instrument;
        s.instrumentFloorDb = -88.0f;
        EXPECT_EQ (chrome::noiseFloorLabel (s), juce::String (c.text)) << c.source << c.manual << c.learned;
    }
}

TEST (EditorChrome, LearnCaptionShhhDotsAndTheGap)
{
    HeaderStripState s;
    EXPECT_EQ (chrome::learnCaption (s), "LEARN");
    EXPECT_EQ (chrome::shhhText (s), "Shhh...");

    s.floor.measuring = true;
    s.floor.secondsLeft = 3;
    EXPECT_EQ (chrome::learnCaption (s), "3 sec");

    // 4 x the fraction of 5 x progress, whole part, at most 3.
    const std::pair<float, const char*> dots[] { { 0.0f, "Shhh" }, { 0.05f, "Shhh." }, { 0.1f, "Shhh.." }, { 0.19f, "Shhh..." }, { 0.21f, "Shhh" } };

    // Progress 0.19 gives 5 x 0.19 = 0.95, and 4 x 0.95 = 3.8 makes three dots. At 0.21 the
    // product is 1.05, its fraction 0.05 gives 0.2, and the dots start again from none.
    for (const auto& [progress, text] : dots)
    {
        s.floor.progress = progress;
        EXPECT_EQ (chrome::shhhText (s), juce::String (text)) << progress;
    }

    // The factor is 1 at and beyond both ends of the cutout, 0.5 at 3.5 px inside either end, and
    // 0 in the middle.
    const auto c0 = 100.0f, c1 = 160.0f;
    EXPECT_FLOAT_EQ (chrome::stripGap (99.0f, c0, c1), 1.0f);
    EXPECT_FLOAT_EQ (chrome::stripGap (100.0f, c0, c1), 1.0f);
    EXPECT_FLOAT_EQ (chrome::stripGap (103.5f, c0, c1), 0.5f);
    EXPECT_FLOAT_EQ (chrome::stripGap (130.0f, c0, c1), 0.0f);
    EXPECT_FLOAT_EQ (chrome::stripGap (156.5f, c0, c1), 0.5f);
    EXPECT_FLOAT_EQ (chrome::stripGap (160.0f, c0, c1), 1.0f);
    EXPECT_FLOAT_EQ (chrome::stripGap (161.0f, c0, c1), 1.0f);

    // canLearn is true in all three states, so a refusal can come only from the source mode or the
    // manual floor.
    const auto learnState = [] (int sourceMode, bool manualFloor)
    {
        chrome::HeaderStripState state;
        state.sourceMode = sourceMode;
        state.manualFloorEnabled = manualFloor;
        state.canLearn = true;
        return state;
    };
    EXPECT_TRUE (chrome::isLearnable (learnState (0, false)));
    EXPECT_FALSE (chrome::isLearnable (learnState (1, false)));
    EXPECT_FALSE (chrome::isLearnable (learnState (0, true)));
}

TEST (EditorChrome, ValueBoxTextsByReviewAndSource)
{
    struct Case { int source; bool review; bool stopped; bool playing; int mode; bool shown; bool steppers; const char* retrigger; const char* playback; };
    // With source 0, a running review hides the boxes and a stopped one brings them back; source 1
    // keeps them shown throughout. During a review the playback text is ALL whatever the mode, or
    // STOP while the matrix plays. Steppers and a numeric retrigger belong to source 0.
    const Case cases[] {
        { 0, false, false, false, 0, true, true, "70", "RAND" },
        { 0, true, false, false, 1, false, true, "70", "ALL" },    // live review running: boxes and REC not painted
        { 0, true, true, false, 2, true, true, "70", "ALL" },
        { 0, true, true, true, 2, true, true, "70", "STOP" },
        { 1, true, false, false, 1, true, false, "AUTO", "ALL" },
        { 1, false, false, false, 1, true, false, "AUTO", "VV" },
        { 2, false, false, false, 2, true, false, "AUTO", "RR" },
    };

    for (const auto& c : cases)
    {
        chrome::ValueBoxInputs in;
        // The fraction is cut off, not rounded: 4.9 must read as 4.
        in.velocity = 4.9;
        in.roundRobin = 12.0;
        in.retrigger = 70.0;
        in.sourceMode = c.source;
        in.reviewActive = c.review;
        in.reviewStopped = c.stopped;
        in.matrixPlaybackActive = c.playing;
        in.playbackMode = c.mode;
        const auto t = chrome::valueBoxTexts (in);
        EXPECT_EQ (t.shown, c.shown) << c.source << c.review << c.stopped;
        EXPECT_EQ (t.steppers, c.steppers);
        EXPECT_EQ (t.velocity, "4");
        EXPECT_EQ (t.roundRobin, "12");
        EXPECT_EQ (t.retrigger, juce::String (c.retrigger));
        EXPECT_EQ (t.playback, juce::String (c.playback));
    }
}

TEST (EditorChrome, StripCurvesFollowTheHistory)
{
    const auto y0 = 11 + 7 + (48 - 14) / 2;   // 35
    // Covers y 14 to 32, ending 3 px above the base line so that the line itself is not counted.
    const juce::Rectangle<int> aboveBase (262, 14, 195, y0 - 14 - 3);

    // The strip's own dark fill has alpha 46; anything drawn over it goes above that.
    HeaderStripState empty;
    const auto emptyImage = paintStrip (empty);
    EXPECT_EQ (countPaintedPixels (emptyImage, aboveBase, 50), 0) << "only the thin line";
    EXPECT_GT (countPaintedPixels (emptyImage, { 262, y0, 195, 1 }, 20), 150);

    HeaderStripState flat;
    flat.history.lastIndex = 5;
    flat.history.active = true;
    EXPECT_EQ (countPaintedPixels (paintStrip (flat), aboveBase.withTrimmedBottom (6), 90), 0) << "all zero: flat on the base line";

    HeaderStripState loud = flat;
    loud.history.points.fill (0.64f);   // sqrt: 0.8 of the half height
    const auto loudImage = paintStrip (loud);
    // Works out as 35 - 0.8 x 34 x 0.48 = 21.9, so 22. The probes take one row on either side to
    // allow for antialiasing.
    const auto top = juce::roundToInt ((float) y0 - 0.8f * (48 - 14) * 0.48f);
    EXPECT_GT (countPaintedPixels (loudImage, { 262, top - 1, 195, 3 }, 150), 150) << "the upper curve";

    // Cut out around LEARN: no curve in the gap.
    loud.stripCutout = 1.0f;
    const auto cut = paintStrip (loud);
    // The cutout reaches 0.55 of LEARN's width to each side of its centre: 359 - 26.4 = 332.6. The
    // loop below starts 9 px further in, past the soft edge that stripGap gives, and covers x 342
    // to 371.
    const auto c0 = 335.0f + 24.0f - 0.55f * 48.0f;
    int curveInGap = 0;

    for (int y = top - 1; y < top + 2; ++y)
        for (int x = juce::roundToInt (c0) + 9; x < juce::roundToInt (c0) + 39; ++x)
            curveInGap += cut.getPixelAt (x, y).getRed() > 60 ? 1 : 0;

    EXPECT_EQ (curveInGap, 0) << "the dark band, no curve";
    // x 262 to 302 lies left of the cutout, so the curve must survive there; this shows that the
    // gap is local and the curve has not vanished altogether.
    EXPECT_GT (countPaintedPixels (cut, { 262, top - 1, 40, 3 }, 150), 30);
    saveRender (paintStrip (loud, nullptr, 3.0f), "header-strip-cutout-300.png");
}

TEST (EditorChrome, StripLabelsAndTheLearnBar)
{
    HeaderStripState s;
    // Slots count from 0, so index 9 is labelled SL10.
    s.selectedSlot = 9;
    s.canLearn = true;
    const auto idle = paintStrip (s);
    EXPECT_GT (countPaintedPixels (idle, { 468 - 40, 59 - 12, 30, 8 }, 40), 5) << "SL10";
    EXPECT_GT (countPaintedPixels (idle, { 261, 59 - 12, 72, 8 }, 40), 5) << "the noise-floor label";

    // The bar fills the part of LEARN still to measure, so it shrinks as the measurement runs.
    // Probed left of the caption (x 340) and right of it (x 377).
    const auto barAt = [&] (float progress, int x)
    {
        s.floor.measuring = true;
        s.floor.progress = progress;
        s.floor.secondsLeft = 5 - (int) (progress * 5.0f);
        const auto p = paintStrip (s).getPixelAt (x, 50);
        return p.getAlpha() > 150 && p.getRed() > 100;
    };

    EXPECT_TRUE (barAt (0.1f, 340));
    EXPECT_TRUE (barAt (0.1f, 377));
    // At progress 0.5 half of LEARN's 48 px is left, so the bar ends near x 359: 340 is covered
    // and 377 is not. At 0.1 it still reaches about 378, and at 0.95 only about 337.
    EXPECT_TRUE (barAt (0.5f, 340));
    EXPECT_FALSE (barAt (0.5f, 377));
    EXPECT_FALSE (barAt (0.95f, 340));

    // Shhh with the face while the cutout shows.
    s.floor.progress = 0.3f;
    s.stripCutout = 1.0f;
    s.shhhOpacity = 1.0f;
    const auto smiley = loadDrawableResource ({ "smiley_svg" });
    // Stops the test when the resource is missing, so the pixel count below can't fail merely for
    // lack of a drawable.
    ASSERT_NE (smiley, nullptr);
    const auto withFace = paintStrip (s, smiley.get());
    EXPECT_GT (countPaintedPixels (withFace, { 336, 14, 20, 20 }, 40), 20);
    saveRender (paintStrip (s, smiley.get(), 3.0f), "header-strip-learning-300.png");
}

TEST (EditorChrome, ValueBoxesHoverAndDegenerateSizes)
{
    const auto paintBox = [] (juce::Rectangle<int> box, bool hovered)
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        chrome::paintValueBox (g, box, "VELOCITY", "5", hovered, true);
        return image;
    };

    const auto plain = paintBox ({ 10, 10, 73, 29 }, false), hovered = paintBox ({ 10, 10, 73, 29 }, true);
    // The probe sits 4 px from the left edge and 3 px from the bottom, inside the outline and
    // clear of the texts, so it sees the fill alone.
    EXPECT_EQ (plain.getPixelAt (14, 36), juce::Colour (0xff000000)) << "black inside";
    EXPECT_GT (hovered.getPixelAt (14, 36).getBlue(), 10) << "the blue hover fill";

    // A box without width or height must leave the image untouched, even when hovered.
    for (const auto box : { juce::Rectangle<int> (10, 10, 0, 29), juce::Rectangle<int> (10, 10, 73, 0) })
        EXPECT_EQ (countPaintedPixels (paintBox (box, true), { 0, 0, 100, 50 }, 0), 0);
}

TEST (EditorChrome, BackgroundGradientsAndDropNotice)
{
    juce::Image image (juce::Image::ARGB, 700, 573, true);
    {
        // The context lives in its own block, so it is destroyed, and its drawing finished, before
        // pixels are read.
        juce::Graphics g (image);
        chrome::paintBackgroundGradients (g);
    }
    EXPECT_NEAR (image.getPixelAt (350, 0).getRed(), 0x34, 2);
    EXPECT_NEAR (image.getPixelAt (350, 572).getRed(), 0x30, 2);
    EXPECT_EQ (image.getPixelAt (350, 300).getAlpha(), 0) << "the bands only";

    juce::Image notice (juce::Image::ARGB, 700, 573, true);
    {
        juce::Graphics g (notice);
        chrome::paintDropNotice (g, "DROP TO IMPORT", "3 audio files");
    }
    EXPECT_EQ (notice.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_EQ (notice.getPixelAt (100, 100).getAlpha(), 0xc2);
    EXPECT_GT (notice.getPixelAt (350, 10).getRed(), 150) << "accent outline";
    // The threshold lies just above the veil's alpha of 0xc2, so the veil does not count and the
    // title's denser pixels do.
    EXPECT_GT (countPaintedPixels (notice, { 90, 247, 520, 32 }, 0xd0), 50) << "the title";
}

TEST (EditorChrome, ValueBoxesLeaveTheHeaderDuringALiveReview)
{
    tanvo::test::EditorFixture f (true);
    // The point lies on the top edge of the box, 20 px in from the corner, where the outline runs.
    const auto probe = f.editor->getLayout().velocityBox.getTopLeft() + juce::Point<int> (20, 0);
    // The boxes paint from the session the poll keeps: one slow pass takes in each change.
    const auto boxOutlined = [&]
    {
        f.runTimer (16.0);
        const auto p = f.snapshot().getPixelAt (probe.x, probe.y);
        return p.getBlue() > 100 && p.getRed() < 80;
    };

    EXPECT_TRUE (boxOutlined());

    f.processor->review = true;
    EXPECT_FALSE (boxOutlined()) << "live review running";

    f.processor->stopped = true;
    EXPECT_TRUE (boxOutlined()) << "review stopped";

    f.processor->stopped = false;
    // The review flag is still set and not stopped here, so the source alone brings the boxes
    // back.
    f.processor->sourceMode = 1;
    EXPECT_TRUE (boxOutlined()) << "another source";
}
