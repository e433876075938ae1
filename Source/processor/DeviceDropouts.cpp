/*
 * Publishes the running audio device through one atomic pointer, set as the device starts and
 * cleared as it stops, and asks that device for its dropout count.
 */
#include "DeviceDropouts.h"

namespace tanvo
{
int DeviceDropouts::read() const noexcept
{
    // Pairs with the release stores below: a thread that sees the pointer also sees what was
    // written before it.
    const auto* device = running.load (std::memory_order_acquire);
    return device != nullptr ? device->getXRunCount() : -1;
}

void DeviceDropouts::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds what every callback but its first writes to the device's outputs.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

void DeviceDropouts::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    running.store (device, std::memory_order_release);
}

void DeviceDropouts::audioDeviceStopped()
{
    running.store (nullptr, std::memory_order_release);
}
} // namespace tanvo
