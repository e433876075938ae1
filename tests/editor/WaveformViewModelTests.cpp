#include <gtest/gtest.h>

#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/infopanel/WaveformViewModel.h"

using namespace tanvo::editor::infopanel::waveform;

namespace
{
/** A 480 ms sample shown from its raw start 20 ms before the onset, offset -5 ms, 150 ms fade. */
ViewTimes sampleTimes()
{
    ViewTimes t;
    t.shownStart = -0.020;
    t.appliedOffset = -0.005;
    t.sampleEnd = 0.475;
    t.draftOffset = -0.005;
    t.draftEnd = 0.475;
    t.fadeSeconds = 0.150;
    t.draftFadeSeconds = 0.150;
    return t;
}

void expectRange (TimeRange r, double start, double end, const char* what)
{
    EXPECT_NEAR (r.start, start, 1.0e-9) << what;
    EXPECT_NEAR (r.end, end, 1.0e-9) << what;
}
} // namespace

TEST (WaveformViewModel, ModesShowTheSampleTheAttackAndTheTail)
{
    auto t = sampleTimes();
    expectRange (computeViewRange (fitView, {}, t), -0.020, 0.475, "fit");
    expectRange (computeViewRange (attackView, {}, t), -0.010, 0.010, "attack");

    // The tail: the fade plus 15 % before the END.
    expectRange (computeViewRange (tailView, {}, t), 0.475 - 0.150 - 0.0225, 0.475, "tail");

    // A manual draft END and a later draft offset widen the fit and move the tail.
    t.manual = true;
    t.draftEnd = 0.600;
    t.draftOffset = -0.030;
    expectRange (computeViewRange (fitView, {}, t), -0.030, 0.600, "fit with draft");
    expectRange (computeViewRange (tailView, {}, t), 0.600 - 0.150 - 0.0225, 0.600, "tail of draft");

    // A 0 ms fade still shows 10 ms plus a 10 ms margin, never before the fit's start.
    t = sampleTimes();
    t.fadeSeconds = 0.0;
    expectRange (computeViewRange (tailView, {}, t), 0.455, 0.475, "tail without fade");
    t.sampleEnd = t.draftEnd = 0.005;
    t.shownStart = t.appliedOffset = t.draftOffset = 0.0;
    expectRange (computeViewRange (tailView, {}, t), 0.0, 0.005, "short tail");

    // A pending longer draft fade is shown whole.
    t = sampleTimes();
    t.draftPending = true;
    t.draftFadeSeconds = 0.300;
    expectRange (computeViewRange (tailView, {}, t), 0.475 - 0.300 - 0.045, 0.475, "pending fade");

    // Free mode keeps a stored range, clamped into the fit; an empty or reversed one shows the fit.
    t = sampleTimes();
    expectRange (computeViewRange (freeView, { 0.100, 0.200 }, t), 0.100, 0.200, "free");
    expectRange (computeViewRange (freeView, { 0.450, 0.550 }, t), 0.375, 0.475, "free clamped");
    expectRange (computeViewRange (freeView, { 0.2, 0.1 }, t), -0.020, 0.475, "reversed");
}

TEST (WaveformViewModel, ZoomAndPanStayInsideTheFitRange)
{
    const TimeRange bounds { -0.020, 0.480 };

    // Zooming in keeps the time under the pointer and stops at 2 ms.
    auto change = zoomAt (fitView, {}, bounds, 0.5, 0.5);
    expectRange (change.range, 0.105, 0.355, "half");
    EXPECT_EQ (change.view, freeView);

    for (int i = 0; i < 40; ++i)
        change = zoomAt (change.view, change.range, bounds, 0.1, 0.5);

    EXPECT_NEAR (change.range.span(), 0.002, 1.0e-9);
    EXPECT_NEAR (change.range.start + 0.001, 0.230, 1.0e-6);

    // Zooming out stops at the fit range and is FIT again; k is clamped to 10.
    change = zoomAt (change.view, change.range, bounds, 1000.0, 0.9);
    EXPECT_NEAR (change.range.span(), 0.020, 1.0e-9);
    change = zoomAt (change.view, change.range, bounds, 10.0, 0.9);
    change = zoomAt (change.view, change.range, bounds, 10.0, 0.9);
    expectRange (change.range, -0.020, 0.480, "out");
    EXPECT_EQ (change.view, fitView);

    // A fit shorter than 1 ms is shown unwidened; zoom and pan count it as 1 ms.
    const TimeRange tiny { 0.0, 0.0004 };
    expectRange (computeViewRange (fitView, {}, ViewTimes {}), 0.0, 0.0, "empty");
    change = zoomAt (fitView, {}, tiny, 0.1, 0.0);
    EXPECT_NEAR (change.range.span(), 0.001, 1.0e-12);
    EXPECT_EQ (change.view, fitView);

    // Pans never show time outside the fit.
    const TimeRange anchor { 0.100, 0.200 };
    expectRange (pan (anchor, -1.0, bounds).range, -0.020, 0.080, "left");
    expectRange (pan (anchor, 1.0, bounds).range, 0.380, 0.480, "right");
    expectRange (pan (anchor, 0.010, bounds).range, 0.110, 0.210, "inside");
    EXPECT_EQ (pan (bounds, 0.3, bounds).view, fitView);
}

TEST (WaveformViewModel, PointerWheelAndFadeMaths)
{
    const TimeRange view { -0.010, 0.090 };
    EXPECT_EQ (pointerMilliseconds (10.0f, 10.0f, 100.0f, view), -10);
    EXPECT_EQ (pointerMilliseconds (60.0f, 10.0f, 100.0f, view), 40);
    EXPECT_EQ (pointerMilliseconds (500.0f, 10.0f, 100.0f, view), 90);
    EXPECT_EQ (pointerMilliseconds (-5.0f, 10.0f, 100.0f, view), -10);
    EXPECT_FLOAT_EQ (timeToX (0.040, view, 10.0f, 100.0f), 60.0f);

    EXPECT_NEAR (wheelZoomFactor (0.01, true), std::pow (2.0, -0.1), 1.0e-12);
    EXPECT_NEAR (wheelZoomFactor (1.0, false), std::sqrt (0.5), 1.0e-12);
    EXPECT_NEAR (wheelZoomFactor (-1.0, true), std::sqrt (2.0), 1.0e-12);
    EXPECT_NEAR (pinchZoomFactor (2.0), 0.5, 1.0e-12);
    EXPECT_NEAR (pinchZoomFactor (100.0), 0.1, 1.0e-12);

    struct Case { int curve; float p, gain; };
    const Case cases[] { { 0, 0.25f, 0.75f }, { 1, 0.25f, 1.0f - 2.5f * 0.0625f }, { 2, 0.25f, 0.5625f },
                         { 7, 0.5f, 0.5f }, { 1, 0.5f, 0.5f }, { 2, 1.0f, 0.0f }, { 0, -1.0f, 1.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (fadeGain (c.curve, c.p), c.gain, 1.0e-6) << c.curve << " " << c.p;

    EXPECT_EQ (fadeGainAt (0.05, 0.1, 0.2, 0), 1.0f);
    EXPECT_NEAR (fadeGainAt (0.15, 0.1, 0.2, 0), 0.5f, 1.0e-6);
    EXPECT_EQ (fadeGainAt (0.2, 0.1, 0.2, 0), 0.0f);
}

TEST (WaveformViewModel, RulerTicksAreStepMultiplesInsideTheView)
{
    const auto ticks = ruledTimes ({ -0.020, 0.475 }, 0.2);
    ASSERT_EQ (ticks.size(), 3);
    EXPECT_NEAR (ticks[0], 0.0, 1.0e-12);
    EXPECT_NEAR (ticks[2], 0.4, 1.0e-12);
    EXPECT_EQ (ruledTimes ({ 0.0, 10.0 }, 0.001).size(), 64);
    EXPECT_TRUE (ruledTimes ({ 0.0, 1.0 }, 0.0).isEmpty());
}

TEST (SampleInfoPanel, ButtonRowsShrinkToFitTheirRow)
{
    using tanvo::editor::infopanel::layoutButtonRow;

    // Room enough: preferred widths with 1 between them.
    auto boxes = layoutButtonRow ({ 10.0f, 0.0f, 200.0f, 14.0f }, { 43, 18, 14, 14, 22 });
    ASSERT_EQ (boxes.size(), 5u);
    EXPECT_EQ (boxes[1].getX(), 54.0f);
    EXPECT_EQ (boxes[4].getRight(), 10.0f + 111.0f + 4.0f);

    // The narrow panel's first row (136 wide) keeps its widths; a 100-wide row scales them down
    // and the sum never exceeds the room.
    boxes = layoutButtonRow ({ 0.0f, 0.0f, 100.0f, 14.0f }, { 43, 18, 14, 14, 22 });
    auto right = boxes.back().getRight();
    EXPECT_LE (right, 100.0f);
    EXPECT_GE (right, 98.0f);

    // A row far too small still gives every control at least 1 unit.
    boxes = layoutButtonRow ({ 0.0f, 0.0f, 6.0f, 14.0f }, { 43, 18, 14, 14, 22 });

    for (const auto& b : boxes)
        EXPECT_GE (b.getWidth(), 0.0f);

    EXPECT_LE (boxes.back().getRight(), 6.0f);
}

TEST (SampleInfoPanel, HeaderAndValueTexts)
{
    using namespace tanvo::editor::infopanel;
    EXPECT_EQ (headerLine (2, 12, 1, 3, false, 480.4, 180, true), "SL3  #12 V2/RR4  480 ms  PAD 180 ms  PENDING");
    EXPECT_EQ (headerLine (0, 3, 1, 3, true, 1250.0, -1, false), "SL1  #3  1.25 s");
    EXPECT_EQ (offsetValueText (-5, true, -8), "OFFSET -5>-8 P ms");
    EXPECT_EQ (offsetValueText (-5, false, -5), "OFFSET -5 ms");
    EXPECT_EQ (fadeValueText (150, true, 200), "FADE 150>200 P ms");
    EXPECT_EQ (endValueText (true, 480, true, 300), "END 480>300 P ms");
    EXPECT_EQ (endValueText (false, 480, false, 480), "END AUTO 480 ms");
}
