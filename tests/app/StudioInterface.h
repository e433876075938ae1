#pragma once

// What the window tests of the application share: the holder registered as the running program
// registers it, and a fake interface standing in for the user's.

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/StandaloneHolder.h"
#include "support/FakeAudioDeviceType.h"

namespace tanvo::test
{
/** The application's holder for as long as it lives, as the running program has it. */
struct ScopedHolder
{
    explicit ScopedHolder (juce::StandalonePluginHolder* holder) { tanvo::setStandalonePluginHolder (holder); }
    ~ScopedHolder() { tanvo::setStandalonePluginHolder (nullptr); }
};

/** Leaves the manager one device type, "Studio", with one interface of two inputs and two outputs. */
inline void useStudioInterfaceOnly (juce::AudioDeviceManager& manager)
{
    FakeAudioDeviceType::removeAllTypes (manager);
    FakeDeviceSpec spec;
    spec.name = "Interface";
    spec.inputChannelNames = { "In 1", "In 2" };
    spec.outputChannelNames = { "Out 1", "Out 2" };
    FakeAudioDeviceType::addTo (manager, "Studio").addInput (spec).addOutput (spec);
}
} // namespace tanvo::test
