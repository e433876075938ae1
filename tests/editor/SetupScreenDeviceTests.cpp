/*
 * Takes the setup screen through a whole real-time run on live audio, once with a sounding
 * instrument and once with a silent one. Both tests make the instrument known, start the playback
 * that holds the processor, open the editor on that processor, load through the screen and press
 * START. From there they pump the message loop until the processor or the editor reaches the
 * expected state. The editor refers to the processor, so it is destroyed while the playback still
 * exists.
 */
#include "SetupScreenTestSupport.h"
#include "editor/dialogs/ProcessingOverlayComponent.h"
#include "support/JackPlayback.h"

#include <cstdlib>

// A real-time run started from the setup screen's START, played through the JACK server that the
// test script starts: the sine is sampled live into a 2 x 2 matrix.
TEST (AudioDevice, SetupScreenStartsARealtimeRun)
{
    // Only the presence of the variable counts; its value is not looked at.
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    tanvo::test::makeInstrumentsKnown ({ "TanvoTestSine" });
    tanvo::test::JackProcessorPlayback<TanvoAudioProcessor> playback;
    ASSERT_TRUE (playback.open());
    auto& processor = *playback.processor;
    playback.start();
    // /bin/false does nothing but exit with a failure code, so the instrument has to be known
    // already, through makeInstrumentsKnown above.
    processor.getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (processor);
    // With the timer stopped, the editor's poll runs only when a test calls it.
    editor->stopPollTimer();
    editor->openVirtualInstrumentSetup();
    ASSERT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor), nullptr);
    // The probe is built on the screen object, which goes away once the run has started, so it
    // must not be used after that.
    SetupScreenProbe probe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor) };

    probe.load();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.getInstrumentHost().isInstrumentLoaded(); }));
    // The host can report the instrument as loaded before the screen has caught up, so the status
    // text is waited for separately.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ! probe.status().getText().startsWith ("LOADING"); }));
    EXPECT_EQ (processor.routeBus[0], 0);

    probe.click (60);

    // Three steps down bring both counts to 2. With the one key clicked above that gives 1 x 2 x 2
    // = 4 notes, the number of triggers and filled cells expected at the end.
    for (int i = 0; i < 3; ++i)
    {
        probe.press (probe.velocityMinus());
        probe.press (probe.roundRobinMinus());
    }

    probe.choose (probe.renderBox(), 3);   // REALTIME
    // dontSendNotification sets the two values without calling the controls' listeners.
    probe.noteLength().setValue (100, juce::dontSendNotification);
    probe.triggerInterval().setValue (400, juce::dontSendNotification);
    probe.press (probe.startButton());

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor) == nullptr; }))
        << "the screen closes once the run has started";
    // The run plays in real time, hence the limit of 90 seconds.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.runComplete.load(); }, 90000));
    const auto status = processor.getVirtualInstrumentStatus();
    playback.stop();

    EXPECT_TRUE (status.completed) << status.failureText;
    EXPECT_EQ (status.triggersSent, 4);
    EXPECT_EQ (processor.getCaptureStatus().filledCells, 4);
    editor.reset();
}

// The same start with a silent instrument on SL1, played live through the JACK server: the
// pre-run's output check holds the overlay at OUTPUT CHECK FAILED with BACK TO SETUP, and the
// matrix that was there before START is still there.
TEST (AudioDevice, RealtimeRunWithASilentOutputHoldsTheOutputCheck)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    tanvo::test::makeInstrumentsKnown ({ "TanvoTestSilent" });
    tanvo::test::JackProcessorPlayback<TanvoAudioProcessor> playback;
    ASSERT_TRUE (playback.open());
    auto& processor = *playback.processor;
    playback.start();
    processor.getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });
    // Three takes are put into the matrix first, so that START has something to replace and has to
    // ask. The column count is kept for the comparison at the end.
    tanvo::test::addSamples (processor, tanvo::test::risingTakes (3));
    const auto columns = processor.getColumnCount();

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (processor);
    editor->stopPollTimer();
    editor->openVirtualInstrumentSetup();
    ASSERT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor), nullptr);
    {
        // The block ends the probe's life before the screen it refers to can close.
        SetupScreenProbe probe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor) };
        probe.load();
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.getInstrumentHost().isInstrumentLoaded(); }));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ! probe.status().getText().startsWith ("LOADING"); }));
        probe.choose (probe.renderBox(), 3); // REALTIME
        probe.press (probe.startButton());
    }

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getMatrixReplaceDialog (*editor) != nullptr; }));
    // triggerClick only posts the click; it takes effect when the message loop is pumped by the
    // waits below.
    TanvoEditorTestAccess::getMatrixReplaceDialog (*editor)->getPrimaryButton().triggerClick();

    // The editor's poll, as its timer runs it, through the three probe notes (5 s apart).
    const auto caption = [&] { return tanvo::editor::describeProcessingOverlay (editor->getProcessingOverlayState()).caption; };
    // The timer is stopped, so each pass calls its callback by hand before testing the condition;
    // otherwise the overlay state would not move on.
    const auto pollUntil = [&] (const std::function<bool()>& done, int timeoutMs)
    {
        return tanvo::test::pumpMessagesUntil ([&] { editor->timerCallback(); return done(); }, timeoutMs);
    };

    // Seeing the pre-run active first shows that the failure caption comes after a check that
    // really started.
    ASSERT_TRUE (pollUntil ([&] { return processor.preRunActive.load(); }, 10000));
    ASSERT_TRUE (pollUntil ([&] { return caption().startsWith ("OUTPUT CHECK FAILED"); }, 60000)) << caption();
    // The condition is never true, so this keeps polling for the full second and its result is
    // ignored. The card is read afterwards, which shows that the failure stays up instead of
    // passing by.
    pollUntil ([] { return false; }, 1000);

    const auto card = tanvo::editor::describeProcessingOverlay (editor->getProcessingOverlayState());
    playback.stop();

    EXPECT_TRUE (TanvoEditorTestAccess::getProcessingOverlay (*editor).isVisible());
    EXPECT_EQ (card.caption, "OUTPUT CHECK FAILED: SL1 Main");
    EXPECT_EQ (card.buttonLabel, "BACK TO SETUP");
    // The replacement was confirmed in the dialog, yet the three earlier takes must survive, since
    // the run failed its check before recording.
    EXPECT_EQ (processor.getCaptureStatus().sampleCount, 3);
    EXPECT_EQ (processor.getColumnCount(), columns);
    editor.reset();
}
