#include "editor/settings/AudioDeviceSetup.h"

#include "app/AudioDeviceRestore.h"
#include "platform/SettingsFiles.h"

namespace tanvo::editor::settings
{
bool isDeviceLost (juce::AudioDeviceManager& manager)
{
    // A device asked for no channel at all is not opened in the first place.
    auto* device = manager.getCurrentAudioDevice();
    const auto setup = manager.getAudioDeviceSetup();
    return device != nullptr && ! device->isOpen() && ! (setup.inputChannels.isZero() && setup.outputChannels.isZero());
}

bool isLostDeviceListed (juce::AudioDeviceManager& manager)
{
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return false;

    type->scanForDevices();
    const auto current = manager.getAudioDeviceSetup();

    for (const auto isInput : { true, false })
    {
        const auto& name = isInput ? current.inputDeviceName : current.outputDeviceName;

        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return false;
    }

    return current.inputDeviceName.isNotEmpty() || current.outputDeviceName.isNotEmpty();
}

juce::String applyAudioDeviceSetup (juce::AudioDeviceManager& manager, const juce::PropertySet* settings,
                                    juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    if (isDeviceLost (manager))
    {
        // The closed device would be asked to open again, which it cannot, and the manager would
        // then forget which device it was. Another device is opened as any is; the same one once it
        // is back, in place of the closed one; until then it is left as it is.
        const auto current = manager.getAudioDeviceSetup();
        const auto sameDevice = setup.inputDeviceName == current.inputDeviceName && setup.outputDeviceName == current.outputDeviceName;

        if (sameDevice && ! isLostDeviceListed (manager))
            return "The audio device is not available. It is opened again once it is back.";

        manager.closeAudioDevice();
    }

    if (tanvo::readFollowInterfaceSampleRate (settings))
        if (const auto error = tanvo::readInterfaceSampleRate (manager.getCurrentDeviceTypeObject(), setup, manager.getCurrentAudioDevice()); error.isNotEmpty())
            return error;

    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace tanvo::editor::settings
