// The poll's decision to repaint the editor, without a display: what the editor's own paint reads
// rests while nothing happens and changes with whatever the paint shows.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"

using tanvo::test::EditorFixture;

namespace
{
std::uint64_t paintFingerprint (EditorFixture& f)
{
    return TanvoEditorTestAccess::describeOwnPaint (*f.editor).fingerprint.value();
}
} // namespace

TEST (EditorRepaint, IdleEditorAsksForNoRepaint)
{
    for (const auto filled : { false, true })
    {
        EditorFixture f (true);

        if (filled)
            tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);

        f.runTimer (1000.0);
        const auto rested = TanvoEditorTestAccess::describeOwnPaint (*f.editor);
        EXPECT_FALSE (rested.animating) << filled;

        f.runTimer (1000.0);
        EXPECT_EQ (paintFingerprint (f), rested.fingerprint.value()) << (filled ? "a filled matrix" : "an empty session");
    }
}

TEST (EditorRepaint, WhatThePaintShowsChangesTheFingerprint)
{
    struct Step
    {
        const char* name;
        std::function<void (EditorFixture&)> act;
    };

    // Each step changes something the editor paints, some behind its back (the processor's
    // state), some through its own handlers.
    const std::vector<Step> steps {
        { "the matrix filled", [] (EditorFixture& f) { tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3); } },
        { "a slot soloed", [] (EditorFixture& f) { f.processor->slots[1].solo = true; } },
        { "a slot's gain", [] (EditorFixture& f) { f.processor->slots[0].outputGainDb = -6.0f; } },
        { "a cell selected", [] (EditorFixture& f) { f.editor->selectAndPlayCell (2, 1, true); } },
        { "the status message", [] (EditorFixture& f) { f.editor->statusMessage = "SOMETHING ELSE"; } },
        { "a drop notice", [] (EditorFixture& f) { f.editor->showFileDropNotice ("DROP", "HERE"); } },
        { "the drop notice gone", [] (EditorFixture& f) { f.editor->hideFileDropNotice(); } },
        { "matrix playback", [] (EditorFixture& f) { f.editor->playSelection(); } },
        { "playback stopped", [] (EditorFixture& f) { f.editor->stopPlayback (true); } },
    };

    EditorFixture f (true);
    f.runTimer (500.0);

    for (const auto& step : steps)
    {
        const auto before = paintFingerprint (f);
        step.act (f);
        f.runTimer (16.0);
        EXPECT_NE (paintFingerprint (f), before) << step.name;
        f.runTimer (1000.0);
    }
}

TEST (EditorRepaint, RunningAnimationsRepaintEveryPass)
{
    EditorFixture f (true);
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    f.runTimer (500.0);

    // The slot switch cross-fades the grid over 430 ms by the clock.
    f.editor->selectSlot (1, false);
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::describeOwnPaint (*f.editor).animating);
    f.runTimer (600.0);
    EXPECT_FALSE (TanvoEditorTestAccess::describeOwnPaint (*f.editor).animating);
}

TEST (EditorRepaint, TheNoiseFloorFadeRepaintsOnlyTheHeaderStrip)
{
    EditorFixture f (true);
    f.runTimer (1000.0);
    const auto stripFingerprint = [&f] { return TanvoEditorTestAccess::describeLevelStrip (*f.editor).fingerprint.value(); };

    // A new floor value shows at once, then its emphasis fades over the following passes.
    f.processor->requestedSettings.manualNoiseFloorEnabled = true;
    f.processor->requestedSettings.manualNoiseFloorDb = -48.0f;
    f.runTimer (16.0);
    const auto shown = paintFingerprint (f);
    auto strip = stripFingerprint();

    for (int pass = 0; pass < 3; ++pass)
    {
        f.runTimer (16.0);
        EXPECT_EQ (paintFingerprint (f), shown) << "pass " << pass << " of the fade";
        EXPECT_NE (stripFingerprint(), strip) << "pass " << pass << " of the fade";
        strip = stripFingerprint();
    }

    f.runTimer (1000.0);
    strip = stripFingerprint();
    f.runTimer (100.0);
    EXPECT_EQ (stripFingerprint(), strip) << "the fade has ended";
}
