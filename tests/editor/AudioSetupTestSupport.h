#pragma once

#include <gtest/gtest.h>

#include "editor/settings/AudioSetupContext.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/FakeAudioDeviceType.h"

namespace tanvo::test
{
inline FakeDeviceSpec makeFakeDevice (const juce::String& name, int inputs, int outputs,
                                      juce::Array<double> rates = { 44100.0, 48000.0, 96000.0 })
{
    FakeDeviceSpec spec;
    spec.name = name;

    for (int i = 0; i < inputs; ++i)
        spec.inputChannelNames.add ("In " + juce::String (i + 1));

    for (int i = 0; i < outputs; ++i)
        spec.outputChannelNames.add ("Out " + juce::String (i + 1));

    spec.sampleRates = rates;
    spec.bufferSizes = { 64, 128, 256, 512 };
    return spec;
}

/** The set bits, lowest first. */
inline juce::Array<int> setBitsOf (const juce::BigInteger& bits)
{
    juce::Array<int> set;

    for (int bit = bits.findNextSetBit (0); bit >= 0; bit = bits.findNextSetBit (bit + 1))
        set.add (bit);

    return set;
}

/** A device manager with a fake device type of separate inputs and outputs ("Interface In" with
    4 inputs, "Interface Out" with 4 outputs, "Spare Out" with 2), opened on the interface at
    48 kHz and 256 samples, a processor, application settings that do not follow the interface
    rate, and the context that the editor's settings code works on. */
struct StudioRig
{
    explicit StudioRig (bool separateSides = true)
        : type (FakeAudioDeviceType::addTo (manager, "Studio", separateSides))
    {
        if (separateSides)
            type.addInput (makeFakeDevice ("Interface In", 4, 0))
                .addOutput (makeFakeDevice ("Interface Out", 0, 4))
                .addOutput (makeFakeDevice ("Spare Out", 0, 2, { 44100.0, 48000.0 }));
        else
            type.addDevice (makeFakeDevice ("Interface In", 4, 4)).addDevice (makeFakeDevice ("Other", 2, 2));

        manager.setCurrentAudioDeviceType ("Studio", true);
        settings.setValue ("followInterfaceSampleRate", false);
        open (separateSides ? "Interface Out" : "Interface In", 48000.0, 256);

        context.deviceManager = &manager;
        context.settings = &settings;
        context.setInputMuted = [this] (bool mute) { inputMuted = mute; };
        context.saveDeviceState = [this] { ++deviceStateSaves; };
        context.saveInputMute = [this] { ++inputMuteSaves; };
    }

    ~StudioRig() { manager.closeAudioDevice(); }

    void open (const juce::String& output, double rate, int buffer)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "Interface In";
        setup.outputDeviceName = output;
        setup.sampleRate = rate;
        setup.bufferSize = buffer;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    }

    juce::AudioDeviceManager::AudioDeviceSetup current() const { return manager.getAudioDeviceSetup(); }

    juce::AudioDeviceManager manager;
    FakeAudioDeviceType& type;
    juce::PropertySet settings;
    TanvoAudioProcessor processor;
    tanvo::editor::settings::AudioSetupContext context;
    bool inputMuted = true;
    int deviceStateSaves = 0;
    int inputMuteSaves = 0;
};
} // namespace tanvo::test
