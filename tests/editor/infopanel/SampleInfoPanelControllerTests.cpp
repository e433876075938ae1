/*
 * Tests the sample info panel's controller without an editor, by handing it lambdas in place of
 * the editor's callbacks and feeding it pointer positions. One fixture supplies sample times and
 * serves the tests that compare the visible time range before and after a zoom, pan or drag. The
 * other places hit boxes by hand and records the actions, repaints and handle drags that come back
 * through the lambdas. The lambdas read the fixture's fields when they are called, so a test can
 * change a field such as hasAudio midway and the next call sees it.
 */
#include <gtest/gtest.h>

#include "editor/infopanel/SampleInfoPanelController.h"

#include <tuple>
#include <vector>

using namespace tanvo::editor;
using infopanel::SampleInfoPanelController;
using infopanel::waveform::TimeRange;

namespace
{
/** A controller over a 480 ms sample shown from 20 ms before the onset, its waveform area 400
    units wide from x = 100. */
struct ControllerFixture
{
    // These fields stand before the controller because its callbacks capture this and read them;
    // members are initialised in declaration order, so they hold their values before the
    // controller is built.
    bool hasAudio = true;
    int refreshes = 0;
    infopanel::waveform::ViewTimes times;
    SampleInfoPanelController controller { { [this] { ++refreshes; },
                                             [this] { return hasAudio; },
                                             [this] { return times; },
                                             [] { return false; },
                                             [] { return 1; },
                                             [] (infopanel::PanelAction) {},
                                             [] {},
                                             [] { return true; },
                                             [] { return true; },
                                             [] (infopanel::WaveformDrag, int) {} } };
    const juce::Rectangle<float> area { 100.0f, 50.0f, 400.0f, 80.0f };

    ControllerFixture()
    {
        // Times are in seconds from the onset. The sample runs from -5 ms to 475 ms, which makes
        // its 480 ms, and each draft value equals the applied one.
        times.shownStart = -0.020;
        times.appliedOffset = -0.005;
        times.sampleEnd = 0.475;
        times.draftOffset = -0.005;
        times.draftEnd = 0.475;
        times.fadeSeconds = 0.150;
        times.draftFadeSeconds = 0.150;
        // The fit has to come after the assignments above, because the controller sees the times
        // only through its callback.
        controller.fitView (true);
    }

    // Maps x linearly onto the visible range: x = 300 lies (300 - 100) / 400 = 0.5 of the way
    // across, so it gives the middle of the range. It asks for the current range on each call, so
    // the same x gives another time once the view has moved.
    double timeAt (float x) const
    {
        const auto r = controller.getViewRange();
        return r.start + (double) ((x - area.getX()) / area.getWidth()) * r.span();
    }

    // Uses the area's vertical centre, y = 90, so that x alone decides whether a point is inside
    // the area.
    juce::Point<float> at (float x) const { return { x, area.getCentreY() }; }
};

// Compares both ends to within a nanosecond, since the ranges come out of floating point
// arithmetic; the text in what names the step that failed.
void expectRange (TimeRange r, TimeRange expected, const char* what)
{
    EXPECT_NEAR (r.start, expected.start, 1.0e-9) << what;
    EXPECT_NEAR (r.end, expected.end, 1.0e-9) << what;
}
} // namespace

// A factor of 0.5 halves the span, and the start must shift so that the pointer's fraction of the
// width still falls on the same time. The three positions lie at 0.075, 0.5 and 0.9 of the width,
// so a zoom that worked only around the centre would fail at the outer two.
TEST (SampleInfoPanelController, ZoomKeepsTheTimeUnderThePointerInPlace)
{
    for (const auto x : { 130.0f, 300.0f, 460.0f })
    {
        // A new fixture for each position starts again from the fitted view and from a refresh
        // count of zero.
        ControllerFixture f;
        const auto before = f.timeAt (x);
        const auto span = f.controller.getViewRange().span();

        ASSERT_TRUE (f.controller.zoomAt (f.at (x), f.area, 0.5, true)) << x;
        EXPECT_NEAR (f.timeAt (x), before, 1.0e-9) << x;
        EXPECT_NEAR (f.controller.getViewRange().span(), span * 0.5, 1.0e-9) << x;
        EXPECT_EQ (f.controller.getView(), infopanel::waveform::freeView) << x;
        // The count is exactly one, so the fit in the fixture's constructor must not refresh
        // either.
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
    // The pointer is now 0.9875 across. Doubling the span to half the fit while holding the time
    // there would put the start about 0.24 of the fitted span before the sample, so the range has
    // to be pushed back inside. Here the limit wins over keeping the time under the pointer.
    ASSERT_TRUE (f.controller.zoomAt (f.at (495.0f), f.area, 2.0, true));
    EXPECT_GE (f.controller.getViewRange().start, fit.start);
    EXPECT_LE (f.controller.getViewRange().end, fit.end);
    // Half the fitted span times 8 would be four times the fit, so the range is cut back to the
    // whole of it and the view changes from free to FIT.
    ASSERT_TRUE (f.controller.zoomAt (f.at (495.0f), f.area, 8.0, true));
    expectRange (f.controller.getViewRange(), fit, "zoomed out");
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::fitView);
}

TEST (SampleInfoPanelController, ZoomAndPanAreRefusedOutsideAShownWaveform)
{
    // Each case breaks one condition and leaves the other two met: x = 90 is left of the area's
    // edge at 100, while x = 300 is its centre.
    struct Case { const char* what; float x; bool shown; bool audio; };
    for (const auto& c : { Case { "outside the area", 90.0f, true, true }, Case { "waveform not shown", 300.0f, false, true },
                           Case { "no audio", 300.0f, true, false } })
    {
        ControllerFixture f;
        f.hasAudio = c.audio;
        const auto before = f.controller.getViewRange();

        // Zoom and pan share the same conditions, and a refused call must return false and leave
        // both the range and the kind of view as they were.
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
    // Zooming to a quarter around the centre leaves the view with 0.375 of the fitted span free on
    // either side, which gives the drag room to move.
    ASSERT_TRUE (f.controller.zoomAt (f.at (300.0f), f.area, 0.25, true));
    const auto zoomed = f.controller.getViewRange();
    const auto grabbed = f.timeAt (300.0f);

    f.controller.beginViewDrag (300.0f);
    // Moving 40 of 400 units to the right shifts the range a tenth of its span earlier, well
    // within the free room, so no limit interferes with the grabbed time.
    ASSERT_TRUE (f.controller.dragView (340.0f, f.area.getWidth()));
    EXPECT_NEAR (f.timeAt (340.0f), grabbed, 1.0e-6);   // pointer positions are floats
    EXPECT_NEAR (f.controller.getViewRange().span(), zoomed.span(), 1.0e-9);
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::freeView);

    // Far past the sample's start the view stops at it; back at the press it is where it began.
    ASSERT_TRUE (f.controller.dragView (2000.0f, f.area.getWidth()));
    EXPECT_NEAR (f.controller.getViewRange().start, fit.start, 1.0e-9);
    // The drag must be worked out from the range at the press, not from the last position. Adding
    // up steps would lose the distance cut off at the limit, and the view would not come back to
    // where it began.
    ASSERT_TRUE (f.controller.dragView (300.0f, f.area.getWidth()));
    expectRange (f.controller.getViewRange(), zoomed, "back at the press");

    // Without audio a drag does nothing.
    f.hasAudio = false;
    EXPECT_FALSE (f.controller.dragView (200.0f, f.area.getWidth()));
    expectRange (f.controller.getViewRange(), zoomed, "no audio");
}

// The distance is 0.7 of the visible span for each unit of wheel movement, with the opposite sign:
// -0.1 moves the view 0.07 of its span later. Because it scales with the span, a step covers the
// same part of the screen at every zoom.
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
    // The pan still returns true although nothing moves, and the view must stay FIT rather than
    // turn into a free view with the same range.
    ASSERT_TRUE (f.controller.panBy (f.at (300.0f), f.area, 1.0, true));
    expectRange (f.controller.getViewRange(), f.controller.getFitRange(), "fit");
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::fitView);
}

namespace
{
/** A controller whose hit boxes a paint would have left: the WAVEFORM tab's buttons in one row, the
    value boxes below them, the grip at the panel's bottom right. What a press asks of the editor is
    recorded. */
struct PressFixture
{
    // pending answers whether a draft awaits applying, and slots is the slot count that the
    // overlay button depends on.
    bool pending = false;
    int slots = 2;
    int repaints = 0;
    std::vector<infopanel::PanelAction> actions;
    // Holds the pressed button as seen from inside the action callback; -1 means that no action
    // has run, which differs from 0 for no button pressed.
    int pressedWhenRun = -1;
    bool leadSlot = true, endDraftReady = true, hasAudio = true;
    std::vector<std::pair<infopanel::WaveformDrag, int>> handleDrags;
    SampleInfoPanelController controller { { [] {}, [this] { return hasAudio; }, [] { return infopanel::waveform::ViewTimes {}; },
                                             [this] { return pending; }, [this] { return slots; },
                                             [this] (infopanel::PanelAction a)
                                             {
                                                 // This runs while pressControl is still under way,
                                                 // so it captures the state the editor would see at
                                                 // that moment, before the press returns.
                                                 actions.push_back (a);
                                                 pressedWhenRun = controller.getPressedApplyButton();
                                             },
                                             [this] { ++repaints; },
                                             [this] { return leadSlot; },
                                             [this] { return endDraftReady; },
                                             [this] (infopanel::WaveformDrag d, int ms) { handleDrags.push_back ({ d, ms }); } } };

    PressFixture()
    {
        // The reference leads to the controller's own boxes, so filling them here stands in for
        // the paint that would otherwise do it.
        auto& b = controller.getHitBoxes();

        // Boxes are 18 wide at a pitch of 20, which leaves 2 units between neighbours, so a
        // button's centre hits that button alone.
        for (int i = 0; i < infopanel::controlCount; ++i)
            b.controls[(size_t) i] = { 10.0f + 20.0f * (float) i, 10.0f, 18.0f, 12.0f };

        b.offsetBox = { 10.0f, 30.0f, 40.0f, 12.0f };
        b.endBox = { 60.0f, 30.0f, 40.0f, 12.0f };
        b.fadeBox = { 110.0f, 30.0f, 40.0f, 12.0f };
        b.waveformArea = { 10.0f, 50.0f, 300.0f, 80.0f };
        b.grip = { 300.0f, 140.0f, 10.0f, 6.0f };
    }

    // Looks up the box at call time, so a press follows the box if a test has moved it.
    juce::Point<float> on (infopanel::Control c) const { return controller.getHitBoxes().controls[(size_t) c].getCentre(); }
};
} // namespace

TEST (SampleInfoPanelController, PressesAskTheEditorForTheirAction)
{
    using infopanel::PanelAction;
    // repaints is the number of repaint requests expected during the press itself; several actions
    // expect none from the controller.
    struct Case { const char* what; infopanel::Control control; bool pending; std::vector<PanelAction> actions; int repaints; };
    const Case cases[] {
        { "auto trim", infopanel::autoTrimButton, false, { PanelAction::autoTrim }, 0 },
        { "undo", infopanel::undoButton, false, { PanelAction::undoAutoTrim }, 0 },
        { "cancel with a draft", infopanel::cancelButton, true, { PanelAction::cancelDraft }, 0 },
        { "polarity", infopanel::polarityButton, false, { PanelAction::polarity }, 0 },
        { "fit", infopanel::fitButton, false, { PanelAction::fit }, 1 },
        { "manual end", infopanel::manualButton, false, { PanelAction::manualEnd }, 1 },
        { "fade curve", infopanel::curveButton, false, { PanelAction::fadeCurve }, 1 },
    };

    for (const auto& c : cases)
    {
        PressFixture f;
        // Only the cancel case sets this, because without a pending draft its press would be
        // refused and no action recorded.
        f.pending = c.pending;
        EXPECT_TRUE (f.controller.pressControl (f.on (c.control), 1)) << c.what;
        EXPECT_EQ (f.actions, c.actions) << c.what;
        EXPECT_EQ (f.repaints, c.repaints) << c.what;
        EXPECT_EQ (f.controller.getPressedApplyButton(), 0) << c.what;
    }

    // The value boxes open their typed entry.
    PressFixture f;
    const auto& b = f.controller.getHitBoxes();

    // The second argument of pressControl is the click count. The three presses share one fixture,
    // so their actions pile up in the order of the boxes.
    for (auto box : { b.offsetBox, b.endBox, b.fadeBox })
        EXPECT_TRUE (f.controller.pressControl (box.getCentre(), 1));

    EXPECT_EQ (f.actions, (std::vector { PanelAction::offsetEntry, PanelAction::endEntry, PanelAction::fadeEntry }));

    // A double click on the waveform fits it; a single one is left to the waveform area's drag.
    f.actions.clear();
    // False tells the caller that the press was not used, so that it can go on to start a drag in
    // the waveform area.
    EXPECT_FALSE (f.controller.pressControl (b.waveformArea.getCentre(), 1));
    EXPECT_TRUE (f.actions.empty());
    EXPECT_TRUE (f.controller.pressControl (b.waveformArea.getCentre(), 2));
    EXPECT_EQ (f.actions, std::vector { PanelAction::fit });
}

TEST (SampleInfoPanelController, ApplyAndCancelNeedAPendingDraftAndApplyStaysPressedUntilReleased)
{
    using infopanel::PanelAction;

    // With nothing pending these presses return false, run no action and leave no button held.
    for (const auto control : { infopanel::applyCellButton, infopanel::applyAllButton, infopanel::cancelButton })
    {
        PressFixture f;
        EXPECT_FALSE (f.controller.pressControl (f.on (control), 1)) << control;
        EXPECT_TRUE (f.actions.empty()) << control;
        EXPECT_EQ (f.controller.getPressedApplyButton(), 0) << control;
    }

    // The pressed state is a number: 1 for APPLY CELL, 2 for APPLY ALL and 0 for neither.
    for (const auto& [control, pressed, action] : { std::tuple { infopanel::applyCellButton, 1, PanelAction::applyCell },
                                                   std::tuple { infopanel::applyAllButton, 2, PanelAction::applyAll } })
    {
        PressFixture f;
        f.pending = true;

        EXPECT_TRUE (f.controller.pressControl (f.on (control), 1));
        EXPECT_EQ (f.actions, std::vector { action });
        EXPECT_EQ (f.pressedWhenRun, pressed) << "the button shows pressed before the editor starts applying";
        // The press asks for one repaint, so the pressed look can be drawn.
        EXPECT_EQ (f.repaints, 1);
        EXPECT_EQ (f.controller.getPressedApplyButton(), pressed);

        f.controller.releaseApplyButton();
        EXPECT_EQ (f.controller.getPressedApplyButton(), 0);
    }

    PressFixture f;
    f.pending = true;
    ASSERT_TRUE (f.controller.pressControl (f.on (infopanel::applyAllButton), 1));
    f.controller.pointerLeft();
    EXPECT_EQ (f.controller.getPressedApplyButton(), 0) << "leaving the editor lets go of the button";
}

TEST (SampleInfoPanelController, OverlayTogglesOnlyWithTwoSlotsAndAttackTailSetTheView)
{
    PressFixture f;
    EXPECT_TRUE (f.controller.pressControl (f.on (infopanel::overlayButton), 1));
    EXPECT_TRUE (f.controller.isOverlayOn());
    EXPECT_TRUE (f.controller.pressControl (f.on (infopanel::overlayButton), 1));
    EXPECT_FALSE (f.controller.isOverlayOn());

    // The overlay is off at this point, so a toggle that ignored the slot count would turn it on
    // and fail the check below.
    f.slots = 1;
    EXPECT_TRUE (f.controller.pressControl (f.on (infopanel::overlayButton), 1)) << "the press is used even so";
    EXPECT_FALSE (f.controller.isOverlayOn());
    // All three presses repaint, including the one that changed nothing.
    EXPECT_EQ (f.repaints, 3);

    // ATTACK and TAIL change the view inside the controller, so unlike FIT they send no action to
    // the editor.
    EXPECT_TRUE (f.controller.pressControl (f.on (infopanel::attackButton), 1));
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::attackView);
    EXPECT_TRUE (f.controller.pressControl (f.on (infopanel::tailButton), 1));
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::tailView);
    EXPECT_TRUE (f.actions.empty());
}

TEST (SampleInfoPanelController, HoverRepaintsOnlyTheGripAndTheButtonsThePointerLeavesAndEnters)
{
    PressFixture f;
    const auto grip = f.controller.getHitBoxes().grip;
    // The repainted area of a button is its box grown by one unit on each side.
    const auto area = [&f] (infopanel::Control c) { return f.controller.getHitBoxes().controls[(size_t) c].expanded (1.0f); };
    const juce::Point<float> away { 5.0f, 5.0f };

    struct Move
    {
        const char* name;
        juce::Point<float> to;
        juce::Rectangle<float> repainted;
        bool gripHovered;
    };

    // The moves run in order on one controller, and each expected area depends on where the
    // previous move left the pointer. pointerAt returns the union of what was left and what was
    // entered, or an empty rectangle when the hover stays the same. Three units outside the grip's
    // corner still count as on it, so that move repaints nothing.
    const Move moves[] {
        { "nowhere", away, {}, false },
        { "onto the grip", grip.getCentre(), grip, true },
        { "within the grip's margin", grip.getTopLeft() - juce::Point<float> (3.0f, 3.0f), {}, true },
        { "onto APPLY CELL", f.on (infopanel::applyCellButton), grip.getUnion (area (infopanel::applyCellButton)), false },
        { "inside APPLY CELL", f.on (infopanel::applyCellButton).translated (2.0f, 1.0f), {}, false },
        { "onto CANCEL", f.on (infopanel::cancelButton), area (infopanel::applyCellButton).getUnion (area (infopanel::cancelButton)), false },
        { "off the buttons", away, area (infopanel::cancelButton), false },
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.name);
        EXPECT_EQ (f.controller.pointerAt (move.to), move.repainted);
        EXPECT_EQ (f.controller.isGripHovered(), move.gripHovered);
        EXPECT_EQ (f.controller.getPointer(), move.to);
    }

    EXPECT_TRUE (f.controller.hitsGrip (grip.getTopLeft() - juce::Point<float> (3.0f, 3.0f)));

    // Leaving the editor lets go of a held APPLY button and drops the hover.
    f.pending = true;
    // The hover is put on CANCEL and the press on APPLY ALL, so the area returned on leaving must
    // cover two different buttons: the one hovered and the one held.
    f.controller.pointerAt (f.on (infopanel::cancelButton));
    ASSERT_TRUE (f.controller.pressControl (f.on (infopanel::applyAllButton), 1));
    EXPECT_EQ (f.controller.pointerLeft(), area (infopanel::cancelButton).getUnion (area (infopanel::applyAllButton)));
    EXPECT_EQ (f.controller.getPressedApplyButton(), 0);
    // After leaving, the stored pointer must not remain over a control, or that control would
    // still count as hovered.
    EXPECT_FALSE (f.controller.getHitBoxes().controls[0].contains (f.controller.getPointer()));
    // A second leave finds no hover and no held button, so there is nothing to repaint.
    EXPECT_TRUE (f.controller.pointerLeft().isEmpty());

    // No grip painted: nothing hits it.
    f.controller.getHitBoxes().grip = {};
    // An empty box sits at the origin, so growing it by the margin would make (0, 0) a hit;
    // emptiness has to be checked before the margin is applied.
    EXPECT_FALSE (f.controller.hitsGrip ({ 0.0f, 0.0f }));
    EXPECT_TRUE (f.controller.pointerAt ({ 0.0f, 0.0f }).isEmpty());
    EXPECT_FALSE (f.controller.isGripHovered());
}

TEST (SampleInfoPanelController, TheDynamicsTabLeavesTheWaveformViewAlone)
{
    ControllerFixture f;
    // Zooming first makes the view differ from the fit, so a tab switch that refitted it would be
    // noticed.
    ASSERT_TRUE (f.controller.zoomAt (f.at (300.0f), f.area, 0.5, true));
    const auto zoomed = f.controller.getViewRange();

    f.controller.showDynamicsTab (true);
    EXPECT_TRUE (f.controller.isDynamicsTabShown());
    f.controller.showDynamicsTab (false);
    EXPECT_FALSE (f.controller.isDynamicsTabShown());
    expectRange (f.controller.getViewRange(), zoomed, "back on the waveform");
    EXPECT_EQ (f.controller.getView(), infopanel::waveform::freeView);
}

// A press within a handle's margin belongs to that handle even when it cannot be dragged: the
// result is then none, not a drag of the view. OFFSET needs the lead slot, END needs its draft
// ready, and fade needs neither.
TEST (SampleInfoPanelController, APressOnTheWaveformTakesTheHandleUnderIt)
{
    using infopanel::WaveformDrag;
    // With the margin, OFFSET reaches from 96 to 106 and END from 196 to 206, so 96 tests the
    // outer edge, 205 lies beyond the handle itself, and 150 is clear of all three.
    struct Case { const char* what; float x; bool lead; bool draftReady; WaveformDrag drag; };
    // Handles at x 100 (OFFSET), 200 (END) and 250 (fade), 2 units wide; the margin is 4 units.
    const Case cases[] {
        { "offset of the lead slot", 96.0f, true, true, WaveformDrag::offset },
        { "offset of another slot", 101.0f, false, true, WaveformDrag::none },
        { "end", 205.0f, true, true, WaveformDrag::end },
        { "end without a draft", 201.0f, true, false, WaveformDrag::none },
        { "fade", 250.0f, false, false, WaveformDrag::fade },
        { "between the handles", 150.0f, true, true, WaveformDrag::view },
    };

    for (const auto& c : cases)
    {
        PressFixture f;
        f.leadSlot = c.lead;
        f.endDraftReady = c.draftReady;
        auto& h = f.controller.getHandleBoxes();
        h.offset = { 100.0f, 50.0f, 2.0f, 80.0f };
        h.end = { 200.0f, 50.0f, 2.0f, 80.0f };
        h.fade = { 250.0f, 50.0f, 2.0f, 80.0f };

        // y = 90 is inside the handles' height of 50 to 130, so x alone decides.
        f.controller.pressWaveformArea ({ c.x, 90.0f });
        EXPECT_EQ (f.controller.getDrag(), c.drag) << c.what;
    }
}

TEST (SampleInfoPanelController, AHandleDragReportsThePointersTimeAndEndsOnRelease)
{
    using infopanel::WaveformDrag;
    using Result = SampleInfoPanelController::DragResult;
    PressFixture f;
    // The range is set directly because this fixture's times are all defaults.
    f.controller.restoreView (infopanel::waveform::freeView, { 0.0, 0.3 });   // 1 ms per unit over the area from x = 10
    f.controller.getHandleBoxes().fade = { 108.0f, 50.0f, 2.0f, 80.0f };

    EXPECT_EQ (f.controller.dragWaveform ({ 50.0f, 90.0f }), Result::none) << "no press, no drag";
    f.controller.pressWaveformArea ({ 109.0f, 90.0f });
    ASSERT_EQ (f.controller.getDrag(), WaveformDrag::fade);
    // The time reported is that of the pointer itself: x = 70 is 60 units into the area, hence 60
    // ms. The press at 109 does not enter into it.
    EXPECT_EQ (f.controller.dragWaveform ({ 70.0f, 90.0f }), Result::moved);
    ASSERT_EQ (f.handleDrags.size(), 1u);
    EXPECT_EQ (f.handleDrags[0], std::pair (WaveformDrag::fade, 60));

    // Without audio the drag is held but nothing moves.
    f.hasAudio = false;
    // held differs from none: the drag still owns the pointer, but no time is sent to the editor.
    EXPECT_EQ (f.controller.dragWaveform ({ 80.0f, 90.0f }), Result::held);
    EXPECT_EQ (f.handleDrags.size(), 1u);

    EXPECT_TRUE (f.controller.release());
    EXPECT_EQ (f.controller.getDrag(), WaveformDrag::none);
    EXPECT_FALSE (f.controller.release()) << "nothing left to let go of";

    // A switch of tab drops a drag of the view.
    f.hasAudio = true;
    // x = 50 is far from the fade handle at 108, so this press starts a drag of the view.
    f.controller.pressWaveformArea ({ 50.0f, 90.0f });
    ASSERT_EQ (f.controller.getDrag(), WaveformDrag::view);
    f.controller.selectTab (true);
    EXPECT_TRUE (f.controller.isDynamicsTabShown());
    EXPECT_EQ (f.controller.getDrag(), WaveformDrag::none);
    // Audio is back by now, so the none result comes from the dropped drag and not from missing
    // audio.
    EXPECT_EQ (f.controller.dragWaveform ({ 80.0f, 90.0f }), Result::none);
}
