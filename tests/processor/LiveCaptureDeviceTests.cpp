#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/TanvoAudioProcessor.h"

#include "support/MessagePump.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

// A metronome client of the JACK dummy server (started by the test script, 80 clicks a minute)
// clicks into the processor's first input through JUCE's device manager; the armed processor
// records each click as a take, in recording order.
namespace
{
/** Counts the metronome's clicks as they reach the device's first input, in the same callback
    that hands them to the processor just after. A busy machine makes the JACK server skip the
    metronome's cycles or the program's, so the clicks that reached the program are counted
    rather than worked out from the time that passed. On the device's frame count it also notes
    where the test's armed stretch began and ended: a click there may or may not make a take. */
struct ClickCounter final : juce::AudioIODeviceCallback
{
    static constexpr int maxClicks = 256;
    static constexpr float loudLevel = 0.1f;

    std::atomic<juce::int64> frames { 0 };
    std::atomic<juce::int64> lastLoudFrame { std::numeric_limits<juce::int64>::min() / 2 };
    std::array<juce::int64, maxClicks> clicks {};
    std::atomic<int> clickCount { 0 };
    std::atomic<int> largestBlock { 0 };
    juce::int64 gapFrames = 9600; // silence before a click: 0.2 s, the clicks are 0.75 s apart

    // Set by the test; the first block that sees each is noted.
    std::atomic<bool> armed { false }, pausing { false };
    std::atomic<juce::int64> armedFrom { -1 }, pausingFrom { -1 };

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        const auto start = frames.load();
        largestBlock = juce::jmax (largestBlock.load(), numSamples);

        if (armed.load() && armedFrom.load() < 0)
            armedFrom = start;

        if (pausing.load() && pausingFrom.load() < 0)
            pausingFrom = start;

        for (int i = 0; numInputs > 0 && inputs[0] != nullptr && i < numSamples; ++i)
        {
            if (std::abs (inputs[0][i]) < loudLevel)
                continue;

            const auto frame = start + i;
            const auto count = clickCount.load();

            if (frame - lastLoudFrame.load() > gapFrames && count < maxClicks)
            {
                clicks[(size_t) count] = frame;
                clickCount = count + 1;
            }

            lastLoudFrame = frame;
        }

        frames = start + numSamples;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        gapFrames = (juce::int64) (0.2 * device->getCurrentSampleRate());
    }

    void audioDeviceStopped() override {}

    /** A click has come and gone at least quietFrames ago. */
    bool quietAfterClick (juce::int64 quietFrames) const
    {
        return clickCount.load() > 0 && frames.load() - lastLoudFrame.load() >= quietFrames;
    }

    int clicksFrom (juce::int64 frame) const
    {
        int n = 0;

        for (int i = 0; i < clickCount.load(); ++i)
            n += clicks[(size_t) i] >= frame ? 1 : 0;

        return n;
    }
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
    // The server tells the device of the new connection on its own time; the device then
    // counts it on the message thread.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([device] { return device->getActiveInputChannels().countNumberOfSetBits() == 1; }, 60000))
        << "the metronome offers one output port; " << device->getActiveInputChannels().countNumberOfSetBits() << " connected";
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

    // The counter hears each block before the processor does.
    ClickCounter counter;
    manager.addAudioCallback (&counter);
    manager.addAudioCallback (&player);

    // Armed and paused in the silence after a click (a tenth of a second after it, with more than
    // half a second to the next), so that the arming cuts no click; four clicks while armed. A busy
    // machine can hold the test up between the two, so that the arm lands just before a click: a
    // hit then needs the input quiet for a moment first (the program's re-arm wait, 10 ms), and
    // one sooner after the arm rightly makes no take. A click counts once the arm is this far behind.
    const auto quiet = (juce::int64) (0.1 * deviceRate);
    constexpr int armedClicks = 4;
    constexpr int patience = 60000;
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return counter.quietAfterClick (quiet); }, patience))
        << "no click from the metronome";
    const auto armCalledAt = counter.frames.load();
    processor.setCaptureArmed (true);
    ASSERT_TRUE (processor.isCaptureArmed());
    counter.armed = true;

    const auto heardArmedClicks = [&] {
        const auto from = counter.armedFrom.load();
        return from >= 0 && counter.clicksFrom (from + quiet) >= armedClicks && counter.quietAfterClick (quiet);
    };
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil (heardArmedClicks, patience)) << counter.clickCount.load() << " clicks in all";

    counter.pausing = true;
    processor.requestPauseAfterCurrentHit();
    const auto pauseCalledAt = counter.frames.load();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ! processor.isCaptureArmed() && ! processor.isHitInProgress(); }, patience));
    processor.waitForCapturedHits();
    manager.removeAudioCallback (&player);
    manager.removeAudioCallback (&counter);
    player.setProcessor (nullptr);
    manager.closeAudioDevice();

    // Clicks that came while the processor was surely armed make a take each; one near an edge
    // of the stretch (in a block being played while the test armed or paused, still sounding
    // when it armed, or within the re-arm wait after it) may or may not.
    const auto block = (juce::int64) counter.largestBlock.load();
    const auto armedFrom = counter.armedFrom.load(), pausingFrom = counter.pausingFrom.load();
    ASSERT_GE (pausingFrom, armedFrom);
    int certain = 0, uncertain = 0;
    juce::String clicks;

    for (int i = 0; i < counter.clickCount.load(); ++i)
    {
        const auto click = counter.clicks[(size_t) i];
        clicks << " " << (click - armedFrom);

        if (click >= armedFrom + quiet && click < pausingFrom - block)
            ++certain;
        else if ((click >= armCalledAt - block - quiet && click < armedFrom + quiet) || (click >= pausingFrom - block && click < pauseCalledAt + block))
            ++uncertain;
    }

    const auto status = processor.getCaptureStatus();
    const std::lock_guard<std::mutex> guard (processor.libraryLock);
    const auto count = (int) processor.samples.size();
    const auto told = juce::String ("clicks at") + clicks + " frames from the arm (arm called at " + juce::String (armCalledAt - armedFrom)
                      + ", pausing from " + juce::String (pausingFrom - armedFrom) + ", blocks of " + juce::String (block)
                      + "); hits inside a take " + juce::String (status.ignoredHitCount) + ", dropped " + juce::String (status.droppedHitCount);
    EXPECT_GE (certain, armedClicks) << told;
    EXPECT_GE (count, certain) << "a click that reached the program made no take: " << told;
    EXPECT_LE (count, certain + uncertain) << "more takes than clicks: " << told;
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
