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

PluginHolderStart createPluginHolder (juce::PropertiesFile& settings,
                                      const std::function<void (juce::AudioDeviceManager&)>& beforeDeviceRestore)
{
    using namespace appSettingsKeys;

    settings.removeValue (filterState);
    const auto saved = settings.getXmlValue (audioSetup);
    const auto blank = makeBlankDeviceSetup();

    PluginHolderStart start;

    {
        // The holder opens whatever its settings name; on this copy that is nothing, so the
        // saved device is opened once, below, after it has been checked.
        juce::PropertySet copy;
        copy.addAllPropertiesFrom (settings);
        copy.setValue (audioSetup, blank.get());

        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ holderInputChannels, holderOutputChannels });
        start.holder = std::make_unique<juce::StandalonePluginHolder> (&copy, false, juce::String(), nullptr, channels, true);
        start.holder->settings.set (&settings, false);
    }

    auto& manager = start.holder->deviceManager;

    if (beforeDeviceRestore != nullptr)
        beforeDeviceRestore (manager);

    juce::XmlElement working (saved != nullptr ? *saved : *blank);
    auto error = restoreDeviceSetup (manager, working, saved != nullptr, readFollowInterfaceSampleRate (&settings));

    if (error.isEmpty())
        error = manager.initialise (holderInputChannels, holderOutputChannels, &working, false);

    if (error.isNotEmpty())
    {
        start.deviceError = error;
        start.savedDeviceSetupText = saved != nullptr ? saved->toString() : working.toString();
        start.failedDeviceStateText = getDeviceStateText (manager);
    }

    if (auto* processor = dynamic_cast<TanvoAudioProcessor*> (start.holder->processor.get()))
    {
        processor->resetSessionDefaults();
        passDeviceInputChannels (*processor, manager);
    }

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
