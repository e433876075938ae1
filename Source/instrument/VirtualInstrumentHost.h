#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>
#include <mutex>

namespace tanvo
{
/** One active output bus of the hosted instrument. */
struct InstrumentOutput
{
    int busIndex = 0;
    int firstChannel = 0;
    int channelCount = 0;
    juce::String name;
    bool active = false;
};

/** One hosted VST3 instrument. Offline renders take a slot's process lock; the audio
    callback only tries it and skips the block when it is busy. */
class VirtualInstrumentHost
{
public:
    struct Slot
    {
        std::mutex processLock;
        std::mutex infoLock;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::PluginDescription description;
        std::vector<InstrumentOutput> outputs;
        juce::AudioBuffer<float> workBuffer;
        std::atomic<bool> loaded { false };
        bool prepared = false;
        int preparedBlockSize = 0;
    };

    using Completion = std::function<void (bool ok, juce::String message)>;

    VirtualInstrumentHost();
    ~VirtualInstrumentHost();

    void prepare (double sampleRate, int blockSize);
    void releaseResources();

    /** Renders slot 0 into the destination; false when nothing was rendered or the slot was busy. */
    bool renderBlock (juce::AudioBuffer<float>& destination, int frames, juce::MidiBuffer& events, bool blocking);

    std::vector<juce::PluginDescription> getAvailableInstruments() const;
    void loadInstrumentAsync (const juce::PluginDescription& description, Completion completion);
    void unloadInstrument (int slotIndex);

    juce::String getLoadedInstrumentName() const;
    juce::String getLoadedInstrumentIdentifier() const;
    std::vector<InstrumentOutput> getOutputs() const;
    bool isInstrumentLoaded() const noexcept;

    bool getInstrumentState (juce::MemoryBlock& out, juce::String& error);
    bool setInstrumentState (const juce::MemoryBlock& state, juce::String& error);

    void hideEditor();
    void shutdown();

    std::vector<std::unique_ptr<Slot>>& getSlots() noexcept { return slots; }

private:
    static std::vector<InstrumentOutput> describeOutputs (juce::AudioPluginInstance& instance);
    void installInstance (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    mutable std::mutex listLock;
    mutable std::mutex settingsLock;
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    std::vector<std::unique_ptr<Slot>> slots;

    // Cleared at shut-down so that a late asynchronous completion does nothing.
    struct LifetimeToken { std::atomic<VirtualInstrumentHost*> owner { nullptr }; };
    std::shared_ptr<LifetimeToken> lifetime;
};
} // namespace tanvo
