#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "instrument/TestInstruments.h"
#include "processor/AtomicValue.h"
#include "processor/TanvoAudioProcessor.h"

#include <cstdlib>

using namespace tanvotest;

namespace
{
/** Keeps the loudest output sample of each channel that the device receives. */
class OutputMeteringProcessor : public TanvoAudioProcessor
{
public:
    using TanvoAudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TanvoAudioProcessor::processBlock (buffer, midi);

        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            tanvo::raiseAtomicMaximum (outputPeaks[(size_t) ch], buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    }

    std::array<std::atomic<float>, 2> outputPeaks {};
};
} // namespace

// The hosted sine, played live through a real (dummy-driver) JACK server started by the test
// script: its note reaches the instrument from the MIDI input path, and its level shows on the
// slots routed to its output and on the monitored outputs.
TEST (AudioDevice, HostedInstrumentSoundsOnItsRoutedSlots)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    juce::AudioDeviceManager manager;
    manager.initialise (4, 2, nullptr, false);
    manager.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    OutputMeteringProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE (processor.setSourceMode (2));

    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    manager.addAudioCallback (&player);

    auto& host = processor.getInstrumentHost();
    const auto load = loadAndWait (host, describeTestInstrument ("TanvoTestSine"));
    ASSERT_TRUE (load.ok) << load.message;
    EXPECT_EQ (host.getSlots().front()->instance->getSampleRate(), manager.getCurrentAudioDevice()->getCurrentSampleRate());

    processor.routeInstrumentOutputToSlot (0, 0);
    processor.instrumentMonitorEnabled = true;
    juce::Thread::sleep (200);

    for (auto& peak : processor.slotInputPeaks)
        peak = 0.0f;

    for (auto& peak : processor.outputPeaks)
        peak = 0.0f;

    auto now = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
    player.getMidiMessageCollector().addMessageToQueue (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100).withTimeStamp (now()));
    juce::Thread::sleep (600);
    player.getMidiMessageCollector().addMessageToQueue (juce::MidiMessage::noteOff (1, 69).withTimeStamp (now()));
    juce::Thread::sleep (100);

    manager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    EXPECT_NEAR (processor.slotInputPeaks[0].load(), sineLevel (100), 0.01f);
    EXPECT_EQ (processor.slotInputPeaks[1].load(), 0.0f) << "an unrouted slot heard the instrument";
    EXPECT_NEAR (processor.outputPeaks[0].load(), sineLevel (100), 0.01f);
    EXPECT_NEAR (processor.outputPeaks[1].load(), sineLevel (100), 0.01f);
}
