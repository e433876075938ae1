#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace tanvo
{
/** The running audio device's own count of dropouts (frames it lost to an overrun or an
    underrun, or cycles a JACK server skipped), for the audio callback to read.

    Added to the device manager beside the callback that plays the processor, it learns the
    device as the device starts and forgets it as it stops: a device is read only while it runs,
    and it cannot stop while a callback that reads it is running. Its own share of each block is
    silence. */
class DeviceDropouts final : public juce::AudioIODeviceCallback
{
public:
    /** The count since the device opened; -1 while no device runs, or when it counts none. Any
        thread the device calls back on. */
    int read() const noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    std::atomic<juce::AudioIODevice*> running { nullptr };
};
} // namespace tanvo
