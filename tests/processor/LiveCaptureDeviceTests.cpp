#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/TanvoAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

// A metronome client of the JACK dummy server (started by the test script, 80 clicks a minute)
// clicks into the processor's first input through JUCE's device manager; the armed processor
// records each click as a take, in recording order.
namespace
{
/** Counts the frames the device runs, so that the expected number of clicks follows the audio
    that really passed: a busy machine makes the dummy server skip time. */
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

TEST (AudioDevice, MetronomeClicksLandAsSamplesInRecordingOrder)
{
    const char* metro = std::getenv ("TANVO_JACK_METRO");

    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr || metro == nullptr)
        GTEST_SKIP() << "no JACK server with a metronome client (TANVO_JACK_METRO not set)";

    juce::AudioDeviceManager manager;
    manager.initialise (1, 2, nullptr, false);
    manager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");

    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = metro;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1) << "the metronome offers one output port";
    const auto deviceRate = device->getCurrentSampleRate();

    TanvoAudioProcessor processor;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    processor.buildInputChannelMap (device->getActiveInputChannels());

    for (int s = 0; s < tanvo::maxSlots; ++s)
        processor.slots[(size_t) s].input = s == 0 ? 0 : -1;

    // The metronome is silent between clicks: a learned floor of -80 dB stands for it.
    processor.setNoiseFloor (0, { -80.0f, true });
    processor.setMatrixSize (12, 12);

    FrameCounter counter;
    manager.addAudioCallback (&counter);
    manager.addAudioCallback (&player);
    juce::Thread::sleep (200);
    const auto armedAt = counter.frames.load();
    processor.setCaptureArmed (true);
    ASSERT_TRUE (processor.isCaptureArmed());
    juce::Thread::sleep (3500);
    processor.requestPauseAfterCurrentHit();
    const auto armedSeconds = (double) (counter.frames.load() - armedAt) / deviceRate;
    juce::Thread::sleep (1000);
    manager.removeAudioCallback (&player);
    manager.removeAudioCallback (&counter);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    const std::lock_guard<std::mutex> guard (processor.libraryLock);
    const auto count = (int) processor.samples.size();
    // A click every 0.75 s, longer than a take of one click lasts: every click makes a take, the
    // first perhaps cut by the arming.
    const auto clicks = armedSeconds / 0.75;
    EXPECT_GE (count, 3);
    EXPECT_GE ((double) count, std::floor (clicks) - 1.0) << armedSeconds << " s armed";
    EXPECT_LE ((double) count, std::ceil (clicks)) << armedSeconds << " s armed";
    EXPECT_TRUE (processor.isReviewingTakes());

    for (int position = 0; position < count; ++position)
    {
        const auto index = processor.cellTable[tanvo::cellIndex (position / 12, position % 12)];
        ASSERT_GE (index, 0);
        EXPECT_EQ (processor.samples[(size_t) index].sourceOrder, position);
        EXPECT_GT (processor.samples[(size_t) index].peak, 0.1f);
        EXPECT_DOUBLE_EQ (processor.samples[(size_t) index].sampleRate, deviceRate);
    }
}
