// The poll repaints the editor only when what it paints has changed: in a real window, after each
// step of a session the screen shows exactly what a full repaint of the same state shows.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "editor/matrix/MatrixGridModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

using tanvo::test::EditorFixture;
using tanvo::test::moveEventAt;
using tanvo::test::PaintCounter;
using tanvo::test::rgbOf;
using tanvo::test::windowPixels;

namespace
{
/** Keeps a picture read from the window as a PNG in the render folder, to look at a difference. */
void keepPixels (const std::vector<std::uint32_t>& pixels, int width, const juce::String& name)
{
    if (width <= 0 || pixels.empty())
        return;

    juce::Image image (juce::Image::RGB, width, (int) pixels.size() / width, false);

    for (size_t i = 0; i < pixels.size(); ++i)
        image.setPixelAt ((int) i % width, (int) i / width, juce::Colour (0xff000000u | pixels[i]));

    tanvo::test::writeRenderPng (image, name);
}

/** Where two pictures of the same size differ: the count and the bounding box. */
juce::String describeDifference (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width)
{
    if (a.size() != b.size())
        return "sizes " + juce::String ((int) a.size()) + " and " + juce::String ((int) b.size());

    int count = 0;
    juce::Rectangle<int> box;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
        {
            const juce::Rectangle<int> pixel ((int) i % width, (int) i / width, 1, 1);
            box = count++ == 0 ? pixel : box.getUnion (pixel);
        }

    return juce::String (count) + " pixels differ within " + box.toString();
}

} // namespace

TEST (WindowRepaint, EveryStepShowsWhatAFullRepaintShows)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    EditorFixture f (true, 0);
    auto& editor = *f.editor;
    tanvo::test::EditorWindow window (editor, "Tanvo repaint");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());
    f.runTimer (100.0);
    tanvo::test::pumpMessages (300);

    const auto design = [&] (juce::Point<float> p) { return p * editor.getUiScaleFactor(); };
    const auto& layout = editor.getLayout();
    const auto cellCentre = [&] (int column, int row)
    {
        return tanvo::editor::matrix::grid::cellBounds (layout.matrixGrid, f.processor->getColumnCount(), f.processor->rows.load(), column, row)
            .getCentre();
    };

    // The poll runs, the window paints what it asked for, and the screen is read; then the same
    // state is painted whole, offscreen and in the window, and each must equal what was shown.
    // The window's own events (the pointer's enter and exit after a synthetic press) can change
    // what is shown between the poll's repaint and the read; the next passes must then repaint
    // it, so a step gets three passes before a difference counts. A missed repaint never heals.
    const auto expectShowsFullRepaint = [&] (const juce::String& step)
    {
        std::vector<std::uint32_t> shown, offscreen;

        for (int pass = 0; pass < 3; ++pass)
        {
            f.runTimer (32.0);
            tanvo::test::pumpMessages (150);
            shown = windowPixels (screen, editor);
            ASSERT_EQ (shown.size(), (size_t) (editor.getWidth() * editor.getHeight())) << step;
            offscreen = rgbOf (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f));

            if (shown == offscreen)
                break;
        }

        EXPECT_TRUE (shown == offscreen) << step << ", against an offscreen render: " << describeDifference (shown, offscreen, editor.getWidth());

        if (shown != offscreen)
        {
            keepPixels (shown, editor.getWidth(), "repaint-mismatch-shown");
            keepPixels (offscreen, editor.getWidth(), "repaint-mismatch-offscreen");
        }

        editor.repaint();
        tanvo::test::pumpMessages (150);
        const auto repainted = windowPixels (screen, editor);
        EXPECT_TRUE (shown == repainted) << step << ", against a full repaint: " << describeDifference (shown, repainted, editor.getWidth());
    };

    expectShowsFullRepaint ("an empty session");

    // The library changes behind the editor's back, as a recording fills it.
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    expectShowsFullRepaint ("a filled matrix");

    tanvo::test::clickEditor (editor, cellCentre (3, 2), 1);
    expectShowsFullRepaint ("a selected cell, its flash running");
    f.runTimer (500.0);
    expectShowsFullRepaint ("the flash over");

    editor.mouseMove (moveEventAt (editor, design (layout.velocityBox.toFloat().getCentre())));
    expectShowsFullRepaint ("hovering the velocity box");
    editor.mouseMove (moveEventAt (editor, design (layout.matrixGrid.toFloat().getBottomRight().translated (-2.0f, -2.0f))));
    expectShowsFullRepaint ("hovering the record range's corner");
    editor.mouseExit (moveEventAt (editor, {}));
    f.runTimer (300.0);
    expectShowsFullRepaint ("the hover glows gone");

    editor.playSelection();
    expectShowsFullRepaint ("playback started");
    f.runTimer (400.0);
    expectShowsFullRepaint ("playback running");
    editor.stopPlayback (true);
    expectShowsFullRepaint ("playback stopped");

    // A gain drag on slot 2's box, which also selects the slot and starts the slot switch.
    const auto gainBox = design (layout.slotGainBoxes[1].toFloat().getCentre());
    editor.mouseDown (tanvo::test::leftButtonEventAt (editor, gainBox, 1, true));
    expectShowsFullRepaint ("slot 2 pressed, the slot switch running");
    editor.mouseDrag (tanvo::test::leftButtonEventAt (editor, gainBox.translated (30.0f, 0.0f), 1, true));
    expectShowsFullRepaint ("slot 2's gain dragged");
    editor.mouseUp (tanvo::test::leftButtonEventAt (editor, gainBox.translated (30.0f, 0.0f), 1, false));
    f.runTimer (600.0);
    expectShowsFullRepaint ("the drag and the slot switch over");

    editor.openAboutOverlay();
    f.runTimer (400.0);
    expectShowsFullRepaint ("the About card open");
    editor.closeAboutOverlayAtOnce();
    expectShowsFullRepaint ("the About card closed");

    // A long operation: the overlay repaints only its card while the bar and the caption move.
    std::atomic<int> stage { 0 };
    bool completed = false;
    ASSERT_TRUE (TanvoEditorTestAccess::runner (editor).start (
        "TESTING",
        [&stage] (BackgroundOperationProgress& progress, juce::String&)
        {
            progress (0.3f, "FIRST STAGE");
            while (stage.load() < 1) std::this_thread::sleep_for (std::chrono::milliseconds (1));
            progress (0.8f, "SECOND STAGE");
            while (stage.load() < 2) std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return true;
        },
        [&completed] (bool, juce::String&) { completed = true; }, false, nullptr));
    f.runTimer (300.0);
    expectShowsFullRepaint ("an operation's overlay at its first stage");
    f.runTimer (40.0);
    expectShowsFullRepaint ("the overlay's bar moving");
    stage = 1;
    tanvo::test::pumpMessages (50);
    f.runTimer (40.0);
    expectShowsFullRepaint ("the overlay's caption changed, its bar moving");
    stage = 2;
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&]
    {
        f.runTimer (16.0);
        return completed;
    }));
    expectShowsFullRepaint ("the operation over");

    f.runTimer (1000.0);
    expectShowsFullRepaint ("idle again");

    // At rest (every message's hold time over) the poll asks for no repaint: a see-through child
    // covering the editor would be painted with any part of it.
    f.runTimer (10000.0);
    tanvo::test::pumpMessages (150);
    PaintCounter counter;
    editor.addAndMakeVisible (counter);
    counter.setBounds (editor.getLocalBounds());
    tanvo::test::pumpMessages (150);
    counter.paints = 0;
    f.runTimer (1000.0);
    tanvo::test::pumpMessages (150);
    EXPECT_EQ (counter.paints, 0);
    editor.removeChildComponent (&counter);

    // A running device moves the live level history on every pass: its strip repaints alone and
    // shows what a full repaint shows; silence passing through it repaints nothing.
    const auto pushLevels = [&] (int frames, auto level)
    {
        for (int i = 0; i < frames; ++i)
            f.processor->pushLevelHistorySample (level (i), 0, false);
    };
    pushLevels (6000, [] (int i) { return 0.5f + 0.4f * std::sin ((float) i * 0.01f); });
    expectShowsFullRepaint ("the live level history moving");
    pushLevels (6000, [] (int i) { return 0.3f + 0.3f * std::sin ((float) i * 0.003f); });
    expectShowsFullRepaint ("the live level history moved on");

    const auto allSilent = [&]
    {
        const auto history = f.processor->getLevelHistory();
        return std::all_of (history.points.begin(), history.points.end(), [] (float p) { return p == 0.0f; });
    };

    for (int i = 0; i < 1000 && ! allSilent(); ++i)
        pushLevels (100, [] (int) { return 0.0f; });

    ASSERT_TRUE (allSilent());
    expectShowsFullRepaint ("the level history silent");
    editor.addAndMakeVisible (counter);
    tanvo::test::pumpMessages (150);
    counter.paints = 0;
    pushLevels (3000, [] (int) { return 0.0f; });
    f.runTimer (500.0);
    tanvo::test::pumpMessages (150);
    EXPECT_EQ (counter.paints, 0);
    editor.removeChildComponent (&counter);
}
