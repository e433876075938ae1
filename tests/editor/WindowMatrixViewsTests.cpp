// The matrix grid and the slot strip in a real window on a private X display.

#include "EditorTestSupport.h"
#include "EditorWindowSupport.h"
#include "MatrixSessionSupport.h"
#include "support/MessagePump.h"

using tanvo::test::EditorFixture;

TEST (WindowMatrixViews, SessionAtOneAndTwoHundredPercent)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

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

        const juce::String title ("Tanvo matrix " + juce::String (preset));
        tanvo::test::OwnSizeWindow window (*f.editor, title);
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.getWindow().isShowing(); }, 5000));

        const auto size = tanvo::editor::scaledEditorSize (preset);
        const auto info = screen.waitForWindowSize (title, size, 20000);
        ASSERT_TRUE (info.has_value());
        f.editor->repaint();
        tanvo::test::pumpMessages (500);

        const auto file = screen.takeScreenshot ("matrix-window-" + juce::String (preset == 0 ? 100 : 200), info->requestedBounds());
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (info->requestedSize, size);
        EXPECT_EQ (f.editor->getBounds(), juce::Rectangle<int> ({}, size));
    }
}
