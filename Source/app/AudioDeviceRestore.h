#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class TanvoAudioProcessor;

/** Opening the user's saved audio device at start, the interface-rate check that every later
    device change goes through, and the helpers that turn the slots' input routing into the
    device's input channel set. Message thread only; nothing here opens a device. */
namespace tanvo
{
/** Checks a saved DEVICESETUP element against the device types and devices present and
    rewrites it in place: the type (saved, else the current, else the first; on a first start
    JACK when its server runs), missing devices replaced by the type's defaults, and, when
    following the interface, the interface's rate (for JACK, 0: the rate of the device opened
    from the element). Returns an error text, empty on success; a
    saved setup left with no device at all while another type has devices is an error too.
    The caller then initialises the device manager from the element. */
juce::String restoreDeviceSetup (juce::AudioDeviceManager& manager,
                                 juce::XmlElement& setup,
                                 bool setupWasSaved,
                                 bool followInterfaceRate);

/** Reads the interface's sample rate into the setup and checks that the chosen input and
    output together offer it. Devices are created to ask them, never opened. An interface that
    reports no rate while closed (ALSA) gets the setup's rate when offered, else 48000, else
    44100, else the first rate offered. Returns an error text, empty on success.
    JACK runs every client at its server's rate, and a client costs as much as opening one: the
    rate comes from openDevice (the manager's device) when that is a JACK device, else it is
    left to the device the manager opens (0, which the manager reads as the device's own rate). */
juce::String readInterfaceSampleRate (juce::AudioIODeviceType* type, juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                      juce::AudioIODevice* openDevice = nullptr);

/** The open device's active input channels; with no open device the current setup's, or an
    empty set when that setup uses the default input channels. */
juce::BigInteger getDeviceInputChannels (juce::AudioDeviceManager& manager);

/** Hands getDeviceInputChannels to the processor's input channel map. */
void passDeviceInputChannels (TanvoAudioProcessor& processor, juce::AudioDeviceManager& manager);

/** The same for the settings window, whose meters open every input: the learned noise floors
    stay unless a slot's channel moved. */
void passDeviceInputChannelsKeepingFloors (TanvoAudioProcessor& processor, juce::AudioDeviceManager& manager);

/** Channels 0 up to the highest channel that an active slot uses and the device has (bits 0 to
    31 at most); empty when no slot qualifies. Contiguous from 0, so the processor's input
    buffer indexes equal device channel numbers. */
juce::BigInteger makeSlotInputChannelBits (const TanvoAudioProcessor& processor, int deviceInputCount);

/** Sets the setup's input channels to makeSlotInputChannelBits for the holder's open device
    (32 inputs when there is none) and clears useDefaultInputChannels. */
void applySlotInputChannels (const TanvoAudioProcessor& processor, juce::AudioDeviceManager::AudioDeviceSetup& setup);

//============================================================================== pieces
/** The type to restore: the one named, else (on a first start, nothing saved) "JACK" when
    it lists devices, else the manager's current type, else the first. Null when there is
    no type. The types' device lists must have been scanned. */
juce::AudioIODeviceType* chooseDeviceType (juce::AudioDeviceManager& manager, const juce::String& savedTypeName, bool setupWasSaved);

/** The name of the first type other than except that lists a device; empty when none does. The
    types' device lists must have been scanned. */
juce::String findTypeWithDevices (juce::AudioDeviceManager& manager, const juce::AudioIODeviceType* except);

/** The device name for one side: the saved name when present, else the name at the default
    index (empty when the index is outside the list). A saved empty name stays empty. */
juce::String chooseDeviceName (const juce::StringArray& available, int defaultIndex, const juce::String& savedName, bool setupWasSaved);

/** For a device that reports no current rate: the preferred rate when offered, else 48000,
    else 44100, else the first offered; 0 when nothing is offered. */
double chooseRateForSilentInterface (const juce::Array<double>& offered, double preferred);

/** A rate as the error texts show it: up to six significant digits, no trailing zeros. */
juce::String formatSampleRate (double rate);
} // namespace tanvo
