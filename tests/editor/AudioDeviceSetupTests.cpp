/*
 * Applies device setups to a real juce::AudioDeviceManager backed by a fake device type, and
 * checks which sample rate and output result. The fixture's input reports 96 kHz while the setups
 * ask for 44.1 kHz, so the resulting rate shows whether the interface or the request won.
 */
#include <gtest/gtest.h>

#include "editor/settings/AudioDeviceSetup.h"
#include "support/FakeAudioDeviceType.h"

using tanvo::test::FakeAudioDeviceType;
using tanvo::test::FakeDeviceSpec;

namespace
{
// Only the chosen direction gets channel names; the other list is left as the spec starts out.
FakeDeviceSpec device (const juce::String& name, bool input, juce::Array<double> rates = { 44100.0, 48000.0, 96000.0 })
{
    FakeDeviceSpec spec;
    spec.name = name;
    (input ? spec.inputChannelNames : spec.outputChannelNames) = { "1", "2" };
    spec.sampleRates = rates;
    return spec;
}

/** An interface running at 96 kHz with an output that can follow it and one that cannot. */
struct Interface
{
    Interface()
    {
        auto in = device ("Interface In", true);
        in.rateReportedWhileClosed = 96000.0;
        type.addInput (in).addOutput (device ("Interface Out", false)).addOutput (device ("Old Out", false, { 44100.0, 48000.0 }));
        manager.setCurrentAudioDeviceType ("Studio", true);
    }

    ~Interface() { manager.closeAudioDevice(); }

    // Asks for 44100 on purpose: a result of 96000 can then only come from following the
    // interface.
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
    // Has to stay declared after manager, because its initialiser uses it; both are ready when the
    // constructor body adds the devices.
    FakeAudioDeviceType& type = FakeAudioDeviceType::addTo (manager, "Studio");
};
} // namespace

TEST (AudioDeviceSetup, FollowsTheInterfaceRateUnlessTheSettingsSayOtherwise)
{
    {
        Interface following;
        // With no settings at all, following the interface is the default.
        EXPECT_EQ (tanvo::editor::settings::applyAudioDeviceSetup (following.manager, nullptr, following.setupFor ("Interface Out")), "");
        EXPECT_EQ (following.manager.getAudioDeviceSetup().sampleRate, 96000.0);
        EXPECT_EQ (following.manager.getAudioDeviceSetup().outputDeviceName, "Interface Out");
    }

    Interface fixed;
    juce::PropertySet settings;
    settings.setValue ("followInterfaceSampleRate", false);
    EXPECT_EQ (tanvo::editor::settings::applyAudioDeviceSetup (fixed.manager, &settings, fixed.setupFor ("Interface Out")), "");
    EXPECT_EQ (fixed.manager.getAudioDeviceSetup().sampleRate, 44100.0);
}

TEST (AudioDeviceSetup, AnOutputThatCannotRunAtTheInterfaceRateIsRefusedBeforeOpening)
{
    Interface studio;
    // Counted beforehand, so devices opened while the fixture was set up don't matter. "Old Out"
    // does support the requested 44100, so the refusal comes from the interface's 96000.
    const auto opened = studio.type.getDevicesOpened();
    const auto error = tanvo::editor::settings::applyAudioDeviceSetup (studio.manager, nullptr, studio.setupFor ("Old Out"));

    EXPECT_TRUE (error.contains ("96000")) << error;
    EXPECT_EQ (studio.type.getDevicesOpened(), opened);
    EXPECT_NE (studio.manager.getAudioDeviceSetup().outputDeviceName, "Old Out");
}
