#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/TanvoAudioProcessor.h"

#include "support/MessagePump.h"
#include "support/PrivateJackServer.h"
#include "support/ScratchFolder.h"

#include <atomic>

namespace
{
/** Counts the frames the device has played: how far the device has gone on since a moment. */
struct FrameCounter final : juce::AudioIODeviceCallback
{
    std::atomic<juce::int64> frames { 0 };

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        frames += numSamples;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

// A take across a dropout of a real JACK server: a dummy server of the test's own, and a client of
// the test's own that plays a steady tone into the processor's input and, told to, holds one of its
// cycles up, so that the server skips cycles for every client. The take running then is marked.
// The test waits for states (a take running, the dropout seen by the callback, the take stored)
// and ends each tone itself, so no take ends before what it waits for.
TEST (AudioDevice, ATakeAcrossADropoutOfTheServerIsMarked)
{
    const auto folder = tanvo::test::makeScratchFolder ("dropout-server");
    const tanvo::test::PrivateJackServer server (folder, 256);

    if (! server.isRunning())
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "no JACK dummy server of the test's own: " << server.readLog();
    }

    tanvo::test::JackTonePlayer player ("tanvo-dropout-player");
    ASSERT_TRUE (player.isActive());

    // Made before the device manager, so that they outlive it: its end stops the device they play on.
    TanvoAudioProcessor processor;
    juce::AudioProcessorPlayer processorPlayer;
    FrameCounter played;

    juce::AudioDeviceManager manager;
    manager.initialise (1, 2, nullptr, false);
    manager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");

    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = "tanvo-dropout-player";
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    constexpr int patience = 60000;
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([device] { return device->getActiveInputChannels().countNumberOfSetBits() == 1; }, patience));

    processorPlayer.setProcessor (&processor);
    processor.buildInputChannelMap (device->getActiveInputChannels());

    for (int s = 0; s < tanvo::maxSlots; ++s)
        processor.slots[(size_t) s].input = s == 0 ? 0 : -1;

    processor.setNoiseFloor (0, { -80.0f, true });
    processor.setMatrixSize (2, 2);
    manager.addAudioCallback (&processorPlayer);
    manager.addAudioCallback (&processor.getDeviceDropouts());
    manager.addAudioCallback (&played);
    processor.setCaptureArmed (true);
    ASSERT_TRUE (processor.isCaptureArmed());

    const auto stored = [&] (int takes) { return processor.getCaptureStatus().filledCells == takes && ! processor.isHitInProgress(); };
    // A take begins only after the input has been quiet for a moment while armed.
    const auto readyForAHit = [&] { return tanvo::test::pumpMessagesUntil ([&] { return processor.rearmed.load(); }, patience); };

    // Take #1: the tone while nothing holds the server up. Dropouts of a busy machine may come too,
    // and mark the take rightly when they come near it, its audio from before the hit included: the
    // count is read a second of the device's frames before the tone, far more than a take reaches back.
    ASSERT_TRUE (readyForAHit());
    const auto before = processor.getNoticedDropoutCount();
    const auto countedAt = played.frames.load();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return played.frames.load() - countedAt >= (juce::int64) device->getCurrentSampleRate(); },
                                                 patience));
    ASSERT_TRUE (readyForAHit());
    player.play (0.5f);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.isHitInProgress(); }, patience));
    player.play (0.0f);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return stored (1); }, patience));
    const auto firstTakeHadDropouts = processor.getNoticedDropoutCount() != before;

    // Take #2: the player holds a cycle up for ten periods in the middle of the tone.
    ASSERT_TRUE (readyForAHit());
    player.play (0.5f);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.isHitInProgress(); }, patience));
    const auto beforeHold = processor.getNoticedDropoutCount();
    player.holdNextCycle (50);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return processor.getNoticedDropoutCount() > beforeHold; }, patience))
        << player.getDropoutsTold() << " dropouts told to the player";
    player.play (0.0f);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return stored (2); }, patience));

    manager.removeAudioCallback (&played);
    manager.removeAudioCallback (&processor.getDeviceDropouts());
    manager.removeAudioCallback (&processorPlayer);
    processorPlayer.setProcessor (nullptr);
    manager.closeAudioDevice();

    EXPECT_TRUE (processor.getCellInfo (0, 1).touchedByDropout) << "the take across the held cycle";

    if (! firstTakeHadDropouts)
    {
        EXPECT_FALSE (processor.getCellInfo (0, 0).touchedByDropout) << "a take no dropout came near";
    }

    folder.deleteRecursively();
}
