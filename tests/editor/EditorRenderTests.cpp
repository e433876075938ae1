#include "EditorTestSupport.h"
#include "processor/ProcessorTestSupport.h"

#include <thread>

using tanvo::test::EditorFixture;

namespace
{
juce::File renderFolder()
{
   #ifdef TANVO_RENDER_DIR
    return juce::File (TANVO_RENDER_DIR);
   #else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("renders");
   #endif
}

/** One picture of the editor: how to build the session, then the state to show. */
struct RenderState
{
    const char* name;
    bool standalone;
    int uiScale;
    std::function<void (EditorFixture&)> prepare;
};

void noChange (EditorFixture&) {}

/** Seven takes recorded in order, the capture armed and a hit coming in. */
void recording (EditorFixture& f)
{
    tanvotest::addSamples (*f.processor, tanvotest::risingTakes (7));
    f.processor->review = true;
    f.processor->captureArmed = true;
    f.processor->hitInProgress = true;
    f.editor->refreshControlStates();
    f.editor->resized();
}

void resetQuestion (EditorFixture& f)
{
    f.editor->showChoiceDialog ("RESET SESSION", "Clear the recorded samples? Matrix size, slot names and settings stay.",
                                "RESET ALL", "CLEAR MATRIX", {}, {}, "CANCEL");
}

void presetName (EditorFixture& f)
{
    f.editor->showTextInputDialog ("SAVE PRESET", "Name the settings preset.", "Snare close", {}, {});
}

/** An export half done: caption, bar and CANCEL. The work waits until the render is taken. */
void exporting (EditorFixture& f)
{
    auto release = std::make_shared<std::atomic<bool>> (false);
    f.editor->startBackgroundOperation ("EXPORTING AUDIO", [release] (BackgroundOperationProgress& progress, juce::String&)
                                        {
                                            progress (0.42f, "writing v03 rr02");
                                            while (! release->load())
                                                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                            return true;
                                        },
                                        {}, false, release);
    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { f.runTimer (4.0); return f.editor->getProcessingOverlayState().progress > 0.41f; }));
}

void aboutCard (EditorFixture& f)
{
    f.editor->openAboutOverlay();
    f.runTimer (400.0);
}

/** Hints on and the pointer resting on REC past the delay. */
void hoverHint (EditorFixture& f)
{
    f.editor->getHelpButton().setToggleState (true, juce::dontSendNotification);
    const auto overRec = f.editor->toDesignRect (f.editor->getRecButton().getBounds()).getCentre();
    f.editor->updateHoverHint (overRec);
    f.clock.nowMs += 1800.0;
    f.editor->updateHoverHint (overRec);
}

void dropNotice (EditorFixture& f)
{
    f.editor->showFileDropNotice ("DROP TO IMPORT STEMS", "3 audio files will be loaded as synchronized stems.");
}

/** The stems source with a measured floor, the level history drawn and VELOCITY hovered. */
void stemsSource (EditorFixture& f)
{
    f.processor->sourceMode = 1;
    f.processor->noiseMask = 1;
    f.processor->offlineNoise[0] = -71.3f;

    // Decaying hits every 48 points.
    for (int i = 0; i < 400; ++i)
        f.processor->pushLevelHistorySample (0.6f * std::exp (-(float) (i % 48) / 8.0f), 0, false);

    f.editor->updateValueBoxHover (f.editor->getLayout().velocityBox.getCentre().toFloat());
}

// Later screens add their states here, one line each.
const RenderState renderStates[] {
    { "empty-100", false, 0, noChange },
    { "empty-150", false, 1, noChange },
    { "standalone-100", true, 0, noChange },
    { "standalone-150", true, 1, noChange },
    { "recording", true, 0, recording },
    { "recording-150", true, 1, recording },
    { "dialog-reset", true, 0, resetQuestion },
    { "dialog-reset-150", true, 1, resetQuestion },
    { "dialog-preset-name", true, 1, presetName },
    { "processing-overlay", true, 0, exporting },
    { "processing-overlay-150", true, 1, exporting },
    { "standalone-200", true, 2, noChange },
    { "about", true, 0, aboutCard },
    { "about-200", true, 2, aboutCard },
    { "hover-hint", true, 0, hoverHint },
    { "hover-hint-200", true, 2, hoverHint },
    { "drop-notice", true, 0, dropNotice },
    { "stems-source", true, 0, stemsSource },
    { "stems-source-200", true, 2, stemsSource },
};
} // namespace

TEST (EditorRenders, PaintsEveryStateIntoAPng)
{
    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& state : renderStates)
    {
        EditorFixture f (state.standalone, state.uiScale);
        f.runTimer (16.0);
        state.prepare (f);
        f.editor->refreshControlStates();

        const auto image = f.snapshot();
        const auto expectedSize = tanvo::editor::scaledEditorSize (state.uiScale);
        EXPECT_EQ (image.getWidth(), expectedSize.x) << state.name;
        EXPECT_EQ (image.getHeight(), expectedSize.y) << state.name;

        const auto file = folder.getChildFile (juce::String (state.name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << state.name;

        // Release a waiting operation before its editor goes.
        if (auto flag = f.editor->getProcessingOverlayState().cancelFlag)
            flag->store (true);
    }
}
