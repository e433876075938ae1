#include "SetupScreenTestSupport.h"
#include "support/JackPlayback.h"

#include <cstdlib>

// A real-time run started from the setup screen's START, played through the JACK server that the
// test script starts: the sine is sampled live into a 2 x 2 matrix.
TEST (AudioDevice, SetupScreenStartsARealtimeRun)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    tanvotest::makeInstrumentsKnown ({ "TanvoTestSine" });
    tanvotest::JackProcessorPlayback<TanvoAudioProcessor> playback;
    ASSERT_TRUE (playback.open());
    auto& processor = *playback.processor;
    playback.start();
    processor.getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (processor);
    editor->stopTimer();
    editor->openVirtualInstrumentSetup();
    ASSERT_NE (editor->getVirtualInstrumentSetup(), nullptr);
    SetupScreenProbe probe { *editor->getVirtualInstrumentSetup() };

    probe.load();
    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return processor.getInstrumentHost().isInstrumentLoaded(); }));
    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return ! probe.status().getText().startsWith ("LOADING"); }));
    EXPECT_EQ (processor.routeBus[0], 0);

    probe.click (60);

    for (int i = 0; i < 3; ++i)
    {
        probe.press (probe.velocityMinus());
        probe.press (probe.roundRobinMinus());
    }

    probe.choose (probe.renderBox(), 3);   // REALTIME
    probe.noteLength().setValue (100, juce::dontSendNotification);
    probe.triggerInterval().setValue (400, juce::dontSendNotification);
    probe.press (probe.startButton());

    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return editor->getVirtualInstrumentSetup() == nullptr; }))
        << "the screen closes once the run has started";
    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return processor.runComplete.load(); }, 90000));
    const auto status = processor.getVirtualInstrumentStatus();
    playback.stop();

    EXPECT_TRUE (status.completed) << status.failureText;
    EXPECT_EQ (status.triggersSent, 4);
    EXPECT_EQ (processor.getCaptureStatus().filledCells, 4);
    editor.reset();
}
