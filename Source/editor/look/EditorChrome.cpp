/*
 * Draws the editor's background bands, the level strip with its LEARN button, the value boxes and
 * the drop notice, and words the texts that go with them. Nothing is kept between calls: what is
 * shown comes from the arguments and fixed design measures. paintHeaderStrip turns the strip and
 * LEARN rectangles into one set of places, then hands that to four painters whose order matters,
 * because later ones cover earlier ones and the baseline uses the colour the curves leave behind.
 * stripGap shapes the curves around LEARN, and the dark band follows the same edges, so the two
 * have to change together.
 */
#include "editor/look/EditorChrome.h"
#include "editor/look/ClippedLayers.h"
#include "editor/frame/DesignGeometry.h"
#include "editor/frame/PollTimerDuties.h"

namespace tanvo::editor::chrome
{
namespace
{
const juce::Colour accent (0xffd9c186);
const juce::Colour boxBlue (0xff0095bf);
const juce::Colour labelBlue (0xff86c1d9);

float clamp01 (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v); }

juce::Rectangle<int> rounded (juce::Rectangle<float> r) { return r.toNearestInt(); }

// Rounds the box to whole pixels, as drawFittedText works on integers, and keeps the text to one
// line. Text that is too wide is squeezed horizontally down to minimumScale before it is cut short
// with an ellipsis.
void fittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                 float minimumScale)
{
    g.drawFittedText (text, rounded (area), justification, 1, minimumScale);
}

/** One curve of the level history: pieces of consecutive points whose factor is above 0.015. */
struct HistoryCurves
{
    juce::Path upper, lower;
};

// Both curves run left to right in time and mirror each other around y0, the lower one at 72 % of
// the upper one's height. Where the cutout pushes the factor to nearly nothing the path is broken,
// so no flat line is drawn through the gap; the next visible point starts a new piece.
HistoryCurves buildHistoryCurves (const LevelHistory& history, float gx, float gw, float y0, float hh, float cutout, float c0, float c1)
{
    HistoryCurves curves;
    bool pieceOpen = false;
    constexpr int n = tanvo::levelHistoryPoints;

    for (int i = 0; i < n; ++i)
    {
        // The points form a ring whose newest entry is at lastIndex, so the one after it is the
        // oldest. With i = 0 that oldest point lands at gx, and with i = n - 1 the index wraps
        // round to lastIndex at the right edge.
        const auto p = history.points[(size_t) ((history.lastIndex + 1 + i) % n)];
        // The square root lifts quiet levels: 0.25 is drawn at half height and 0.01 at a tenth.
        // Negative values are raised to 0 first, since their root would be NaN and spoil the path.
        const auto a = clamp01 (std::sqrt (juce::jmax (0.0f, p)));
        const auto x = gx + (float) i * gw / (float) (n - 1);
        // Blends between full height and the gap's shape by the cutout amount. In the middle of
        // the gap stripGap is 0, so a cutout of 0.5 leaves half the height and a cutout of 1
        // leaves none, which ends the piece below.
        const auto f = cutout > 0.01f ? 1.0f - (1.0f - stripGap (x, c0, c1)) * cutout : 1.0f;

        if (f <= 0.015f)
        {
            pieceOpen = false;
            continue;
        }

        const juce::Point<float> up (x, y0 - f * a * hh), down (x, y0 + 0.72f * f * a * hh);

        if (! pieceOpen)
        {
            curves.upper.startNewSubPath (up);
            curves.lower.startNewSubPath (down);
            pieceOpen = true;
        }
        else
        {
            curves.upper.lineTo (up);
            curves.lower.lineTo (down);
        }
    }

    return curves;
}
} // namespace

// Height factor at x for a gap from c0 to c1: 1 outside, 0 inside, with an eased ramp 7 wide at
// either end. For c0 = 100 and c1 = 166 it is 0 from 107 to 159. The tests run left to right, so
// in a gap narrower than 14 the left ramp wins where the two overlap.
float stripGap (float x, float c0, float c1) noexcept
{
    if (x >= c0 && x < c0 + 7.0f)
        return 1.0f - smoothStep ((x - c0) / 7.0f);

    if (x >= c0 + 7.0f && x <= c1 - 7.0f)
        return 0.0f;

    if (x > c1 - 7.0f && x <= c1)
        return smoothStep ((x - (c1 - 7.0f)) / 7.0f);

    return 1.0f;
}

// Decides whether LEARN glows and shows its bar: a manual floor or a source mode other than 0
// rules it out, whatever canLearn says.
bool isLearnable (const HeaderStripState& s) noexcept
{
    return ! s.manualFloorEnabled && s.sourceMode == 0 && s.canLearn;
}

// The manual floor counts in source mode 0 alone; modes 1 and 2 show their own slot's floor even
// while the manual one is enabled. Those and the manual value keep one decimal, while the measured
// floor is rounded to whole decibels, so -61.6 reads "NF -62dB". Dashes stand in until there is a
// floor.
juce::String noiseFloorLabel (const HeaderStripState& s)
{
    if (s.manualFloorEnabled && s.sourceMode == 0)
        return "NF MANUAL " + juce::String (s.manualFloorDb, 1) + "dB";

    if (s.sourceMode == 1)
        return s.slotHasOfflineFloor ? "NF AUTO " + juce::String (s.offlineFloorDb, 1) + "dB" : juce::String ("NF AUTO --");

    if (s.sourceMode == 2)
        return s.slotHasInstrumentFloor ? "NF AUTO " + juce::String (s.instrumentFloorDb, 1) + "dB" : juce::String ("NF AUTO --");

    return s.floor.hasFloor ? "NF " + juce::String (juce::roundToInt (s.floor.floorDb)) + "dB" : juce::String ("NF --");
}

juce::String learnCaption (const HeaderStripState& s)
{
    return s.floor.measuring ? juce::String (s.floor.secondsLeft) + " sec" : juce::String ("LEARN");
}

juce::String shhhText (const HeaderStripState& s)
{
    auto dots = 3;

    if (s.floor.measuring)
    {
        // Progress from 0 to 1 runs through five rounds of 0 to 3 dots. At 0.13 the cycle is 0.65,
        // and four times that is 2.6, giving two dots. At exactly 1 the fraction is 0 again, so no
        // dots are shown.
        const auto cycle = 5.0f * s.floor.progress;
        dots = juce::jlimit (0, 3, (int) (4.0f * (cycle - std::floor (cycle))));
    }

    return "Shhh" + juce::String::repeatedString (".", dots);
}

// Fills a band at the top and one at the bottom; the area between 148.98 and 424.02 is not touched
// here and keeps what was painted before. The gradients run vertically, since both ends of each
// have the same x.
void paintBackgroundGradients (juce::Graphics& g)
{
    const auto w = (float) designWidth, h = (float) designHeight;

    juce::ColourGradient header (juce::Colour (0xff34312b), 0.0f, 0.0f, juce::Colour (0xff020304), 0.0f, 148.98f, false);
    header.addColour (0.44, juce::Colour (0xff171714));
    g.setGradientFill (header);
    g.fillRect (0.0f, 0.0f, w, 148.98f);

    juce::ColourGradient footer (juce::Colour (0xff020304), 0.0f, 424.02f, juce::Colour (0xff302d27), 0.0f, h, false);
    footer.addColour (0.42, juce::Colour (0xff12120f));
    g.setGradientFill (footer);
    g.fillRect (0.0f, 424.02f, w, h - 424.02f);
}

namespace
{
/** Where the strip's parts go, worked out once from the strip and LEARN rectangles. */
struct StripPlaces
{
    float sx, sy, sw, sh;   // the strip
    float lx, ly, lw, lh;   // LEARN
    float k, m;             // curve strength, cutout amount
    float c0, c1;           // the cutout's left and right edges
    float gx, gw, y0, hh;   // the curve's left, width, baseline and half height
};

StripPlaces stripPlaces (juce::Rectangle<int> strip, juce::Rectangle<int> learnButton, const HeaderStripState& state)
{
    StripPlaces p {};
    p.sx = (float) strip.getX(), p.sy = (float) strip.getY(), p.sw = (float) strip.getWidth(), p.sh = (float) strip.getHeight();
    p.lx = (float) learnButton.getX(), p.ly = (float) learnButton.getY();
    p.lw = (float) learnButton.getWidth(), p.lh = (float) learnButton.getHeight();
    p.k = state.history.active ? 0.96f : 0.54f;
    p.m = state.stripCutout;
    p.c0 = p.lx + p.lw / 2.0f - 0.55f * p.lw, p.c1 = p.c0 + 1.1f * p.lw;
    p.gx = p.sx + 9.0f, p.gw = juce::jmax (0.0f, p.sw - 18.0f);
    p.y0 = p.sy + 7.0f + juce::jmax (0.0f, p.sh - 14.0f) / 2.0f;
    p.hh = juce::jmax (0.0f, p.sh - 14.0f) * 0.48f;
    return p;
}

/** The level history's curves with their glow, or a faint baseline before any level came in.
    Leaves the colour the baseline is drawn in. */
void paintLevelCurves (juce::Graphics& g, const StripPlaces& p, const HeaderStripState& state, juce::Colour hc)
{
    if (state.history.lastIndex < 0)
    {
        g.setColour (accent.withAlpha (0.2f));
        g.drawLine (p.gx, p.y0, p.gx + p.gw, p.y0, 0.8f);
        return;
    }

    const auto curves = buildHistoryCurves (state.history, p.gx, p.gw, p.y0, p.hh, p.m, p.c0, p.c1);
    const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType upperStroke (1.15f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // A shadow is cast by a filled shape, and an open curve would be filled as an area. The curves
    // are therefore turned into thin outlines first, so the glow hugs the lines. createStrokedPath
    // replaces its target, which is why the second outline is built separately and then added.
    juce::Path glow, outline;
    thin.createStrokedPath (glow, curves.lower);
    upperStroke.createStrokedPath (outline, curves.upper);
    glow.addPath (outline);
    juce::DropShadow (hc.withAlpha (0.34f * p.k), 8, {}).drawForPath (g, glow);

    g.setColour (hc.withAlpha (0.28f * p.k));
    g.strokePath (curves.lower, thin);
    g.setColour (hc.interpolatedWith (juce::Colours::white, state.history.showsPreview ? 0.24f : 0.12f).withAlpha (p.k));
    g.strokePath (curves.upper, upperStroke);
    // Nothing is drawn with this here: paintBaselineAndCutout draws its lines without setting a
    // colour, so this must stay the last colour set.
    g.setColour (hc.withAlpha (0.24f * p.k));
}

/** The baseline, broken around LEARN with a dark band over the gap while the strip is cut out. */
void paintBaselineAndCutout (juce::Graphics& g, const StripPlaces& p)
{
    const auto gx = p.gx, gw = p.gw, y0 = p.y0, c0 = p.c0, lw = p.lw, m = p.m;

    if (m > 0.01f)
    {
        // Drawn before the band's colour replaces the one left by the curves. The limits keep both
        // pieces within the curve's width: if the cutout passes an end of the curve, that piece
        // shrinks to a point instead of running backwards.
        g.drawLine (gx, y0, juce::jmax (gx, c0), y0, 0.6f);
        g.drawLine (juce::jmin (c0 + 1.1f * lw, gx + gw), y0, gx + gw, y0, 0.6f);

        // Covers the stretch where stripGap is 0, from just under the strip's top to 2 above
        // LEARN. For a LEARN 60 wide it is 52 wide, and the two 7 wide fades beside it fill the
        // ramps, making up the full 66 of the cutout.
        const auto band = juce::Rectangle<float> (c0 + 7.0f, p.sy + 2.0f, juce::jmax (0.0f, 1.1f * lw - 14.0f), juce::jmax (0.0f, p.ly - p.sy - 4.0f));
        const auto dark = juce::Colours::black.withAlpha (0.94f * m);
        g.setColour (dark);
        g.fillRect (band);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, band.getX() - 7.0f, 0.0f, dark, band.getX(), 0.0f, false));
        g.fillRect (band.withX (band.getX() - 7.0f).withWidth (7.0f));
        g.setGradientFill (juce::ColourGradient (dark, band.getRight(), 0.0f, juce::Colours::transparentBlack, band.getRight() + 7.0f, 0.0f, false));
        g.fillRect (band.withX (band.getRight()).withWidth (7.0f));
    }
    else
    {
        g.drawLine (gx, y0, gx + gw, y0, 0.6f);
    }
}

/** The fading "Shhh" with its smiley in the gap, the noise floor label and the slot number. */
void paintStripTexts (juce::Graphics& g, const StripPlaces& p, const HeaderStripState& state, juce::Colour sc, const juce::Drawable* smiley)
{
    const auto bold11 = juce::Font (11.0f, juce::Font::bold);

    if (const auto o = state.shhhOpacity; o > 0.01f)
    {
        if (smiley != nullptr)
        {
            const auto d = juce::jlimit (20.0f, 28.0f, p.ly - p.sy - 7.0f);
            // Recolouring alters the drawable itself, so it is done on a copy; the caller's smiley
            // stays black and can be tinted differently next time.
            const auto face = smiley->createCopy();
            face->replaceColour (juce::Colours::black, sc);
            drawWithinClipped (g, *face, { p.c0 + 5.0f, p.sy + 3.0f, d, d }, juce::RectanglePlacement::centred, o);
        }

        g.setFont (bold11);
        g.setColour (sc.withAlpha (0.96f * o));
        fittedText (g, shhhText (state), { p.c0 + 24.0f, p.sy + 15.0f, juce::jmax (8.0f, 1.1f * p.lw - 25.0f), 10.0f },
                    juce::Justification::centredLeft, 0.72f);
    }

    const auto e = state.noiseFloorEmphasis;
    g.setFont (bold11);
    g.setColour (sc.interpolatedWith (juce::Colours::white, 0.58f * e).withAlpha (0.96f + 0.04f * e));
    fittedText (g, noiseFloorLabel (state), { p.sx + 10.0f, p.sy + p.sh - 12.0f, 72.0f, 8.0f }, juce::Justification::centredLeft, 0.72f);

    // The cast picks withAlpha's 0 to 255 version rather than the 0 to 1 one, so 0xf5 is about
    // 0.96. Slots count from 0 inside and from 1 on screen.
    g.setColour (sc.withAlpha ((juce::uint8) 0xf5));
    fittedText (g, "SL" + juce::String (state.selectedSlot + 1), { p.sx + p.sw - 40.0f, p.sy + p.sh - 12.0f, 30.0f, 8.0f },
                juce::Justification::centredRight, 0.72f);
}

/** LEARN: its glow while it can be pressed, the shrinking bar and the caption (dark over the bar)
    while a measurement runs. */
void paintLearnButton (juce::Graphics& g, const StripPlaces& p, juce::Rectangle<int> learnButton, const HeaderStripState& state,
                       juce::Colour sc)
{
    const auto bold11 = juce::Font (11.0f, juce::Font::bold);
    const auto learnable = isLearnable (state);
    const auto glow = learnable ? clamp01 (state.learnGlow) : 0.0f;
    const auto measuring = state.floor.measuring && learnable;
    const auto progress = clamp01 (state.floor.progress);
    const auto r = learnButton.toFloat().reduced (0.5f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (r, 2.0f);

    if (glow > 0.0f)
    {
        juce::Path halo;
        halo.addRoundedRectangle (r.expanded (1.0f), 2.5f);
        juce::DropShadow (sc.interpolatedWith (juce::Colours::white, 0.45f).withAlpha (0.58f * glow), 8, {}).drawForPath (g, halo);
        g.setColour (sc.withAlpha (0.18f * glow));
        g.fillRoundedRectangle (r, 2.0f);
    }

    // Fades the bar in over the first 8 % of the measurement: at progress 0.04 it has half its
    // strength. The dark caption below uses the same value, so both appear together.
    const auto barStrength = clamp01 (progress / 0.08f);
    juce::Rectangle<float> bar;

    if (measuring)
    {
        // p.lw - 1 is the width of r after its half pixel inset on both sides. The left edge stays
        // put while the right one moves in: with LEARN 61 wide and progress 0.25 the bar is 45
        // wide.
        bar = r.withWidth ((1.0f - progress) * (p.lw - 1.0f));

        if (bar.getWidth() > 0.5f)
        {
            g.setColour (sc.withAlpha (0.78f * barStrength));
            g.fillRect (bar);
        }
    }

    // This colour serves both the frame and the caption drawn after it. At full glow a learnable
    // button reaches 0.96, the same strength as while measuring; one that cannot learn is dimmed
    // to 0.25.
    const auto outline = sc.interpolatedWith (juce::Colours::white, 0.42f * glow)
                             .withAlpha (measuring ? 0.96f : (learnable ? 0.66f + 0.3f * glow : 0.25f));
    g.setColour (outline);
    g.drawRoundedRectangle (r, 2.0f, 1.0f + 0.6f * glow);

    const auto caption = learnCaption (state);
    const juce::Rectangle<float> captionArea (p.lx + 2.0f, p.ly, juce::jmax (0.0f, p.lw - 4.0f), p.lh);
    g.setFont (bold11);
    fittedText (g, caption, captionArea, juce::Justification::centred, 0.72f);

    // The same caption is drawn again in the same place, clipped to the bar, so letters turn dark
    // exactly where the bar lies behind them and stay light elsewhere. The saved state lifts the
    // clip afterwards.
    if (measuring && bar.getWidth() > 0.5f)
    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (bar.getSmallestIntegerContainer());
        g.setColour (juce::Colours::black.withAlpha (0.88f * barStrength));
        fittedText (g, caption, captionArea, juce::Justification::centred, 0.72f);
    }
}
} // namespace

// hc colours the curves and baseline, sc the texts and LEARN; smiley may be null and is then left
// out. Painting is clipped to 3 inside the strip, LEARN included, and the caller's clip and colour
// come back on return.
void paintHeaderStrip (juce::Graphics& g, juce::Rectangle<int> strip, juce::Rectangle<int> learnButton, const HeaderStripState& state,
                       juce::Colour hc, juce::Colour sc, const juce::Drawable* smiley)
{
    if (strip.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    const auto p = stripPlaces (strip, learnButton, state);

    g.reduceClipRegion (strip.reduced (3));
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (p.sx + 4.0f, p.sy + 3.0f, juce::jmax (0.0f, p.sw - 8.0f), juce::jmax (0.0f, p.sh - 6.0f), 2.0f);

    paintLevelCurves (g, p, state, hc);
    paintBaselineAndCutout (g, p);
    paintStripTexts (g, p, state, sc, smiley);
    paintLearnButton (g, p, learnButton, state, sc);
}

void paintValueBox (juce::Graphics& g, juce::Rectangle<int> rect, const juce::String& label, const juce::String& value, bool hovered,
                    bool showSteppers)
{
    if (rect.getWidth() < 1 || rect.getHeight() < 1)
        return;

    const auto x = rect.getX(), y = rect.getY(), width = rect.getWidth(), height = rect.getHeight();
    // Measures are written for a box 29 high and scaled by this, so a box 58 high doubles them. J
    // is the width kept for a stepper at either side.
    const auto u = (float) height / 29.0f;
    const auto r = [] (float v) { return juce::roundToInt (v); };
    const auto J = r (16.0f * u);
    const juce::Rectangle<float> box ((float) x + 0.5f, (float) y + 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                      juce::jmax (0.0f, (float) height - 1.0f));

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (box, 3.0f * u);

    if (hovered)
    {
        g.setColour (boxBlue.withAlpha (0.13f));
        g.fillRoundedRectangle (box, 3.0f * u);
    }

    g.setColour (boxBlue.withAlpha (0.88f));
    g.drawRoundedRectangle (box, 3.0f * u, juce::jmax (1.0f, u));

    // The label never goes below 11, so it starts to grow with the box only above a height of
    // about 53; until then narrow boxes rely on the squeeze to 0.72.
    g.setFont (juce::Font (juce::jmax (11.0f, 6.0f * u)));
    g.setColour (juce::Colour (0xb886c1d9));
    g.drawFittedText (label, x, y + r (4.0f * u), width, r (7.0f * u), juce::Justification::centred, 1, 0.72f);

    if (showSteppers)
    {
        const auto stepperY = y + r (3.0f * u) + r (2.0f * u);
        const auto stepperHeight = juce::jmax (0, height - 2 * r (2.0f * u));
        g.setFont (juce::Font (10.5f * u));
        g.setColour (labelBlue);
        g.drawText ("-", x + 2, stepperY, J, stepperHeight, juce::Justification::centred, false);
        g.drawText ("+", x + width - J - 2, stepperY, J, stepperHeight, juce::Justification::centred, false);
    }

    g.setFont (juce::Font (11.0f * u));
    g.setColour (labelBlue);
    // The stepper widths are left free even when no steppers are shown, so the value does not
    // shift when they come and go. A box 80 wide and 29 high leaves 44 for it.
    g.drawFittedText (value, x + J + 2, y + r (11.0f * u), juce::jmax (0, width - 2 * J - 4), r (15.0f * u),
                      juce::Justification::centred, 1, 0.72f);
}

// Uses fixed design coordinates, so the graphics context has to be scaled to the design size
// already. The title takes the frame's colour, which is still set when it is drawn.
void paintDropNotice (juce::Graphics& g, const juce::String& title, const juce::String& message)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xc2));
    g.fillRoundedRectangle (10.0f, 10.0f, 680.0f, 553.0f, 8.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0xf5));
    g.drawRoundedRectangle (10.5f, 10.5f, 679.0f, 552.0f, 8.0f, 1.5f);

    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (title, 90, 247, 520, 32, juce::Justification::centred, 1);
    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xe0f6f1e2));
    g.drawFittedText (message, 90, 279, 520, 46, juce::Justification::centred, 1);
}

ValueBoxTexts valueBoxTexts (const ValueBoxInputs& in)
{
    ValueBoxTexts t;
    const auto live = in.sourceMode == 0;
    const auto inReview = in.reviewActive;

    // The boxes are hidden in one case: a review that is running, not stopped, in source mode 0.
    // In other source modes they stay visible during a review, without steppers and with "AUTO"
    // for the retrigger.
    t.shown = ! (in.reviewActive && ! in.reviewStopped && live);
    t.steppers = live;
    t.velocity = juce::String ((int) in.velocity);
    t.roundRobin = juce::String ((int) in.roundRobin);
    t.retrigger = live ? juce::String ((int) in.retrigger) : juce::String ("AUTO");

    // During a review this box acts on the matrix playback, so the playback mode is not shown.
    // Outside it, modes other than 1 and 2 read "RAND".
    if (inReview)
        t.playback = in.matrixPlaybackActive ? "STOP" : "ALL";
    else
        t.playback = in.playbackMode == 1 ? "VV" : (in.playbackMode == 2 ? "RR" : "RAND");

    return t;
}
} // namespace tanvo::editor::chrome
