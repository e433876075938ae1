#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace tanvo::test
{
/** An audio device that never runs and only counts dropouts as the test says: handed to a
    processor's DeviceDropouts (audioDeviceAboutToStart), it stands for a device that lost frames
    between two of the blocks the test feeds. */
struct DropoutCountingDevice final : juce::AudioIODevice
{
    DropoutCountingDevice() : juce::AudioIODevice ("Dropouts", "Test") {}

    std::atomic<int> dropouts { 0 };

    int getXRunCount() const noexcept override { return dropouts.load(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
} // namespace tanvo::test
