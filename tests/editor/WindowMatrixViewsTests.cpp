// The matrix grid and the slot strip in a real window on a private X display.

#include "EditorWindowSupport.h"
#include "MatrixSessionSupport.h"

using tanvo::test::EditorFixture;

TEST (WindowMatrixViews, SessionAtOneAndTwoHundredPercent)
{
    // Kept for the whole process: JUCE keeps its connection to the display until the process ends.
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);
    setenv ("DISPLAY", screen.getDisplayName().toRawUTF8(), 1);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        EditorFixture f (true, preset);
        tanvotest::fillDrumMatrix (*f.processor, 5, 5, 3);
        f.processor->slots[1].solo = true;
        f.runTimer (16.0);
        f.editor->selectAndPlayCell (3, 2, true);
        f.runTimer (200.0);

        tanvo::test::EditorInWindow shown (*f.editor, "Tanvo matrix " + juce::String (preset));
        const auto size = tanvo::editor::scaledEditorSize (preset);
        const auto info = shown.show (screen);
        ASSERT_TRUE (info.has_value());
        f.editor->repaint();
        tanvo::test::pumpMessages (500);

        const auto file = screen.takeScreenshot ("matrix-window-" + juce::String (preset == 0 ? 100 : 200), info->requestedBounds());
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (info->requestedSize, size);
        EXPECT_EQ (f.editor->getBounds(), juce::Rectangle<int> ({}, size));
    }
}
