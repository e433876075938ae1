/*
 * Tests the DYNAMICS panel from its layout and rules up to presses that change the gains of
 * samples in a real processor. A paint takes the cached evaluation and leaves control boxes,
 * handles and scales in the view's geometry; the controller tests a press against that geometry
 * and changes the processor, whose revision makes the cache evaluate again. A test therefore has
 * to repaint after a change before it relies on the cached evaluation or on newly placed boxes.
 * Settings stay pending until APPLY writes them into the samples' gains.
 */
#include <gtest/gtest.h>

#include "editor/infopanel/DynamicsView.h"
#include "processor/SyntheticMatrix.h"

using namespace tanvo::editor;
using namespace tanvo::editor::infopanel::dynamics;
using tanvo::editor::infopanel::DynamicsPanelSnapshot;
using tanvo::editor::infopanel::DynamicsPanelView;
using tanvo::test::fillMatrix;
using tanvo::test::sampleAt;

namespace
{
using R = juce::Rectangle<int>;

/** Three columns whose middle one lies 5 dB under the straight line between the outer two. */
void fillUnevenMatrix (TanvoAudioProcessor& p)
{
    // The column medians are -40, -35 and -20 dB. A straight line from -40 to -20 passes -30 in
    // the middle, hence the 5 dB that later tests expect as gain. The takes lie 1, 2 and 1 dB
    // either side of their medians.
    fillMatrix (p, { { -41.0f, -40.0f, -39.0f }, { -37.0f, -35.0f, -33.0f }, { -21.0f, -20.0f, -19.0f } });
}

float gainAt (TanvoAudioProcessor& p, int column, int row)
{
    // The sample is looked up and read under the lock, so the caller must not hold libraryLock
    // already: a std::mutex cannot be locked twice by one thread. The cell must contain a sample,
    // because the result is dereferenced unchecked.
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    return sampleAt (p, column, row)->dynamicsGainDb;
}

/** The DYNAMICS tab of a processor's session, painted once so that its boxes exist. */
struct PanelFixture
{
    // The processor is filled before the first paint, since a paint of an empty session would have
    // no valid evaluation to place the graph's handles from.
    explicit PanelFixture (R panelArea = { 0, 0, 420, 120 }) : area (panelArea)
    {
        fillUnevenMatrix (processor);
        context.panelBounds = area;
        context.dynamicsTab = true;
        repaint();
    }

    void repaint()
    {
        // The sample count passed here stays 0, so within the fixture a new evaluation depends on
        // the library revision or the recording state having changed.
        cache.refresh (processor, 0);
        juce::Image image (juce::Image::ARGB, area.getRight(), area.getBottom(), true);
        juce::Graphics g (image);
        DynamicsPanelSnapshot s;
        s.evaluation = &cache.get();
        // The view has to know about a drag in progress, because it then keeps its scales instead
        // of fitting them to the new levels.
        s.dragKind = controller.getDragKind();
        view.paintPanel (g, area, s);
    }

    // Presses where the control was last painted, at a fraction of its width from 0 to 1. On a
    // slider the fraction is also the value, so 0.5 sets about 50 %. The controller stays in its
    // drag until mouseUp() is called.
    PressResult press (int control, float fraction = 0.5f)
    {
        const auto box = view.getGeometry().controlBoxes[(size_t) control].toFloat();
        // A hair inside the right edge, which a box does not contain.
        return controller.mouseDown ({ box.getX() + (box.getWidth() - 0.01f) * fraction, box.getCentreY() }, context, view.getGeometry());
    }

    // The controller works on this processor, so the processor is declared first: members are
    // built in order and destroyed in reverse, which keeps it alive for as long as the controller.
    TanvoAudioProcessor processor;
    R area;
    PanelContext context;
    EvaluationCache cache;
    DynamicsPanelView view;
    Controller controller { processor };
};
} // namespace

TEST (DynamicsPanelLayout, WideAndNarrowPanelsSplitIntoGraphAndRowsOfBoxes)
{
    {
        SCOPED_TRACE ("wide: a column of four rows of 20 on the right");
        const auto l = layoutPanel ({ 0, 0, 400, 100 });
        EXPECT_TRUE (l.wide);
        EXPECT_EQ (l.graph, R (0, 0, 213, 100));
        // The right column is 180 wide and each box is inset by 1 within its cell. The first row
        // has two cells of 90, the next two rows one cell of 180, and the last row three of 60.
        const R expected[] = { { 221, 1, 88, 18 }, { 311, 1, 88, 18 }, { 221, 21, 178, 18 }, { 221, 41, 178, 18 },
                               { 221, 61, 58, 18 }, { 281, 61, 58, 18 },  { 341, 61, 58, 18 } };

        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ (l.boxes[i], expected[i]) << i;
    }
    {
        SCOPED_TRACE ("a width of exactly 320 is narrow: three rows of 13 at the bottom");
        const auto l = layoutPanel ({ 0, 0, 320, 100 });
        EXPECT_FALSE (l.wide);
        EXPECT_EQ (l.graph, R (0, 0, 320, 58));
        // Three rows of 13 take 39 of the height and start at 61, with a gap of 3 under the graph.
        // 320 does not divide by three: the last row has cells of 106, 106 and 108, so the last
        // box takes the remainder.
        const R expected[] = { { 1, 62, 158, 11 }, { 161, 62, 158, 11 }, { 1, 75, 158, 11 }, { 161, 75, 158, 11 },
                               { 1, 88, 104, 11 }, { 107, 88, 104, 11 },  { 213, 88, 106, 11 } };

        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ (l.boxes[i], expected[i]) << i;
    }
    {
        SCOPED_TRACE ("a tiny panel gives empty boxes, never negative ones");
        // Here the inset of 1 on either side uses up more than a cell's width, so sizes have to
        // stop at zero.
        const auto l = layoutPanel ({ 5, 5, 2, 10 });

        for (const auto& b : l.boxes)
            EXPECT_TRUE (b.getWidth() >= 0 && b.getHeight() >= 0);
    }
}

TEST (DynamicsPanelLayout, CompactPanelKeepsFourBoxesUnderAStatusRow)
{
    // The panel is stacked from the bottom, which is at 120: two rows of 14 plus 1 make a band of
    // 29 starting at 91, the status row of 9 lies above it with a gap of 1, and the graph gets the
    // remaining 61.
    const auto l = layoutCompactPanel ({ 10, 20, 200, 100 });
    EXPECT_EQ (l.rowHeight, 14);
    EXPECT_EQ (l.band, R (10, 91, 200, 29));
    EXPECT_EQ (l.status, R (10, 81, 200, 9));
    EXPECT_EQ (l.graph, R (10, 20, 200, 61));
    EXPECT_EQ (l.boxes[curveShape], R (11, 92, 98, 12));
    EXPECT_EQ (l.boxes[reset], R (111, 92, 98, 12));
    EXPECT_EQ (l.boxes[curveAmount], R (11, 106, 98, 12));
    EXPECT_EQ (l.boxes[roundRobinAmount], R (111, 106, 98, 12));
    // Controls left out of the compact panel get empty boxes. An empty box contains no point, so
    // they cannot be pressed by accident.
    EXPECT_TRUE (l.boxes[preview].isEmpty() && l.boxes[apply].isEmpty() && l.boxes[cancelOrUndo].isEmpty());

    // The row height does not follow the panel in proportion: three times the height raises it
    // only from 14 to 19.
    EXPECT_EQ (layoutCompactPanel ({ 0, 0, 200, 300 }).rowHeight, 19);
}

TEST (DynamicsPanelRules, LabelsAndEnablementFollowTheEvaluation)
{
    Evaluation e;
    e.valid = true;
    // A value between whole percents, to check that labels round to the nearest: 45.6 becomes 46.
    e.settings.amount = 0.456f;
    e.settings.tightness = 1.0f;

    const struct { int curve; const char* label; } shapes[] = { { 0, "CURVE LINEAR" }, { 1, "CURVE EXP" }, { 2, "CURVE LOG" } };

    for (const auto& s : shapes)
    {
        e.settings.curve = s.curve;
        EXPECT_EQ (controlLabel (curveShape, e, false), s.label);
    }

    EXPECT_EQ (controlLabel (curveAmount, e, false), "CURVE 46%");
    EXPECT_EQ (controlLabel (roundRobinAmount, e, false), "RR ADAPT 100%");
    EXPECT_EQ (controlLabel (roundRobinAmount, e, true), "RR 100%");
    e.settings.adaptiveRr = false;
    EXPECT_EQ (controlLabel (roundRobinAmount, e, false), "RR LINEAR 100%");
    EXPECT_EQ (controlLabel (cancelOrUndo, e, false), "UNDO");
    e.pending = true;
    EXPECT_EQ (controlLabel (cancelOrUndo, e, false), "CANCEL");

    // valid, not recording; PREVIEW needs no clipping, APPLY canApply, CANCEL/UNDO something to do
    e.clipping = true;
    // Changes are pending here but canApply was not set, so APPLY is off although there is
    // something to cancel.
    EXPECT_FALSE (isControlEnabled (preview, e));
    EXPECT_FALSE (isControlEnabled (apply, e));
    EXPECT_TRUE (isControlEnabled (cancelOrUndo, e));
    e.pending = false;
    EXPECT_FALSE (isControlEnabled (cancelOrUndo, e));
    e.undoAvailable = true;
    EXPECT_TRUE (isControlEnabled (cancelOrUndo, e));
    // Recording outranks the rest: CANCEL/UNDO was enabled a moment ago and is now refused with
    // the other controls.
    e.recording = true;

    for (int c = 0; c < controlCount; ++c)
        EXPECT_FALSE (isControlEnabled (c, e)) << c;
}

TEST (DynamicsPanelRules, DragsMapPointerPositionsToSettings)
{
    Settings start;
    start.low = -40.0f;
    start.high = -6.0f;
    start.adaptiveRr = false;
    const juce::Rectangle<float> plot (0.0f, 10.0f, 100.0f, 100.0f);

    // The plot covers y 10 to 110 for 0 down to -60 dB, so y 60 is half way and means -30 dB. The
    // pointer is held to the plot first; then the two targets are kept 0.1 dB apart by stopping
    // the dragged one, never by pushing the other.
    const struct { int kind; float y, low, high; } targets[] = {
        { quietestTarget, 110.0f, -60.0f, -6.0f },
        { quietestTarget, 60.0f, -30.0f, -6.0f },
        { quietestTarget, 500.0f, -60.0f, -6.0f },     // below the plot: its bottom
        { quietestTarget, 10.0f, -6.1f, -6.0f },       // above the loudest: stops 0.1 dB under it
        { loudestTarget, 10.0f, -40.0f, 0.0f },
        { loudestTarget, -50.0f, -40.0f, 0.0f },       // above the plot: its top
        { loudestTarget, 110.0f, -40.0f, -39.9f },     // under the quietest: stops 0.1 dB above it
    };

    for (const auto& t : targets)
    {
        const auto s = dragTarget (start, t.kind, t.y, plot, -60.0f, 0.0f);
        EXPECT_NEAR (s.low, t.low, 1.0e-4f) << t.kind << " " << t.y;
        EXPECT_NEAR (s.high, t.high, 1.0e-4f) << t.kind << " " << t.y;
    }

    const R box (100, 0, 81, 14);
    // The value is the distance from the left edge divided by the width and held to 0 to 1: 140.5
    // gives 40.5 / 81 = 0.5. Positions outside the box count because a drag may leave it.
    const struct { int kind; float x, value; } sliders[] = {
        { curveAmountDrag, 60.0f, 0.0f }, { curveAmountDrag, 100.0f, 0.0f }, { curveAmountDrag, 140.5f, 0.5f },
        { curveAmountDrag, 300.0f, 1.0f }, { roundRobinAmountDrag, 120.25f, 0.25f }, { roundRobinAmountDrag, 181.0f, 1.0f },
    };

    for (const auto& d : sliders)
    {
        const auto s = dragSlider (start, d.kind, d.x, box);
        EXPECT_NEAR (d.kind == curveAmountDrag ? s.amount : s.tightness, d.value, 1.0e-5f) << d.x;
        EXPECT_EQ (s.adaptiveRr, d.kind == roundRobinAmountDrag);   // the RR slider always means adaptive
    }

    // A box without width still gives a finite value.
    EXPECT_FLOAT_EQ (dragSlider (start, curveAmountDrag, 5.0f, { 0, 0, 0, 10 }).amount, 1.0f);
}

TEST (DynamicsPanelCache, EvaluatesOnlyWhenRevisionSamplesOrRecordingMove)
{
    TanvoAudioProcessor p;
    fillUnevenMatrix (p);
    EvaluationCache cache;

    // The second argument is the sample count, which forms the key together with the revision and
    // the recording state. The true results below add up to the four evaluations counted at the
    // end: the first refresh, new settings, a new sample count and the start of recording.
    EXPECT_TRUE (cache.refresh (p, 9));
    EXPECT_TRUE (cache.get().valid);
    EXPECT_FALSE (cache.refresh (p, 9));
    EXPECT_FALSE (cache.refresh (p, 9));
    EXPECT_EQ (cache.getEvaluationCount(), 1);
    EXPECT_EQ (cache.getRevision(), p.libraryRevision.load());

    auto s = cache.get().settings;
    s.amount = 0.5f;
    ASSERT_TRUE (p.setDynamicsSettings (s));    // raises the revision
    EXPECT_TRUE (cache.refresh (p, 9));
    EXPECT_TRUE (cache.get().pending);

    EXPECT_TRUE (cache.refresh (p, 10));        // a stored hit, which leaves the revision alone
    // The flag raises no revision of its own, so the cache has to compare the recording state
    // separately or the controls would stay enabled during a hit.
    p.hitInProgress = true;
    EXPECT_TRUE (cache.refresh (p, 10));
    EXPECT_TRUE (cache.get().recording);
    EXPECT_FALSE (cache.refresh (p, 10));
    p.hitInProgress = false;
    p.rebuildingImportedSamples = true;         // recording too, so the key does not change
    EXPECT_FALSE (cache.refresh (p, 10));
    EXPECT_EQ (cache.getEvaluationCount(), 4);
}

TEST (DynamicsPanelEndToEnd, SliderApplyUndoAndResetChangeTheSamplesGains)
{
    PanelFixture f;
    ASSERT_TRUE (f.cache.get().valid);
    // With no settings made yet, the targets are the medians of the outer columns, so the
    // untouched curve leaves those two columns where they are.
    EXPECT_FLOAT_EQ (f.cache.get().settings.low, -40.0f);
    EXPECT_FLOAT_EQ (f.cache.get().settings.high, -20.0f);

    // Half way along CURVE: the middle column moves half way from -35 to the line's -30.
    auto r = f.press (curveAmount, 0.5f);
    EXPECT_TRUE (r.used);
    EXPECT_EQ (r.repaint, PressResult::Repaint::editor);
    EXPECT_EQ (f.controller.getDragKind(), curveAmountDrag);
    // The press itself already sets the value; no drag movement is needed. The tolerance covers
    // the hair that press() stays away from the right edge.
    EXPECT_NEAR (f.processor.pendingDynamics.amount, 0.5f, 0.01f);
    EXPECT_TRUE (f.processor.hasPendingDynamics());
    f.controller.mouseUp();
    EXPECT_EQ (f.controller.getDragKind(), noDrag);

    f.repaint();
    EXPECT_EQ (controlLabel (cancelOrUndo, f.cache.get(), false), "CANCEL");
    EXPECT_FLOAT_EQ (gainAt (f.processor, 1, 1), 0.0f);   // nothing applied yet

    f.press (apply);
    EXPECT_FALSE (f.processor.hasPendingDynamics());
    // The amount actually stored is read back, so the gains can be compared closely even though
    // the press hit only about 0.5.
    const auto amount = f.processor.appliedDynamics.amount;
    EXPECT_NEAR (gainAt (f.processor, 1, 1), amount * 5.0f, 1.0e-3f);
    // The quietest take gets the same gain as the middle one: the curve moves a column as a whole
    // and leaves its spread alone.
    EXPECT_NEAR (gainAt (f.processor, 1, 0), amount * 5.0f, 1.0e-3f);
    EXPECT_NEAR (gainAt (f.processor, 0, 0), 0.0f, 1.0e-3f);

    f.repaint();
    ASSERT_EQ (controlLabel (cancelOrUndo, f.cache.get(), false), "UNDO");
    // The same box cancels or undoes depending on whether changes are pending. The label check
    // before it makes sure this press is meant as an undo.
    f.press (cancelOrUndo);
    EXPECT_FLOAT_EQ (gainAt (f.processor, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ (f.processor.appliedDynamics.amount, 0.0f);

    // RR at 100 % pulls every take onto its column centre; apply, then RESET removes it all.
    f.repaint();
    f.press (roundRobinAmount, 1.0f);
    f.controller.mouseUp();
    EXPECT_TRUE (f.processor.pendingDynamics.adaptiveRr);
    f.repaint();
    f.press (apply);
    // Takes at -37 and -33 dB are drawn to the column's median of -35, which is +2 and -2 dB. The
    // curve amount is back at 0 after the undo, so it adds nothing.
    EXPECT_NEAR (gainAt (f.processor, 1, 0), 2.0f, 1.0e-3f);
    EXPECT_NEAR (gainAt (f.processor, 1, 2), -2.0f, 1.0e-3f);

    f.repaint();
    f.press (reset);
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            EXPECT_FLOAT_EQ (gainAt (f.processor, c, row), 0.0f);

    // RESET clears the settings as well as the gains, so the pending ones count as never set.
    EXPECT_FALSE (f.processor.pendingDynamics.initialised);
}

TEST (DynamicsPanelEndToEnd, CancelRestoresTheAppliedSettingsAndLeavesGains)
{
    PanelFixture f;
    f.press (curveAmount, 1.0f);
    f.controller.mouseUp();
    f.repaint();
    f.press (apply);
    // Kept as the reference: later changes are only pending, and cancelling them must leave this
    // gain exactly as it is.
    const auto applied = gainAt (f.processor, 1, 1);
    EXPECT_NEAR (applied, 5.0f, 1.0e-2f);

    f.repaint();
    f.press (curveShape);   // LINEAR -> EXP, pending
    f.repaint();
    f.press (preview);
    EXPECT_TRUE (f.processor.dynamicsAudition.load());
    EXPECT_EQ (f.processor.pendingDynamics.curve, 1);
    // Taken after the shape change and the preview, so the comparison below counts the cancel
    // alone, which raises the revision once.
    const auto revision = f.processor.libraryRevision.load();

    f.repaint();
    ASSERT_EQ (controlLabel (cancelOrUndo, f.cache.get(), false), "CANCEL");
    f.press (cancelOrUndo);
    EXPECT_FALSE (f.processor.hasPendingDynamics());
    EXPECT_FALSE (f.processor.dynamicsAudition.load());
    EXPECT_EQ (f.processor.pendingDynamics.curve, 0);
    EXPECT_EQ (f.processor.libraryRevision.load(), revision + 1);
    EXPECT_FLOAT_EQ (gainAt (f.processor, 1, 1), applied);

    // Nothing pending: refused.
    EXPECT_FALSE (cancelPendingDynamics (f.processor));
}

TEST (DynamicsPanelEndToEnd, CurveShapeCyclesAndHandlesDragOnTheFrozenScale)
{
    PanelFixture f;

    // Repainting between presses brings the cached evaluation up to date; the third press wraps
    // from LOG back to LINEAR.
    for (const auto expected : { 1, 2, 0 })
    {
        f.press (curveShape);
        f.repaint();
        EXPECT_EQ (f.processor.pendingDynamics.curve, expected);
    }

    // A copy, so that the drag below is measured on the scale painted before it began, whatever
    // later paints store in the view.
    const auto geometry = f.view.getGeometry();
    const auto handle = geometry.handleBoxes[0].getCentre();
    auto r = f.controller.mouseDown (handle, f.context, geometry);
    EXPECT_TRUE (r.used);
    // Grabbing a handle changes no setting yet, so nothing needs drawing; only the movement does
    // that.
    EXPECT_EQ (r.repaint, PressResult::Repaint::none);
    ASSERT_EQ (f.controller.getDragKind(), quietestTarget);

    const auto yFor45 = infopanel::dynamicsgraph::levelToY (-45.0f, geometry.plotBounds, geometry.topDb);
    // The 30 pixels sideways must make no difference, since a handle sets a level from the height
    // alone.
    EXPECT_TRUE (f.controller.drag ({ handle.x + 30.0f, yFor45 }, geometry));
    EXPECT_NEAR (f.processor.pendingDynamics.low, -45.0f, 1.0e-3f);

    // Past the loudest target: stops 0.1 dB under it.
    f.controller.drag ({ handle.x, geometry.plotBounds.getY() - 40.0f }, geometry);
    EXPECT_NEAR (f.processor.pendingDynamics.low, f.processor.pendingDynamics.high - 0.1f, 1.0e-3f);
    f.controller.mouseUp();
}

TEST (DynamicsPanelPresses, TabsGripEmptySpaceAndRecordingAreHandledInOrder)
{
    // The panel starts at y 20 to leave room for the tabs above it, which shows that tab boxes are
    // tested before the check for a press outside the panel.
    PanelFixture f ({ 0, 20, 420, 120 });
    f.context.tabBoxes = { R (0, 0, 100, 15), R (100, 0, 100, 15) };
    f.context.grip = R (408, 128, 12, 12);
    f.processor.dynamicsAudition = true;

    // A tab click (also on the tab already shown) switches the preview off.
    auto r = f.controller.mouseDown ({ 150.0f, 5.0f }, f.context, f.view.getGeometry());
    EXPECT_TRUE (r.used);
    EXPECT_EQ (r.selectTab, 1);
    EXPECT_EQ (r.repaint, PressResult::Repaint::editor);
    EXPECT_FALSE (f.processor.dynamicsAudition.load());

    // The point lies outside the grip itself and inside the panel. Reporting it as unused leaves
    // the press to whoever handles the grip.
    EXPECT_FALSE (f.controller.mouseDown ({ 406.0f, 126.0f }, f.context, f.view.getGeometry()).used);   // the grip grown by 4
    EXPECT_FALSE (f.controller.mouseDown ({ 430.0f, 60.0f }, f.context, f.view.getGeometry()).used);    // outside the panel

    // Inside the panel a press counts as used even when it hits no control, so it does not fall
    // through to something else.
    r = f.controller.mouseDown ({ 100.0f, 130.0f }, f.context, f.view.getGeometry());                  // empty space
    EXPECT_TRUE (r.used);
    EXPECT_EQ (r.repaint, PressResult::Repaint::none);

    // While recording every control is refused, yet the press is used.
    const auto revision = f.processor.libraryRevision.load();
    // The fixture is not repainted here, so its cached evaluation still says that nothing is
    // recording. The refusal has to come from the processor's present state.
    f.processor.hitInProgress = true;
    EXPECT_TRUE (f.press (reset).used);
    EXPECT_TRUE (f.press (curveShape).used);
    EXPECT_EQ (f.processor.libraryRevision.load(), revision);

    // The TUNER's APPLY chip applies, wherever the tab stands.
    f.processor.hitInProgress = false;
    f.press (curveAmount, 1.0f);
    f.controller.mouseUp();
    // The chip lies below the panel and the tab is switched off, so it must be tested before
    // either of those conditions ends the press.
    f.context.tunerApplyChip = R (0, 200, 60, 14);
    f.context.dynamicsTab = false;
    r = f.controller.mouseDown ({ 10.0f, 205.0f }, f.context, f.view.getGeometry());
    EXPECT_EQ (r.repaint, PressResult::Repaint::infoPanel);
    EXPECT_NEAR (gainAt (f.processor, 1, 1), 5.0f, 1.0e-2f);
}

TEST (DynamicsPanelPresses, CompactPanelWorksOnlyInPunchInModeInsideItsArea)
{
    TanvoAudioProcessor p;
    fillUnevenMatrix (p);
    EvaluationCache cache;
    cache.refresh (p, 0);
    DynamicsPanelView view;
    Controller controller (p);
    juce::Image image (juce::Image::ARGB, 400, 200, true);
    juce::Graphics g (image);
    DynamicsPanelSnapshot s;
    s.evaluation = &cache.get();
    // An area away from the origin, so that boxes placed relative to 0, 0 would show up in the
    // comparison.
    const R area (200, 20, 190, 120);
    view.paintCompact (g, area, s);
    const auto geometry = view.getGeometry();
    EXPECT_EQ (geometry.compactArea, area);
    EXPECT_EQ (geometry.compactGraphArea, layoutCompactPanel (area).graph);
    EXPECT_TRUE (geometry.controlBoxes[apply].isEmpty());

    PanelContext c;
    c.panelBounds = { 0, 0, 400, 200 };
    const auto amountBox = geometry.controlBoxes[curveAmount].toFloat();
    const juce::Point<float> atEnd { amountBox.getRight() - 0.5f, amountBox.getCentreY() };

    EXPECT_FALSE (controller.mouseDown (atEnd, c, geometry).used);   // not in punch-in mode
    c.punchInMode = true;
    // Inside the info panel but left of the compact area: a press there is not for this panel.
    EXPECT_FALSE (controller.mouseDown ({ 50.0f, 50.0f }, c, geometry).used);
    const auto r = controller.mouseDown (atEnd, c, geometry);
    EXPECT_TRUE (r.used);
    // The full tab asks for the whole editor to be drawn, the compact panel only for the info
    // panel.
    EXPECT_EQ (r.repaint, PressResult::Repaint::infoPanel);
    EXPECT_NEAR (p.pendingDynamics.amount, 1.0f, 0.01f);

    EXPECT_EQ (hoverText (atEnd, c, geometry, cache.get()), "Blend velocity layers toward the curve.");
    EXPECT_EQ (hoverText ({ 210.0f, 30.0f }, c, geometry, cache.get()),
               "Dynamics preview for the Punch tuner. Use the DYNAMICS tab for detailed editing.");

    // Each paint of the info panel starts by forgetting the compact area. If the compact panel is
    // then not painted, its old boxes cannot catch presses or show hover texts.
    view.beginInfoPanelPaint();
    EXPECT_TRUE (view.getGeometry().compactArea.isEmpty());
}

TEST (DynamicsPanelRules, StatusRowAndHoverTextsSayWhatBlocks)
{
    Evaluation e;
    e.valid = true;
    e.status = "APPLY OR CANCEL DYNAMICS CHANGES";
    PunchStatus punch;
    // Without pending changes the row stays empty, although the evaluation carries a status.
    EXPECT_EQ (compactStatusText (e, punch), "");
    e.pending = true;
    EXPECT_EQ (compactStatusText (e, punch), "APPLY OR CANCEL DYNAMICS CHANGES");
    punch.editable = true;
    // The flags are added one at a time and not taken back, which fixes the priority: recording
    // beats overlap, overlap beats a punch target outside its corridor, and that beats the
    // evaluation's own status.
    punch.targetOutsideCorridor = true;
    EXPECT_EQ (compactStatusText (e, punch), "TARGET WILL MOVE TO SUGGESTED ON APPLY");
    e.overlap = true;
    e.status = "VV OVERLAP: WIDEN RANGE OR TIGHTEN RR";
    EXPECT_EQ (compactStatusText (e, punch), e.status);
    EXPECT_TRUE (compactStatusWarns (e));
    e.recording = true;
    EXPECT_EQ (compactStatusText (e, punch), "FINISH CURRENT HIT TO EDIT");

    Geometry geometry;
    geometry.controlBoxes[apply] = { 10, 10, 40, 14 };
    geometry.handleBoxes[1] = { 100.0f, 10.0f, 14.0f, 14.0f };
    PanelContext c;
    c.panelBounds = { 0, 0, 200, 100 };
    c.dynamicsTab = true;
    EXPECT_EQ (hoverText ({ 20.0f, 15.0f }, c, geometry, e), "Pause recording before changing Dynamics.");
    e.recording = false;
    // The reasons for a disabled APPLY come in the same order: recording, then a level warning,
    // then gains that would not change. The last applies here because canApply is still false.
    EXPECT_EQ (hoverText ({ 20.0f, 15.0f }, c, geometry, e), "Resolve the red level warning below the graph to enable Apply.");
    e.overlap = false;
    EXPECT_EQ (hoverText ({ 20.0f, 15.0f }, c, geometry, e),
               "Apply becomes available when the proposed gains differ from the current gains.");
    EXPECT_EQ (hoverText ({ 107.0f, 17.0f }, c, geometry, e), "Drag to set the target level of the loudest velocity layer.");
    // No box or handle contains this point, so the general text about the graph is the fallback
    // while the tab is shown.
    EXPECT_EQ (hoverText ({ 150.0f, 80.0f }, c, geometry, e),
               "Points show layer levels; whiskers show round-robin spread. Red marks overlapping layers or another level warning.");
    c.dynamicsTab = false;
    EXPECT_EQ (hoverText ({ 150.0f, 80.0f }, c, geometry, e), "");
}
