#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include "platform/JackAudioDevices.h"

#include "support/MessagePump.h"
#include "support/PrivateJackServer.h"
#include "support/ScratchFolder.h"

#include <atomic>

// The program's JACK device on a dummy server of the test's own, while another client changes
// its connections as a patchbay does: the device goes on running the channels it was opened with.
namespace
{
constexpr int patience = 60000;

/** What the device hands its callback: starts and stops, the channel counts of every block, and
    whether the first input carried the test's tone. */
struct BlockWatch final : juce::AudioIODeviceCallback
{
    std::atomic<int> starts { 0 }, stops { 0 }, loudBlocks { 0 }, quietBlocks { 0 };
    std::atomic<int> fewestInputs { 1000 }, mostInputs { -1 }, fewestOutputs { 1000 };

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        fewestInputs = juce::jmin (fewestInputs.load(), numInputs);
        mostInputs = juce::jmax (mostInputs.load(), numInputs);
        fewestOutputs = juce::jmin (fewestOutputs.load(), numOutputs);
        const auto range = numInputs > 0 ? juce::FloatVectorOperations::findMinAndMax (inputs[0], numSamples) : juce::Range<float>();
        ++(juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())) > 0.1f ? loudBlocks : quietBlocks);

        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override { ++stops; }
};

/** A client that only connects and disconnects other clients' ports. */
struct Patchbay
{
    Patchbay()
    {
        jack_status_t status {};
        client = jack_client_open ("tanvo-patchbay", JackNoStartServer, &status);
    }

    ~Patchbay()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool connect (const char* from, const char* to) const { return client != nullptr && jack_connect (client, from, to) == 0; }
    bool disconnect (const char* from, const char* to) const { return client != nullptr && jack_disconnect (client, from, to) == 0; }

    jack_client_t* client = nullptr;
};

juce::BigInteger bits (std::initializer_list<int> channels)
{
    juce::BigInteger set;

    for (const auto c : channels)
        set.setBit (c);

    return set;
}

/** Waits until the counter has grown by at least the amount from now. */
bool waitForMore (const std::atomic<int>& counter, int amount)
{
    const auto from = counter.load();
    return tanvo::test::pumpMessagesUntil ([&] { return counter.load() >= from + amount; }, patience);
}
} // namespace

TEST (AudioDevice, AnotherClientsPatchChangesLeaveTheProgramsJackDeviceRunningItsChannels)
{
    const auto folder = tanvo::test::makeScratchFolder ("jack-patch");
    const tanvo::test::PrivateJackServer server (folder, 256);

    if (! server.isRunning())
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "no JACK dummy server of the test's own: " << server.readLog();
    }

    tanvo::test::JackTonePlayer tone ("tanvo-patch-tone");
    ASSERT_TRUE (tone.isActive());
    tone.play (0.5f);
    const Patchbay patchbay;
    ASSERT_NE (patchbay.client, nullptr);

    BlockWatch watch;
    {
        juce::AudioDeviceManager manager;
        manager.initialise (0, 0, nullptr, false);
        ASSERT_TRUE (tanvo::platform::useProgramJackDeviceType (manager));
        manager.setCurrentAudioDeviceType ("JACK", true);

        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "system";
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels = setup.outputChannels = bits ({ 0, 1 });
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getActiveInputChannels().toString (2), "11");
        const auto connected = [device] { return tanvo::platform::getConnectedInputChannels (*device); };
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return connected() == bits ({ 0, 1 }); }, patience))
            << "opened on the system's capture ports";

        manager.addAudioCallback (&watch);
        ASSERT_TRUE (patchbay.connect ("tanvo-patch-tone:out", "Tanvo:in_1"));
        ASSERT_TRUE (waitForMore (watch.loudBlocks, 20)) << "the tone reaches the first input";

        // An input no one listens to and the monitor output are unpatched: the device runs on,
        // its channels where they were, and the first input still carries the tone.
        ASSERT_TRUE (patchbay.disconnect ("system:capture_2", "Tanvo:in_2"));
        ASSERT_TRUE (patchbay.disconnect ("Tanvo:out_1", "system:playback_1"));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return connected() == bits ({ 0 }); }, patience)) << "the second input told unconnected";
        ASSERT_TRUE (waitForMore (watch.loudBlocks, 40));
        EXPECT_EQ (device->getActiveInputChannels().toString (2), "11");
        EXPECT_EQ (device->getActiveOutputChannels().toString (2), "11");

        // The first input loses every connection: it reads silence, and is told unconnected; a
        // new connection brings the tone back.
        ASSERT_TRUE (patchbay.disconnect ("tanvo-patch-tone:out", "Tanvo:in_1"));
        ASSERT_TRUE (patchbay.disconnect ("system:capture_1", "Tanvo:in_1"));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return connected().isZero(); }, patience));
        ASSERT_TRUE (waitForMore (watch.quietBlocks, 40));
        ASSERT_TRUE (patchbay.connect ("tanvo-patch-tone:out", "Tanvo:in_1"));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return connected() == bits ({ 0 }); }, patience));
        ASSERT_TRUE (waitForMore (watch.loudBlocks, 40));

        EXPECT_EQ (watch.starts.load(), 1) << "the device never restarted";
        EXPECT_EQ (watch.stops.load(), 0);
        EXPECT_EQ (watch.fewestInputs.load(), 2);
        EXPECT_EQ (watch.mostInputs.load(), 2);
        EXPECT_EQ (watch.fewestOutputs.load(), 2);
        manager.removeAudioCallback (&watch);
    }

    folder.deleteRecursively();
}
