#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace tanvo::editor::settings
{
/** What the settings window and the preset audio setup work on: the standalone holder's device
    manager, its application settings, its input mute and its device-state store. Outside the
    standalone application there is none (the device manager is null). */
struct AudioSetupContext
{
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::PropertySet* settings = nullptr;
    std::function<void (bool)> setInputMuted;
    std::function<bool()> getInputMuted;
    /** Stores the device setup in force as the user's choice, with the input mute. */
    std::function<void()> saveDeviceState;
    /** Stores the input mute alone. */
    std::function<void()> saveInputMute;

    explicit operator bool() const noexcept { return deviceManager != nullptr; }

    void muteInput (bool mute) const
    {
        if (setInputMuted != nullptr)
            setInputMuted (mute);
    }

    /** Whether the holder silences every audio input (JUCE's holder starts muted). */
    bool isInputMuted() const
    {
        return getInputMuted != nullptr && getInputMuted();
    }

    /** Only the user's choice in the settings window is stored: the device the program fell back
        to, or the one a project or preset set up, is not the user's device. */
    void storeDeviceState() const
    {
        if (saveDeviceState != nullptr)
            saveDeviceState();
    }

    void storeInputMute() const
    {
        if (saveInputMute != nullptr)
            saveInputMute();
    }
};

/** The standalone holder's context, or the one a test installed; empty otherwise. Message thread. */
AudioSetupContext findAudioSetupContext();

/** Makes findAudioSetupContext return this context while it lives (tests without a holder). */
class ScopedAudioSetupContext
{
public:
    explicit ScopedAudioSetupContext (AudioSetupContext context);
    ~ScopedAudioSetupContext();

    ScopedAudioSetupContext (const ScopedAudioSetupContext&) = delete;
    ScopedAudioSetupContext& operator= (const ScopedAudioSetupContext&) = delete;

private:
    AudioSetupContext previous;
    bool hadPrevious = false;
};
} // namespace tanvo::editor::settings
