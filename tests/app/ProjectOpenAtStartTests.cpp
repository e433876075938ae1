// A project named on the command line, opened as the program opens it at start: the editor on its
// holder, the saved device not open (none could be opened), then the project.

#include <gtest/gtest.h>

#include "app/StartedProgram.h"
#include "editor/EditorTestAccess.h"
#include "editor/frame/BackgroundOperationRunner.h"
#include "editor/frame/StatusLine.h"
#include "project/ProjectSessionSupport.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
/** The status line after the poll has run for the stretch of the program's time. */
juce::String statusLineAfter (StartedProgram& run, double milliseconds)
{
    for (double elapsed = 0.0; elapsed < milliseconds; elapsed += 4.0)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        run.nowMs += 4.0;
        run.editor->timerCallback();
    }

    return TanvoEditorTestAccess::getStatusLineText (*run.editor);
}
} // namespace

TEST (ProjectOpenAtStart, ARefusedProjectIsToldWithoutAnAudioDeviceForAsLongAsNothingElseIsSaid)
{
    const auto folder = makeScratchFolder ("open-at-start");
    SharedPropertiesFile settings (folder.getChildFile ("Tanvo.settings"), makeApplicationSettingsOptions());

    // A project of a later version than the program reads.
    const auto written = folder.getChildFile ("kit.tanvo");
    const auto later = folder.getChildFile ("later.tanvo");
    juce::String message;
    ASSERT_TRUE (saveSmallMatrixProject (written, juce::XmlElement ("EDITOR"), message)) << message;
    rewriteProject (written, later, [] (juce::XmlElement& root) { root.setAttribute ("version", 99); });

    StartedProgram run (settings);
    ASSERT_EQ (run.holder->deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (statusLineAfter (run, 16.0).startsWith (editor::noAudioDeviceMessage)) << TanvoEditorTestAccess::getStatusLineText (*run.editor);

    run.editor->openProject (later);
    auto& runner = TanvoEditorTestAccess::runner (*run.editor);
    ASSERT_TRUE (pumpMessagesUntil ([&runner] { return runner.isFinished(); }));
    run.nowMs += editor::BackgroundOperationRunner::minimumOverlayMs;
    runner.finish();

    // The device's alert covers the window meanwhile: the refusal is still there once it is closed.
    const juce::String told ("OPEN FAILED: Unsupported project format or version");
    EXPECT_TRUE (statusLineAfter (run, 16.0).startsWith (told)) << TanvoEditorTestAccess::getStatusLineText (*run.editor);
    EXPECT_TRUE (statusLineAfter (run, 3 * editor::StatusMessage::freshPeriodMs).startsWith (told))
        << TanvoEditorTestAccess::getStatusLineText (*run.editor);
    EXPECT_TRUE (run.processor.projectPath.isEmpty());

    // News that follows has its time, and then the device's state is said again.
    run.editor->statusMessage = "PRESET SAVED";
    EXPECT_TRUE (statusLineAfter (run, 16.0).startsWith ("PRESET SAVED")) << TanvoEditorTestAccess::getStatusLineText (*run.editor);
    EXPECT_TRUE (statusLineAfter (run, editor::StatusMessage::freshPeriodMs).startsWith (editor::noAudioDeviceMessage))
        << TanvoEditorTestAccess::getStatusLineText (*run.editor);
    folder.deleteRecursively();
}
