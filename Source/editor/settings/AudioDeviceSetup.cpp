#include "editor/settings/AudioDeviceSetup.h"

#include "app/AudioDeviceRestore.h"
#include "platform/SettingsFiles.h"

namespace tanvo::editor::settings
{
juce::String applyAudioDeviceSetup (juce::AudioDeviceManager& manager, const juce::PropertySet* settings,
                                    juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    if (tanvo::readFollowInterfaceSampleRate (settings))
        if (const auto error = tanvo::readInterfaceSampleRate (manager.getCurrentDeviceTypeObject(), setup, manager.getCurrentAudioDevice()); error.isNotEmpty())
            return error;

    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace tanvo::editor::settings
