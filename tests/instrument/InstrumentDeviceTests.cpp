#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "session/AtomicValue.h"
#include "processor/InstrumentProcessorSupport.h"
#include "support/JackPlayback.h"

#include <cstdlib>

using namespace tanvo::test;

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

using JackPlayback = JackProcessorPlayback<OutputMeteringProcessor>;
} // namespace

// The hosted sine, played live through a real (dummy-driver) JACK server started by the test
// script: its note reaches the instrument from the MIDI input path, and its level shows on the
// slots routed to its output and on the monitored outputs.
TEST (AudioDevice, HostedInstrumentSoundsOnItsRoutedSlots)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    JackPlayback playback;
    ASSERT_TRUE (playback.open());
    auto& processor = *playback.processor;
    ASSERT_TRUE (processor.setSourceMode (2));
    playback.start();

    auto& host = processor.getInstrumentHost();
    const auto load = loadAndWait (host, describeTestInstrument ("TanvoTestSine"));
    ASSERT_TRUE (load.ok) << load.message;
    EXPECT_EQ (host.getSlots().front()->instance->getSampleRate(), playback.manager.getCurrentAudioDevice()->getCurrentSampleRate());

    processor.routeInstrumentOutputToSlot (0, 0);
    processor.instrumentMonitor = true;
    juce::Thread::sleep (200);

    for (auto& peak : processor.meters.slotInputPeaks)
        peak = 0.0f;

    for (auto& peak : processor.outputPeaks)
        peak = 0.0f;

    auto now = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
    playback.player.getMidiMessageCollector().addMessageToQueue (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100).withTimeStamp (now()));
    juce::Thread::sleep (600);
    playback.player.getMidiMessageCollector().addMessageToQueue (juce::MidiMessage::noteOff (1, 69).withTimeStamp (now()));
    juce::Thread::sleep (100);

    playback.stop();

    EXPECT_NEAR (processor.meters.slotInputPeaks[0].load(), sineLevel (100), 0.01f);
    EXPECT_EQ (processor.meters.slotInputPeaks[1].load(), 0.0f) << "an unrouted slot heard the instrument";
    EXPECT_NEAR (processor.outputPeaks[0].load(), sineLevel (100), 0.01f);
    EXPECT_NEAR (processor.outputPeaks[1].load(), sineLevel (100), 0.01f);
}

// A realtime sampling run of the hosted sine through the JACK server: the pre-run, then 5 x 5
// planned triggers captured by the audio callback as hits, at the derived interval.
TEST (AudioDevice, RealtimeSamplingRunFillsTheMatrix)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    JackPlayback playback;
    ASSERT_TRUE (playback.open());
    auto& processor = *playback.processor;
    playback.start();

    const auto load = loadAndWait (processor.getInstrumentHost(), describeTestInstrument ("TanvoTestSine"));
    ASSERT_TRUE (load.ok) << load.message;
    processor.routeInstrumentOutputToSlot (0, 0);

    const auto settings = testRunSettings (5, 5, 2, 40, 400, 100);

    juce::String error;
    ASSERT_TRUE (processor.startVirtualInstrumentSampling (settings, error)) << error;

    const auto end = juce::Time::getMillisecondCounterHiRes() + 90000.0;

    while (! processor.runComplete.load() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (50);

    const auto status = processor.getVirtualInstrumentStatus();
    playback.stop();

    EXPECT_TRUE (status.completed) << status.triggersSent << " of " << status.triggerCount << " triggers";
    EXPECT_EQ (status.triggersSent, 25);
    EXPECT_EQ (status.retriggerMs, 400);
    EXPECT_EQ (status.silentSlotMask, 0);

    const auto capture = processor.getCaptureStatus();
    EXPECT_EQ (capture.filledCells, 25);

    for (int column = 0; column < 5; ++column)
        EXPECT_NEAR (cellPeak (processor, column, 4), sineLevel (tanvo::velocityForLayer (settings, column)), 0.02f);
}
