// The program's window recording from a JACK server of the test's own while another client
// changes the program's connections, as a patchbay or jack_disconnect does.

#include <gtest/gtest.h>

#include "app/MainWindowSteps.h"
#include "app/ProgramOnJack.h"
#include "support/ScratchFolder.h"

using namespace tanvo;
using namespace tanvo::test;

TEST (AudioDevice, APatchChangeDuringARecordingKeepsItsTakesAndFloorsAndTellsASlotsLostInput)
{
    RestartableJackServer server ("repatch", 48000);
    auto& screen = XvfbSession::forThisProcess();

    if (const auto reason = reasonToSkip (server, screen); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    TANVO_START_JACK_SERVER_OR_SKIP (server);
    const auto folder = makeScratchFolder ("jack-repatch");

    {
        ProgramOnJack program (folder);
        ASSERT_EQ (program.deviceError, "");
        ASSERT_EQ (program.holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        auto& editor = *program.editor;
        auto& processor = *program.processor;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return program.window->isShowing() && processor.isAudioRunning(); }, jackPatience));

        // The drum on the first input, a second slot on the third: the device runs inputs 1 to 3,
        // and input 2 is one that no slot uses.
        processor.setMatrixSize (6, 4);
        processor.slots[1].input = 2;
        processor.slots[1].enabled = true;
        editor.applySlotRoutingToDevice();
        ASSERT_TRUE (program.settleInputs());
        auto* device = program.holder->deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getActiveInputChannels().toInteger(), 0b111);

        // A metronome clicks into the first input: each click is a hit, between them the room is as
        // silent as the learned floors say.
        const auto log = folder.getChildFile ("jack-tools.log");
        TestProcess metro (juce::File ("/usr/bin/jack_metro"), { "-n", "metro", "-b", "120", "-f", "880", "-A", "0.5", "-D", "20" },
                           ProcessEnvironment(), folder.getChildFile ("metro.log"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return runJackTool ("jack_connect", { "metro:120_bpm", "Tanvo:in_1" }, log) == 0; }, jackPatience));
        processor.setNoiseFloor (0, { -80.0f, true });
        processor.setNoiseFloor (1, { -80.0f, true });

        TanvoEditorTestAccess::getRecButton (editor).triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.isCaptureArmed(); }, jackPatience)) << editor.statusMessage.getText();

        const auto recordsOn = [&] (const char* after) {
            // Two more takes, then the route check the window makes before it arms or resumes.
            const auto from = processor.countFilledCells();
            EXPECT_TRUE (pumpMessagesUntil ([&] { return processor.countFilledCells() >= from + 2; }, jackPatience))
                << after << ": " << program.statusLine();
            editor.checkAudioRoutes (true);
            EXPECT_TRUE (processor.isCaptureArmed()) << after << ": " << program.statusLine();
            EXPECT_TRUE (processor.getNoiseFloor (0).learned && processor.getNoiseFloor (1).learned) << after;
        };
        recordsOn ("before any change");

        // Input 2 is unpatched by another client: nothing the program records changes.
        ASSERT_EQ (runJackTool ("jack_disconnect", { "system:capture_2", "Tanvo:in_2" }, log), 0) << log.loadFileAsString();
        recordsOn ("input 2 unpatched");

        // So is the monitor output.
        ASSERT_EQ (runJackTool ("jack_disconnect", { "Tanvo:out_1", "system:playback_1" }, log), 0) << log.loadFileAsString();
        recordsOn ("the monitor output unpatched");

        // The drum's own input loses every connection: the recording goes on (silence makes no
        // take) and the status says which slot lost its input; patched again, it records on.
        const auto name = processor.getSlotInfo (0).name.toUpperCase();
        ASSERT_EQ (runJackTool ("jack_disconnect", { "metro:120_bpm", "Tanvo:in_1" }, log), 0) << log.loadFileAsString();
        ASSERT_EQ (runJackTool ("jack_disconnect", { "system:capture_1", "Tanvo:in_1" }, log), 0) << log.loadFileAsString();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return editor.statusMessage.getText() == name + " INPUT DISCONNECTED"; }, jackPatience))
            << editor.statusMessage.getText();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return program.statusLine().startsWith (name + " INPUT DISCONNECTED"); }, jackPatience))
            << program.statusLine();
        EXPECT_TRUE (processor.isCaptureArmed());
        EXPECT_TRUE (processor.getNoiseFloor (0).learned);
        EXPECT_TRUE (screenshotOfWindow (screen, *program.window, "jack-slot-input-disconnected").existsAsFile());

        ASSERT_EQ (runJackTool ("jack_connect", { "metro:120_bpm", "Tanvo:in_1" }, log), 0) << log.loadFileAsString();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return editor.statusMessage.getText() == name + " INPUT RECONNECTED"; }, jackPatience))
            << editor.statusMessage.getText();
        recordsOn ("the drum's input patched again");

        // Every take is in recording order, none lost to a restart between them.
        const std::lock_guard<std::mutex> guard (processor.libraryLock);

        for (size_t i = 0; i < processor.samples.size(); ++i)
            EXPECT_EQ (processor.samples[i].sourceOrder, (int) i);

        metro.kill();
    }

    folder.deleteRecursively();
}
