#include <gtest/gtest.h>

#include "editor/AudioDeviceSetup.h"
#include "support/FakeAudioDeviceType.h"

using tanvo::test::FakeAudioDeviceType;
using tanvo::test::FakeDeviceSpec;

namespace
{
/** An interface running at 96 kHz with an output that can follow it and one that cannot. */
struct Interface
{
    Interface()
    {
        FakeDeviceSpec in { "Interface In", { "In 1", "In 2" } };
        in.rateReportedWhileClosed = 96000.0;
        FakeDeviceSpec out { "Interface Out", {}, { "Out 1", "Out 2" } };
        FakeDeviceSpec oldOut { "Old Out", {}, { "Out 1", "Out 2" } };
        oldOut.sampleRates = { 44100.0, 48000.0 };
        type.addInput (in).addOutput (out).addOutput (oldOut);
        manager.setCurrentAudioDeviceType ("Studio", true);
    }

    ~Interface() { manager.closeAudioDevice(); }

    juce::AudioDeviceManager::AudioDeviceSetup setupFor (const juce::String& output) const
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "Interface In";
        setup.outputDeviceName = output;
        setup.sampleRate = 44100.0;
        setup.bufferSize = 256;
        return setup;
    }

    juce::AudioDeviceManager manager;
    FakeAudioDeviceType& type = FakeAudioDeviceType::addTo (manager, "Studio");
};
} // namespace

TEST (AudioDeviceSetup, FollowsTheInterfaceRateUnlessTheSettingsSayOtherwise)
{
    {
        Interface device;
        EXPECT_EQ (tanvo::editor::applyAudioDeviceSetup (device.manager, nullptr, device.setupFor ("Interface Out")), "");
        EXPECT_EQ (device.manager.getAudioDeviceSetup().sampleRate, 96000.0);
        EXPECT_EQ (device.manager.getAudioDeviceSetup().outputDeviceName, "Interface Out");
    }

    Interface device;
    juce::PropertySet settings;
    settings.setValue ("followInterfaceSampleRate", false);
    EXPECT_EQ (tanvo::editor::applyAudioDeviceSetup (device.manager, &settings, device.setupFor ("Interface Out")), "");
    EXPECT_EQ (device.manager.getAudioDeviceSetup().sampleRate, 44100.0);
}

TEST (AudioDeviceSetup, AnOutputThatCannotRunAtTheInterfaceRateIsRefusedBeforeOpening)
{
    Interface device;
    const auto opened = device.type.getDevicesOpened();
    const auto error = tanvo::editor::applyAudioDeviceSetup (device.manager, nullptr, device.setupFor ("Old Out"));

    EXPECT_TRUE (error.contains ("96000")) << error;
    EXPECT_EQ (device.type.getDevicesOpened(), opened);
    EXPECT_NE (device.manager.getAudioDeviceSetup().outputDeviceName, "Old Out");
}
