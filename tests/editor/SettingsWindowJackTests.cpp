// The settings window's lists on the real JACK server (dummy driver, 4 capture and 2 playback
// ports) that scripts/test.sh starts.

#include "AudioSetupTestSupport.h"

#include "app/AudioDeviceRestore.h"
#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "instrument/TestInstruments.h"

using namespace tanvo::editor;
using tanvo::editor::settings::AudioSetupContext;
using tanvo::editor::settings::MinimalAudioSettingsComponent;

namespace
{
juce::StringArray rowTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));

    return texts;
}

/** A device manager, a processor and the context the settings window works on. */
struct SettingsRig
{
    SettingsRig()
    {
        context.deviceManager = &manager;
        context.settings = &settings;
        context.setInputMuted = [] (bool) {};
        context.saveDeviceState = [] {};
    }

    /** Opens the JACK server's device as the program sets it up. */
    void openJack()
    {
        juce::XmlElement setup ("DEVICESETUP");
        ASSERT_EQ (tanvo::restoreDeviceSetup (manager, setup, false, true), "");
        ASSERT_EQ (manager.initialise (32, 2, &setup, false), "");
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    }

    juce::AudioDeviceManager manager;
    juce::PropertySet settings;
    TanvoAudioProcessor processor;
    AudioSetupContext context;
};
} // namespace

TEST (AudioDevice, SettingsWindowListsTheJackServer)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    const auto* rateText = std::getenv ("TANVO_JACK_RATE");
    const auto* periodText = std::getenv ("TANVO_JACK_PERIOD");
    const int rate = rateText != nullptr ? std::atoi (rateText) : 48000;
    const int period = periodText != nullptr ? std::atoi (periodText) : 256;

    SettingsRig rig;
    ASSERT_NO_FATAL_FAILURE (rig.openJack());

    juce::Array<bool> closes;
    MinimalAudioSettingsComponent window (
        rig.context, rig.processor, 0, [] (MinimalAudioSettingsComponent::ApplyCompletion done) { done (true, ""); }, [] {},
        [&] (bool devicesChosen) { closes.add (devicesChosen); });
    window.setBounds (0, 0, 700, 573);

    const auto deviceName = rig.manager.getCurrentAudioDevice()->getName();
    EXPECT_TRUE (rowTexts (window.inputsOutputs.outputDeviceList).contains (deviceName)) << rowTexts (window.inputsOutputs.outputDeviceList).joinIntoString (", ");
    EXPECT_EQ (window.inputsOutputs.outputDeviceList.getText(), deviceName);

    // JACK runs at the server's one rate and period.
    EXPECT_EQ (rowTexts (window.rateBuffer.sampleRateList).joinIntoString (", "), "FOLLOW INTERFACE, " + juce::String (rate) + " Hz");
    EXPECT_EQ (window.rateBuffer.bufferSizeList.getSelectedId(), period);

    const auto outputs = rowTexts (window.inputsOutputs.outputChannelList);
    EXPECT_EQ (outputs.size(), 3) << outputs.joinIntoString (", ");
    EXPECT_TRUE (outputs[2].startsWith ("Stereo 1-2")) << outputs.joinIntoString (", ");

    // None, four mono rows and three stereo pairs for the four capture ports.
    const auto inputs = rowTexts (window.inputsOutputs.slotInputLists[0]);
    EXPECT_EQ (inputs.size(), 8) << inputs.joinIntoString (", ");
    EXPECT_TRUE (inputs[4].startsWith ("Mono 4")) << inputs.joinIntoString (", ");
    EXPECT_TRUE (inputs[7].startsWith ("Stereo 3-4")) << inputs.joinIntoString (", ");

    window.inputsOutputs.slotInputLists[1].setSelectedId (settings::listIds::stereoInput + 2, juce::sendNotificationSync);
    ASSERT_TRUE (window.confirmOk());
    EXPECT_EQ (rig.processor.getSlotInfo (1).input, 2);
    EXPECT_TRUE (rig.processor.getSlotInfo (1).stereo);
    EXPECT_TRUE (rig.manager.getCurrentAudioDevice()->getActiveInputChannels()[3]);
    EXPECT_EQ (closes, juce::Array<bool> { true });

    rig.manager.closeAudioDevice();
}

// While an instrument's binary loads, its start-up code holding the dynamic loader's lock, the
// settings window opens, lists the JACK server's devices, restarts the device with a slot's new
// input and closes with OK, none of it waiting for the binary.
TEST (AudioDevice, SettingsWindowWorksWhileAnInstrumentBinaryLoads)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    // Described first: describing loads a binary on this thread, which waits while one loads.
    const auto slowInstrument = tanvo::test::describeSlowTestInstrument();

    SettingsRig rig;
    ASSERT_NO_FATAL_FAILURE (rig.openJack());

    // The program has its window system loaded long before any instrument: asking where the
    // mouse is loads the X library as the first window does.
    juce::Desktop::getMousePosition();

    const tanvo::test::SlowBinaryGate gate;
    tanvo::VirtualInstrumentHost host;
    host.loadInstrumentAsync (slowInstrument, {});
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));

    {
        juce::Array<bool> closes;
        MinimalAudioSettingsComponent window (
            rig.context, rig.processor, 0, [] (MinimalAudioSettingsComponent::ApplyCompletion done) { done (true, ""); }, [] {},
            [&] (bool devicesChosen) { closes.add (devicesChosen); });
        window.setBounds (0, 0, 700, 573);
        EXPECT_EQ (window.inputsOutputs.outputDeviceList.getText(), rig.manager.getCurrentAudioDevice()->getName());

        window.inputsOutputs.slotInputLists[1].setSelectedId (settings::listIds::stereoInput + 2, juce::sendNotificationSync);
        ASSERT_TRUE (window.confirmOk());
        EXPECT_EQ (rig.processor.getSlotInfo (1).input, 2);
        EXPECT_TRUE (rig.manager.getCurrentAudioDevice()->getActiveInputChannels()[3]);
        EXPECT_EQ (closes, juce::Array<bool> { true });
    }

    EXPECT_TRUE (tanvo::VirtualInstrumentHost::isBinaryLoaderBusy()) << "the settings window waited for the binary";
    gate.open();
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); }, 60000));
    rig.manager.closeAudioDevice();
}

TEST (AudioDevice, SettingsWindowTypeChoiceReachesJackAfterAnAlsaStart)
{
    if (std::getenv ("TANVO_JACK_SERVER_RUNNING") == nullptr)
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    const auto* periodText = std::getenv ("TANVO_JACK_PERIOD");
    const int period = periodText != nullptr ? std::atoi (periodText) : 256;

    // As a first start without a JACK server left the settings: ALSA, no device.
    SettingsRig rig;
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "ALSA");
    saved.setAttribute ("audioInputDeviceName", "");
    saved.setAttribute ("audioOutputDeviceName", "");
    ASSERT_EQ (rig.manager.initialise (32, 2, &saved, false), "");
    ASSERT_EQ (rig.manager.getCurrentAudioDeviceType(), "ALSA");
    ASSERT_EQ (rig.manager.getCurrentAudioDevice(), nullptr);

    juce::StringArray warnings;
    MinimalAudioSettingsComponent::MessageBoxes boxes;
    boxes.warn = [&] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
    juce::Array<bool> closes;
    MinimalAudioSettingsComponent window (
        rig.context, rig.processor, 0, [] (MinimalAudioSettingsComponent::ApplyCompletion done) { done (true, ""); }, [] {},
        [&] (bool devicesChosen) { closes.add (devicesChosen); }, boxes);
    window.setBounds (0, 0, 700, 573);

    const auto types = rowTexts (window.inputsOutputs.deviceTypeList);
    ASSERT_TRUE (types.contains ("JACK")) << types.joinIntoString (", ");
    EXPECT_TRUE (types.contains ("ALSA"));
    EXPECT_EQ (window.inputsOutputs.deviceTypeList.getText(), "ALSA");

    window.inputsOutputs.deviceTypeList.setSelectedId (types.indexOf ("JACK") + 1, juce::sendNotificationSync);

    EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), "JACK");
    auto* device = rig.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << warnings.joinIntoString ("\n");
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (window.inputsOutputs.outputDeviceList.getText(), device->getName());

    // JACK runs at its server's period: the one size offered.
    EXPECT_EQ (rowTexts (window.rateBuffer.bufferSizeList), juce::StringArray (juce::String (period) + " Samples"));
    EXPECT_EQ (window.rateBuffer.bufferSizeList.getSelectedId(), period);

    ASSERT_TRUE (window.confirmOk());
    EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (closes, juce::Array<bool> { true });
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
    rig.manager.closeAudioDevice();
}
