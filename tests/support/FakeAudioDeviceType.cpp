/*
 * Lets an audio device manager list, open and run devices without hardware, built from specs that
 * a test adds to a device type. The type keeps the specs, counts scans, creations and openings,
 * and lists its live devices. Each device copies its specs and enters itself in that list until it
 * is destroyed, so the type must outlive its devices. A started device calls its callback with
 * silent input from its own thread, about once per buffer period. Stopping the server ends the
 * live devices and refuses new ones, while the names disappear only with the next scan.
 */
#include "FakeAudioDeviceType.h"

#include <algorithm>

namespace tanvo::test
{
/** A device made from an input spec, an output spec or both. */
class FakeAudioDeviceType::Device : public juce::AudioIODevice,
                                    private juce::Thread
{
public:
    // At least one spec must be given; the output's name wins when both are. The specs are copied,
    // so an edit made through findSpec reaches only devices created later.
    Device (FakeAudioDeviceType& owner, const FakeDeviceSpec* in, const FakeDeviceSpec* out)
        : juce::AudioIODevice (out != nullptr ? out->name : in->name, owner.getTypeName()),
          juce::Thread ("fake audio device"),
          type (owner)
    {
        if (in != nullptr)
            input = *in;

        if (out != nullptr)
            output = *out;

        hasInput = in != nullptr;
        hasOutput = out != nullptr;
        type.liveDevices.push_back (this);
    }

    ~Device() override
    {
        // The thread uses the members of this object and must have ended before they are
        // destroyed.
        close();
        type.liveDevices.erase (std::find (type.liveDevices.begin(), type.liveDevices.end(), this));
    }

    int getXRunCount() const noexcept override { return hasInput ? input.dropoutCount : output.dropoutCount; }

    juce::String getInputName() const { return hasInput ? input.name : juce::String(); }
    juce::String getOutputName() const { return hasOutput ? output.name : juce::String(); }

    juce::StringArray getOutputChannelNames() override { return hasOutput ? output.outputChannelNames : juce::StringArray(); }
    juce::StringArray getInputChannelNames() override { return hasInput ? input.inputChannelNames : juce::StringArray(); }

    juce::Array<double> getAvailableSampleRates() override
    {
        if (hasInput && hasOutput)
        {
            // A device with both sides offers only the rates they share: 44100 and 48000 against
            // 48000 and 96000 leaves 48000.
            juce::Array<double> both;

            for (auto rate : input.sampleRates)
                if (output.sampleRates.contains (rate))
                    both.add (rate);

            return both;
        }

        return hasInput ? input.sampleRates : output.sampleRates;
    }

    juce::Array<int> getAvailableBufferSizes() override { return primary().bufferSizes; }
    int getDefaultBufferSize() override { return primary().defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        // Closing comes before the checks, so an attempt that fails leaves the device closed even
        // if it was open before.
        close();

        // As a JACK client whose server ended: only a new device of the same name opens.
        if (endedByServer)
            return "The device's server has ended";

        // A missing side is a null entry and is skipped. If both sides have an error, the input's
        // is returned.
        for (const auto* spec : { hasInput ? &input : nullptr, hasOutput ? &output : nullptr })
            if (spec != nullptr && spec->openError.isNotEmpty())
                return spec->openError;

        if (! getAvailableSampleRates().contains (sampleRate))
            return "Unsupported sample rate";

        activeInputs = inputChannels;
        // Drops requested channels the device lacks, because run() sizes its buffers by the bits
        // left. With 2 channels and bits 0 to 3 set, clearing starts at bit 2 and removes bits 2
        // and 3. With no bit set the highest bit is -1 and the length is 0.
        activeInputs.setRange (getInputChannelNames().size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
        activeOutputs = outputChannels;
        activeOutputs.setRange (getOutputChannelNames().size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);
        currentRate = sampleRate;
        currentBufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        opened = true;
        ++type.devicesOpened;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void endWithServer()
    {
        // This is never set back, so open() refuses for the rest of this device's life.
        endedByServer = true;
        close();
    }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || isThreadRunning())
            return;

        // The callback is told about the start before the thread exists, so no block can reach it
        // earlier.
        callback = newCallback;
        newCallback->audioDeviceAboutToStart (this);
        startThread();
    }

    void stop() override
    {
        if (! isThreadRunning())
            return;

        // The thread is asked to end, with up to 2000 ms to do so, before the callback hears of
        // the stop. Taking the pointer out with exchange means that each start is answered by one
        // audioDeviceStopped at most.
        stopThread (2000);

        if (auto* previous = callback.exchange (nullptr))
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentBufferSize; }
    double getCurrentSampleRate() override { return opened ? currentRate : primary().rateReportedWhileClosed; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const FakeDeviceSpec& primary() const { return hasInput ? input : output; }

    void run() override
    {
        // The channels and the buffer size can be read once, because open() stops the thread
        // before it changes them. The buffers have at least one channel even if none is active,
        // while the callback is given the real count.
        const auto inputCount = activeInputs.countNumberOfSetBits();
        const auto outputCount = activeOutputs.countNumberOfSetBits();
        juce::AudioBuffer<float> in (juce::jmax (1, inputCount), currentBufferSize);
        juce::AudioBuffer<float> out (juce::jmax (1, outputCount), currentBufferSize);
        // In milliseconds: 480 frames at 48000 Hz give 10. Very short buffers would round to 0, as
        // 32 frames at 96000 Hz do, and are raised to 1 so that the loop still pauses.
        const auto period = juce::jmax (1, juce::roundToInt (1000.0 * currentBufferSize / currentRate));

        while (! threadShouldExit())
        {
            in.clear();

            if (auto* target = callback.load())
                target->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), inputCount,
                                                          out.getArrayOfWritePointers(), outputCount,
                                                          currentBufferSize, {});

            wait (period);
        }
    }

    FakeAudioDeviceType& type;
    FakeDeviceSpec input, output;
    bool hasInput = false, hasOutput = false, opened = false, endedByServer = false;
    juce::BigInteger activeInputs, activeOutputs;
    double currentRate = 0.0;
    int currentBufferSize = 0;
    // Atomic because the device thread reads it while start() and stop() write it from another.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType (const juce::String& name, bool separateInputsAndOutputs)
    : juce::AudioIODeviceType (name), separateSides (separateInputsAndOutputs)
{
}

FakeAudioDeviceType& FakeAudioDeviceType::addTo (juce::AudioDeviceManager& manager, const juce::String& typeName,
                                                 bool separateInputsAndOutputs)
{
    auto type = std::make_unique<FakeAudioDeviceType> (typeName, separateInputsAndOutputs);
    // The reference is taken before the pointer is moved away. The manager owns the type from then
    // on, so the reference is good only until the manager removes it.
    auto& result = *type;
    manager.addAudioDeviceType (std::move (type));
    return result;
}

void FakeAudioDeviceType::removeAllTypes (juce::AudioDeviceManager& manager)
{
    // The device has to go before its type, since its destructor still takes it off the type's
    // list.
    manager.closeAudioDevice();

    while (! manager.getAvailableDeviceTypes().isEmpty())
        manager.removeAudioDeviceType (manager.getAvailableDeviceTypes().getFirst());
}

FakeAudioDeviceType& FakeAudioDeviceType::addInput (const FakeDeviceSpec& spec)
{
    inputs.push_back (spec);
    return *this;
}

FakeAudioDeviceType& FakeAudioDeviceType::addOutput (const FakeDeviceSpec& spec)
{
    outputs.push_back (spec);
    return *this;
}

FakeAudioDeviceType& FakeAudioDeviceType::addDevice (const FakeDeviceSpec& spec)
{
    // With the spec on both lists, the same name can be opened as input, as output or as both at
    // once.
    inputs.push_back (spec);
    outputs.push_back (spec);
    return *this;
}

FakeAudioDeviceType& FakeAudioDeviceType::setDefaultIndex (bool forInput, int index)
{
    (forInput ? defaultInput : defaultOutput) = index;
    return *this;
}

// The pointer leads into a vector, so adding another spec to that list can invalidate it.
FakeDeviceSpec* FakeAudioDeviceType::findSpec (const juce::String& name, bool input)
{
    for (auto& spec : input ? inputs : outputs)
        if (spec.name == name)
            return &spec;

    return nullptr;
}

const FakeDeviceSpec* FakeAudioDeviceType::find (const std::vector<FakeDeviceSpec>& list, const juce::String& name) const
{
    for (const auto& spec : list)
        if (spec.name == name)
            return &spec;

    return nullptr;
}

void FakeAudioDeviceType::stopServer()
{
    serverRunning = false;

    // Ending a device closes it but leaves it on the list, which only its destructor changes.
    for (auto* device : liveDevices)
        device->endWithServer();
}

void FakeAudioDeviceType::scanForDevices()
{
    ++scans;
    // The names follow this snapshot and not the server itself, so a stopped server's devices stay
    // listed until the next scan.
    listedAtLastScan = serverRunning;
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    if (! listedAtLastScan)
        return names;

    for (const auto& spec : wantInputNames ? inputs : outputs)
        names.add (spec.name);

    return names;
}

int FakeAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? defaultInput : defaultOutput;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* fake = dynamic_cast<Device*> (device))
        return getDeviceNames (asInput).indexOf (asInput ? fake->getInputName() : fake->getOutputName());

    return -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // A name that isn't found leaves its side null, and one side is enough for a device. The
    // lookup uses the specs themselves, so it works without a scan.
    const auto* in = find (inputs, inputDeviceName);
    const auto* out = find (outputs, outputDeviceName);

    if ((in == nullptr && out == nullptr) || ! serverRunning)
        return nullptr;

    ++devicesCreated;
    return new Device (*this, in, out);
}
} // namespace tanvo::test
