/*
 * Presents the clients of a running JACK server as JUCE audio devices, through a JACK library
 * loaded at run time. The device type scans the server with a short-lived client and lists the
 * other clients by name; a device made from those names opens its own client and registers one
 * port per channel found. Opening sets the callbacks, activates the client and connects the ports,
 * after which the server drives the JUCE callback under a lock shared with start and stop. The
 * last functions put this type into a device manager and tell which inputs are connected.
 */
#include "JackAudioDevices.h"

#include <jack/jack.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>

namespace tanvo::platform
{
namespace
{
// Also the key by which useProgramJackDeviceType finds the type to replace, so both must carry the
// same name.
constexpr const char* jackTypeName = "JACK";
// scanForDevices leaves both client names out of its lists, so that the program does not offer
// itself as a device.
constexpr const char* clientName = "Tanvo";
constexpr const char* scanClientName = "Tanvo-scan";

/** The JACK library's functions, looked up once; without the library every pointer is null. */
struct JackLibrary
{
    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    int (*activate) (jack_client_t*) = nullptr;
    int (*deactivate) (jack_client_t*) = nullptr;
    jack_nframes_t (*getBufferSize) (jack_client_t*) = nullptr;
    jack_nframes_t (*getSampleRate) (jack_client_t*) = nullptr;
    void (*onShutdown) (jack_client_t*, JackShutdownCallback, void*) = nullptr;
    void (*onInfoShutdown) (jack_client_t*, JackInfoShutdownCallback, void*) = nullptr;
    void* (*portGetBuffer) (jack_port_t*, jack_nframes_t) = nullptr;
    jack_nframes_t (*portTotalLatency) (jack_client_t*, jack_port_t*) = nullptr;
    jack_port_t* (*portRegister) (jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    void (*setErrorFunction) (void (*) (const char*)) = nullptr;
    int (*setProcessCallback) (jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*setXrunCallback) (jack_client_t*, JackXRunCallback, void*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    int (*connect) (jack_client_t*, const char*, const char*) = nullptr;
    const char* (*portName) (const jack_port_t*) = nullptr;
    int (*portConnected) (const jack_port_t*) = nullptr;
    void (*free) (void*) = nullptr;

    // One missing function makes the whole library count as absent, so callers that got a library
    // from get() need no null checks on its pointers.
    bool isComplete() const noexcept
    {
        return clientOpen != nullptr && clientClose != nullptr && activate != nullptr && deactivate != nullptr && getBufferSize != nullptr
               && getSampleRate != nullptr && onShutdown != nullptr && onInfoShutdown != nullptr && portGetBuffer != nullptr
               && portTotalLatency != nullptr && portRegister != nullptr && setErrorFunction != nullptr && setProcessCallback != nullptr
               && setXrunCallback != nullptr && getPorts != nullptr && connect != nullptr && portName != nullptr
               && portConnected != nullptr && free != nullptr;
    }

    /** The library, loaded by the first call (as JUCE's type would load it); null without it. */
    static const JackLibrary* get()
    {
        // The static is initialised once, even with several threads calling. A failed load is kept
        // too: a library installed later is not seen until the program restarts.
        static const JackLibrary library = load();
        return library.isComplete() ? &library : nullptr;
    }

private:
    // A name the library lacks gives a null symbol, which is copied like any other and makes
    // isComplete() false.
    template <typename Function>
    static void find (void* handle, const char* name, Function& function) noexcept
    {
        // A symbol's address becomes a function pointer through a copy, which every compiler takes.
        void* symbol = ::dlsym (handle, name);
        static_assert (sizeof (function) == sizeof (symbol));
        std::memcpy (&function, &symbol, sizeof (function));
    }

    static JackLibrary load()
    {
        JackLibrary library;
        // The versioned name is tried first, as the plain one is usually there only with
        // development packages. The handle is not closed, since the function pointers are valid
        // only while the library stays loaded.
        void* handle = ::dlopen ("libjack.so.0", RTLD_LAZY);

        if (handle == nullptr)
            handle = ::dlopen ("libjack.so", RTLD_LAZY);

        if (handle == nullptr)
            return library;

        find (handle, "jack_client_open", library.clientOpen);
        find (handle, "jack_client_close", library.clientClose);
        find (handle, "jack_activate", library.activate);
        find (handle, "jack_deactivate", library.deactivate);
        find (handle, "jack_get_buffer_size", library.getBufferSize);
        find (handle, "jack_get_sample_rate", library.getSampleRate);
        find (handle, "jack_on_shutdown", library.onShutdown);
        find (handle, "jack_on_info_shutdown", library.onInfoShutdown);
        find (handle, "jack_port_get_buffer", library.portGetBuffer);
        find (handle, "jack_port_get_total_latency", library.portTotalLatency);
        find (handle, "jack_port_register", library.portRegister);
        find (handle, "jack_set_error_function", library.setErrorFunction);
        find (handle, "jack_set_process_callback", library.setProcessCallback);
        find (handle, "jack_set_xrun_callback", library.setXrunCallback);
        find (handle, "jack_get_ports", library.getPorts);
        find (handle, "jack_connect", library.connect);
        find (handle, "jack_port_name", library.portName);
        find (handle, "jack_port_connected", library.portConnected);
        find (handle, "jack_free", library.free);
        return library;
    }
};

// Messages of the JACK library about a server that is not running are no news to the user.
void ignoreJackReport (const char*) {}

/** The names of the server's ports of one kind (outputs are what a device reads as its inputs). */
struct PortList
{
    // The flag speaks of the ports as the server sees them: a port that takes audio in is one this
    // program plays to. A null client gives an empty list.
    PortList (const JackLibrary& jack, jack_client_t* client, bool inputs)
        : library (jack), names (client != nullptr ? jack.getPorts (client, nullptr, nullptr, inputs ? JackPortIsInput : JackPortIsOutput) : nullptr)
    {
    }

    ~PortList()
    {
        // The array comes from the JACK library and has to go back through its own free function.
        // Copying is deleted because two owners would release it twice.
        if (names != nullptr)
            library.free (static_cast<void*> (names));
    }

    PortList (const PortList&) = delete;
    PortList& operator= (const PortList&) = delete;

    /** Calls fn (full port name, client name) for every port. */
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        // JACK returns a null array when no port matches, and otherwise ends the array with a null
        // entry; both end the loop.
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
        {
            const auto name = juce::String (juce::CharPointer_UTF8 (names[i]));
            // Splits at the first colon and also passes the port's short name: "system:playback_1"
            // gives "system" and "playback_1", while "a:b:c" gives "a" and "b:c". The raw full
            // name is valid only while this list lives.
            fn (names[i], name.upToFirstOccurrenceOf (":", false, false), name.fromFirstOccurrenceOf (":", false, false));
        }
    }

    const JackLibrary& library;
    const char** names = nullptr;
};

// One JACK client of this program, paired with up to two other clients: one it records from and
// one it plays to. The client lives from construction to destruction, or until the server shuts
// down; open and close only activate and deactivate it.
class JackDevice final : public juce::AudioIODevice
{
public:
    JackDevice (const JackLibrary& jack, const juce::String& inName, const juce::String& outName)
        : juce::AudioIODevice (outName.isEmpty() ? inName : outName, jackTypeName), library (jack), inputName (inName), outputName (outName)
    {
        jack_status_t status {};
        // JackNoStartServer keeps this from launching a server. Without a client the port lists
        // stay empty and open() reports the error.
        client = library.clientOpen (clientName, JackNoStartServer, &status);

        if (client == nullptr)
            return;

        library.setErrorFunction (ignoreJackReport);

        // Registers one port per channel the named client has now, so port i stands for place i in
        // that client's list. Channels that appear on the server later get no port in this device.
        for (int i = 0; i < getInputChannelNames().size(); ++i)
            inputPorts.add (library.portRegister (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

        for (int i = 0; i < getOutputChannelNames().size(); ++i)
            outputPorts.add (library.portRegister (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

        // process() writes at most one pointer per port, so these arrays never need to grow on the
        // audio thread. The two extra entries keep them from being empty.
        inputBuffers.calloc ((size_t) inputPorts.size() + 2);
        outputBuffers.calloc ((size_t) outputPorts.size() + 2);
    }

    ~JackDevice() override
    {
        // The client must be deactivated, and its callbacks detached from this object, before it
        // is closed.
        close();

        if (auto* running = client.exchange (nullptr))
            library.clientClose (running);
    }

    // The device's outputs are the other client's input ports, hence the true here and the false
    // for inputs.
    juce::StringArray getOutputChannelNames() override { return getChannelNames (outputName, true); }
    juce::StringArray getInputChannelNames() override { return getChannelNames (inputName, false); }

    juce::Array<double> getAvailableSampleRates() override
    {
        if (auto* c = client.load())
            return { (double) library.getSampleRate (c) };

        return {};
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        if (auto* c = client.load())
            return { (int) library.getBufferSize (c) };

        return {};
    }

    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    int getCurrentBufferSizeSamples() override
    {
        auto* c = client.load();
        return c != nullptr ? (int) library.getBufferSize (c) : 0;
    }

    double getCurrentSampleRate() override
    {
        auto* c = client.load();
        return c != nullptr ? (double) library.getSampleRate (c) : 0.0;
    }

    // The requested sample rate and buffer size are ignored: the server sets both for all its
    // clients.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int) override
    {
        auto* c = client.load();

        if (c == nullptr)
        {
            lastError = "No JACK client running";
            return lastError;
        }

        lastError.clear();
        // Deactivates a client still active from an earlier open, because JACK does not accept new
        // callbacks on an active client.
        close();

        // The channels are settled before the server calls the process callback, which reads them.
        activeInputs = limitTo (inputChannels, inputPorts.size());
        activeOutputs = limitTo (outputChannels, outputPorts.size());
        dropouts.store (0, std::memory_order_relaxed);

        library.setProcessCallback (c, processCallback, this);
        library.onShutdown (c, shutdownCallback, this);
        library.onInfoShutdown (c, infoShutdownCallback, this);
        library.setXrunCallback (c, xrunCallback, this);
        library.activate (c);
        deviceIsOpen = true;

        // Connecting comes after activation, since an inactive JACK client has no connections. For
        // the same reason deactivation drops them and each open makes them anew.
        connectChannels (inputName, false, activeInputs, inputPorts);
        connectChannels (outputName, true, activeOutputs, outputPorts);
        return lastError;
    }

    void close() override
    {
        // Must come before deviceIsOpen is cleared: start(), which stop() calls, does nothing on a
        // closed device, and the callback would never hear that it was stopped.
        stop();

        // The client is null when the server has shut down, and then the library is not called
        // with it.
        if (auto* c = client.load())
        {
            library.deactivate (c);
            // The callbacks stay registered but with a null object, which each of them checks for,
            // so a late call does not reach this device.
            library.setXrunCallback (c, xrunCallback, nullptr);
            library.setProcessCallback (c, processCallback, nullptr);
            library.onShutdown (c, shutdownCallback, nullptr);
            library.onInfoShutdown (c, infoShutdownCallback, nullptr);
        }

        deviceIsOpen = false;
    }

    // Swaps the callback; null stops playback. The new callback is prepared before process() can
    // see it, and the old one is told of the stop after the swap. As process() holds the lock
    // while it runs a callback, getting the lock here means the old one has returned. Both
    // notifications are made outside the lock so that slow ones do not hold up the audio thread.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! deviceIsOpen || newCallback == callback)
            return;

        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

        auto* const oldCallback = callback;

        {
            const juce::ScopedLock sl (callbackLock);
            callback = newCallback;
        }

        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void stop() override { start (nullptr); }

    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override { return callback != nullptr; }
    // JACK's default audio type is 32-bit float.
    int getCurrentBitDepth() override { return 32; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return dropouts.load (std::memory_order_relaxed); }

    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }

    int getOutputLatencyInSamples() override { return getLatency (outputPorts); }
    int getInputLatencyInSamples() override { return getLatency (inputPorts); }

    // Returns the active inputs that have at least one connection on the server at this moment;
    // none when the device is closed or the server is gone.
    juce::BigInteger getConnectedInputs() const
    {
        juce::BigInteger connected;

        if (client.load() == nullptr || ! deviceIsOpen)
            return connected;

        for (int i = 0; i < inputPorts.size(); ++i)
            if (activeInputs[i] && library.portConnected (inputPorts.getUnchecked (i)) > 0)
                connected.setBit (i);

        return connected;
    }

    // The names are public for JackDeviceType, which looks a device up in its lists by them.
    const JackLibrary& library;
    const juce::String inputName, outputName;

private:
    static juce::BigInteger limitTo (const juce::BigInteger& channels, int count)
    {
        auto limited = channels;
        // Clears every bit from count upwards. With bits 0 to 5 set and a count of 2, the range
        // starts at 2 and is 5 + 1 - 2 = 4 long, leaving bits 0 and 1. With no bit set the highest
        // bit is -1, the length is clamped to 0 and nothing changes.
        limited.setRange (count, juce::jmax (0, limited.getHighestBit() + 1 - count), false);
        return limited;
    }

    // Asks the server afresh on each call, so the result follows the client's current ports and is
    // empty once the client is gone.
    juce::StringArray getChannelNames (const juce::String& deviceClient, bool forInput) const
    {
        juce::StringArray names;
        PortList (library, client.load(), forInput).forEach ([&] (const char*, const juce::String& owner, const juce::String& channel) {
            if (owner == deviceClient)
                names.add (channel);
        });
        return names;
    }

    /** Connects each chosen channel to the chosen client's port of the same place in its list. */
    void connectChannels (const juce::String& deviceClient, bool outputs, const juce::BigInteger& chosen, const juce::Array<jack_port_t*>& ports)
    {
        if (chosen.isZero())
            return;

        auto* c = client.load();
        int index = 0;

        PortList (library, c, outputs).forEach ([&] (const char* fullName, const juce::String& owner, const juce::String&) {
            if (owner != deviceClient)
                return;

            if (chosen[index] && index < ports.size())
            {
                const auto* own = library.portName (ports.getUnchecked (index));

                // A connection that is already there is no error; one that fails leaves the port silent.
                if (outputs)
                    library.connect (c, own, fullName);
                else
                    library.connect (c, fullName, own);
            }

            // Counts the named client's ports whether chosen or not, so places keep matching. With
            // only channel 1 chosen, the first port is passed over and the second is joined to
            // this device's second port.
            ++index;
        });
    }

    // Takes the largest latency over all registered ports, chosen or not; 0 without a client or
    // ports.
    int getLatency (const juce::Array<jack_port_t*>& ports) const
    {
        int latency = 0;

        if (auto* c = client.load())
            for (auto* port : ports)
                latency = juce::jmax (latency, (int) library.portTotalLatency (c, port));

        return latency;
    }

    // Runs one block on the server's thread. The active channels are packed without gaps: with
    // inputs 0 and 2 active, their buffers land at places 0 and 1 and numIn is 2. Buffers are
    // fetched anew for each block, as JACK does not promise the same pointers next time.
    void process (int numSamples)
    {
        int numIn = 0, numOut = 0;

        // Every channel the device was opened with is handed on, connected or not: the server
        // gives an input without connections as silence.
        for (int i = 0; i < inputPorts.size(); ++i)
            if (activeInputs[i])
                if (auto* in = static_cast<float*> (library.portGetBuffer (inputPorts.getUnchecked (i), (jack_nframes_t) numSamples)))
                    inputBuffers[numIn++] = in;

        for (int i = 0; i < outputPorts.size(); ++i)
            if (activeOutputs[i])
                if (auto* out = static_cast<float*> (library.portGetBuffer (outputPorts.getUnchecked (i), (jack_nframes_t) numSamples)))
                    outputBuffers[numOut++] = out;

        // Held through the whole callback, so that start() cannot finish replacing a callback that
        // is still running.
        const juce::ScopedLock sl (callbackLock);

        if (callback != nullptr)
        {
            if (numIn + numOut > 0)
                callback->audioDeviceIOCallbackWithContext (inputBuffers.getData(), numIn, outputBuffers.getData(), numOut, numSamples, {});

            return;
        }

        // With no callback the outputs have to be cleared here, because JACK does not clear a
        // port's buffer and old contents would be heard. For 512 frames that is 512 * 4 = 2048
        // bytes per channel.
        for (int i = 0; i < numOut; ++i)
            juce::zeromem (outputBuffers[i], (size_t) numSamples * sizeof (float));
    }

    static int processCallback (jack_nframes_t frames, void* self)
    {
        if (self != nullptr)
            static_cast<JackDevice*> (self)->process ((int) frames);

        return 0;
    }

    static int xrunCallback (void* self)
    {
        if (self != nullptr)
            static_cast<JackDevice*> (self)->dropouts.fetch_add (1, std::memory_order_relaxed);

        return 0;
    }

    /** The server went away: the device closes, and stays closed (a new one opens once it is back). */
    static void shutdownCallback (void* self)
    {
        if (auto* device = static_cast<JackDevice*> (self))
        {
            // Cleared before close(), so that close() stops the callback and marks the device
            // closed without using a client whose server is gone. As only the constructor sets the
            // pointer, a later open() returns an error.
            device->client.store (nullptr);
            device->close();
        }
    }

    static void infoShutdownCallback (jack_status_t, const char*, void* self) { shutdownCallback (self); }

    // Atomic because the shutdown callback clears it from a thread of the JACK library while other
    // threads read it.
    std::atomic<jack_client_t*> client { nullptr };
    juce::String lastError;
    std::atomic<bool> deviceIsOpen { false };
    // Changed only under callbackLock, which process() holds while it uses the pointer.
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::CriticalSection callbackLock;

    juce::HeapBlock<float*> inputBuffers, outputBuffers;
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    // Set in open() while the client is inactive, so process() can read them without a lock.
    juce::BigInteger activeInputs, activeOutputs;
    std::atomic<int> dropouts { 0 };
};

// Lists other JACK clients as devices, one entry per client however many ports it has. The lists
// show the server as it was at the last scan.
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    JackDeviceType() : juce::AudioIODeviceType (jackTypeName) {}

    void scanForDevices() override
    {
        // Set even if the scan finds no library or server; the lists are then empty, and
        // createDevice finds no name in them.
        scanned = true;
        inputNames.clear();
        outputNames.clear();
        const auto* jack = JackLibrary::get();

        if (jack == nullptr)
            return;

        jack_status_t status {};
        auto* client = jack->clientOpen (scanClientName, JackNoStartServer, &status);

        if (client == nullptr)
            return;

        for (const auto inputs : { false, true })
        {
            // Ports that put audio out (inputs is false) belong to clients this program can record
            // from, so they fill the input names.
            auto& names = inputs ? outputNames : inputNames;
            PortList (*jack, client, inputs).forEach ([&names] (const char*, const juce::String& owner, const juce::String&) {
                if (owner != clientName && owner != scanClientName)
                    names.addIfNotAlreadyThere (owner);
            });
        }

        jack->clientClose (client);
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputNames : outputNames; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // Gives -1 for a device of another class, and for a name that the last scan did not find.
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* d = dynamic_cast<JackDevice*> (device))
            return asInput ? inputNames.indexOf (d->inputName) : outputNames.indexOf (d->outputName);

        return -1;
    }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override
    {
        const auto* jack = JackLibrary::get();

        if (! scanned || jack == nullptr)
            return nullptr;

        // One known name is enough, so a device may have inputs only or outputs only. The caller
        // owns the device returned.
        if (inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName))
            return new JackDevice (*jack, inputDeviceName, outputDeviceName);

        return nullptr;
    }

private:
    juce::StringArray inputNames, outputNames;
    bool scanned = false;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createJackDeviceType()
{
    return std::make_unique<JackDeviceType>();
}

// Replaces the manager's JACK type of another class with this one. Returns true when the manager
// holds this type at the end, so repeated calls are harmless, and false, changing nothing, when it
// has no JACK type.
bool useProgramJackDeviceType (juce::AudioDeviceManager& manager)
{
    const auto& types = manager.getAvailableDeviceTypes();
    int place = -1;

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() != jackTypeName)
            continue;

        if (dynamic_cast<JackDeviceType*> (types[i]) != nullptr)
            return true;

        place = i;
    }

    if (place < 0)
        return false;

    // An open JACK device here was made by the type about to be removed, so it is closed first.
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && device->getTypeName() == jackTypeName)
        manager.closeAudioDevice();

    manager.removeAudioDeviceType (types[place]);
    auto type = createJackDeviceType();
    // Scanned before it is handed over, because createDevice returns null until a scan has been
    // made.
    type->scanForDevices();
    manager.addAudioDeviceType (std::move (type));
    return true;
}

// For devices of other classes, where connections are not known here, all active inputs count as
// connected.
juce::BigInteger getConnectedInputChannels (juce::AudioIODevice& device)
{
    if (auto* jack = dynamic_cast<JackDevice*> (&device))
        return jack->getConnectedInputs();

    return device.getActiveInputChannels();
}
} // namespace tanvo::platform
