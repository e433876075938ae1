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

/** JUCE's holder, whose check for newly connected MIDI inputs (every 500 ms, on the message
    thread) waits while an instrument's binary is being loaded or closed: listing the inputs
    loads ALSA's own libraries, which waits for the dynamic loader's lock that the instrument's
    start-up code holds, so the window would stand still for as long. The next tick checks. */
class ProgramPluginHolder : public juce::StandalonePluginHolder
{
public:
    using juce::StandalonePluginHolder::StandalonePluginHolder;

    ~ProgramPluginHolder() override;

    /** How many checks have been put off so far. */
    int getDeferredMidiChecks() const noexcept { return deferredMidiChecks; }

    /** Lets the processor read the device's count of dropouts, whichever device runs, until the
        processor goes. */
    void watchDeviceDropouts();

    /** What destroying the holder does (no more checks, the processor deleted, the device state
        stored) but destroying its device manager, for a process that ends next: its ALSA type
        unloads ALSA's own libraries as it goes, which waits for the loader's lock. */
    void shutDownKeepingDevices();

    void deletePlugin() override;

private:
    void timerCallback() override;
    void forgetDeviceDropouts();

    int deferredMidiChecks = 0;
    bool shutDown = false;
    juce::AudioIODeviceCallback* dropoutWatch = nullptr;
};

/** What opening the saved device at start left behind. */
struct DeviceStart
{
    /** Why the saved device could not be opened; empty when it opened (or nothing was to). */
    juce::String deviceError;
};

struct PluginHolderStart : DeviceStart
{
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};

/** Removes "filterState" from the settings, builds the holder (a ProgramPluginHolder) on a copy
    of them whose device setup names no device, points it at the real settings and resets the
    session. No device is open yet, and the JACK type lists no devices (no client is opened for
    the list): openSavedDevice follows, which the windowed program runs once its window shows. */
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

/** Destroys the holder through destroyHolder (with the window that owns it), which stores the
    window's position, the input mute and the device state in the settings. The device setup is
    then put back as the user left it: the one saved by an earlier run or chosen in the settings
    window during this one, or none. The settings window is the one place where the user chooses
    a device; the device the program fell back to after a failed start, the defaults of a first
    start and a device a project or preset set up are never kept as that choice. */
void destroyHolderKeepingChosenDevice (juce::PropertiesFile& settings, const std::function<void()>& destroyHolder);

/** The text of the "Audio interface unavailable" alert for an error. */
juce::String makeAudioInterfaceAlertMessage (const juce::String& error);
inline constexpr const char* audioInterfaceAlertTitle = "Audio interface unavailable";
} // namespace tanvo
