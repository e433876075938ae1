// The record range in a real window on a private X display.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "RecordRangeSupport.h"

using tanvo::test::EditorFixture;

TEST (WindowRecordRange, DraggedRangeAtOneHundredPercent)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    // JUCE reads the display list when its Desktop is first created, so one created before the
    // private display stays empty.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    EditorFixture f (true, 0);
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 2);
    // The processor was filled directly; a poll lets the editor catch up before the drag.
    f.runTimer (16.0);
    tanvo::test::dragFiveByFiveRange (*f.editor);
    f.runTimer (200.0);
    // A range still full would mean the drag narrowed nothing.
    EXPECT_FALSE (f.editor->isClampRangeFull());

    const auto file = tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo record range", "record-range-window-100");
    EXPECT_TRUE (file.existsAsFile());
}
