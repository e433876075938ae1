#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

/** An audio device type of the tests' own, added to a juce::AudioDeviceManager so that device
    choice, rate checks and opening are tested without hardware.

    Every device is described by a FakeDeviceSpec: its channel names, the rates and buffer sizes
    it offers, the rate it reports while closed (0 like ALSA, the running rate like JACK) and an
    optional open failure. A type keeps inputs and outputs apart (like ALSA) or lists one set of
    devices for both sides (like JACK). An opened device that is started calls its callback
    from a thread of its own with silent input, one buffer per buffer period.

        auto& fake = FakeAudioDeviceType::addTo (manager, "Fake");
        fake.addInput ({ "Interface In", { "In 1", "In 2" } });
        fake.addOutput ({ "Interface Out", {}, { "Out 1", "Out 2" } });
*/
namespace tanvo::test
{
struct FakeDeviceSpec
{
    juce::String name;
    juce::StringArray inputChannelNames;
    juce::StringArray outputChannelNames;
    juce::Array<double> sampleRates { 44100.0, 48000.0, 96000.0 };
    juce::Array<int> bufferSizes { 128, 256, 512 };
    int defaultBufferSize = 256;

    /** What getCurrentSampleRate says before the device is opened. */
    double rateReportedWhileClosed = 0.0;

    /** Non-empty: open() fails with this text. */
    juce::String openError;

    /** What getXRunCount says of the device (-1: it counts none, as JUCE's default says). */
    int dropoutCount = -1;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (const juce::String& name, bool separateInputsAndOutputs = true);

    /** Adds a new type to the manager and returns it (the manager owns it). A manager that has
        a type before its first scan never creates the system's own types. */
    static FakeAudioDeviceType& addTo (juce::AudioDeviceManager& manager, const juce::String& typeName,
                                       bool separateInputsAndOutputs = true);

    /** Removes every type the manager has (e.g. the system's ALSA and JACK types). */
    static void removeAllTypes (juce::AudioDeviceManager& manager);

    FakeAudioDeviceType& addInput (const FakeDeviceSpec& spec);
    FakeAudioDeviceType& addOutput (const FakeDeviceSpec& spec);

    /** For a type without separate sides: one device listed as input and as output. */
    FakeAudioDeviceType& addDevice (const FakeDeviceSpec& spec);

    /** Index reported as the default for one side (0 unless set; may be outside the list). */
    FakeAudioDeviceType& setDefaultIndex (bool forInput, int index);

    /** Changes a listed device, e.g. to let it fail from now on. */
    FakeDeviceSpec* findSpec (const juce::String& name, bool input);

    /** Stands for a sound server (JACK) the type's devices live on. Stopping it closes every open
        device by itself, as the server's end closes its clients: the device stays its manager's,
        closed for good, and its callback is told it stopped. The type lists its devices as they were at its
        last scan, and creates none while the server is stopped. */
    void stopServer();
    void startServer() noexcept { serverRunning = true; }

    int getDevicesCreated() const noexcept { return devicesCreated.load(); }
    int getDevicesOpened() const noexcept { return devicesOpened.load(); }
    int getScans() const noexcept { return scans.load(); }

    //==============================================================================
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return separateSides; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    class Device;

    const FakeDeviceSpec* find (const std::vector<FakeDeviceSpec>& list, const juce::String& name) const;

    bool separateSides;
    bool serverRunning = true, listedAtLastScan = true;
    std::vector<Device*> liveDevices;
    std::vector<FakeDeviceSpec> inputs, outputs;
    int defaultInput = 0, defaultOutput = 0;
    std::atomic<int> devicesCreated { 0 }, devicesOpened { 0 }, scans { 0 };
};
} // namespace tanvo::test
