// The record range overlay without an editor: what a press does and when handles may be grabbed,
// the drag from press to release, and the handle glows easing to rest. On the grid of the range
// maths' tests: 4 x 4 cells of 130 units with 4-unit gaps, edges at 100/50, 234/184, 368/318, 502/452.

#include <gtest/gtest.h>

#include "editor/matrix/RecordRangeOverlay.h"

using tanvo::editor::EditorSession;
using tanvo::editor::matrix::RecordRangeOverlay;
namespace recordrange = tanvo::editor::matrix::recordrange;

namespace
{
const juce::Rectangle<int> grid { 100, 50, 532, 532 };

const juce::Point<float> firstColumnHandle { 240.0f, 45.5f };
const juce::Point<float> endColumnHandle { 490.0f, 45.5f };
const juce::Point<float> firstRowHandle { 635.5f, 200.0f };
const juce::Point<float> resetBox { 635.0f, 45.0f };
const juce::Point<float> insideGrid { 300.0f, 300.0f };

/** A full 4 x 4 matrix from the live source whose range is columns 1-2, rows 1-2. */
EditorSession partialRange()
{
    EditorSession s;
    s.sourceMode = 0;
    s.rows = 4;
    s.capture.columns = 4;
    s.capture.matrixFull = true;
    s.hasRecordedSamples = true;
    s.clampRange = { 1, 3, 1, 3 };
    s.clampRangeFull = false;
    return s;
}

bool sameRange (const ClampRange& a, const ClampRange& b)
{
    return a.velocityStart == b.velocityStart && a.velocityEnd == b.velocityEnd && a.roundRobinStart == b.roundRobinStart
           && a.roundRobinEnd == b.roundRobinEnd;
}

/** Ticks until the glows stop moving; the number of ticks that moved them. */
int tickUntilSettled (RecordRangeOverlay& overlay)
{
    int moved = 0;

    while (overlay.tick() && moved < 1000)
        ++moved;

    return moved;
}
} // namespace

TEST (RecordRangeOverlay, PressesGrabAHandleOrResetOnlyWhenTheSessionAllowsIt)
{
    using Press = RecordRangeOverlay::Press;

    {
        RecordRangeOverlay overlay;
        const auto s = partialRange();
        EXPECT_EQ (overlay.mouseDown (insideGrid, grid, s), Press::none);
        EXPECT_EQ (overlay.mouseDown (resetBox, grid, s), Press::reset);
        EXPECT_FALSE (overlay.isDragging());
        EXPECT_EQ (overlay.mouseDown (firstRowHandle, grid, s), Press::dragStart);
        EXPECT_EQ (overlay.getDragHandle(), recordrange::firstRowHandle);
    }

    struct Case
    {
        const char* what;
        void (*change) (EditorSession&);
        Press onHandle, onResetBox;
    };

    const Case cases[] {
        { "capture armed", [] (EditorSession& s) { s.capture.armed = true; }, Press::none, Press::none },
        { "matrix playing", [] (EditorSession& s) { s.matrixPlaybackActive = true; }, Press::none, Press::none },
        { "stems source", [] (EditorSession& s) { s.sourceMode = 1; }, Press::none, Press::none },
        { "no samples", [] (EditorSession& s) { s.hasRecordedSamples = false; }, Press::none, Press::none },
        // An unfinished matrix can still be given back its whole range, but not narrowed.
        { "matrix not full", [] (EditorSession& s) { s.capture.matrixFull = false; }, Press::none, Press::reset },
        // The whole matrix in range has no reset box: its corner grabs a handle instead.
        { "range full", [] (EditorSession& s) { s.clampRange = { 0, 4, 0, 4 }; s.clampRangeFull = true; }, Press::dragStart,
          Press::dragStart },
    };

    for (const auto& c : cases)
    {
        auto s = partialRange();
        c.change (s);
        RecordRangeOverlay overlay;
        EXPECT_EQ (overlay.mouseDown (resetBox, grid, s), c.onResetBox) << c.what;
        EXPECT_EQ (overlay.mouseDown (firstColumnHandle, grid, s), c.onHandle) << c.what;
        EXPECT_EQ (overlay.isDragging(), c.onHandle == Press::dragStart) << c.what;
        EXPECT_EQ (overlay.findHandle (firstColumnHandle, grid, s) != recordrange::noHandle, c.onHandle == Press::dragStart) << c.what;
    }
}

TEST (RecordRangeOverlay, ADragMovesTheGrabbedBoundUntilRelease)
{
    RecordRangeOverlay overlay;
    auto s = partialRange();
    ASSERT_EQ (overlay.mouseDown (firstColumnHandle, grid, s), RecordRangeOverlay::Press::dragStart);

    // Each step starts from the range the session holds then.
    EXPECT_TRUE (sameRange (overlay.drag ({ 110.0f, 0.0f }, grid, s), { 0, 3, 1, 3 }));
    s.clampRange = { 0, 3, 1, 3 };
    EXPECT_TRUE (sameRange (overlay.drag ({ 620.0f, 0.0f }, grid, s), { 2, 3, 1, 3 }));

    // Released away from the handles: a repaint for the drag's end, then nothing is held.
    EXPECT_TRUE (overlay.mouseUp (insideGrid, grid, s));
    EXPECT_FALSE (overlay.isDragging());
    EXPECT_TRUE (sameRange (overlay.drag ({ 110.0f, 0.0f }, grid, s), s.clampRange));
    EXPECT_FALSE (overlay.mouseUp (insideGrid, grid, s));

    // Released over a handle without a drag: a repaint only because the hover changed.
    EXPECT_TRUE (overlay.mouseUp (endColumnHandle, grid, s));
    EXPECT_TRUE (overlay.isOverHandle());
}

TEST (RecordRangeOverlay, GlowsEaseToTheHoveredOrDraggedHandlesAndSettle)
{
    RecordRangeOverlay overlay;
    const auto s = partialRange();
    EXPECT_FALSE (overlay.tick());

    // Hover changes report a repaint; moving between handles of one kind does not.
    EXPECT_TRUE (overlay.mouseMove (firstColumnHandle, grid, s));
    EXPECT_TRUE (overlay.isOverHandle());
    EXPECT_FALSE (overlay.mouseMove (endColumnHandle, grid, s));

    const auto upTicks = tickUntilSettled (overlay);
    EXPECT_GT (upTicks, 3);
    EXPECT_LT (upTicks, 100);
    EXPECT_EQ (overlay.getGlowLevels(), juce::Point<float> (1.0f, 0.0f));
    EXPECT_FALSE (overlay.tick());

    EXPECT_TRUE (overlay.mouseMove (insideGrid, grid, s));
    EXPECT_FALSE (overlay.isOverHandle());
    EXPECT_LT (tickUntilSettled (overlay), 100);
    EXPECT_EQ (overlay.getGlowLevels(), juce::Point<float> (0.0f, 0.0f));

    // A held handle stays lit with the pointer away from it, and dims once let go.
    ASSERT_EQ (overlay.mouseDown (firstRowHandle, grid, s), RecordRangeOverlay::Press::dragStart);
    EXPECT_FALSE (overlay.mouseMove (insideGrid, grid, s));
    tickUntilSettled (overlay);
    EXPECT_EQ (overlay.getGlowLevels(), juce::Point<float> (0.0f, 1.0f));
    EXPECT_TRUE (overlay.mouseUp (insideGrid, grid, s));
    EXPECT_LT (tickUntilSettled (overlay), 100);
    EXPECT_EQ (overlay.getGlowLevels(), juce::Point<float> (0.0f, 0.0f));
}

TEST (RecordRangeOverlay, PaintsNothingInTakeReviewOrForAnotherSource)
{
    const auto render = [] (const EditorSession& s)
    {
        juce::Image image (juce::Image::ARGB, 700, 650, true);
        juce::Graphics g (image);
        RecordRangeOverlay().paint (g, grid, s);
        return image;
    };

    const auto painted = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;

        return false;
    };

    auto s = partialRange();
    EXPECT_TRUE (painted (render (s)));
    s.reviewing = true;
    EXPECT_FALSE (painted (render (s)));
    s.reviewing = false;
    s.sourceMode = 2;
    EXPECT_FALSE (painted (render (s)));
}
