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

/** Whether the manager holds a device that has closed by itself: a JACK server that ends closes
    its clients' devices, which stay the manager's (one asked for no channel is never opened, and
    is not lost). Such a device cannot be opened again; a new one of the same name can, once the
    server is back. applyAudioDeviceSetup drops it for a new one when its type lists it again, and
    leaves it, with its setup, while the type does not. */
bool isDeviceLost (juce::AudioDeviceManager& manager);

/** Scans the current type's devices; true when it lists the manager's input and output again. */
bool isLostDeviceListed (juce::AudioDeviceManager& manager);
} // namespace tanvo::editor::settings
