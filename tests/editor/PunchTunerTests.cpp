/*
 * Checks the tuner from the arithmetic outwards: the margin round the bounds, the mapping between
 * decibels and gauge position, the texts, the box layout, and then the drag and the painted view.
 * The text test changes one PunchStatus step by step, so each expectation also depends on the
 * flags set above it. The drag test uses a real processor, whose punch run supplies the target and
 * its bounds. The paint test has to paint before it reads a box, because painting fills the view's
 * layout, handle and scale.
 */
#include <gtest/gtest.h>

#include "editor/infopanel/PunchTuner.h"
#include "processor/SyntheticMatrix.h"

using namespace tanvo::editor;
using namespace tanvo::editor::infopanel::punchtuner;
using tanvo::editor::infopanel::PunchTunerSnapshot;
using tanvo::editor::infopanel::PunchTunerView;
using tanvo::test::fillMatrix;

namespace
{
using R = juce::Rectangle<int>;

// One inner list per column, its takes 1 dB apart and the columns 10 dB apart, so column 1 lies
// between a quieter and a louder neighbour.
std::vector<std::vector<float>> fourColumns()
{
    return { { -41.0f, -40.0f, -39.0f }, { -31.0f, -30.0f, -29.0f }, { -21.0f, -20.0f, -19.0f }, { -11.0f, -10.0f, -9.0f } };
}
} // namespace

TEST (PunchTunerScale, BoundsGetAMarginOfFivePointFivePercentAtLeastAQuarterDb)
{
    // The margin is the larger of 0.25 dB and 5.5 % of the distance: 1 dB would give only 0.055,
    // so 0.25 applies, while 20 dB gives 1.1. Equal bounds therefore still yield a scale 0.5 dB
    // wide.
    const struct { float lower, upper, low, high; } cases[] = {
        { -25.0f, -24.0f, -25.25f, -23.75f },   // 1 dB apart: the smallest margin
        { -30.0f, -10.0f, -31.1f, -8.9f },      // 20 dB apart: 1.1 dB
        { -10.0f, -30.0f, -31.1f, -8.9f },      // either order
        { -20.0f, -20.0f, -20.25f, -19.75f },
    };

    for (const auto& c : cases)
    {
        const auto s = scaleFor (c.lower, c.upper);
        EXPECT_NEAR (s.low, c.low, 1.0e-4f) << c.lower << " " << c.upper;
        EXPECT_NEAR (s.high, c.high, 1.0e-4f) << c.lower << " " << c.upper;
    }

    PunchStatus punch;
    punch.lowerBound = -32.0f;
    punch.upperBound = -20.0f;
    punch.corridorLow = -28.0f;
    punch.corridorHigh = -22.0f;
    EXPECT_FLOAT_EQ (boundsShown (punch).low, -32.0f);
    // Pending dynamics switch both ends from the bounds to the corridor.
    punch.dynamicsPending = true;
    EXPECT_FLOAT_EQ (boundsShown (punch).low, -28.0f);
    EXPECT_FLOAT_EQ (boundsShown (punch).high, -22.0f);
}

TEST (PunchTunerScale, LevelsMapAcrossTheGaugeAndDragsFollowThePointerLinearly)
{
    const juce::Rectangle<float> gauge (10.0f, 0.0f, 200.0f, 20.0f);
    const Scale s { -40.0f, -20.0f };
    // With 200 units for 20 dB, -30 lies halfway, at 10 + 100 = 110. Levels off the scale are held
    // at its nearer end.
    const struct { float dB, x; } cases[] = { { -40.0f, 10.0f }, { -30.0f, 110.0f }, { -20.0f, 210.0f }, { -99.0f, 10.0f }, { 3.0f, 210.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (levelToX (c.dB, gauge, s), c.x) << c.dB;

    const auto factor = dbPerUnit (s, gauge.getWidth());
    EXPECT_FLOAT_EQ (factor, 0.1f);
    // The travel since the press times the factor is added to the target held at the press: 30
    // units right at 0.1 give +3 dB, 50 units left give -5 dB.
    EXPECT_FLOAT_EQ (draggedTarget (-30.0f, 110.0f, 140.0f, factor), -27.0f);
    EXPECT_FLOAT_EQ (draggedTarget (-30.0f, 110.0f, 60.0f, factor), -35.0f);
    EXPECT_FLOAT_EQ (dbPerUnit (s, 0.0f), 20.0f);   // a gauge without width still gives a finite factor
}

TEST (PunchTunerTexts, HeaderTargetSuggestionAndNeighbourLabels)
{
    PunchStatus punch;
    // Indices start at 0 and the text at 1, so slot 2 reads SL3 and the passed cell 3, 1 reads
    // V4/RR2. A position in the status wins over the passed cell.
    punch.leadSlot = 2;
    EXPECT_EQ (headerText (punch, 3, 1), "PUNCH V4/RR2  SL3 dBFS");   // no capture position: the REC START cell
    punch.column = 0;
    punch.row = 4;
    EXPECT_EQ (headerText (punch, 3, 1), "PUNCH V1/RR5  SL3 dBFS");

    EXPECT_EQ (lowerNeighbourLabel (0), "LOW");
    // Index 3 is V4 on screen, so its neighbours are V3 and V5. Index 5 is the last of six columns
    // and has none above it.
    EXPECT_EQ (lowerNeighbourLabel (3), "V3");
    EXPECT_EQ (upperNeighbourLabel (3, 6), "V5");
    EXPECT_EQ (upperNeighbourLabel (5, 6), "HIGH");

    punch.target = -24.04f;
    EXPECT_EQ (targetText (punch), "FIXED -24.0");
    punch.editable = true;
    EXPECT_EQ (targetText (punch), "TARGET -24.0");

    // No flag is cleared on the way down, so the sequence fixes which one wins: a suggestion over
    // a column without a model, pending dynamics over the suggestion, an open corridor over the
    // conflict.
    EXPECT_EQ (suggestionText (punch), "NO RECOMMENDATION");
    punch.columnWithoutModel = true;
    EXPECT_EQ (suggestionText (punch), "RECORD BLOCKED");
    punch.suggested = true;
    punch.suggestion = -22.5f;
    punch.minimum = -26.0f;
    punch.maximum = -21.0f;
    // Half the distance from minimum to maximum: (-21 + 26) / 2 = 2.5.
    EXPECT_EQ (suggestionText (punch), "SUGGESTED -22.5 +/-2.5");
    punch.dynamicsPending = true;
    EXPECT_EQ (suggestionText (punch), "PREVIEW: NEIGHBOUR CONFLICT");
    punch.corridorOpen = true;
    punch.suggestedTarget = -23.0f;
    punch.halfWidth = 1.75f;
    // The preview reads suggestedTarget and halfWidth instead of suggestion and the limits; 1.75
    // is rounded to 1.8.
    EXPECT_EQ (suggestionText (punch), "SUGGESTED PREVIEW -23.0 +/-1.8");
    EXPECT_FLOAT_EQ (suggestionLevel (punch), -23.0f);

    EXPECT_EQ (centredIn ({ 0, 0, 100, 10 }, 95.0f, 40), R (60, 0, 40, 10));   // held inside the row
    EXPECT_EQ (centredIn ({ 0, 0, 100, 10 }, 50.0f, 170), R (0, 0, 100, 10));
}

TEST (PunchTunerLayout, NarrowBodyKeepsStopAtTheBottomAndWideBodyAlignsWithDynamics)
{
    {
        SCOPED_TRACE ("narrow");
        // The box ends at 249 and the chip at 247, clear of the rows above, which end at 214.
        // Without expansion no callback is needed.
        const auto l = layoutBody ({ 7, 100, 136, 150 }, false, nullptr);
        EXPECT_TRUE (l.dynamicsArea.isEmpty());
        EXPECT_EQ (l.tunerBox, R (7, 105, 136, 144));
        EXPECT_EQ (l.stop, R (13, 232, 124, 15));
        EXPECT_TRUE (l.apply.isEmpty());
        EXPECT_EQ (l.header, R (12, 109, 126, 12));
        EXPECT_EQ (l.targetRow, R (12, 121, 126, 10));
        EXPECT_EQ (l.gauge, R (14, 135, 122, 53));
        EXPECT_EQ (l.suggestionRow, R (12, 192, 126, 10));
        EXPECT_EQ (l.boundRow, R (12, 202, 126, 12));
    }
    {
        SCOPED_TRACE ("expanded: the right part goes to the compact Dynamics panel");
        R given;
        // 683 less a gap of 7 leaves two halves of 338. The callback gets the right one and
        // returns the area it used; the tuner box takes over that height, 99, while dynamicsArea
        // stays the full area handed out.
        const auto l = layoutBody ({ 7, 100, 683, 150 }, true, [&given] (R area)
                                   {
                                       given = area;
                                       return R (area.getX(), area.getY(), area.getWidth(), 99);
                                   });
        EXPECT_EQ (given, R (352, 104, 338, 146));
        EXPECT_EQ (l.dynamicsArea, given);
        EXPECT_EQ (l.tunerBox, R (7, 104, 338, 99));
        // The chips share the top and height of the compact panel's first control row (band of 37, rows of 18).
        EXPECT_EQ (l.stop, R (8, 213, 167, 18));
        EXPECT_EQ (l.apply, R (176, 213, 169, 18));
        EXPECT_EQ (l.header.getY(), 108);
    }
    {
        SCOPED_TRACE ("expanded but 380 wide: no Dynamics panel");
        const auto l = layoutBody ({ 0, 0, 380, 150 }, true, [] (R) { ADD_FAILURE(); return R(); });
        EXPECT_TRUE (l.dynamicsArea.isEmpty());
    }
}

TEST (PunchTunerDrag, TargetFollowsTheDragAndADoublePressReturnsToTheSuggestion)
{
    TanvoAudioProcessor p;
    fillMatrix (p, fourColumns());
    TargetDrag drag;

    // A refused press returns its reason and starts no drag; here no punch run has been started
    // yet.
    EXPECT_EQ (drag.press (p, 50.0f, 1, { -40.0f, -20.0f }, 200.0f), "SELECT FULL COLUMN TO CHANGE TARGET");
    EXPECT_FALSE (drag.isActive());

    ASSERT_TRUE (p.startPunch (1, 0));
    const auto status = p.getPunchStatus();
    ASSERT_TRUE (status.editable);
    const auto scale = scaleFor (status.lowerBound, status.upperBound);

    p.captureArmed = true;
    EXPECT_EQ (drag.press (p, 50.0f, 1, scale, 200.0f), "PAUSE TO CHANGE TARGET");
    p.captureArmed = false;

    EXPECT_EQ (drag.press (p, 50.0f, 1, scale, 200.0f), "");
    ASSERT_TRUE (drag.isActive());
    // Both moves are measured from the press at 50 and the target held then, so 47 means -3 units
    // from the start and not -3 on top of the first move.
    const auto factor = dbPerUnit (scale, 200.0f);
    ASSERT_TRUE (drag.drag (p, 52.0f));
    EXPECT_NEAR (p.getPunchStatus().target, status.target + 2.0f * factor, 1.0e-3f);
    ASSERT_TRUE (drag.drag (p, 47.0f));
    EXPECT_NEAR (p.getPunchStatus().target, status.target - 3.0f * factor, 1.0e-3f);
    drag.release();
    EXPECT_FALSE (drag.drag (p, 80.0f));

    // This part runs only if the processor offers a suggestion for the column. A click count of 2
    // resets the target at once and leaves no drag active.
    if (status.suggested)
    {
        EXPECT_EQ (drag.press (p, 10.0f, 2, scale, 200.0f), "TARGET RESET TO SUGGESTED");
        EXPECT_NEAR (p.getPunchStatus().target, status.suggestion, 1.0e-3f);
        EXPECT_FALSE (drag.isActive());
    }
}

TEST (PunchTunerPaint, ConflictHidesCorridorAndTargetHandleAndKeepsScaleDuringDrags)
{
    juce::Image image (juce::Image::ARGB, 200, 260, true);
    juce::Graphics g (image);
    PunchTunerView view;
    PunchTunerSnapshot s;
    s.punch.column = 1;
    s.punch.row = 0;
    s.punch.editable = true;
    s.punch.lowerBound = -32.0f;
    s.punch.upperBound = -28.0f;
    s.columnCount = 4;
    view.paint (g, { 7, 100, 136, 150 }, s);
    EXPECT_FALSE (view.targetHandle.isEmpty());
    EXPECT_EQ (view.hoverText (view.layout.stop.getCentre()), "Stop replacement recording and keep completed takes.");
    EXPECT_EQ (view.hoverText (view.targetLabel.getCentre()), "Drag to adjust TARGET. Double-click to return it to SUGGESTED.");
    const auto kept = view.scale;

    // New bounds would change the decibels per unit of travel under the pointer, so the scale must
    // stay frozen while the drag lasts.
    s.punch.lowerBound = -50.0f;
    s.targetDragging = true;
    view.paint (g, { 7, 100, 136, 150 }, s);
    EXPECT_FLOAT_EQ (view.scale.low, kept.low);

    // With the drag over, the new bounds count: they are 22 dB apart, so the margin is 1.21 and
    // the low end -51.21.
    s.targetDragging = false;
    s.punch.columnWithoutModel = true;
    view.paint (g, { 7, 100, 136, 150 }, s);
    EXPECT_TRUE (view.targetHandle.isEmpty());
    EXPECT_TRUE (view.targetLabel.isEmpty());
    EXPECT_FLOAT_EQ (view.scale.low, -50.0f - 22.0f * 0.055f);
}
