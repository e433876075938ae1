/*
 * Draws the dynamics graph, with a level and a spread per velocity layer, and holds the geometry
 * behind it. paint measures the data, settles two vertical scales and passes them in a Plot to the
 * drawing helpers. Medians and targets are placed on the level scale, while whiskers are measured
 * from their median on the separate round-robin scale. The scales, the plot box and the handle
 * boxes stay in members after painting, and during a drag paint reuses some of the scales instead
 * of fitting them again.
 */
#include "editor/infopanel/DynamicsGraph.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
namespace dynamicsgraph
{
// lo and hi cover medians and targets only, while spread is the largest distance from a median to
// its own minimum or maximum. A median of -20 with extremes -23 and -18 gives 3 and 2, so spread
// becomes at least 3.
Ranges measureRanges (const Evaluation& e) noexcept
{
    Ranges r;

    for (int i = 0; i < juce::jmin (e.velocityColumns, tanvo::maxColumns); ++i)
    {
        const auto c = (size_t) i;

        for (const auto v : { e.currentMedianDb[c], e.resultMedianDb[c], e.targetDb[c] })
        {
            r.lo = juce::jmin (r.lo, v);
            r.hi = juce::jmax (r.hi, v);
        }

        for (const auto s : { e.measuredMedianDb[c] - e.measuredMinDb[c], e.measuredMaxDb[c] - e.measuredMedianDb[c],
                              e.currentMedianDb[c] - e.currentMinDb[c], e.currentMaxDb[c] - e.currentMedianDb[c] })
            r.spread = juce::jmax (r.spread, s);
    }

    return r;
}

// Gives an even number of dB, at least 4, and about twice the spread or more: a spread of 1 gives
// 4, and 3.2 wants 6.4 and gets 8.
float roundRobinScaleFor (float spread) noexcept
{
    // The small offset keeps an exact even value (a spread of 3 dB wants 6) from rounding up.
    return 2.0f * std::ceil ((juce::jmax (2.0f * spread, 4.0f) - 0.00001f) / 2.0f);
}

float topFor (const Ranges& r, float roundRobinScaleDb) noexcept
{
    // s is the share of the plot height that the longest whisker takes on the round-robin scale.
    // Headroom of that share above and below the levels needs (hi - lo) * s / (1 - 2s) dB on each
    // side. With hi -12, lo -42, spread 3 and scale 6, s is 0.25 and the headroom 15, so the top
    // rounds up from 3 to 10. The cap matters when a drag holds an older scale while the spread
    // grows: it keeps the divisor at 0.5 or more.
    const auto s = juce::jmin (r.spread / (2.0f * roundRobinScaleDb), 0.25f);
    return std::ceil ((r.hi + (r.hi - r.lo) * s / (1.0f - 2.0f * s)) / 10.0f) * 10.0f;
}

float levelToY (float dB, juce::Rectangle<float> plot, float topDb) noexcept
{
    // A level outside the range is drawn on the plot's edge. topDb must lie above bottomDb, or the
    // division below fails.
    const auto v = juce::jlimit (bottomDb, topDb, dB);
    return plot.getBottom() - plot.getHeight() * (v - bottomDb) / (topDb - bottomDb);
}

float yToLevel (float y, juce::Rectangle<float> plot, float bottom, float topDb) noexcept
{
    // Reverses levelToY only when `bottom` equals the bottomDb used there. The plot must have a
    // height, since it is the divisor.
    const auto held = juce::jlimit (plot.getY(), plot.getBottom(), y);
    return bottom + (plot.getBottom() - held) / plot.getHeight() * (topDb - bottom);
}

float layerX (int layer, int layerCount, juce::Rectangle<float> plot) noexcept
{
    // A single layer lands on the left edge instead of dividing by zero.
    return plot.getX() + plot.getWidth() * (float) layer / (float) juce::jmax (1, layerCount - 1);
}

std::array<bool, tanvo::maxColumns> labelledLayers (int layerCount, float plotWidth) noexcept
{
    std::array<bool, tanvo::maxColumns> shown {};
    const auto n = juce::jlimit (0, tanvo::maxColumns, layerCount);

    if (n == 0)
        return shown;

    const auto spacing = plotWidth / (float) juce::jmax (1, n - 1);
    // The step keeps labels at least 18 px apart. Eight layers over 70 px stand 10 px apart, so
    // the step is 2.
    const auto step = juce::jmax (1, (int) std::ceil (18.0f / juce::jmax (spacing, 1.0f)));

    // The last layer is always labelled, and a regular label closer to it than one step is
    // dropped. With eight layers and a step of 2 that leaves V1, V3, V5 and V8, without V7.
    for (int i = 0; i < n; ++i)
        shown[(size_t) i] = i == n - 1 || (i % step == 0 && (i == 0 || i <= n - step - 1));

    return shown;
}

bool layerOverlapsNeighbour (const Evaluation& e, int i) noexcept
{
    const auto n = juce::jmin (e.velocityColumns, tanvo::maxColumns);

    if (i < 0 || i >= n)
        return false;

    const auto c = (size_t) i;
    // Neighbours overlap when less than 0.1 dB lies between the lower one's maximum and the upper
    // one's minimum. The 0.0001 lets a gap of exactly 0.1 pass: above a maximum of -20, a minimum
    // of -19.95 overlaps and -19.9 does not. Both layers of such a pair report it.
    return (i > 0 && e.resultMaxDb[c - 1] + 0.1f - 0.0001f > e.resultMinDb[c])
           || (i + 1 < n && e.resultMinDb[c + 1] < e.resultMaxDb[c] + 0.1f - 0.0001f);
}

std::array<float, tanvo::maxColumns> curveTangents (const float* v, int count) noexcept
{
    std::array<float, tanvo::maxColumns> m {};
    const auto n = juce::jmin (count, tanvo::maxColumns);

    if (n < 2)
        return m;

    // Tangents are in dB per layer step; the two ends have one neighbour each and take the plain
    // difference to it.
    m[0] = v[1] - v[0];
    m[(size_t) n - 1] = v[n - 1] - v[n - 2];

    for (int i = 1; i < n - 1; ++i)
    {
        // Steps of 6 and 3 give 2 * 18 / 9 = 4, nearer the smaller one. The sign test also catches
        // two zero steps and opposite equal ones, which would make the divisor zero.
        const auto d0 = v[i] - v[i - 1];
        const auto d1 = v[i + 1] - v[i];
        // A harmonic mean of steps of one sign, and flat at a turn, so the curve never overshoots.
        m[(size_t) i] = d0 * d1 <= 0.0f ? 0.0f : 2.0f * d0 * d1 / (d0 + d1);
    }

    return m;
}

juce::Path makeCurvePath (const float* v, int count, juce::Rectangle<float> plot, float topDb)
{
    juce::Path path;
    const auto n = juce::jmin (count, tanvo::maxColumns);

    if (n < 2)
        return path;

    const auto m = curveTangents (v, n);
    const auto y = [&] (float dB) { return levelToY (dB, plot, topDb); };
    path.startNewSubPath (layerX (0, n, plot), y (v[0]));

    for (int i = 0; i + 1 < n; ++i)
    {
        const auto x0 = layerX (i, n, plot), x1 = layerX (i + 1, n, plot);
        const auto h = x1 - x0;
        // Control points a third of the way along turn the tangents into a Bezier segment: from
        // -30 to -24 with tangents of 6 they lie at -28 and -26, a straight line. They pass
        // through the clamped y as well, and a Bezier curve stays within the hull of its points,
        // so the curve can't leave the plot.
        path.cubicTo (x0 + h / 3.0f, y (v[i] + m[(size_t) i] / 3.0f), x1 - h / 3.0f, y (v[i + 1] - m[(size_t) i + 1] / 3.0f), x1,
                      y (v[i + 1]));
    }

    return path;
}

juce::String roundRobinLabel (float value)
{
    const auto rounded = juce::roundToInt (value);
    // Only a positive value needs a sign added: 6 reads "+6", while -6 brings its own minus and 0
    // stays bare.
    return (rounded > 0 ? "+" : "") + juce::String (rounded);
}
} // namespace dynamicsgraph

const juce::Colour DynamicsGraphView::tan { 0xffd2b47c };
const juce::Colour DynamicsGraphView::brown { 0xff786044 };
const juce::Colour DynamicsGraphView::cream { 0xfff1ead7 };
const juce::Colour DynamicsGraphView::red { 0xffff4949 };

juce::Colour DynamicsGraphView::darkTan()
{
    return tan.withBrightness (tan.getBrightness() * 0.5f).withAlpha (1.0f);
}

namespace
{
using namespace dynamicsgraph;
using View = DynamicsGraphView;

void drawWhisker (juce::Graphics& g, float x, float top, float bottom)
{
    g.drawLine (x, top, x, bottom, 1.0f);
    g.drawLine (x - 3.0f, top, x + 3.0f, top, 0.8f);

    // On a whisker with almost no length the second cap would fall on the first.
    if (bottom - top > 0.1f)
        g.drawLine (x - 3.0f, bottom, x + 3.0f, bottom, 0.8f);
}

/** The plot's box, its level range and its round-robin scale for one paint. */
struct Plot
{
    juce::Rectangle<float> box;
    // y() does not read this bottomDb but the constant inside levelToY; the member serves the grid
    // labels. The two must agree, as they do in paint.
    float topDb = 0.0f, bottomDb = 0.0f;
    int layers = 2;
    float roundRobinScaleDb = 1.0f, pixelsPerRoundRobinDb = 1.0f, roundRobinCentreY = 0.0f;

    float y (float dB) const { return levelToY (dB, box, topDb); }
    float x (int i) const { return layerX (i, layers, box); }
};

/** The level grid with its labels, the round-robin axis and the V labels under the layers. */
void paintGridAndLabels (juce::Graphics& g, const Plot& plot, const TanvoAudioProcessor::DynamicsEvaluation& e)
{
    const auto& box = plot.box;
    g.setFont (juce::Font (8.0f));

    for (int k = 0; k < 3; ++k)
    {
        const auto t = (float) k / 2.0f;
        const auto level = plot.topDb + (plot.bottomDb - plot.topDb) * t;
        const auto yk = juce::roundToInt (box.getY() + box.getHeight() * t);
        // Runs from plus the scale at the top through 0 to minus the scale at the bottom, beside
        // the level labels of the same three heights.
        const auto rr = (1.0f - 2.0f * t) * plot.roundRobinScaleDb;

        // The middle gets its two labels but no grid line.
        if (k != 1)
        {
            g.setColour (View::tan.withAlpha ((juce::uint8) 41));
            g.fillRect (box.getX(), (float) yk, box.getWidth(), 1.0f);
        }

        g.setColour (View::tan.withAlpha ((juce::uint8) 204));
        g.drawText (juce::String (juce::roundToInt (level)), juce::Rectangle<float> (box.getX() - 29.0f, (float) yk - 5.0f, 20.0f, 10.0f),
                    juce::Justification::centredRight, false);
        g.setColour (View::tan);
        g.drawText (roundRobinLabel (rr),
                    juce::Rectangle<float> ((float) juce::roundToInt (box.getRight()) + 8.0f,
                                            (float) juce::roundToInt (plot.roundRobinCentreY - rr * plot.pixelsPerRoundRobinDb) - 5.0f, 14.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (View::tan.withAlpha ((juce::uint8) 128));
    const auto ax = box.getRight() + 5.0f;
    // With the pixel factor that paint sets, this is half the plot's height, so the axis spans the
    // whole plot.
    const auto half = plot.roundRobinScaleDb * plot.pixelsPerRoundRobinDb;
    g.drawLine (ax, plot.roundRobinCentreY - half, ax, plot.roundRobinCentreY + half, 0.6f);

    for (const auto ty : { plot.roundRobinCentreY - half, plot.roundRobinCentreY, plot.roundRobinCentreY + half })
        g.drawLine (ax - 2.0f, ty, ax + 2.0f, ty, 0.6f);

    g.setFont (juce::Font (8.5f));
    const auto shown = labelledLayers (plot.layers, box.getWidth());

    for (int i = 0; i < plot.layers; ++i)
    {
        if (! shown[(size_t) i])
            continue;

        g.setColour (layerOverlapsNeighbour (e, i) ? View::red : View::tan.withAlpha ((juce::uint8) 153));
        g.drawText ("V" + juce::String (i + 1),
                    juce::Rectangle<float> ((float) juce::roundToInt (plot.x (i)) - 10.0f, (float) juce::roundToInt (box.getBottom()) + 1.0f, 20.0f, 10.0f),
                    juce::Justification::centred, false);
    }
}

/** Each layer's whiskers (current, then proposed), the target, current and proposed curves, and their points. */
void paintLayers (juce::Graphics& g, const Plot& plot, const TanvoAudioProcessor::DynamicsEvaluation& e)
{
    const auto n = plot.layers;

    for (int i = 0; i < n; ++i)
    {
        const auto c = (size_t) i;
        const auto xi = plot.x (i);
        const auto current = plot.y (e.currentMedianDb[c]);
        g.setColour (View::darkTan());
        // Screen y grows downwards, so a maximum above the median is subtracted: at 10 px per dB,
        // 3 dB puts the cap 30 px higher. The minimum's difference is negative and moves its cap
        // down.
        drawWhisker (g, xi, current - plot.pixelsPerRoundRobinDb * (e.currentMaxDb[c] - e.currentMedianDb[c]),
                     current - plot.pixelsPerRoundRobinDb * (e.currentMinDb[c] - e.currentMedianDb[c]));

        const auto proposed = plot.y (e.resultMedianDb[c]);
        g.setColour (layerOverlapsNeighbour (e, i) ? View::red : View::tan);
        drawWhisker (g, xi, proposed - plot.pixelsPerRoundRobinDb * (e.resultMaxDb[c] - e.resultMedianDb[c]),
                     proposed - plot.pixelsPerRoundRobinDb * (e.resultMinDb[c] - e.resultMedianDb[c]));
    }

    const auto target = makeCurvePath (e.targetDb.data(), n, plot.box, plot.topDb);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 3.0f };
    juce::PathStrokeType (0.7f).createDashedStroke (dashed, target, dashes, 2);

    if (! dashed.isEmpty())
    {
        g.setColour (View::brown);
        g.fillPath (dashed);
    }

    g.setColour (View::darkTan());
    g.strokePath (makeCurvePath (e.currentMedianDb.data(), n, plot.box, plot.topDb), juce::PathStrokeType (0.75f));
    g.setColour (View::tan);
    g.strokePath (makeCurvePath (e.resultMedianDb.data(), n, plot.box, plot.topDb), juce::PathStrokeType (0.9f));

    // The points come after the curves so that they lie on top: filled for the current median,
    // outlined for the proposed one.
    for (int i = 0; i < n; ++i)
    {
        const auto c = (size_t) i;
        g.setColour (View::darkTan());
        g.fillEllipse (plot.x (i) - 2.0f, plot.y (e.currentMedianDb[c]) - 2.0f, 4.0f, 4.0f);
        g.setColour (View::tan);
        g.drawEllipse (plot.x (i) - 2.0f, plot.y (e.resultMedianDb[c]) - 2.0f, 4.0f, 4.0f, 0.75f);
    }
}

/** The column Punch re-records: its corridor and suggestion. */
void paintPunchColumn (juce::Graphics& g, const Plot& plot, const TanvoAudioProcessor::DynamicsEvaluation& e, const DynamicsGraphSnapshot& s,
                       juce::Rectangle<int> area)
{
    const auto& p = s.punch;
    const auto pending = p.dynamicsPending;
    // Both bounds and the target switch source together, so that the box and the dot describe the
    // same calculation.
    const auto lower = pending ? p.corridorLow : p.lowerBound;
    const auto upper = pending ? p.corridorHigh : p.upperBound;
    const auto target = pending ? p.suggestedTarget : p.suggestion;
    const auto xc = plot.x (p.column);
    g.setColour (View::cream.withAlpha ((juce::uint8) 102));
    // The upper bound has the smaller y and is therefore the rectangle's top edge.
    g.drawRect (juce::Rectangle<float> (xc - 5.0f, plot.y (upper), 10.0f, plot.y (lower) - plot.y (upper)), 1.0f);

    if (! p.suggested)
        return;

    g.setColour (View::cream);
    g.fillEllipse (xc - 2.5f, plot.y (target) - 2.5f, 5.0f, 5.0f);

    // The note appears only when the suggestion is more than 0.05 dB away from the column's
    // proposed median.
    if (std::abs (target - e.resultMedianDb[(size_t) p.column]) > 0.05f)
    {
        g.setFont (juce::Font (8.5f));
        g.drawFittedText ("NEIGHBOUR LIMIT", juce::Rectangle<int> (area.getX(), area.getY() + 13, area.getWidth(), 12),
                          juce::Justification::centred, 1);
    }
}
} // namespace

void DynamicsGraphView::paint (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsGraphSnapshot& s)
{
    const auto af = area.toFloat();
    g.setColour (s.slotColour.withAlpha (0.45f));
    g.drawRoundedRectangle (af.getX() + 0.5f, af.getY() + 0.5f, af.getWidth() - 1.0f, af.getHeight() - 1.0f, 2.0f, 1.0f);

    auto inner = area.reduced (7, 3);
    g.setFont (juce::Font (11.0f));
    g.setColour (cream.withAlpha (0.8f));

    if (s.compact)
        g.drawFittedText ("DYNAMICS", inner.removeFromTop (juce::jmin (inner.getHeight(), 12)), juce::Justification::centred, 1);

    // Returning here leaves the scales, handle boxes and plot bounds of the last complete paint in
    // place.
    if (s.evaluation == nullptr || ! s.evaluation->valid)
    {
        g.drawFittedText ("COMPLETE MATRIX REQUIRED", inner, juce::Justification::centred, 2);
        return;
    }

    const auto& e = *s.evaluation;
    // At least two layers, so that the curves have a segment and the two handles stand at opposite
    // ends.
    const auto n = juce::jlimit (2, tanvo::maxColumns, e.velocityColumns);

    const auto labelRow = inner.removeFromTop (juce::jmin (inner.getHeight(), 10));
    g.setFont (juce::Font (8.5f));
    g.setColour (tan);
    g.drawText ("VV dBFS", labelRow, juce::Justification::centredLeft, false);
    g.drawText (juce::String (juce::CharPointer_UTF8 ("RR \xce\x94")) + "dB", labelRow, juce::Justification::centredRight, false);

    inner.removeFromTop (juce::jmin (inner.getHeight(), 3));
    // Leaves 10 px under the plot for the V labels; the 22 px on either side of the box hold the
    // level and round-robin labels.
    auto plotHeight = (float) (inner.getHeight() - juce::jmin (inner.getHeight(), 10));

    if (plotHeight < 1.0f)
        plotHeight = 0.0f;

    const juce::Rectangle<float> box ((float) inner.getX() + 22.0f, (float) inner.getY(), (float) juce::jmax (0, inner.getWidth() - 44),
                                      plotHeight);

    const auto ranges = measureRanges (e);

    // Any drag freezes this scale, so the whiskers don't rescale while the values change under the
    // pointer.
    if (s.dragKind == 0)
        roundRobinScaleDb = roundRobinScaleFor (ranges.spread);

    // The full height stands for twice the scale: 120 px at a scale of 6 gives 10 px per dB.
    pixelsPerRoundRobinDb = box.getHeight() / (2.0f * roundRobinScaleDb);

    // Drag kinds 1 and 2 also hold the top of the level axis, so a given y keeps meaning the same
    // level throughout. It follows the round-robin scale because topFor takes its headroom from
    // it.
    if (s.dragKind != 1 && s.dragKind != 2)
        topDb = topFor (ranges, roundRobinScaleDb);

    bottomDb = dynamicsgraph::bottomDb;
    roundRobinCentreY = box.getY() + box.getHeight() / 2.0f;
    const Plot plot { box, topDb, bottomDb, n, roundRobinScaleDb, pixelsPerRoundRobinDb, roundRobinCentreY };

    paintGridAndLabels (g, plot, e);
    paintLayers (g, plot, e);

    // The column check protects the array access in paintPunchColumn, which indexes by it without
    // a test.
    if (s.compact && s.punchModelValid && s.punch.column >= 0 && s.punch.column < n && ! s.punch.columnWithoutModel)
        paintPunchColumn (g, plot, e, s, area);

    // Target handles
    g.setColour (e.recording ? brown.withAlpha ((juce::uint8) 153) : brown);
    // The handles stand at the low and high settings themselves, not at the ends of the target
    // curve; a setting outside the range is held at the plot's edge.
    const juce::Point<float> handles[] = { { plot.x (0), plot.y (e.settings.low) }, { plot.x (n - 1), plot.y (e.settings.high) } };

    for (size_t h = 0; h < 2; ++h)
    {
        g.drawRect (juce::Rectangle<float> (6.0f, 6.0f).withCentre (handles[h]), 1.0f);
        // The stored box reaches 4 px beyond the drawn square on each side.
        handleBoxes[h] = juce::Rectangle<float> (14.0f, 14.0f).withCentre (handles[h]);
    }

    // Stored with the scales of the same paint, which yToLevel needs together to turn a y back
    // into a level.
    plotBounds = box;
}
} // namespace tanvo::editor::infopanel
