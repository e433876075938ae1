#include "PluginHolderStart.h"

#include "AudioDeviceRestore.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo
{
namespace
{
std::unique_ptr<juce::XmlElement> makeBlankDeviceSetup()
{
    auto blank = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    blank->setAttribute ("audioInputDeviceName", juce::String());
    blank->setAttribute ("audioOutputDeviceName", juce::String());
    return blank;
}
} // namespace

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
        holder = std::make_unique<juce::StandalonePluginHolder> (&copy, false, juce::String(), nullptr, channels, true);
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

    if (beforeDeviceRestore != nullptr)
        beforeDeviceRestore (manager);

    juce::XmlElement working (saved != nullptr ? *saved : *makeBlankDeviceSetup());
    auto error = restoreDeviceSetup (manager, working, saved != nullptr, readFollowInterfaceSampleRate (&settings));

    if (error.isEmpty())
        error = manager.initialise (holderInputChannels, holderOutputChannels, &working, false);

    DeviceStart start;

    if (error.isNotEmpty())
    {
        start.deviceError = error;
        start.savedDeviceSetupText = saved != nullptr ? saved->toString() : working.toString();
        start.failedDeviceStateText = getDeviceStateText (manager);
    }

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

juce::String getDeviceStateText (juce::AudioDeviceManager& manager)
{
    const auto state = manager.createStateXml();
    return state != nullptr ? state->toString() : juce::String();
}

bool shouldPutBackSavedDeviceSetup (const juce::String& savedDeviceSetupText,
                                    const juce::String& failedDeviceStateText,
                                    const juce::String& currentDeviceStateText)
{
    return savedDeviceSetupText.isNotEmpty() && currentDeviceStateText.isNotEmpty()
           && currentDeviceStateText == failedDeviceStateText;
}

juce::String makeAudioInterfaceAlertMessage (const juce::String& error)
{
    return error + "\nOpen Settings to select an audio device.";
}
} // namespace tanvo
