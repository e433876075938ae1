#include <gtest/gtest.h>

#include "editor/infopanel/SampleInfoPanelController.h"

using namespace tanvo::editor;
using infopanel::SampleInfoPanelController;
using infopanel::waveform::TimeRange;

namespace
{
/** A controller over a 480 ms sample shown from 20 ms before the onset, its waveform area 400
    units wide from x = 100. */
struct ControllerFixture
{
    bool hasAudio = true;
    int refreshes = 0;
    infopanel::waveform::ViewTimes times;
    SampleInfoPanelController controller { { [this] { ++refreshes; },
                                             [this] { return hasAudio; },
                                             [this] { return times; } } };
    const juce::Rectangle<float> area { 100.0f, 50.0f, 400.0f, 80.0f };

    ControllerFixture()
    {
        times.shownStart = -0.020;
        times.appliedOffset = -0.005;
        times.sampleEnd = 0.475;
        times.draftOffset = -0.005;
        times.draftEnd = 0.475;
        times.fadeSeconds = 0.150;
        times.draftFadeSeconds = 0.150;
        controller.fitView (true);
    }

    double timeAt (float x) const
    {
        const auto r = controller.getViewRange();
        return r.start + (double) ((x - area.getX()) / area.getWidth()) * r.span();
    }

    juce::Point<float> at (float x) const { return { x, area.getCentreY() }; }
};

void expectRange (TimeRange r, TimeRange expected, const char* what)
{
    EXPECT_NEAR (r.start, expected.start, 1.0e-9) << what;
    EXPECT_NEAR (r.end, expected.end, 1.0e-9) << what;
}
} // namespace

TEST (SampleInfoPanelController, ZoomKeepsTheTimeUnderThePointerInPlace)
{
    for (const auto x : { 130.0f, 300.0f, 460.0f })
    {
        ControllerFixture f;
        const auto before = f.timeAt (x);
        const auto span = f.controller.getViewRange().span();

        ASSERT_TRUE (f.controller.zoomAt (f.at (x), f.area, 0.5, true)) << x;
        EXPECT_NEAR (f.timeAt (x), before, 1.0e-9) << x;
        EXPECT_NEAR (f.controller.getViewRange().span(), span * 0.5, 1.0e-9) << x;
        EXPECT_EQ (f.controller.getView(), infopanel::waveform::freeView) << x;
        EXPECT_EQ (f.refreshes, 1) << "the cell is re-read before a zoom";
    }
}

TEST (SampleInfoPanelController, ZoomStaysInsideTheSampleAndReturnsToFit)
{
    ControllerFixture f;
    const auto fit = f.controller.getFitRange();
    expectRange (f.controller.getViewRange(), fit, "fitted");

    // Zoomed in near the left edge, then out around a point near the right edge: the range never
    // leaves the sample, and covering it all again is FIT.
    ASSERT_TRUE (f.controller.zoomAt (f.at (104.0f), f.area, 0.25, true));
    EXPECT_GE (f.controller.getViewRange().start, fit.start);
    ASSERT_TRUE (f.controller.zoomAt (f.at (495.0f), f.area, 2.0, true));
    EXPECT_GE (f.controller.getViewRange().start, fit.start);
    EXPECT_LE (f.controller.getViewRange().end, fit.end);
    ASSERT_TRUE (f.controller.zoomAt (f.at (495.0f), f.area, 8.0, true));
    expectRange (f.controller.getViewRange(), fit, "zoomed out");
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::fitView);
}

TEST (SampleInfoPanelController, ZoomAndPanAreRefusedOutsideAShownWaveform)
{
    struct Case { const char* what; float x; bool shown; bool audio; };
    for (const auto& c : { Case { "outside the area", 90.0f, true, true }, Case { "waveform not shown", 300.0f, false, true },
                           Case { "no audio", 300.0f, true, false } })
    {
        ControllerFixture f;
        f.hasAudio = c.audio;
        const auto before = f.controller.getViewRange();

        EXPECT_FALSE (f.controller.zoomAt (f.at (c.x), f.area, 0.5, c.shown)) << c.what;
        EXPECT_FALSE (f.controller.panBy (f.at (c.x), f.area, 1.0, c.shown)) << c.what;
        expectRange (f.controller.getViewRange(), before, c.what);
        EXPECT_EQ (f.controller.getView(), infopanel::waveform::fitView) << c.what;
    }
}

TEST (SampleInfoPanelController, DragOfTheViewKeepsTheGrabbedTimeUnderThePointer)
{
    ControllerFixture f;
    const auto fit = f.controller.getFitRange();
    ASSERT_TRUE (f.controller.zoomAt (f.at (300.0f), f.area, 0.25, true));
    const auto zoomed = f.controller.getViewRange();
    const auto grabbed = f.timeAt (300.0f);

    f.controller.beginViewDrag (300.0f);
    ASSERT_TRUE (f.controller.dragView (340.0f, f.area.getWidth()));
    EXPECT_NEAR (f.timeAt (340.0f), grabbed, 1.0e-6);   // pointer positions are floats
    EXPECT_NEAR (f.controller.getViewRange().span(), zoomed.span(), 1.0e-9);
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::freeView);

    // Far past the sample's start the view stops at it; back at the press it is where it began.
    ASSERT_TRUE (f.controller.dragView (2000.0f, f.area.getWidth()));
    EXPECT_NEAR (f.controller.getViewRange().start, fit.start, 1.0e-9);
    ASSERT_TRUE (f.controller.dragView (300.0f, f.area.getWidth()));
    expectRange (f.controller.getViewRange(), zoomed, "back at the press");

    // Without audio a drag does nothing.
    f.hasAudio = false;
    EXPECT_FALSE (f.controller.dragView (200.0f, f.area.getWidth()));
    expectRange (f.controller.getViewRange(), zoomed, "no audio");
}

TEST (SampleInfoPanelController, WheelPanMovesSeventyPercentOfTheSpanPerStep)
{
    ControllerFixture f;
    ASSERT_TRUE (f.controller.zoomAt (f.at (300.0f), f.area, 0.25, true));
    const auto zoomed = f.controller.getViewRange();

    ASSERT_TRUE (f.controller.panBy (f.at (300.0f), f.area, -0.1, true));
    EXPECT_NEAR (f.controller.getViewRange().start, zoomed.start + 0.07 * zoomed.span(), 1.0e-9);
    EXPECT_NEAR (f.controller.getViewRange().span(), zoomed.span(), 1.0e-9);

    // A FIT view has nowhere to go.
    f.controller.fitView (true);
    ASSERT_TRUE (f.controller.panBy (f.at (300.0f), f.area, 1.0, true));
    expectRange (f.controller.getViewRange(), f.controller.getFitRange(), "fit");
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::fitView);
}
