/*
 * Checks the scales, labels, overlap marks, curve and painting of the dynamics graph. Most tests
 * call the free functions in dynamicsgraph with hand-made evaluations from layers(), so no
 * processor or audio is needed. Levels run from -60 dB at the bottom of the plot to a variable
 * top, while the round-robin spread has its own, finer scale; measureRanges() supplies the figures
 * both scales are chosen from. The paint test joins these parts: the view keeps its scales and
 * handle boxes from one paint to the next, so the order of its paint calls matters.
 */
#include <gtest/gtest.h>

#include "editor/infopanel/DynamicsGraph.h"
#include "processor/SyntheticMatrix.h"

using namespace tanvo::editor;
using tanvo::editor::infopanel::DynamicsGraphSnapshot;
using tanvo::editor::infopanel::DynamicsGraphView;
using Evaluation = TanvoAudioProcessor::DynamicsEvaluation;

namespace
{
/** An evaluation of n layers with the given centres, every range spreading +-spread around them. */
Evaluation layers (std::vector<float> centres, float spread = 0.0f)
{
    // The list of centres must not be empty, because front() and back() are read below, and it
    // must fit in the per-layer arrays of the evaluation. Measured, current and proposed levels
    // are made equal, so a test that needs them to differ overwrites single entries afterwards.
    Evaluation e;
    e.valid = true;
    e.velocityColumns = (int) centres.size();

    for (size_t i = 0; i < centres.size(); ++i)
    {
        const auto c = centres[i];
        e.measuredMedianDb[i] = e.currentMedianDb[i] = e.resultMedianDb[i] = e.targetDb[i] = c;
        e.measuredMinDb[i] = e.currentMinDb[i] = e.resultMinDb[i] = c - spread;
        e.measuredMaxDb[i] = e.currentMaxDb[i] = e.resultMaxDb[i] = c + spread;
    }

    // The outer centres double as the two targets, so the drag handles start level with the first
    // and last layers unless a test moves them.
    e.settings.low = centres.front();
    e.settings.high = centres.back();
    return e;
}

// Turns the flags into the numbers printed after the V, which count from 1, so that an expectation
// reads like the axis itself.
std::vector<int> labelled (int n, float width)
{
    std::vector<int> shown;
    const auto flags = infopanel::dynamicsgraph::labelledLayers (n, width);

    for (int i = 0; i < n; ++i)
        if (flags[(size_t) i])
            shown.push_back (i + 1);

    return shown;
}
} // namespace

TEST (DynamicsGraphScales, RoundRobinScaleIsTheSmallestEvenDbHoldingBothSidesOfTheSpread)
{
    // The spread is one-sided, so the scale has to hold twice its value, and it is never less than
    // 4. A spread of 2.5 needs 5 and gets 6; 3.0 needs exactly 6 and keeps it; 3.01 needs 6.02 and
    // moves on to 8.
    const struct { float spread, scale; } cases[] = {
        { 0.0f, 4.0f }, { 1.0f, 4.0f }, { 2.0f, 4.0f }, { 2.5f, 6.0f }, { 3.0f, 6.0f }, { 3.01f, 8.0f }, { 7.2f, 16.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::roundRobinScaleFor (c.spread), c.scale) << c.spread;
}

TEST (DynamicsGraphScales, LevelAxisLeavesRoomForWhiskersAndRoundsUpToTenDb)
{
    {
        SCOPED_TRACE ("all below 0 dBFS, no spread");
        // The levels stop at -40 and -3, yet the range is -60 to 0: it starts from the default
        // axis and can only be widened by the layers.
        const auto r = infopanel::dynamicsgraph::measureRanges (layers ({ -40.0f, -20.0f, -3.0f }));
        EXPECT_FLOAT_EQ (r.lo, -60.0f);
        EXPECT_FLOAT_EQ (r.hi, 0.0f);
        EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::topFor (r, infopanel::dynamicsgraph::roundRobinScaleFor (r.spread)), 0.0f);
    }
    {
        SCOPED_TRACE ("-40..-3 dB with a one-sided spread of 1 dB: s = 0.125, top 10");
        // A spread of 1 dB gets the 4 dB scale, where the plot height stands for 8 dB, so a
        // whisker reaches 1/8 of the height beyond its point. That no longer fits under a top of
        // 0, and the next step of ten is taken.
        const auto r = infopanel::dynamicsgraph::measureRanges (layers ({ -40.0f, -25.0f, -3.0f }, 1.0f));
        EXPECT_FLOAT_EQ (r.spread, 1.0f);
        EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::topFor (r, infopanel::dynamicsgraph::roundRobinScaleFor (r.spread)), 10.0f);
    }
    {
        SCOPED_TRACE ("a proposed level above 0 dBFS and one below -60 widen the range");
        auto e = layers ({ -70.0f, 4.0f });
        // With no spread there is no whisker to make room for, so the top is simply 4 rounded up
        // to 10.
        const auto r = infopanel::dynamicsgraph::measureRanges (e);
        EXPECT_FLOAT_EQ (r.lo, -70.0f);
        EXPECT_FLOAT_EQ (r.hi, 4.0f);
        EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::topFor (r, 4.0f), 10.0f);
    }
}

TEST (DynamicsGraphScales, LevelsMapToTheAxisAndOutsideLevelsSitOnItsEdges)
{
    // The plot is 60 high and the axis spans 60 dB when the top is 0, so one dB is one pixel: -30
    // dB lies at 20 + 30 = 50.
    const juce::Rectangle<float> plot (10.0f, 20.0f, 100.0f, 60.0f);
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::levelToY (0.0f, plot, 0.0f), 20.0f);
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::levelToY (-30.0f, plot, 0.0f), 50.0f);
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::levelToY (-60.0f, plot, 0.0f), 80.0f);
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::levelToY (-90.0f, plot, 0.0f), 80.0f);
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::levelToY (12.0f, plot, 10.0f), 20.0f);

    // The drag reads the level back on the same scale.
    for (const auto y : { 20.0f, 41.5f, 80.0f })
        EXPECT_NEAR (infopanel::dynamicsgraph::levelToY (infopanel::dynamicsgraph::yToLevel (y, plot, -60.0f, 10.0f), plot, 10.0f), y, 1.0e-4f);

    // A plot without height has no scale to read a level from. The result is then not finite, and
    // a caller has to test for that before storing it as a target.
    EXPECT_FALSE (std::isfinite (infopanel::dynamicsgraph::yToLevel (5.0f, { 0.0f, 5.0f, 10.0f, 0.0f }, -60.0f, 0.0f)));
}

TEST (DynamicsGraphLabels, LabelsThinOutAndNeverCrowdTheLast)
{
    // Twelve layers over 100 pixels are about 9 pixels apart, so every second one is labelled. V11
    // would be next, but it gives way because the last layer keeps its label and would stand right
    // beside it.
    EXPECT_EQ (labelled (12, 100.0f), (std::vector<int> { 1, 3, 5, 7, 9, 12 }));
    EXPECT_EQ (labelled (12, 300.0f), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ (labelled (2, 100.0f), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (labelled (5, 20.0f), (std::vector<int> { 1, 5 }));        // step 4: V5 is the last anyway
    EXPECT_EQ (labelled (7, 30.0f), (std::vector<int> { 1, 7 }));        // spacing 5, step 4: V5 would crowd V7
    // Even without width the first and last labels remain.
    EXPECT_EQ (labelled (12, 0.0f), (std::vector<int> { 1, 12 }));
}

TEST (DynamicsGraphOverlap, LayersWithinATenthOfADbOfANeighbourAreMarked)
{
    struct Case
    {
        const char* name;
        float gap;   // between layer 1's loudest and layer 2's quietest proposed round robin
        std::vector<bool> marked;
    };

    const Case cases[] = {
        { "0.05 dB apart", 0.05f, { false, true, true, false } },
        { "exactly 0.1 dB apart", 0.1f, { false, false, false, false } },
        { "crossing", -1.0f, { false, true, true, false } },
        { "far apart", 3.0f, { false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = layers ({ -40.0f, -30.0f, -20.0f, -10.0f }, 1.0f);
        // Only the lower end of layer 2 moves. Layer 1 ends at -29 dB, so a gap of 0.05 puts layer
        // 2's quietest take at -28.95 dB. Both partners of the close pair are marked, while layers
        // 0 and 3 keep 8 dB or more to their neighbours.
        e.resultMinDb[2] = e.resultMaxDb[1] + c.gap;

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (infopanel::dynamicsgraph::layerOverlapsNeighbour (e, i), c.marked[(size_t) i]) << i;
    }
}

TEST (DynamicsGraphCurve, TangentsAreHarmonicMeansAndFlatAtTurns)
{
    {
        // The steps between the values are 1, 2, 0 and -2. The end points take the slope of their
        // single step; an inner point takes the harmonic mean of its two steps, or 0 when one is
        // flat or their signs differ.
        const float v[] = { 0.0f, 1.0f, 3.0f, 3.0f, 1.0f };
        const auto m = infopanel::dynamicsgraph::curveTangents (v, 5);
        EXPECT_FLOAT_EQ (m[0], 1.0f);
        EXPECT_FLOAT_EQ (m[1], 4.0f / 3.0f);   // 2 x 1 x 2 / 3
        EXPECT_FLOAT_EQ (m[2], 0.0f);           // a flat step
        EXPECT_FLOAT_EQ (m[3], 0.0f);           // a turn
        EXPECT_FLOAT_EQ (m[4], -2.0f);
    }

    // Through rising levels the curve never turns back or leaves the span of its end points.
    const float rising[] = { -50.0f, -49.0f, -20.0f, -19.5f, -3.0f };
    const juce::Rectangle<float> plot (0.0f, 0.0f, 400.0f, 300.0f);
    const auto path = infopanel::dynamicsgraph::makeCurvePath (rising, 5, plot, 0.0f);
    juce::PathFlatteningIterator it (path, {}, 0.05f);
    // Start values outside the plot let the first segment pass both comparisons.
    auto lastX = -1.0f, lastY = 1.0e9f;
    EXPECT_FLOAT_EQ (path.getBounds().getX(), 0.0f);
    EXPECT_NEAR (path.getBounds().getRight(), 400.0f, 1.0e-3f);

    while (it.next())
    {
        EXPECT_GE (it.x2, lastX - 1.0e-3f);
        EXPECT_LE (it.y2, lastY + 1.0e-3f);   // rising levels go up the screen
        lastX = it.x2;
        lastY = it.y2;
    }

    EXPECT_NEAR (lastY, infopanel::dynamicsgraph::levelToY (-3.0f, plot, 0.0f), 1.0e-3f);

    // Control levels are clamped to the axis: a curve along the bottom stays on it.
    const float low[] = { -80.0f, -70.0f, -65.0f };
    EXPECT_FLOAT_EQ (infopanel::dynamicsgraph::makeCurvePath (low, 3, plot, 0.0f).getBounds().getHeight(), 0.0f);
}

TEST (DynamicsGraphPaint, StoresGeometryAndHandlesAndKeepsScalesDuringDrags)
{
    juce::Image image (juce::Image::ARGB, 320, 160, true);
    juce::Graphics g (image);
    DynamicsGraphView view;
    auto e = layers ({ -40.0f, -30.0f, -20.0f, -10.0f }, 1.0f);
    // The target is below -60 dB, which checks that the handle is clamped to the plot and stays
    // within reach of the pointer.
    e.settings.low = -75.0f;    // below the axis: its handle sits on the bottom line
    e.settings.high = -10.0f;
    DynamicsGraphSnapshot s;
    s.evaluation = &e;

    const juce::Rectangle<int> area (0, 0, 320, 160);
    view.paint (g, area, s);
    // Inner box 7, 3; label row 10, gap 3; 10 for the V labels.
    EXPECT_EQ (view.plotBounds, (juce::Rectangle<float> (29.0f, 16.0f, 262.0f, 131.0f)));
    // This first paint runs without a drag and so sets the scales that the later paints are
    // expected to keep.
    EXPECT_FLOAT_EQ (view.topDb, 10.0f);
    EXPECT_FLOAT_EQ (view.roundRobinScaleDb, 4.0f);
    EXPECT_FLOAT_EQ (view.pixelsPerRoundRobinDb, 131.0f / 8.0f);
    EXPECT_EQ (view.handleBoxes[0].getCentre(), juce::Point<float> (29.0f, view.plotBounds.getBottom()));
    EXPECT_EQ (view.handleBoxes[1].getCentre(), juce::Point<float> (291.0f, infopanel::dynamicsgraph::levelToY (-10.0f, view.plotBounds, 10.0f)));
    EXPECT_FLOAT_EQ (view.handleBoxes[1].getWidth(), 14.0f);

    // A wider spread and a louder layer would move both scales, but a target drag freezes them.
    auto louder = layers ({ -40.0f, -30.0f, -20.0f, 8.0f }, 5.0f);
    // Left to itself, the spread of 5 dB would need a scale of 10, and the layer at 8 dB with its
    // whisker a top above 10.
    s.evaluation = &louder;
    s.dragKind = 1;
    view.paint (g, area, s);
    EXPECT_FLOAT_EQ (view.topDb, 10.0f);
    EXPECT_FLOAT_EQ (view.roundRobinScaleDb, 4.0f);

    s.dragKind = 3;   // a slider drag freezes only the round-robin scale
    view.paint (g, area, s);
    EXPECT_FLOAT_EQ (view.roundRobinScaleDb, 4.0f);
    EXPECT_GT (view.topDb, 10.0f);

    // An evaluation that is not valid draws its message and leaves the stored geometry alone.
    const auto kept = view.handleBoxes;
    // A default evaluation is not valid. The narrower area would move the handles if the geometry
    // were stored again, so unchanged boxes show that the paint stopped before that.
    Evaluation invalid;
    s.evaluation = &invalid;
    view.paint (g, area.withWidth (100), s);
    EXPECT_EQ (view.handleBoxes, kept);
}
