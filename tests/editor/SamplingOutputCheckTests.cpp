// A realtime sampling run started from the setup screen whose routed output stays silent: the
// pre-run's output check holds the overlay at OUTPUT CHECK FAILED, as an offline run's does, and
// the matrix the user had is still there when the user goes back to the setup screen.

#include "SetupScreenTestSupport.h"
#include "editor/dialogs/ProcessingOverlayComponent.h"

using tanvo::test::SetupFixture;

namespace
{
juce::File renderFolder()
{
    return juce::File (TANVO_RENDER_DIR);
}

/** Releases the mouse over the overlay at a point in design units (UI scale 100 %). */
void clickOverlay (juce::Component& overlay, juce::Point<float> at)
{
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &overlay, &overlay, juce::Time(), at, juce::Time(), 1, false);
    overlay.mouseUp (event);
}
} // namespace

TEST (SamplingOutputCheck, ARealtimeRunWithASilentOutputStopsAtTheCheckAndKeepsTheMatrix)
{
    SetupFixture f ({ "TanvoTestSilent" });
    auto& p = f.processor();
    auto& editor = *f.editor->editor;
    tanvo::test::addSamples (p, tanvo::test::risingTakes (3));
    const auto columns = p.getColumnCount();
    const auto rows = p.rows.load();

    // START on REALTIME with the silent instrument on SL1, the matrix replaced only if it works.
    {
        auto probe = f.open();
        ASSERT_TRUE (f.loadThroughScreen (probe, "Tanvo Test Silent"));
        probe.choose (probe.renderBox(), 3);
        probe.press (probe.startButton());
    }

    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&editor] { return TanvoEditorTestAccess::getMatrixReplaceDialog (editor) != nullptr; }));
    tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getMatrixReplaceDialog (editor)->getPrimaryButton());
    ASSERT_TRUE (p.preRunActive.load()) << editor.statusMessage.getText();
    EXPECT_EQ (TanvoEditorTestAccess::getVirtualInstrumentSetup (editor), nullptr);

    // The audio callback plays the pre-run's three probe notes; the editor polls meanwhile.
    tanvo::test::playBlocks (p, 512, 40 * 94, [&] { f.editor->runTimer (4.0); return ! p.preRunActive.load(); });
    f.editor->runTimer (400.0);

    // The overlay waits for the user, as after an offline run with the same routing.
    ASSERT_TRUE (TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible());
    const auto state = editor.getProcessingOverlayState();
    const auto card = tanvo::editor::describeProcessingOverlay (state);
    EXPECT_EQ (card.caption, "OUTPUT CHECK FAILED: SL1 Main");
    EXPECT_EQ (card.detail, "NO SIGNAL: SL1 Main   /   CHECK OR ENABLE THIS OUTPUT IN THE INSTRUMENT");
    EXPECT_EQ (card.buttonLabel, "BACK TO SETUP");
    EXPECT_EQ (card.percentage, "0%");
    EXPECT_FALSE (editor.statusMessage.getText().startsWith ("VIRTUAL SAMPLING COMPLETE")) << editor.statusMessage.getText();

    // Nothing of the user's matrix was given up for the run that did not happen.
    EXPECT_EQ (p.getCaptureStatus().sampleCount, 3);
    EXPECT_EQ (p.getColumnCount(), columns);
    EXPECT_EQ (p.rows.load(), rows);

    ASSERT_TRUE (renderFolder().createDirectory());
    {
        const auto file = renderFolder().getChildFile ("overlay-realtime-output-check-failed.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (f.editor->snapshot(), out));
    }

    // BACK TO SETUP stops the instrument and goes back to the screen, saying what was silent.
    clickOverlay (TanvoEditorTestAccess::getProcessingOverlay (editor), card.button.getCentre());
    f.editor->runTimer (40.0);
    EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (editor).isVisible());
    EXPECT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (editor), nullptr);
    EXPECT_EQ (editor.statusMessage.getText(), "NO SIGNAL: SL1 Main");
    EXPECT_FALSE (p.getVirtualInstrumentStatus().running);
    EXPECT_EQ (p.getCaptureStatus().sampleCount, 3);
    EXPECT_EQ (p.getColumnCount(), columns);
}
