#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/TanvoAudioProcessor.h"

#include <atomic>
#include <cstdlib>

namespace
{
/** Counts what the device hands the processor, then lets the processor do its work. */
class CountingProcessor : public TanvoAudioProcessor
{
public:
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        TanvoAudioProcessor::prepareToPlay (rate, block);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto n = buffer.getNumSamples();
        ++calls;
        frames += n;
        int seenMin = minBlock.load();

        while (n < seenMin && ! minBlock.compare_exchange_weak (seenMin, n)) {}

        int seenMax = maxBlock.load();

        while (n > seenMax && ! maxBlock.compare_exchange_weak (seenMax, n)) {}

        TanvoAudioProcessor::processBlock (buffer, midi);
    }
    using TanvoAudioProcessor::processBlock;

    std::atomic<double> preparedRate { 0.0 };
    std::atomic<int> preparedBlock { 0 };
    std::atomic<int> calls { 0 };
    std::atomic<long long> frames { 0 };
    std::atomic<int> minBlock { 1 << 30 };
    std::atomic<int> maxBlock { 0 };
};

int envInt (const char* name, int fallback)
{
    const char* value = std::getenv (name);
    return value != nullptr ? std::atoi (value) : fallback;
}
} // namespace

// Plays the processor through a real (dummy-driver) JACK server, started by the test script.
TEST (AudioDevice, JackDummyServerRunsProcessor)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    const auto rate = envInt ("TANVO_JACK_RATE", 48000);
    const auto period = envInt ("TANVO_JACK_PERIOD", 256);

    juce::AudioDeviceManager manager;
    // 4 inputs and 2 outputs, as the server's dummy driver offers; then switch to JACK, which
    // opens the type's default devices (the private server named by JACK_DEFAULT_SERVER).
    manager.initialise (4, 2, nullptr, false);
    manager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK") << "JUCE was built without JACK support";

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ ((int) device->getCurrentSampleRate(), rate);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), period);

    CountingProcessor processor;
    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    manager.addAudioCallback (&player);

    juce::Thread::sleep (1000);

    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    const auto calls = processor.calls.load();
    const auto frames = processor.frames.load();
    ASSERT_GT (calls, 0);
    EXPECT_EQ ((int) processor.preparedRate.load(), rate);
    EXPECT_EQ (processor.preparedBlock.load(), period);
    EXPECT_EQ (processor.sampleRate, (double) rate);
    EXPECT_EQ (processor.minBlock.load(), period);
    EXPECT_EQ (processor.maxBlock.load(), period);
    EXPECT_EQ (frames, (long long) calls * period);

    // The dummy driver runs at real-time pace: about one second of blocks.
    EXPECT_GT (frames, rate / 2) << calls << " blocks";
    EXPECT_LT (frames, rate * 3) << calls << " blocks";

    // The callback metered the device inputs (silent on the dummy driver).
    EXPECT_EQ (processor.meters.inputPeakDb[0], -100.0f);
}
