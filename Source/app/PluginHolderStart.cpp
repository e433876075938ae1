#include "PluginHolderStart.h"

#include "AudioDeviceRestore.h"
#include "instrument/VirtualInstrumentHost.h"
#include "platform/JackAudioDevices.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace tanvo
{
namespace
{
constexpr const char* jackTypeName = "JACK";

/** While it lives, JACK clients look for a server name that nobody runs. Building the holder
    makes its device manager list every type's devices (twice over), and listing JACK's opens
    and closes a client on the server each time: longer than the rest of the start together.
    With the server out of sight the list comes back empty at once; openSavedDevice lists JACK
    again, once the window shows. The JACK library's complaints about the missing server are
    kept quiet meanwhile: they would say that a running server is not running. */
class JackServerOutOfSight
{
public:
    JackServerOutOfSight()
    {
        if (const char* current = std::getenv (serverVariable))
            previous = current;

        const auto hidden = "tanvo-no-server-" + std::to_string (::getpid());
        ::setenv (serverVariable, hidden.c_str(), 1);

        // The device manager loads the library by the same name and never closes it; nor does this.
        if (auto* library = ::dlopen ("libjack.so.0", RTLD_LAZY))
        {
            errorReport = static_cast<Report*> (::dlsym (library, "jack_error_callback"));
            infoReport = static_cast<Report*> (::dlsym (library, "jack_info_callback"));
        }

        for (auto [report, kept] : { std::pair { errorReport, &keptErrorReport }, std::pair { infoReport, &keptInfoReport } })
        {
            if (report != nullptr)
            {
                *kept = *report;
                *report = &ignoreReport;
            }
        }
    }

    ~JackServerOutOfSight()
    {
        if (errorReport != nullptr)
            *errorReport = keptErrorReport;

        if (infoReport != nullptr)
            *infoReport = keptInfoReport;

        if (previous.has_value())
            ::setenv (serverVariable, previous->c_str(), 1);
        else
            ::unsetenv (serverVariable);
    }

    JackServerOutOfSight (const JackServerOutOfSight&) = delete;
    JackServerOutOfSight& operator= (const JackServerOutOfSight&) = delete;

private:
    using Report = void (*) (const char*);
    static void ignoreReport (const char*) {}

    static constexpr const char* serverVariable = "JACK_DEFAULT_SERVER";
    std::optional<std::string> previous;
    Report* errorReport = nullptr;
    Report* infoReport = nullptr;
    Report keptErrorReport = nullptr;
    Report keptInfoReport = nullptr;
};

std::unique_ptr<juce::XmlElement> makeBlankDeviceSetup()
{
    auto blank = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    blank->setAttribute ("audioInputDeviceName", juce::String());
    blank->setAttribute ("audioOutputDeviceName", juce::String());
    return blank;
}
} // namespace

ProgramPluginHolder::~ProgramPluginHolder()
{
    // JUCE's holder deletes the processor in its own destructor, past the reach of deletePlugin below.
    forgetDeviceDropouts();
}

void ProgramPluginHolder::watchDeviceDropouts()
{
    forgetDeviceDropouts();

    if (auto* tanvoProcessor = dynamic_cast<TanvoAudioProcessor*> (processor.get()))
    {
        dropoutWatch = &tanvoProcessor->getDeviceDropouts();
        deviceManager.addAudioCallback (dropoutWatch);
    }
}

void ProgramPluginHolder::forgetDeviceDropouts()
{
    if (dropoutWatch != nullptr)
        deviceManager.removeAudioCallback (dropoutWatch);

    dropoutWatch = nullptr;
}

void ProgramPluginHolder::deletePlugin()
{
    forgetDeviceDropouts();
    juce::StandalonePluginHolder::deletePlugin();
}

void ProgramPluginHolder::shutDownKeepingDevices()
{
    shutDown = true;
    deletePlugin();
    saveAudioDeviceState();
}

void ProgramPluginHolder::timerCallback()
{
    if (shutDown)
        return;

    if (VirtualInstrumentHost::isBinaryLoaderBusy())
    {
        ++deferredMidiChecks;
        return;
    }

    // As JUCE's holder does it: inputs that came are opened, those that went are closed.
    const auto devices = juce::MidiInput::getAvailableDevices();

    if (devices == lastMidiDevices)
        return;

    for (const auto& old : lastMidiDevices)
        if (! devices.contains (old))
            deviceManager.setMidiInputDeviceEnabled (old.identifier, false);

    for (const auto& device : devices)
        if (! lastMidiDevices.contains (device))
            deviceManager.setMidiInputDeviceEnabled (device.identifier, true);

    lastMidiDevices = devices;
}

std::unique_ptr<juce::StandalonePluginHolder> createPluginHolderWithoutDevice (juce::PropertiesFile& settings)
{
    using namespace appSettingsKeys;

    settings.removeValue (filterState);
    const auto blank = makeBlankDeviceSetup();
    std::unique_ptr<juce::StandalonePluginHolder> holder;

    {
        // The holder opens whatever its settings name; on this copy that is nothing, so the
        // saved device is opened once, later, after it has been checked.
        juce::PropertySet copy;
        copy.addAllPropertiesFrom (settings);
        copy.setValue (audioSetup, blank.get());

        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ holderInputChannels, holderOutputChannels });
        const JackServerOutOfSight jackOutOfSight;
        auto programHolder = std::make_unique<ProgramPluginHolder> (&copy, false, juce::String(), nullptr, channels, true);
        // JUCE's JACK device restarts whenever another client changes its connections; the
        // program's own keeps a take and its route through that.
        tanvo::platform::useProgramJackDeviceType (programHolder->deviceManager);
        programHolder->watchDeviceDropouts();
        holder = std::move (programHolder);
        holder->settings.set (&settings, false);
    }

    if (auto* processor = dynamic_cast<TanvoAudioProcessor*> (holder->processor.get()))
    {
        processor->resetSessionDefaults();
        passDeviceInputChannels (*processor, holder->deviceManager);
    }

    return holder;
}

DeviceStart openSavedDevice (juce::StandalonePluginHolder& holder, juce::PropertiesFile& settings, const juce::XmlElement* saved,
                             const std::function<void (juce::AudioDeviceManager&)>& beforeDeviceRestore)
{
    auto& manager = holder.deviceManager;

    // The holder was built with the JACK server out of sight; its devices are listed now.
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == jackTypeName)
            type->scanForDevices();

    if (beforeDeviceRestore != nullptr)
        beforeDeviceRestore (manager);

    juce::XmlElement working (saved != nullptr ? *saved : *makeBlankDeviceSetup());
    auto error = restoreDeviceSetup (manager, working, saved != nullptr, readFollowInterfaceSampleRate (&settings));

    if (error.isEmpty())
        error = manager.initialise (holderInputChannels, holderOutputChannels, &working, false);

    DeviceStart start;
    start.deviceError = error;

    if (auto* processor = dynamic_cast<TanvoAudioProcessor*> (holder.processor.get()))
        passDeviceInputChannels (*processor, manager);

    return start;
}

PluginHolderStart createPluginHolder (juce::PropertiesFile& settings,
                                      const std::function<void (juce::AudioDeviceManager&)>& beforeDeviceRestore)
{
    PluginHolderStart start;
    const auto saved = settings.getXmlValue (appSettingsKeys::audioSetup);
    start.holder = createPluginHolderWithoutDevice (settings);
    static_cast<DeviceStart&> (start) = openSavedDevice (*start.holder, settings, saved.get(), beforeDeviceRestore);
    return start;
}

void destroyHolderKeepingChosenDevice (juce::PropertiesFile& settings, const std::function<void()>& destroyHolder)
{
    using appSettingsKeys::audioSetup;

    // While the program runs only the settings window's OK stores the device setup, so what the
    // settings hold now is the user's choice; the holder stores whatever it runs as it goes.
    const auto hadChoice = settings.containsKey (audioSetup);
    const auto choice = settings.getValue (audioSetup);

    if (destroyHolder != nullptr)
        destroyHolder();

    if (hadChoice)
        settings.setValue (audioSetup, choice);
    else
        settings.removeValue (audioSetup);
}

juce::String makeAudioInterfaceAlertMessage (const juce::String& error)
{
    return error + "\nOpen Settings to select an audio device.";
}
} // namespace tanvo
