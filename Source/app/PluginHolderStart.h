#pragma once

#include "StandaloneHolder.h"

#include <functional>
#include <memory>

/** Creating JUCE's plug-in holder so that it opens no device of its own, and opening the
    user's saved device afterwards; and what shut-down needs to know about a failed start. */
namespace tanvo
{
/** The processor's channel layout in the holder: 32 inputs, 2 outputs. */
inline constexpr short holderInputChannels = 32;
inline constexpr short holderOutputChannels = 2;

/** What opening the saved device at start left behind. */
struct DeviceStart
{
    /** Why the saved device could not be opened; empty when it opened (or nothing was to). */
    juce::String deviceError;

    /** Set only after a failure: the user's saved setup (or, with nothing saved, the setup
        that was tried) as XML text, and the device manager's state right after the failure. */
    juce::String savedDeviceSetupText;
    juce::String failedDeviceStateText;
};

struct PluginHolderStart : DeviceStart
{
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};

/** Removes "filterState" from the settings, builds the holder on a copy of them whose device
    setup names no device, points it at the real settings and resets the session. No device is
    open yet, and the JACK type lists no devices (no client is opened for the list): openSavedDevice
    follows, which the windowed program runs once its window shows. */
std::unique_ptr<juce::StandalonePluginHolder> createPluginHolderWithoutDevice (juce::PropertiesFile& settings);

/** Lists the JACK type's devices and restores the saved device of a holder built by
    createPluginHolderWithoutDevice (restoreDeviceSetup, then the device manager's initialisation without a fallback device)
    and passes the device's inputs to the processor. beforeDeviceRestore, when given, runs on
    the holder's device manager before the restore (tests add their own device types there).
    saved is the device setup the settings held before the holder was built (nullptr: none): the
    holder and its window may store their device-less state in the settings meanwhile. */
DeviceStart openSavedDevice (juce::StandalonePluginHolder& holder, juce::PropertiesFile& settings, const juce::XmlElement* saved,
                             const std::function<void (juce::AudioDeviceManager&)>& beforeDeviceRestore = {});

/** Both of the above at once, for the program without a window and for tests. */
PluginHolderStart createPluginHolder (juce::PropertiesFile& settings,
                                      const std::function<void (juce::AudioDeviceManager&)>& beforeDeviceRestore = {});

/** The device manager's state as XML text (JUCE's default format), empty when it has none. */
juce::String getDeviceStateText (juce::AudioDeviceManager& manager);

/** At shut-down, the user's saved setup goes back into the settings when the saved device
    failed at start and the device state is still the one left by that failure. */
bool shouldPutBackSavedDeviceSetup (const juce::String& savedDeviceSetupText,
                                    const juce::String& failedDeviceStateText,
                                    const juce::String& currentDeviceStateText);

/** The text of the "Audio interface unavailable" alert for an error. */
juce::String makeAudioInterfaceAlertMessage (const juce::String& error);
inline constexpr const char* audioInterfaceAlertTitle = "Audio interface unavailable";
} // namespace tanvo
