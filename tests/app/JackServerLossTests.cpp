// The program's window on a JACK server of the test's own (dummy driver), which the test stops
// while the program records and starts again, as a user's server stops and is restarted.

#include <gtest/gtest.h>

#include "app/MainWindowSteps.h"
#include "app/ProgramOnJack.h"
#include "app/QuitRequest.h"
#include "app/StudioInterface.h"
#include "editor/EditorTestAccess.h"
#include "editor/ImageProbes.h"
#include "editor/frame/LearnHintBubble.h"
#include "editor/frame/StatusLine.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "processor/InstrumentProcessorSupport.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/RestartableJackServer.h"
#include "support/ScratchFolder.h"
#include "support/XvfbSession.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
constexpr int patience = jackPatience;

/** The application's side of a quit request, as the running program answers one. */
struct QuittingApplication : QuitRequest::Environment
{
    bool dismissModalComponents() override { return false; }
    void requestQuitAfter (int) override {}
    EditorProjectActions* findEditor() override { return editor; }
    void quitNow() override { ++quits; }

    EditorProjectActions* editor = nullptr;
    int quits = 0;
};

} // namespace

TEST (AudioDevice, AServerStoppedWhileRecordingIsToldTheTakesAreSavedOnQuitAndSettingsReconnects)
{
    RestartableJackServer server ("stopped", 48000);
    auto& screen = XvfbSession::forThisProcess();

    if (const auto reason = reasonToSkip (server, screen); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    TANVO_START_JACK_SERVER_OR_SKIP (server);
    const auto folder = makeScratchFolder ("jack-stopped");
    const auto project = folder.getChildFile ("takes.tanvo");

    {
        ProgramOnJack program (folder);
        ASSERT_EQ (program.deviceError, "");
        ASSERT_EQ (program.holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        auto& editor = *program.editor;
        auto& processor = *program.processor;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return program.window->isShowing() && processor.isAudioRunning(); }, patience));
        ASSERT_TRUE (program.settleInputs());

        // A metronome clicks into the first input: each click is a hit. The room is silent between
        // clicks, as a learned floor of -80 dB says; the project was saved before.
        const auto metroLog = folder.getChildFile ("metro.log");
        TestProcess metro (juce::File ("/usr/bin/jack_metro"), { "-n", "metro", "-b", "120", "-f", "880", "-A", "0.5", "-D", "20" },
                           ProcessEnvironment(), metroLog);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return runJackTool ("jack_connect", { "metro:120_bpm", "Tanvo:in_1" }, folder.getChildFile ("connect.log")) == 0; },
                                        patience))
            << metroLog.loadFileAsString();
        processor.setNoiseFloor (0, { -80.0f, true });
        processor.projectPath = project.getFullPathName();

        // REC records the clicks in order.
        TanvoEditorTestAccess::getRecButton (editor).triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.isCaptureArmed(); }, patience)) << editor.statusMessage.getText();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.countFilledCells() >= 2; }, patience)) << program.statusLine();
        ASSERT_TRUE (processor.isCaptureArmed());

        // The server stops while the program records; the user closes the window at once.
        server.stop();
        metro.kill();
        QuittingApplication application;
        application.editor = dynamic_cast<EditorProjectActions*> (&editor);
        QuitRequest quit (application);
        quit.request();

        // The recording ends without its device, and the status says why.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getProjectPrompt (editor) != nullptr; }, patience))
            << program.statusLine();
        EXPECT_FALSE (processor.isCaptureArmed());
        EXPECT_FALSE (processor.isHitInProgress());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return program.statusLine().startsWith (tanvo::editor::audioDeviceLostMessage); }, patience))
            << program.statusLine();
        EXPECT_EQ (editor.statusMessage.getText(), tanvo::editor::audioDeviceLostMessage) << "told as news, over the pause's";
        const auto takes = processor.countFilledCells();
        EXPECT_GE (takes, 2);
        EXPECT_TRUE (screenshotOfWindow (screen, *program.window, "jack-server-stopped-quit-prompt").existsAsFile());

        // SAVE at the prompt saves the takes, and the program quits.
        TanvoEditorTestAccess::getProjectPrompt (editor)->getPrimaryButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return application.quits > 0; }, patience)) << program.statusLine();
        EXPECT_TRUE (project.existsAsFile());
        EXPECT_FALSE (editor.hasUnsavedChanges());

        {
            TanvoAudioProcessor reopened;
            juce::String message;
            ASSERT_TRUE (reopened.loadProject (project, message, {})) << message;
            EXPECT_EQ (reopened.countFilledCells(), takes);
        }

        // REC is refused, and says why, while no device runs.
        TanvoEditorTestAccess::getRecButton (editor).triggerClick();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return editor.statusMessage.getText() == tanvo::editor::noAudioDeviceRecMessage; }, patience))
            << editor.statusMessage.getText();
        EXPECT_FALSE (processor.isCaptureArmed());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return program.statusLine().startsWith (tanvo::editor::noAudioDeviceRecMessage); }, patience))
            << program.statusLine();

        // So is LEARN, whose measurement would never end.
        const auto learn = tanvo::editor::noiseFloorClickArea (editor.getLayout().headerDisplayTab).getCentre() * editor.getUiScaleFactor();
        editor.mouseDown (mouseEventAt (editor, learn));
        editor.mouseUp (mouseEventAt (editor, learn));
        EXPECT_EQ (editor.statusMessage.getText(), tanvo::editor::noAudioDeviceLearnMessage);
        EXPECT_FALSE (processor.getNoiseFloorStatus (0).measuring);

        // The user opens Settings, starts the server again and presses OK: the device is back,
        // on the route its floor was learned on.
        editor.toggleSettingsWindow();
        auto* settingsWindow = TanvoEditorTestAccess::getSettingsWindow (editor);
        ASSERT_NE (settingsWindow, nullptr);
        TANVO_START_JACK_SERVER_OR_SKIP (server);
        const juce::Component::SafePointer<juce::Component> watched (settingsWindow);
        settingsWindow->okButton.triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return watched == nullptr; }, patience));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.isAudioRunning(); }, patience)) << program.statusLine();
        EXPECT_EQ (program.holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (program.holder->deviceManager.getAudioDeviceSetup().inputDeviceName, "system");
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! program.statusLine().contains ("AUDIO DEVICE"); }, patience)) << program.statusLine();
        program.editor->checkAudioRoutes (true);
        EXPECT_TRUE (processor.getNoiseFloor (0).learned);
        EXPECT_TRUE (screenshotOfWindow (screen, *program.window, "jack-server-restarted").existsAsFile());

        // And REC records again.
        TanvoEditorTestAccess::getRecButton (editor).triggerClick();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.isCaptureArmed(); }, patience)) << editor.statusMessage.getText();
    }

    folder.deleteRecursively();
}

// A realtime batch whose JACK server stops under a key pauses with the reason; its SETTINGS brings
// the device back and RESUME PROCESSING samples the key again. After a server restarted at another
// rate than the instrument already saved, the next key waits for the batch's rate.
TEST (AudioDevice, ABatchWhoseServerStopsPausesAndGoesOnOnlyAtItsRate)
{
    RestartableJackServer server ("batch", 48000);
    auto& screen = XvfbSession::forThisProcess();

    if (const auto reason = reasonToSkip (server, screen); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    TANVO_START_JACK_SERVER_OR_SKIP (server);

    const auto folder = makeScratchFolder ("jack-batch");
    const auto kits = folder.getChildFile ("kits");

    {
        // The sine is known as a finished scan leaves it: nothing is scanned at the start.
        juce::KnownPluginList known;
        known.addType (describeTestInstrument ("TanvoTestSine"));
        VirtualInstrumentHost::saveKnownPluginCache (known);

        ProgramOnJack program (folder);
        ASSERT_EQ (program.deviceError, "");
        auto& editor = *program.editor;
        auto& processor = *program.processor;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return program.window->isShowing() && processor.isAudioRunning(); }, patience));
        ASSERT_TRUE (loadAndWait (processor.getInstrumentHost(), describeTestInstrument ("TanvoTestSine")).ok);
        processor.routeInstrumentOutputToSlot (0, 0);

        VirtualInstrumentBatchRequest request;
        request.settings = testRunSettings (2, 1, 2); // realtime
        request.keys = { 60, 62 };
        request.destinationFolder = kits.getFullPathName();

        const auto keyUnderWay = [&processor] {
            const auto status = processor.getVirtualInstrumentStatus();
            return status.running && status.triggersSent > 0;
        };
        const auto question = [&editor] { return TanvoEditorTestAccess::getBatchPausedDialog (editor); };
        const auto askedWith = [&question] (const char* start) { return question() != nullptr && question()->getMessage().startsWith (start); };

        // SETTINGS over the question, the server started, OK: the device is back.
        const auto bringBack = [&] (RestartableJackServer& restarted) {
            ASSERT_NE (question(), nullptr);
            ASSERT_EQ (question()->getSecondaryButton().getButtonText(), "SETTINGS");
            question()->getSecondaryButton().triggerClick();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getSettingsWindow (editor) != nullptr; }, patience));
            const juce::Component::SafePointer<juce::Component> watched (TanvoEditorTestAccess::getSettingsWindow (editor));
            TANVO_START_JACK_SERVER_OR_SKIP (restarted);
            TanvoEditorTestAccess::getSettingsWindow (editor)->okButton.triggerClick();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return watched == nullptr; }, patience));
            ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.isAudioRunning(); }, patience)) << program.statusLine();
            ASSERT_NE (question(), nullptr) << "the question went with the settings window";
        };

        // The server stops under the first key.
        editor.startBatch (request, false);
        ASSERT_TRUE (pumpMessagesUntil (keyUnderWay, patience)) << program.statusLine();
        server.stop();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return askedWith ("AUDIO DEVICE LOST\n0 instruments saved.\nResume from MIDI 60"); }, patience))
            << program.statusLine();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return program.statusLine().startsWith ("AUDIO DEVICE LOST - BATCH PAUSED"); }, patience))
            << program.statusLine();
        EXPECT_EQ (processor.countFilledCells(), 0);
        EXPECT_TRUE (screenshotOfWindow (screen, *program.window, "jack-batch-paused-device-lost").existsAsFile());

        bringBack (server);

        if (HasFatalFailure() || IsSkipped())
            return;

        question()->getPrimaryButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getBatchReview (editor) != nullptr; }, patience))
            << program.statusLine();
        auto* review = TanvoEditorTestAccess::getBatchReview (editor);
        EXPECT_EQ (processor.countFilledCells(), 2);
        review->getNameField().setText ("First", true);
        ASSERT_TRUE (pumpMessagesUntil ([review] { return review->getSaveButton().isEnabled(); }, patience));
        review->getSaveButton().triggerClick();

        // The server stops under the second key and comes back at 44.1 kHz.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getBatchState (editor).saved == 1 && keyUnderWay(); }, patience))
            << program.statusLine();
        server.stop();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return askedWith ("AUDIO DEVICE LOST\n1 instruments saved.\nResume from MIDI 62"); }, patience))
            << program.statusLine();

        server.setSampleRate (44100);
        bringBack (server);

        if (HasFatalFailure() || IsSkipped())
            return;

        EXPECT_EQ (processor.getSampleRate(), 44100.0);
        question()->getPrimaryButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return askedWith ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz\n1 instruments saved."); }, patience))
            << program.statusLine();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return program.statusLine().startsWith ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz - BATCH PAUSED"); }, patience))
            << program.statusLine();
        EXPECT_FALSE (processor.getVirtualInstrumentStatus().running) << "the second key was sampled at 44.1 kHz";
        EXPECT_EQ (kits.findChildFiles (juce::File::findDirectories, false).size(), 1);
        server.stop();
    }

    folder.deleteRecursively();
}
