#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/TanvoAudioProcessor.h"

#include <cstdlib>

// A metronome client of the JACK dummy server (started by the test script) clicks into the
// processor's first input through JUCE's device manager; the armed processor records each
// click as a take, in recording order.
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

    manager.addAudioCallback (&player);
    juce::Thread::sleep (200);
    processor.setCaptureArmed (true);
    ASSERT_TRUE (processor.isCaptureArmed());
    juce::Thread::sleep (3500);
    processor.requestPauseAfterCurrentHit();
    juce::Thread::sleep (1000);
    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    const std::lock_guard<std::mutex> guard (processor.libraryLock);
    const auto count = (int) processor.samples.size();
    // 120 beats per minute for 3.5 s: about 7 clicks, the first perhaps cut by the arming.
    EXPECT_GE (count, 4);
    EXPECT_LE (count, 9);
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
