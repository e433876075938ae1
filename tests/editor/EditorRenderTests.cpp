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

void unsavedProjectQuestion (EditorFixture& f)
{
    f.processor->storedStateSignature = "taken before a change";
    f.editor->confirmProjectReplace ([] {}, false);
}

void exportSummary (EditorFixture& f)
{
    TanvoAudioProcessor::ExportSummary summary;
    summary.filesWritten = summary.filesPlanned = 50;
    summary.slotFilesWritten = 25;
    summary.mixFilesWritten = 25;
    summary.mixReductionDb = -0.54f;
    f.editor->showExportSummary (summary, juce::File ("/home/me/Documents/autosample_library"), {}, true);
}

void exportDialog (EditorFixture& f)
{
    f.editor->showExportSettings();
}

void learnHint (EditorFixture& f)
{
    f.editor->requireNoiseFloorLearned();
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
    { "dialog-unsaved-project", true, 0, unsavedProjectQuestion },
    { "dialog-unsaved-project-200", true, 2, unsavedProjectQuestion },
    { "dialog-export-summary", true, 0, exportSummary },
    { "dialog-export-summary-200", true, 2, exportSummary },
    { "dialog-export", true, 0, exportDialog },
    { "learn-hint", true, 0, learnHint },
    { "learn-hint-200", true, 2, learnHint },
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
