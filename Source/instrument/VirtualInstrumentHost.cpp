#include "VirtualInstrumentHost.h"

namespace tanvo
{
VirtualInstrumentHost::VirtualInstrumentHost()
    : lifetime (std::make_shared<LifetimeToken>())
{
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
    slots.push_back (std::make_unique<Slot>());
    lifetime->owner = this;
}

VirtualInstrumentHost::~VirtualInstrumentHost()
{
    shutdown();
}

void VirtualInstrumentHost::prepare (double sampleRate, int blockSize)
{
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
        currentBlockSize = juce::jmax (1, blockSize);
    }

    for (auto& slot : slots)
    {
        const std::lock_guard<std::mutex> guard (slot->processLock);

        if (slot->instance == nullptr)
            continue;

        if (slot->prepared)
            slot->instance->releaseResources();

        slot->instance->prepareToPlay (currentSampleRate, currentBlockSize);
        const auto channels = juce::jmax (2, slot->instance->getTotalNumInputChannels(), slot->instance->getTotalNumOutputChannels());
        slot->workBuffer.setSize (channels, currentBlockSize);
        slot->prepared = true;
        slot->preparedBlockSize = currentBlockSize;
    }
}

void VirtualInstrumentHost::releaseResources()
{
    for (auto& slot : slots)
    {
        const std::lock_guard<std::mutex> guard (slot->processLock);

        if (slot->instance != nullptr && slot->prepared)
            slot->instance->releaseResources();

        slot->prepared = false;
        slot->workBuffer.setSize (0, 0);
    }
}

bool VirtualInstrumentHost::renderBlock (juce::AudioBuffer<float>& destination, int frames, juce::MidiBuffer& events, bool blocking)
{
    const auto clearFrames = juce::jmin (frames, destination.getNumSamples());

    if (clearFrames > 0)
        destination.clear (0, clearFrames);

    if (slots.empty() || destination.getNumChannels() == 0 || frames < 1)
        return false;

    auto& slot = *slots.front();
    std::unique_lock<std::mutex> guard (slot.processLock, std::defer_lock);

    if (blocking)
        guard.lock();
    else if (! guard.try_lock())
        return false;

    if (slot.instance == nullptr || ! slot.prepared || slot.preparedBlockSize < frames || frames > destination.getNumSamples())
        return false;

    juce::AudioBuffer<float> work (slot.workBuffer.getArrayOfWritePointers(), slot.workBuffer.getNumChannels(), frames);
    work.clear();
    slot.instance->processBlock (work, events);

    int destinationChannel = 0;

    for (const auto& output : slot.outputs)
    {
        if (! output.active)
            continue;

        for (int c = 0; c < output.channelCount; ++c)
        {
            const auto source = output.firstChannel + c;

            if (destinationChannel >= destination.getNumChannels())
                return true;

            if (source < work.getNumChannels())
                destination.copyFrom (destinationChannel, 0, work, source, 0, frames);

            ++destinationChannel;
        }
    }

    return true;
}

std::vector<juce::PluginDescription> VirtualInstrumentHost::getAvailableInstruments() const
{
    std::vector<juce::PluginDescription> result;
    {
        const std::lock_guard<std::mutex> guard (listLock);

        for (const auto& description : knownPlugins.getTypes())
            if (description.isInstrument && description.pluginFormatName == "VST3")
                result.push_back (description);
    }

    std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b)
    {
        const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName);
        return byMaker != 0 ? byMaker < 0 : a.name.compareIgnoreCase (b.name) < 0;
    });
    return result;
}

std::vector<InstrumentOutput> VirtualInstrumentHost::describeOutputs (juce::AudioPluginInstance& instance)
{
    std::vector<InstrumentOutput> outputs;
    int firstChannel = 0;

    for (int bus = 0; bus < instance.getBusCount (false); ++bus)
    {
        auto* b = instance.getBus (false, bus);

        if (b == nullptr)
            continue;

        const auto count = b->getNumberOfChannels();

        if (b->isEnabled() && count > 0)
            outputs.push_back ({ bus, firstChannel, count, b->getName(), true });

        firstChannel += b->isEnabled() ? count : 0;
    }

    return outputs;
}

void VirtualInstrumentHost::installInstance (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description)
{
    auto& slot = *slots.front();
    double rate;
    int block;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        rate = currentSampleRate;
        block = currentBlockSize;
    }

    instance->prepareToPlay (rate, block);
    auto outputs = describeOutputs (*instance);
    const auto channels = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    std::unique_ptr<juce::AudioPluginInstance> previous;
    {
        const std::lock_guard<std::mutex> guard (slot.processLock);
        previous = std::move (slot.instance);

        if (previous != nullptr && slot.prepared)
            previous->releaseResources();

        slot.instance = std::move (instance);
        slot.workBuffer.setSize (channels, block);
        slot.prepared = true;
        slot.preparedBlockSize = block;
        {
            const std::lock_guard<std::mutex> info (slot.infoLock);
            slot.description = description;
            slot.outputs = std::move (outputs);
        }
        slot.loaded = true;
    }
}

void VirtualInstrumentHost::loadInstrumentAsync (const juce::PluginDescription& description, Completion completion)
{
    if (slots.empty())
    {
        completion (false, "Invalid instrument slot");
        return;
    }

    if (! description.isInstrument)
    {
        completion (false, "The selected VST3 is not an instrument");
        return;
    }

    double rate;
    int block;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        rate = currentSampleRate;
        block = currentBlockSize;
    }

    auto token = lifetime;
    formatManager.createPluginInstanceAsync (description, rate, block,
        [token, description, completion] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&)
        {
            auto* host = token->owner.load();

            if (host == nullptr)
                return;

            if (instance == nullptr)
            {
                completion (false, "Failed to instantiate VST3");
                return;
            }

            if (! instance->acceptsMidi())
            {
                completion (false, "The selected instrument does not accept MIDI");
                return;
            }

            if (describeOutputs (*instance).empty())
            {
                completion (false, "The selected instrument has no usable audio output");
                return;
            }

            const auto name = description.name;
            host->installInstance (std::move (instance), description);
            completion (true, name + " loaded");
        });
}

void VirtualInstrumentHost::unloadInstrument (int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= (int) slots.size())
        return;

    auto& slot = *slots[(size_t) slotIndex];
    std::unique_ptr<juce::AudioPluginInstance> previous;
    {
        const std::lock_guard<std::mutex> guard (slot.processLock);
        previous = std::move (slot.instance);

        if (previous != nullptr && slot.prepared)
            previous->releaseResources();

        slot.prepared = false;
        slot.loaded = false;
        const std::lock_guard<std::mutex> info (slot.infoLock);
        slot.description = {};
        slot.outputs.clear();
    }
}

juce::String VirtualInstrumentHost::getLoadedInstrumentName() const
{
    if (slots.empty())
        return {};

    const std::lock_guard<std::mutex> info (slots.front()->infoLock);
    return slots.front()->description.name;
}

juce::String VirtualInstrumentHost::getLoadedInstrumentIdentifier() const
{
    if (slots.empty())
        return {};

    const std::lock_guard<std::mutex> info (slots.front()->infoLock);
    return slots.front()->description.createIdentifierString();
}

std::vector<InstrumentOutput> VirtualInstrumentHost::getOutputs() const
{
    if (slots.empty())
        return {};

    const std::lock_guard<std::mutex> info (slots.front()->infoLock);
    return slots.front()->outputs;
}

bool VirtualInstrumentHost::isInstrumentLoaded() const noexcept
{
    return ! slots.empty() && slots.front()->loaded.load();
}

bool VirtualInstrumentHost::getInstrumentState (juce::MemoryBlock& out, juce::String& error)
{
    out.reset();

    if (slots.empty())
    {
        error = "Invalid instrument slot";
        return false;
    }

    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr)
    {
        error = "The virtual instrument is no longer loaded";
        return false;
    }

    try
    {
        slot.instance->getStateInformation (out);
    }
    catch (...)
    {
        out.reset();
        error = "The instrument state could not be saved before key detection";
        return false;
    }

    error.clear();
    return true;
}

bool VirtualInstrumentHost::setInstrumentState (const juce::MemoryBlock& state, juce::String& error)
{
    if (slots.empty())
    {
        error = "Invalid instrument slot";
        return false;
    }

    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr)
    {
        error = "The virtual instrument is no longer loaded";
        return false;
    }

    try
    {
        slot.instance->setStateInformation (state.getData(), (int) state.getSize());
    }
    catch (...)
    {
        error = "The instrument state could not be restored after key detection";
        return false;
    }

    error.clear();
    return true;
}

void VirtualInstrumentHost::hideEditor()
{
    // The instrument's editor window belongs to the setup screen, which is not built yet.
}

void VirtualInstrumentHost::shutdown()
{
    if (lifetime != nullptr)
        lifetime->owner = nullptr;

    for (int i = 0; i < (int) slots.size(); ++i)
        unloadInstrument (i);
}
} // namespace tanvo
