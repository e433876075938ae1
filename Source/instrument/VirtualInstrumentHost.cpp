#include "VirtualInstrumentHost.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <sys/utsname.h>

namespace tanvo
{
namespace
{
std::vector<InstrumentOutput> describeOutputs (juce::AudioPluginInstance& instance)
{
    std::vector<InstrumentOutput> outputs;
    int firstChannel = 0;

    for (int i = 0; i < instance.getBusCount (false); ++i)
    {
        auto* bus = instance.getBus (false, i);
        const auto count = bus != nullptr ? bus->getNumberOfChannels() : 0;

        if (count < 1)
            continue;

        auto name = bus->getName().trim();

        if (name.isEmpty())
            name = outputNameByNumber (i);

        outputs.push_back ({ i, firstChannel, count, name, true });
        firstChannel += count;
    }

    return outputs;
}

/** The binary inside a VST3 bundle, where JUCE's host opens it on Linux:
    Contents/<machine>-linux/<bundle name>.so. */
juce::File bundleBinary (const juce::String& bundlePath)
{
    utsname machine {};

    if (uname (&machine) != 0)
        return {};

    const juce::File bundle (bundlePath);
    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

/** Binaries being opened or closed on a worker now, in the whole process. */
std::atomic<int> binaryLoaderWork { 0 };

void enableOutputBuses (juce::AudioPluginInstance& instance)
{
    if (instance.enableAllBuses())
        return;

    for (int i = 0; i < instance.getBusCount (false); ++i)
        if (auto* bus = instance.getBus (false, i); bus != nullptr && bus->getCurrentLayout().size() == 0)
            bus->setCurrentLayout (bus->getDefaultLayout());
}

/** Runs one call of the first slot's instrument under its process lock; an instrument that
    throws gets its own message. */
template <typename Call>
bool callInstrument (std::vector<std::unique_ptr<VirtualInstrumentHost::Slot>>& slots, juce::String& error,
                     bool needsPrepared, const char* notReady, const char* failed, Call&& call)
{
    if (slots.empty())
    {
        error = "Invalid instrument slot";
        return false;
    }

    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr || (needsPrepared && ! (slot.loaded && slot.prepared)))
    {
        error = notReady;
        return false;
    }

    try
    {
        call (*slot.instance);
    }
    catch (...)
    {
        error = failed;
        return false;
    }

    error.clear();
    return true;
}

void releaseIfPrepared (VirtualInstrumentHost::Slot& slot)
{
    if (slot.instance != nullptr && slot.prepared)
        slot.instance->releaseResources();

    slot.prepared = false;
}

/** Prepares the slot's instance for realtime or for offline rendering with the offline play head. */
void prepareSlot (VirtualInstrumentHost::Slot& slot, double rate, int blockSize, bool offline)
{
    auto& instance = *slot.instance;

    if (offline)
    {
        slot.offlinePlayHead.sampleRate = juce::jmax (rate, 1.0);
        slot.offlinePlayHead.position = 0;
    }

    instance.setPlayHead (offline ? &slot.offlinePlayHead : nullptr);
    instance.setNonRealtime (offline);
    instance.setRateAndBufferSizeDetails (rate, blockSize);
    instance.prepareToPlay (rate, blockSize);

    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 2);
    slot.workBuffer.setSize (channels, blockSize);
    slot.workBuffer.clear();
    slot.prepared = true;
    slot.offline = offline;
}
} // namespace

juce::String outputNameByNumber (int busIndex)
{
    return "OUTPUT " + juce::String (busIndex + 1);
}

//==============================================================================
/** The instrument's editor in a desktop window of the program's own. Its close button only hides
    it; the host deletes it with the instrument. */
class HostedPluginWindow final : public juce::DocumentWindow
{
public:
    HostedPluginWindow (const juce::String& title, juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow (title, juce::Colour (0xff090909), juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);

        const auto width = editor != nullptr ? juce::jmax (320, editor->getWidth()) : 500;
        const auto height = editor != nullptr ? juce::jmax (200, editor->getHeight()) : 400;

        if (editor != nullptr)
            setContentOwned (editor, true);

        setContentComponentSize (width, height);
        centreWithSize (getWidth(), getHeight());
    }

    void closeButtonPressed() override { setVisible (false); }

private:
    JUCE_DECLARE_NON_COPYABLE (HostedPluginWindow)
};

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> VirtualInstrumentHost::Slot::OfflinePlayHead::getPosition() const
{
    const auto samples = position.load();
    const auto seconds = (double) samples / juce::jmax (sampleRate, 1.0);
    const auto ppq = seconds * 120.0 / 60.0;

    PositionInfo info;
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setBpm (120.0);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setIsPlaying (true);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

VirtualInstrumentHost::Slot::Slot() = default;
VirtualInstrumentHost::Slot::~Slot() = default;

//==============================================================================
struct VirtualInstrumentHost::PendingLoad
{
    std::shared_ptr<AsyncLifetime> lifetime;
    size_t slotIndex = 0;
    juce::PluginDescription description;
    Completion completion;
    LoadTicket ticket = 0;

    /** Whether another load, an unload or a cancel took this load's place; its completion then
        hears so. */
    bool lostItsPlace (const VirtualInstrumentHost& host) const
    {
        if (ticket == host.latestLoad.load())
            return false;

        if (completion != nullptr)
            completion (false, loadCancelledMessage);

        return true;
    }
};

/** An instrument's binary held loaded. Loading a binary runs its static initialisers, which can
    take long in a large instrument; done on a worker, the host's own load on the message thread
    then finds the binary loaded. Opened as JUCE opens it, so that both are the same object.
    Closing it waits for the loader's lock, which another binary's load may hold for as long:
    never on the message thread. */
class VirtualInstrumentHost::PreloadedBinary
{
public:
    /** On a worker; the caller has counted the work in binaryLoaderWork. */
    explicit PreloadedBinary (const juce::File& binary)
        : handle (binary.existsAsFile() ? dlopen (binary.getFullPathName().toRawUTF8(), RTLD_LOCAL | RTLD_NOW) : nullptr)
    {
    }

    ~PreloadedBinary()
    {
        if (handle == nullptr)
            return;

        ++binaryLoaderWork;
        auto close = [binary = handle]
        {
            dlclose (binary);
            --binaryLoaderWork;
        };

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // Where no thread can be started, the binary is closed here rather than left open.
            try
            {
                std::thread (close).detach();
                return;
            }
            catch (const std::system_error&)
            {
            }
        }

        close();
    }

private:
    void* handle;

    JUCE_DECLARE_NON_COPYABLE (PreloadedBinary)
};

bool VirtualInstrumentHost::isBinaryLoaderBusy() noexcept
{
    return binaryLoaderWork.load() > 0;
}

VirtualInstrumentHost::VirtualInstrumentHost()
    : lifetime (std::make_shared<AsyncLifetime>())
{
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
    slots.push_back (std::make_unique<Slot>());
    lifetime->host = this;
    loadKnownPluginCache();
}

VirtualInstrumentHost::~VirtualInstrumentHost()
{
    shutdown();
}

std::pair<double, int> VirtualInstrumentHost::readSettings() const
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return { sampleRate, blockSize };
}

void VirtualInstrumentHost::prepare (double newSampleRate, int newBlockSize)
{
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
        blockSize = juce::jmax (1, newBlockSize);
    }

    const auto [rate, block] = readSettings();

    for (auto& slot : slots)
    {
        const std::lock_guard<std::mutex> guard (slot->processLock);

        if (slot->instance == nullptr)
            continue;

        releaseIfPrepared (*slot);
        prepareSlot (*slot, rate, block, false);
    }
}

void VirtualInstrumentHost::releaseResources()
{
    for (auto& slot : slots)
    {
        const std::lock_guard<std::mutex> guard (slot->processLock);
        releaseIfPrepared (*slot);

        if (slot->instance != nullptr)
            slot->instance->setPlayHead (nullptr);

        slot->offline = false;
        slot->workBuffer.setSize (0, 0);
    }
}

bool VirtualInstrumentHost::beginOfflineRender (juce::String& error)
{
    if (slots.empty())
    {
        error = "Invalid instrument slot";
        return false;
    }

    const auto [rate, block] = readSettings();
    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr)
    {
        error = "The virtual instrument is no longer loaded";
        return false;
    }

    releaseIfPrepared (slot);

    try
    {
        prepareSlot (slot, rate, block, true);
        error.clear();
        return true;
    }
    catch (...)
    {
    }

    // Back to realtime, so that the instrument keeps playing live.
    slot.prepared = false;

    try
    {
        prepareSlot (slot, rate, block, false);
    }
    catch (...)
    {
        slot.prepared = false;
    }

    slot.offline = false;
    error = "The instrument rejected offline processing mode";
    return false;
}

void VirtualInstrumentHost::endOfflineRender()
{
    if (slots.empty())
        return;

    const auto [rate, block] = readSettings();
    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr || ! slot.offline)
        return;

    releaseIfPrepared (slot);
    prepareSlot (slot, rate, block, false);
}

void VirtualInstrumentHost::shutdown()
{
    if (shuttingDown.exchange (true))
        return;

    lifetime->host = nullptr;

    if (scanJob.valid())
        scanJob.wait();

    for (int i = 0; i < (int) slots.size(); ++i)
        unloadInstrument (i);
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

    // Only what is on the disk now is offered or matched. A bundle that has gone (moved away, on a
    // drive not mounted) stays in the cache for when it is back. Looked at outside the list's
    // lock: a folder on a slow drive holds up nobody else.
    result.erase (std::remove_if (result.begin(), result.end(),
                                  [] (const auto& description) { return ! juce::File (description.fileOrIdentifier).exists(); }),
                  result.end());

    std::stable_sort (result.begin(), result.end(), [] (const auto& a, const auto& b)
    {
        const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName);
        return byMaker != 0 ? byMaker < 0 : a.name.compareIgnoreCase (b.name) < 0;
    });
    return result;
}

VirtualInstrumentHost::LoadTicket VirtualInstrumentHost::loadInstrumentAsync (const juce::PluginDescription& description,
                                                                              Completion completion)
{
    // Whatever is asked for now takes the place of a load still under way.
    const auto ticket = reserveLoad();
    loadReservedInstrumentAsync (ticket, description, std::move (completion));
    return ticket;
}

void VirtualInstrumentHost::loadReservedInstrumentAsync (LoadTicket ticket, const juce::PluginDescription& description,
                                                         Completion completion)
{
    PendingLoad load { lifetime, 0, description, std::move (completion), ticket };

    if (load.lostItsPlace (*this))
        return;

    auto refuse = [&load] (const juce::String& message) {
        if (load.completion != nullptr)
            load.completion (false, message);
    };

    if (slots.empty())
    {
        refuse ("Invalid instrument slot");
        return;
    }

    if (! description.isInstrument)
    {
        refuse ("The selected VST3 is not an instrument");
        return;
    }

    // JUCE makes a VST3 instance on the message thread; only the binary's loading can go to a
    // worker. The instance is made once the binary is loaded, with the device's settings then.
    // Counted here, on the message thread, so that it never starts a library load of its own
    // after finding the loader free.
    ++binaryLoaderWork;

    try
    {
        std::thread ([load, binary = bundleBinary (description.fileOrIdentifier)]() mutable {
            auto preloaded = std::make_shared<PreloadedBinary> (binary);

            juce::MessageManager::callAsync ([load = std::move (load), preloaded = std::move (preloaded)]() mutable {
                makeInstance (std::move (load), std::move (preloaded));
            });

            // Counted until the binary has been handed on: a process that ends meanwhile ends at once.
            --binaryLoaderWork;
        }).detach();
    }
    catch (...)
    {
        // Left counted, the loader would count as busy for the rest of the run.
        --binaryLoaderWork;
        refuse ("No thread could be started to load the instrument");
    }
}

void VirtualInstrumentHost::cancelLoad (LoadTicket ticket)
{
    auto latest = ticket;
    latestLoad.compare_exchange_strong (latest, ticket + 1);
}

void VirtualInstrumentHost::makeInstance (PendingLoad load, std::shared_ptr<PreloadedBinary> preloaded)
{
    auto* host = load.lifetime->host.load();

    if (host == nullptr)
        return;

    // A load that lost its place ends before JUCE sees the binary, which then goes again.
    if (load.lostItsPlace (*host))
        return;

    // Made in this same message, so that no cancel can come between the check and the instance:
    // once JUCE has seen the binary, it keeps it loaded for the rest of the run.
    const auto [rate, block] = host->readSettings();
    juce::String juceError;
    auto instance = host->formatManager.createPluginInstance (load.description, rate, block, juceError);
    completeLoad (std::move (load), std::move (instance), juceError);

    // Held until JUCE has opened the binary for itself: closing it now only drops a reference.
    preloaded.reset();
}

void VirtualInstrumentHost::completeLoad (PendingLoad load, std::unique_ptr<juce::AudioPluginInstance> instance,
                                          const juce::String& juceError)
{
    auto* host = load.lifetime->host.load();

    // The host was shut down while the instance was being made: nobody waits for it any more.
    if (host == nullptr || load.slotIndex >= host->slots.size())
    {
        instance.reset();
        return;
    }

    if (load.lostItsPlace (*host))
        return;

    juce::String failure;

    if (instance == nullptr)
    {
        failure = juceError.isNotEmpty() ? juceError : juce::String ("Failed to instantiate VST3");
    }
    else if (! instance->acceptsMidi())
    {
        failure = "The selected instrument does not accept MIDI";
    }
    else
    {
        enableOutputBuses (*instance);

        if (instance->getTotalNumOutputChannels() < 1)
            failure = "The selected instrument has no usable audio output";
    }

    if (failure.isNotEmpty())
    {
        if (load.completion != nullptr)
            load.completion (false, failure);

        instance.reset();
        return;
    }

    // The device may have been prepared again while the instance was being made; its current
    // rate and block size are the ones the instrument will be asked to render at.
    const auto [rate, block] = host->readSettings();
    instance->setNonRealtime (false);
    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);

    auto outputs = describeOutputs (*instance);
    host->installInstance (std::move (instance), load.description, std::move (outputs), block);

    if (load.completion != nullptr)
        load.completion (true, load.description.name + " loaded");
}

void VirtualInstrumentHost::installInstance (std::unique_ptr<juce::AudioPluginInstance> instance,
                                             const juce::PluginDescription& description,
                                             std::vector<InstrumentOutput> outputs, int block)
{
    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    // The old editor goes before its instance.
    slot.editorWindow.reset();
    releaseIfPrepared (slot);

    if (slot.instance != nullptr)
        slot.instance->removeListener (&slot);

    slot.instance = std::move (instance);
    slot.instance->addListener (&slot);
    ++slot.revision;

    const auto channels = juce::jmax (slot.instance->getTotalNumInputChannels(), slot.instance->getTotalNumOutputChannels(), 2);
    slot.workBuffer.setSize (channels, block);
    slot.workBuffer.clear();
    slot.prepared = true;
    slot.offline = false;
    const auto hasEditor = slot.instance->hasEditor();

    {
        const std::lock_guard<std::mutex> info (slot.infoLock);
        slot.description = description;
        slot.outputs = std::move (outputs);
        slot.hasEditor = hasEditor;
    }

    slot.loaded = true;
}

void VirtualInstrumentHost::unloadInstrument (int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= (int) slots.size())
        return;

    cancelLoads();
    auto& slot = *slots[(size_t) slotIndex];
    const std::lock_guard<std::mutex> guard (slot.processLock);
    slot.loaded = false;
    slot.editorWindow.reset();
    releaseIfPrepared (slot);

    if (slot.instance != nullptr)
    {
        slot.instance->setPlayHead (nullptr);
        slot.instance->removeListener (&slot);
        slot.instance.reset();
    }

    ++slot.revision;

    {
        const std::lock_guard<std::mutex> info (slot.infoLock);
        slot.description = juce::PluginDescription();
        slot.outputs.clear();
        slot.hasEditor = false;
    }

    slot.workBuffer.setSize (0, 0);
    slot.offline = false;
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

std::vector<InstrumentOutput> VirtualInstrumentHost::getInstrumentOutputs() const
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

bool VirtualInstrumentHost::instrumentHasEditor() const
{
    if (slots.empty())
        return false;

    const std::lock_guard<std::mutex> info (slots.front()->infoLock);
    return slots.front()->hasEditor;
}

juce::String VirtualInstrumentHost::getStatusText() const
{
    const std::lock_guard<std::mutex> guard (statusLock);
    return scanStatusText;
}

std::optional<VirtualInstrumentHost::ScanOutcome> VirtualInstrumentHost::getLastScanOutcome() const
{
    const std::lock_guard<std::mutex> guard (statusLock);
    return lastScanOutcome;
}

MidiNoteNames VirtualInstrumentHost::getMidiNoteNames (int midiChannel)
{
    MidiNoteNames names;

    if (slots.empty())
        return names;

    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.instance == nullptr || ! slot.loaded)
        return names;

    names = readVst3NoteNames (*slot.instance, juce::jlimit (1, 16, midiChannel));

    for (auto& name : names)
        name = name.trim();

    return names;
}

bool VirtualInstrumentHost::getInstrumentState (juce::MemoryBlock& state, juce::String& error)
{
    state.reset();
    const auto ok = callInstrument (slots, error, false, "The virtual instrument is no longer loaded",
                                    "The instrument state could not be saved before key detection",
                                    [&state] (juce::AudioPluginInstance& instance) { instance.getStateInformation (state); });

    if (! ok)
        state.reset();

    return ok;
}

bool VirtualInstrumentHost::setInstrumentState (const juce::MemoryBlock& state, juce::String& error)
{
    return callInstrument (slots, error, false, "The virtual instrument is no longer loaded",
                           "The instrument state could not be restored after key detection",
                           [&state] (juce::AudioPluginInstance& instance)
                           {
                               instance.setStateInformation (state.getData(), (int) state.getSize());
                           });
}

bool VirtualInstrumentHost::resetInstrument (juce::String& error)
{
    return callInstrument (slots, error, true, "The virtual instrument is not ready",
                           "The instrument could not reset its processing state",
                           [] (juce::AudioPluginInstance& instance) { instance.reset(); });
}

bool VirtualInstrumentHost::showInstrumentEditor (juce::String& error)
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
        error = "Load an instrument first";
        return false;
    }

    if (slot.editorWindow == nullptr)
    {
        if (! slot.instance->hasEditor())
        {
            error = "This instrument does not provide an editor";
            return false;
        }

        auto* editor = slot.instance->createEditorIfNeeded();

        if (editor == nullptr)
        {
            error = "The instrument editor could not be created";
            return false;
        }

        juce::String title;
        {
            const std::lock_guard<std::mutex> info (slot.infoLock);
            title = slot.description.name;
        }

        slot.editorWindow = std::make_unique<HostedPluginWindow> (title, editor);
    }

    slot.editorWindow->setVisible (true);
    slot.editorWindow->toFront (true);
    error.clear();
    return true;
}

void VirtualInstrumentHost::hideInstrumentEditor()
{
    if (slots.empty())
        return;

    auto& slot = *slots.front();
    const std::lock_guard<std::mutex> guard (slot.processLock);

    if (slot.editorWindow != nullptr)
        slot.editorWindow->setVisible (false);
}

bool VirtualInstrumentHost::renderBlock (juce::AudioBuffer<float>& output, int samples, juce::MidiBuffer& midi, bool blocking)
{
    const auto n = juce::jlimit (0, output.getNumSamples(), samples);

    if (n > 0)
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, 0, n);

    if (slots.empty() || output.getNumChannels() == 0 || n <= 0)
        return false;

    auto& slot = *slots.front();
    std::unique_lock<std::mutex> guard (slot.processLock, std::defer_lock);

    if (blocking)
        guard.lock();
    else if (! guard.try_lock())
        return false;

    if (slot.instance == nullptr || ! slot.loaded || ! slot.prepared || slot.workBuffer.getNumSamples() < n)
        return false;

    // A view of the work buffer: no allocation below 32 channels.
    juce::AudioBuffer<float> work (slot.workBuffer.getArrayOfWritePointers(), slot.workBuffer.getNumChannels(), n);
    work.clear();
    slot.instance->processBlock (work, midi);

    // After processing, so that a block's play head shows its first sample.
    if (slot.offline)
        slot.offlinePlayHead.position += n;

    // Bus by bus, in order; a bus's channels follow those of the buses before it.
    int source = 0;
    int destination = 0;
    auto& instance = *slot.instance;

    for (int i = 0; i < instance.getBusCount (false) && destination < output.getNumChannels(); ++i)
    {
        auto* bus = instance.getBus (false, i);
        const auto count = bus != nullptr ? bus->getNumberOfChannels() : 0;

        for (int c = 0; c < count && destination < output.getNumChannels(); ++c)
            if (source + c < work.getNumChannels())
                output.copyFrom (destination++, 0, work, source + c, 0, n);

        source += juce::jmax (0, count);
    }

    return destination > 0;
}
} // namespace tanvo
