#pragma once

#include "PluginScan.h"
#include "Vst3NoteNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tanvo
{
/** One active output bus of the hosted instrument. */
struct InstrumentOutput
{
    int busIndex = 0;
    int firstChannel = 0;   // first channel in the render output, counting active buses only
    int numChannels = 0;
    juce::String name;      // the bus name, or outputNameByNumber when it has none
    bool active = false;
};

/** What an output without a name of its own is called: "OUTPUT " and its bus index + 1. */
juce::String outputNameByNumber (int busIndex);

class HostedPluginWindow;
class ExclusiveFileLock;

/** Hosts one VST3 instrument so that it can be played by MIDI and sampled.

    Threads and locks: everything but rendering runs on the message thread. The audio thread calls
    renderBlock without blocking: it only tries a slot's processLock and leaves the block silent
    when an offline render, a state call or a load holds it. Offline workers render blocking.
    settingsLock is released before any processLock is taken; processLock comes before infoLock
    when both are held. The name, identifier and output getters take infoLock alone, so they never
    wait for a render. A load opens the instrument's binary on a worker thread of its own before
    the instance is made on the message thread. Asynchronous completions capture `lifetime` and do
    nothing once shutdown has cleared it.

    Every load has a ticket. Only the latest load can become the instrument: one that was
    cancelled, followed by another load or by an unload ends with loadCancelledMessage without
    making an instance (once its binary has loaded, when that was under way), and the binary is
    closed again. */
class VirtualInstrumentHost
{
public:
    struct AsyncLifetime
    {
        std::atomic<VirtualInstrumentHost*> host { nullptr };
    };

    struct Slot : public juce::AudioProcessorListener
    {
        /** A transport that pretends to run from the start of an offline render: 4/4 at 120 BPM. */
        class OfflinePlayHead : public juce::AudioPlayHead
        {
        public:
            juce::Optional<PositionInfo> getPosition() const override;

            double sampleRate = 44100.0;
            std::atomic<juce::int64> position { 0 };
        };

        Slot();
        ~Slot() override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++revision; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++revision; }

        std::atomic<juce::int64> revision { 0 };
        std::mutex processLock;
        std::mutex infoLock;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<HostedPluginWindow> editorWindow;
        juce::PluginDescription description;
        std::vector<InstrumentOutput> outputs;
        bool hasEditor = false;
        juce::AudioBuffer<float> workBuffer;
        OfflinePlayHead offlinePlayHead;
        std::atomic<bool> loaded { false };
        bool prepared = false;
        bool offline = false;
    };

    using Completion = std::function<void (bool ok, juce::String message)>;
    using LoadTicket = juce::uint64;

    /** What the completion of a load gets once another load, an unload or cancelLoad took its place. */
    static constexpr const char* loadCancelledMessage = "The instrument load was cancelled";

    /** What a scan starts as its worker and how long a worker may run. The program's own file
        and 60 s unless a test asks otherwise. */
    struct ScanOptions
    {
        juce::File workerProgram; // empty: the program's own executable
        int workerTimeLimitMs = defaultScanWorkerTimeLimitMs;
    };

    VirtualInstrumentHost();
    ~VirtualInstrumentHost();

    /** From the processor's prepareToPlay and releaseResources. */
    void prepare (double sampleRate, int blockSize);
    void releaseResources();

    /** Switch the instrument into and out of offline rendering with the offline play head. */
    bool beginOfflineRender (juce::String& error);
    void endOfflineRender();

    /** Unloads every slot; later completions do nothing. A second call does nothing. */
    void shutdown();
    bool hasShutDown() const noexcept { return shuttingDown.load(); }

    std::vector<juce::PluginDescription> getAvailableInstruments() const;

    /** Starts a load that takes the place of any earlier one still under way. The completion runs
        once on the message thread (not at all after shutdown). Returns the load's ticket. */
    LoadTicket loadInstrumentAsync (const juce::PluginDescription& description, Completion completion);

    /** Takes a load's ticket now, for a load that starts later (once LOADING shows): it takes the
        place of any earlier load at once, and a cancel, an unload or another load before its start
        is not missed. */
    LoadTicket reserveLoad() noexcept { return ++latestLoad; }

    /** Starts the load of a reserved ticket. One that has lost its place since ends at once with
        loadCancelledMessage, before its binary is touched. */
    void loadReservedInstrumentAsync (LoadTicket ticket, const juce::PluginDescription& description, Completion completion);

    /** Changes with every load, reservation, cancel and unload: a caller that remembers it sees
        whether any of them came since. */
    LoadTicket getLatestLoad() const noexcept { return latestLoad.load(); }

    /** Cancels the load of that ticket if it is the latest one; a later load goes on. */
    void cancelLoad (LoadTicket ticket);

    /** Cancels whatever load is under way. */
    void cancelLoads() { ++latestLoad; }

    /** Unloads the slot; a load still under way is cancelled. */
    void unloadInstrument (int slotIndex);

    /** Process-wide: whether an instrument binary is being opened or closed on a worker now. Its
        start-up or clean-up code then runs under the dynamic loader's lock, which every other
        library load, symbol lookup and unload, and the process's exit, waits for. */
    static bool isBinaryLoaderBusy() noexcept;

    juce::String getLoadedInstrumentName() const;
    juce::String getLoadedInstrumentIdentifier() const;
    std::vector<InstrumentOutput> getInstrumentOutputs() const;
    bool isInstrumentLoaded() const noexcept;
    /** Whether the loaded instrument has an editor of its own; false when none is loaded. */
    bool instrumentHasEditor() const;

    /** Whether a plug-in scan runs, and the host's status text (statusLock): while a scan runs,
        the name of the bundle it scanned last or scans now; empty when idle. */
    bool isScanning() const noexcept { return scanning.load(); }
    juce::String getStatusText() const;

    /** How the last finished scan ended, with the message its completion got ("Found n VST3
        instruments", a refusal); nothing before the first one. Message thread. */
    struct ScanOutcome
    {
        bool ok = false;
        juce::String message;
    };
    std::optional<ScanOutcome> getLastScanOutcome() const;

    MidiNoteNames getMidiNoteNames (int midiChannel);

    /** Message thread or an instrument worker. */
    bool getInstrumentState (juce::MemoryBlock& state, juce::String& error);
    bool setInstrumentState (const juce::MemoryBlock& state, juce::String& error);
    bool resetInstrument (juce::String& error);

    bool showInstrumentEditor (juce::String& error);
    /** Hides the editor window, if there is one; it is kept for the next show. */
    void hideInstrumentEditor();

    /** Renders slot 0 into the output; false when nothing was rendered or the slot was busy
        (never waits unless blocking is set). The output's first `samples` are always cleared. */
    bool renderBlock (juce::AudioBuffer<float>& output, int samples, juce::MidiBuffer& midi, bool blocking);

    /** Reads the plug-in cache of the UI settings file into the known-plug-in list. */
    void loadKnownPluginCache();

    /** Writes a list into the plug-in cache; the settings file takes its inter-process lock. */
    static void saveKnownPluginCache (const juce::KnownPluginList& list);

    //============================================================================== plug-in scan
    /** Message thread. Scans the default VST3 folders on a job of its own: every bundle that is
        new or changed and not blacklisted is looked at by a worker process of this program, and
        a worker that fails, crashes or outlives its time limit gets its bundle blacklisted. One
        scan runs per user at a time, across processes. The completion (which may be empty) runs
        once on the message thread, and not at all once the host has been shut down. */
    void startScan (Completion completion);

    /** Whether a start looks for instruments by itself: while none is known, or when the program
        ended during the last scan, whose list then lacks the bundles it had not reached. */
    bool shouldScanAtStart() const;

    /** Message thread, before a scan starts. */
    void setScanOptions (const ScanOptions& options) { scanOptions = options; }

    /** The worker process's work: scans the one file the request file names, saves the cache
        and removes the request (exit code 0), or returns 3 for a request without exactly one
        path. Needs no host. */
    static int runScanWorker();

    std::vector<std::unique_ptr<Slot>>& getSlots() noexcept { return slots; }

private:
    struct PendingLoad;
    class PreloadedBinary;
    static void makeInstance (PendingLoad load, std::shared_ptr<PreloadedBinary> preloaded);
    static void completeLoad (PendingLoad load, std::unique_ptr<juce::AudioPluginInstance> instance,
                              const juce::String& juceError);
    void installInstance (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description,
                          std::vector<InstrumentOutput> outputs, int blockSize);
    std::pair<double, int> readSettings() const;

    struct ScanResult
    {
        bool ok = false;
        juce::String text;
    };

    static void runScanJob (std::shared_ptr<AsyncLifetime> lifetime, juce::StringArray files, ScanOptions options,
                            std::shared_ptr<ExclusiveFileLock> userScanLock, Completion completion);
    static ScanResult scanFiles (const AsyncLifetime& lifetime, juce::StringArray files, const ScanOptions& options);
    static void finishScan (std::shared_ptr<AsyncLifetime> lifetime, bool ok, juce::String text, Completion completion);
    static bool isAlive (const AsyncLifetime& lifetime) noexcept;
    void setScanStatusText (const juce::String& text);

    juce::AudioPluginFormatManager formatManager;
    mutable std::mutex listLock;
    juce::KnownPluginList knownPlugins;
    std::vector<std::unique_ptr<Slot>> slots;
    std::shared_ptr<AsyncLifetime> lifetime;
    std::atomic<LoadTicket> latestLoad { 0 };
    std::future<void> scanJob;
    std::atomic<bool> scanning { false };
    std::atomic<bool> shuttingDown { false };
    mutable std::mutex statusLock;
    juce::String scanStatusText;
    std::optional<ScanOutcome> lastScanOutcome;
    mutable std::mutex settingsLock;
    double sampleRate = 44100.0;
    juce::int32 blockSize = 512;
    ScanOptions scanOptions;
};
} // namespace tanvo
