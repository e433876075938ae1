#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tanvo::editor::settings
{
/** Every change of the audio device setup the program makes goes through here: when the
    settings follow the interface's sample rate (or there are no settings), the interface's own
    rate is read into the setup first; then the device manager takes the setup. Returns the error
    text, empty on success. Message thread. */
juce::String applyAudioDeviceSetup (juce::AudioDeviceManager& manager, const juce::PropertySet* settings,
                                    juce::AudioDeviceManager::AudioDeviceSetup setup);
} // namespace tanvo::editor::settings
