/*
 * Checks the import review at three levels: its layout, cell and colour functions called directly,
 * the waveform's column cache on a bare model, and the whole component driven by made-up mouse,
 * wheel and key events. A component test builds a ReviewFixture on a synthetic analysis, turns hit
 * times and matrix cells into points through the layout and view the review has at that moment,
 * sends events there and reads the outcome from the review's model. Hits start half a second apart
 * from 0.5 s, so the expected indices can be worked out by hand. Animation time is the fixture's
 * nowMs, which moves when settle() steps it.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "ImportReviewSupport.h"
#include "editor/look/HeaderControlLookAndFeel.h"
#include "editor/importreview/ImportAnalysisComponent.h"

using tanvo::editor::importreview::ImportAnalysisComponent;
using tanvo::editor::importreview::ImportReviewLayout;
using tanvo::editor::importreview::ImportReviewModel;
using tanvo::editor::importreview::ImportWaveColumns;
using tanvo::editor::importreview::ReviewCell;
using tanvo::test::makeReviewAnalysis;
using tanvo::test::mouseEventAt;

namespace
{
/** A review of its own at the editor's design size, with its actions counted and a clock in the
    test's hands. */
struct ReviewFixture
{
    // The two actions and the clock capture this, so a fixture must stay where it was built;
    // copying or moving it would leave the review counting into the old object.
    explicit ReviewFixture (TanvoAudioProcessor::OfflineImportAnalysis analysis, int width = 700, int height = 573)
        : review (processor, std::move (analysis), { [this] { ++confirms; }, [this] { ++cancels; } }, lookAndFeel)
    {
        review.setClock ([this] { return nowMs; });
        review.setSize (width, height);
    }

    /** The centre of a cell in the matrix preview. */
    juce::Point<float> cellCentre (int column, int row) const
    {
        // Grid and counts are read afresh on each call, so the point stays right after a resize or
        // a change of columns. The model needs at least one column and one row, or the divisions
        // have no usable result.
        const auto grid = tanvo::editor::importreview::importMatrixGrid (review.getReviewLayout().matrixPreviewBounds, review.getReviewLayout().s);
        const auto& m = review.getModel();
        return { grid.getX() + ((float) column + 0.5f) * grid.getWidth() / (float) m.getColumns(),
                 grid.getY() + ((float) row + 0.5f) * grid.getHeight() / (float) m.getRows() };
    }

    /** A point in the waveform at a time. */
    juce::Point<float> waveAt (double seconds) const
    {
        const auto wave = review.getWaveArea();
        const auto& m = review.getModel();
        // The x depends on the current view, so take the point after any zoom or pan, not before;
        // a time outside the view does not land on its hit.
        return { tanvo::editor::importreview::importTimeToX (wave, m.getViewStart(), m.getViewEnd(), seconds), wave.getCentreY() };
    }

    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        review.mouseDown (mouseEventAt (review, p, mods));
        review.mouseUp (mouseEventAt (review, p, mods));
    }

    // Presses, moves in four equal steps whose last one is exactly at the end point, then
    // releases. With release false the gesture stays open, so that a test can act in the middle of
    // it and send the mouseUp itself.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, bool release = true)
    {
        review.mouseDown (mouseEventAt (review, from, mods));

        for (int i = 1; i <= 4; ++i)
            review.mouseDrag (mouseEventAt (review, from + (to - from) * ((float) i / 4.0f), mods));

        if (release)
            review.mouseUp (mouseEventAt (review, to, mods));
    }

    /** Steps the animation until it stops by itself. */
    int settle()
    {
        int ticks = 0;

        // The cap of 1000 steps, 16 s of the test's time, turns an animation that never ends into
        // a finished loop instead of a hung test.
        while (review.isAnimating() && ticks < 1000)
        {
            // The clock moves before the callback, so that each tick sees 16 ms gone by; with the
            // clock standing still the easing would have no time to advance on.
            nowMs += 16.0;
            review.timerCallback();
            ++ticks;
        }

        return ticks;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    double nowMs = 1000.0;
    TanvoAudioProcessor processor;
    tanvo::editor::HeaderControlLookAndFeel lookAndFeel;
    int confirms = 0, cancels = 0;
    // Declared last because it is built from the processor and the look and feel and its actions
    // count into the members above: it is constructed after them and destroyed before them.
    ImportAnalysisComponent review;
};

const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier), shift (juce::ModifierKeys::shiftModifier);
} // namespace

TEST (ImportReviewLayout, PanelsFollowTheScaleAndStayUsableWhenNarrow)
{
    // The expected scale is the width over 700, held between 1 and 2: 1050 gives 1.5, while 500
    // stays at 1 and 2100 stays at 2.
    for (const auto& [width, scale] : { std::make_pair (500, 1.0f), std::make_pair (700, 1.0f), std::make_pair (1050, 1.5f),
                                        std::make_pair (1400, 2.0f), std::make_pair (2100, 2.0f) })
        EXPECT_EQ (ImportReviewLayout::scaleForWidth (width), scale) << width;

    // The numbers hang together: a margin of 22 leaves 700 - 44 = 656 across, and the two lower
    // panels share it with a gap of 14, (656 - 14) / 2 = 321 each, so the right one starts at 22 +
    // 321 + 14 = 357. The last footer button ends on the content's right and bottom edges, 678 and
    // 551.
    const auto at100 = ImportReviewLayout::compute ({ 0, 0, 700, 573 });
    EXPECT_EQ (at100.content, juce::Rectangle<int> (22, 22, 656, 529));
    EXPECT_EQ (at100.waveformBounds, juce::Rectangle<int> (22, 60, 656, 155));
    EXPECT_EQ (at100.matrixPreviewBounds, juce::Rectangle<int> (22, 229, 321, 286));
    EXPECT_EQ (at100.reviewControlsBounds, juce::Rectangle<int> (357, 229, 321, 286));
    EXPECT_EQ (at100.footerButtons[1], juce::Rectangle<int> (546, 527, 132, 24));
    EXPECT_EQ (at100.footerButtons[0].getRight(), 541);

    const auto at200 = ImportReviewLayout::compute ({ 0, 0, 1400, 1146 });
    // Position and width are twice those at 100 %, but the height is 309 and not 310, so bounds at
    // one scale can't be had by multiplying those of another.
    EXPECT_EQ (at200.waveformBounds, juce::Rectangle<int> (44, 120, 1312, 309));
    EXPECT_EQ (at200.iconButtons[0].getWidth(), 38);
    EXPECT_EQ (at200.iconButtons[3].getBottom(), at200.waveformBounds.getBottom() - 6);

    // The two small sizes leave little or nothing for the buttons once margins are taken; each
    // must still keep a width and height of at least one pixel.
    for (const auto& bounds : { juce::Rectangle<int> (0, 0, 700, 573), juce::Rectangle<int> (0, 0, 300, 200), juce::Rectangle<int> (0, 0, 120, 90) })
    {
        const auto l = ImportReviewLayout::compute (bounds);

        for (const auto& button : l.layoutButtons)
        {
            EXPECT_GE (button.getWidth(), 1) << bounds.toString();
            EXPECT_GE (button.getHeight(), 1) << bounds.toString();
            // A button is at most half as high as it is wide. The jmax covers a width of 1, where
            // the integer division gives 0 and would contradict the minimum height.
            EXPECT_LE (button.getHeight(), juce::jmax (1, button.getWidth() / 2)) << bounds.toString();
        }
    }
}

TEST (ImportReviewLayout, CellUnderAPointAndColumnColours)
{
    // Four columns by two rows make cells of 25 x 25, with x from 10 up to 110 and y from 20 up to
    // 70.
    const juce::Rectangle<float> grid (10.0f, 20.0f, 100.0f, 50.0f);
    const auto cellAt = [&] (float x, float y, bool clamp) { return tanvo::editor::importreview::importCellAt (grid, 4, 2, { x, y }, clamp); };

    EXPECT_EQ (cellAt (15, 25, false), (ReviewCell { 0, 0 }));
    EXPECT_EQ (cellAt (109.9f, 69.9f, false), (ReviewCell { 3, 1 }));
    EXPECT_EQ (cellAt (110, 30, false), ReviewCell {}) << "the far edge is outside";
    // Clamping brings the point back into the last column and leaves the row alone: y 30 is 10
    // below the top, still row 0.
    EXPECT_EQ (cellAt (110, 30, true), (ReviewCell { 3, 0 }));
    EXPECT_EQ (cellAt (-50, -50, true), (ReviewCell { 0, 0 }));
    EXPECT_EQ (cellAt (500, 500, true), (ReviewCell { 3, 1 }));
    // Without columns there is no cell to clamp to, so even a clamped lookup inside the grid gives
    // the empty ReviewCell.
    EXPECT_EQ (tanvo::editor::importreview::importCellAt (grid, 0, 2, { 15, 25 }, true), ReviewCell {});

    EXPECT_NEAR (tanvo::editor::importreview::importVelocityColumnColour (0, 5).getHue(), 0.53f, 0.003f);
    EXPECT_NEAR (tanvo::editor::importreview::importVelocityColumnColour (4, 5).getHue(), 0.08f, 0.003f);
    // A single column takes the middle of the hue range, (0.53 + 0.08) / 2 = 0.305. The tolerance
    // allows for the hue being worked back from 8-bit colour channels.
    EXPECT_NEAR (tanvo::editor::importreview::importVelocityColumnColour (0, 1).getHue(), 0.305f, 0.003f);
}

TEST (ImportReviewViews, WaveColumnsNeverMixTwoHitsAndAreCachedPerView)
{
    ImportReviewModel m (makeReviewAnalysis (2, 2));
    ImportWaveColumns columns;

    // The view is 3 s long with one overview point per millisecond, so 3000 columns hold one point
    // each, 1234 hold about 2.4 and 97 about 31; the uneven counts put hit boundaries inside
    // columns.
    for (const auto n : { 1234, 3000, 97 })
    {
        ASSERT_TRUE (columns.update (m, n));
        EXPECT_FALSE (columns.update (m, n)) << "same view, same columns";
        const auto hitOf = ImportWaveColumns::hitOfEachColumn (m, n);

        for (int c = 0; c < n; ++c)
        {
            const auto level = columns.maxima()[(size_t) c];
            const auto h = hitOf[(size_t) c];
            const auto expected = h < 0 ? 0.02f : 0.9f / (float) (1 + h);
            // Exact comparison works because a column's peak is one of the overview's own values,
            // made by the same expression. A blend of two hits, or a peak taken from the louder
            // neighbour, would match neither value; a column may also show nothing.
            EXPECT_TRUE (level == 0.0f || level == expected) << "column " << c << " of " << n << " shows " << level;
            EXPECT_EQ (columns.minima()[(size_t) c], -level);
        }

        // Columns before the first hit (0.5 s) have none.
        EXPECT_EQ (hitOf.front(), -1);
        // The last hit, starting at 2 s, owns everything up to the end of the view.
        EXPECT_EQ (hitOf.back(), 3);
    }

    // The column count stays at 97 from the loop's last pass, so the changed view alone must make
    // the cache rebuild.
    m.zoomView (0.5, 1.0);
    EXPECT_TRUE (columns.update (m, 97));
}

TEST (ImportAnalysisComponent, ControlsFollowTheModel)
{
    ReviewFixture f (makeReviewAnalysis (4, 3, 2));
    auto& r = f.review;

    EXPECT_EQ (r.getButton (ImportAnalysisComponent::excludeButton).getButtonText(), "EXCLUDE\nSELECTED");
    EXPECT_TRUE (r.getButton (ImportAnalysisComponent::confirmButton).isEnabled());
    // One more velocity column would need 5 x 3 = 15 hits, one more than the 12 in the layout and
    // 2 extras provide.
    EXPECT_FALSE (r.getButton (ImportAnalysisComponent::velocityUpButton).isEnabled()) << "14 available hits";
    EXPECT_FALSE (r.getButton (ImportAnalysisComponent::zoomOutButton).isEnabled());
    EXPECT_TRUE (r.getButton (ImportAnalysisComponent::auditionButton).isEnabled());
    EXPECT_EQ (r.getButton (ImportAnalysisComponent::zoomInButton).getProperties()["importAnalysisIcon"].toString(), "zoomIn");
    EXPECT_EQ (r.getButton (ImportAnalysisComponent::zoomInButton).getButtonText(), "");
    EXPECT_TRUE (r.getButton (ImportAnalysisComponent::auditionButton).getClickingTogglesState());

    // The knobs: amount 0 turns normalisation off and disables the target knob.
    EXPECT_EQ (r.getAmountKnob().getValue(), 0.0);
    EXPECT_FALSE (r.getTargetKnob().isEnabled());
    // The synchronous notification runs the knob's handler before setValue returns, so the model
    // can be read on the next line without pumping messages.
    r.getAmountKnob().setValue (60.0, juce::sendNotificationSync);
    EXPECT_TRUE (r.getModel().isNormalizing());
    EXPECT_TRUE (r.getTargetKnob().isEnabled());
    r.getTargetKnob().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.getAnalysis().normalizationTargetDb, -6.0f);

    // The buttons call their operations.
    r.getButton (ImportAnalysisComponent::velocityDownButton).triggerClick();
    // triggerClick() posts the click instead of running it, so the operation has not happened
    // until the pending messages are dispatched.
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (r.getModel().getColumns(), 3);
    r.getButton (ImportAnalysisComponent::zoomInButton).triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_LT (r.getModel().getViewSpan(), r.getModel().getLength());
    EXPECT_TRUE (r.getButton (ImportAnalysisComponent::fitButton).isEnabled());

    // Painting every state at both scales does not trip over anything.
    for (const auto width : { 700, 1400 })
    {
        // 573 / 700 keeps the design's proportions, giving heights of 573 and 1146. The snapshot
        // is taken at scale 1, so its pixels match the layout's bounds directly.
        r.setSize (width, width * 573 / 700);
        const auto image = r.createComponentSnapshot (r.getLocalBounds(), true, 1.0f);
        EXPECT_GT (tanvo::test::countPaintedPixels (image, r.getReviewLayout().waveformBounds, 200), 1000);
    }
}

TEST (ImportAnalysisComponent, WaveformClicksSelectAndTheBandSelectsARange)
{
    ReviewFixture f (makeReviewAnalysis (3, 2, 1));
    auto& m = f.review.getModel();

    // A hit is picked anywhere from its start up to the next one: 2.1 s lies between hit 3 at 2.0
    // s and hit 4 at 2.5 s.
    f.click (f.waveAt (2.1));
    EXPECT_EQ (m.getSelection(), std::vector<int> { 3 });
    f.click (f.waveAt (3.2), ctrl);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 3, 5 }));
    f.click (f.waveAt (2.2), ctrl);
    EXPECT_EQ (m.getSelection(), std::vector<int> { 5 });
    EXPECT_EQ (m.getPrimaryHit(), 5) << "the last one left";
    // The range runs from the primary hit, 5, back to the clicked one, 1. It is listed in rising
    // order whichever way it was made, and the clicked hit becomes primary.
    f.click (f.waveAt (1.1), shift);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (m.getPrimaryHit(), 1);

    // Shift without a primary hit is a plain click.
    m.clearSelection();
    f.click (f.waveAt (0.6), shift);
    EXPECT_EQ (m.getSelection(), std::vector<int> { 0 });

    // A band across three hit starts selects them in index order, replacing the selection (the
    // hit pressed on included) or, with Ctrl, adding to what was selected at the press.
    f.drag (f.waveAt (0.9), f.waveAt (2.3));
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (m.getPrimaryHit(), 3);
    m.selectOnlyHit (6);
    // Dragged from right to left, the band still adds hits 2 and 3 in index order behind the extra
    // hit 6. Hit 3, under the press, must not appear twice.
    f.drag (f.waveAt (2.3), f.waveAt (1.4), ctrl);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 6, 2, 3 }));
    EXPECT_FALSE (f.review.getViewState().bandActive);

    // The wheel: up zooms out (already full), down zooms in, Shift pans.
    const auto wheel = [&] (float dy, juce::ModifierKeys mods)
    {
        // Value-initialised so that the fields a test doesn't set, such as deltaX, are zero and
        // can't move the view.
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        f.review.mouseWheelMove (mouseEventAt (f.review, f.waveAt (2.0), mods), details);
    };

    wheel (1.0f, {});
    EXPECT_EQ (m.getViewSpan(), m.getLength());
    wheel (-1.0f, {});
    // One unit of wheel travel changes the span by a factor of 2 to the power 1.5, about 2.83: the
    // 4.5 s view shrinks to about 1.59 s.
    EXPECT_NEAR (m.getViewSpan(), m.getLength() / std::pow (2.0, 1.5), 1.0e-9);
    const auto start = m.getViewStart();
    wheel (-0.5f, shift);
    EXPECT_GT (m.getViewStart(), start);
}

TEST (ImportAnalysisComponent, MatrixDragsExchangeCellsWithUndoAndEscape)
{
    ReviewFixture f (makeReviewAnalysis (3, 2));
    auto& m = f.review.getModel();

    // Drag hit 0 onto hit 1's cell: they exchange, the chips ease there and stop.
    f.drag (f.cellCentre (0, 0), f.cellCentre (1, 0));
    EXPECT_EQ (m.cellOf (0), (ReviewCell { 1, 0 }));
    EXPECT_EQ (m.cellOf (1), (ReviewCell { 0, 0 }));
    EXPECT_TRUE (f.review.getViewState().chipsAnimating);
    EXPECT_GT (f.settle(), 1);
    EXPECT_FALSE (f.review.getViewState().chipsAnimating);
    // Compared exactly: the easing has to finish on its target, not just close to it.
    EXPECT_EQ (f.review.getViewState().chipPositions[1], juce::Point<float> (0.0f, 0.0f));

    // Ctrl+Z takes it back; Escape during a drag cancels it, a second Escape closes.
    EXPECT_TRUE (f.review.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (m.cellOf (0), (ReviewCell { 0, 0 }));
    f.drag (f.cellCentre (0, 0), f.cellCentre (2, 1), {}, false);
    EXPECT_TRUE (f.review.getViewState().dragActive);
    EXPECT_TRUE (f.review.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.review.getViewState().dragActive);
    // The button is still down after Escape, so its release arrives later; it must not complete
    // the exchange that was cancelled.
    f.review.mouseUp (mouseEventAt (f.review, f.cellCentre (2, 1)));
    EXPECT_EQ (m.cellOf (0), (ReviewCell { 0, 0 }));
    EXPECT_EQ (f.cancels, 0);
    EXPECT_TRUE (f.review.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (f.cancels, 1);

    // Dropped outside the grid: nothing changes.
    f.drag (f.cellCentre (0, 0), { 5.0f, 5.0f });
    EXPECT_EQ (m.cellOf (0), (ReviewCell { 0, 0 }));
    // Undo has used up the entry of the first exchange, and neither the cancelled drag nor the
    // drop outside may add one, or Ctrl+Z would appear to do nothing.
    EXPECT_EQ (m.getUndoDepth(), 0u);

    // A plain press on a hit of a larger selection keeps the selection (to drag it as a group).
    m.setSelection ({ 0, 1, 2 });
    f.click (f.cellCentre (1, 0));
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (m.getPrimaryHit(), 1);
}

TEST (ImportAnalysisComponent, BoxSelectionFromAnEmptyCell)
{
    auto analysis = makeReviewAnalysis (3, 2);
    // Hit 5 held column 2, row 1; taking it out of the layout, with the same flags as a left-over
    // hit, leaves that cell empty for the presses below.
    analysis.hits[5].included = false;
    analysis.hits[5].automaticExtra = true;
    ReviewFixture f (analysis);
    auto& m = f.review.getModel();

    f.click (f.cellCentre (2, 1));
    EXPECT_TRUE (m.getSelection().empty()) << "a press on an empty cell clears the selection";
    EXPECT_EQ (m.getPrimaryHit(), -1);

    f.drag (f.cellCentre (2, 1), f.cellCentre (1, 0));
    // The box spans columns 1 to 2 and both rows, which hold hits 1, 2 and 4 and the empty cell it
    // started from.
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 1, 2, 4 }));

    m.setSelection ({ 0 });
    // The Ctrl press on the empty cell must not clear the selection as a plain one does, or hit 0
    // would be lost before the box is added.
    f.drag (f.cellCentre (2, 1), f.cellCentre (2, 0), ctrl);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 0, 2 })) << "Ctrl adds the box to the selection at the press";
}

TEST (ImportAnalysisComponent, KeysExcludeConfirmAndCancel)
{
    ReviewFixture f (makeReviewAnalysis (2, 2));
    auto& m = f.review.getModel();
    auto& r = f.review;

    EXPECT_TRUE (r.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (f.confirms, 1);

    EXPECT_FALSE (r.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, shift, 0))) << "Delete with Shift does nothing";
    EXPECT_FALSE (m.isExcluded (0));
    // The test has selected nothing itself, so the key acts on hit 0, the one the review starts
    // with.
    EXPECT_TRUE (r.keyPressed (juce::KeyPress ('X', shift, 'X'))) << "x with any modifier";
    EXPECT_TRUE (m.isExcluded (0));
    EXPECT_TRUE (r.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (m.isExcluded (0));

    m.setSelection ({ 0, 1, 2, 3 });
    // With all four hits excluded and no extras to take their place, the 2 x 2 matrix can't be
    // filled, which disables both the button and the Return key.
    r.toggleExclusionOfSelection();
    EXPECT_FALSE (r.getButton (ImportAnalysisComponent::confirmButton).isEnabled());
    EXPECT_FALSE (r.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "not consumed while the matrix is incomplete";
    EXPECT_EQ (f.confirms, 1);
    EXPECT_FALSE (r.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "audition is off";
    // Returning false matters for keys the review has no use for: JUCE then offers them to the
    // parent components.
    EXPECT_FALSE (r.keyPressed (juce::KeyPress ('q')));
}
