// The matrix grid and the slot strip in a real window on a private X display.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"

using tanvo::test::EditorFixture;

// Pictures a filled matrix, with one slot soloed and a cell selected, at two interface scales; the
// test checks only that each picture file exists, not what it shows.
TEST (WindowMatrixViews, SessionAtOneAndTwoHundredPercent)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    // An empty display list leaves JUCE no screen to open the window on, so the test skips rather
    // than fails.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        // A new editor and processor per pass, so the solo and selection set below don't carry
        // over.
        EditorFixture f (true, preset);
        tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
        f.processor->slots[1].solo = true;
        f.runTimer (16.0);
        f.editor->selectAndPlayCell (3, 2, true);
        f.runTimer (200.0);

        // The title takes the preset index but the file name the percentage: preset 2 gives "Tanvo
        // matrix 2" and "matrix-window-200".
        const auto file = tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo matrix " + juce::String (preset),
                                                               "matrix-window-" + juce::String (preset == 0 ? 100 : 200));
        EXPECT_TRUE (file.existsAsFile());
    }
}
