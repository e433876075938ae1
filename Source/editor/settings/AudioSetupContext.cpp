/*
 * Supplies the device manager, settings and input mute that the audio settings work on. An
 * installed context wins over the standalone holder's, and without either the result is empty.
 */
#include "editor/settings/AudioSetupContext.h"

#include "app/StandaloneHolder.h"
#include "platform/SettingsFiles.h"

#include <optional>

namespace tanvo::editor::settings
{
namespace
{
std::optional<AudioSetupContext>& installedContext()
{
    static std::optional<AudioSetupContext> context;
    return context;
}
} // namespace

AudioSetupContext findAudioSetupContext()
{
    if (const auto& installed = installedContext(); installed.has_value())
        return *installed;

    auto* holder = tanvo::getStandalonePluginHolder();

    if (holder == nullptr)
        return {};

    AudioSetupContext context;
    context.deviceManager = &holder->deviceManager;
    context.settings = holder->settings.get();
    // These functions keep the bare holder pointer, so the context must not be used after the
    // holder is gone.
    context.setInputMuted = [holder] (bool mute) { holder->getMuteInputValue().setValue (mute); };
    context.getInputMuted = [holder] { return (bool) holder->getMuteInputValue().getValue(); };
    context.saveDeviceState = [holder] { holder->saveAudioDeviceState(); };
    context.saveInputMute = [holder] {
        if (auto* settings = holder->settings.get())
            settings->setValue (tanvo::appSettingsKeys::shouldMuteInput, (bool) holder->getMuteInputValue().getValue());
    };
    return context;
}

ScopedAudioSetupContext::ScopedAudioSetupContext (AudioSetupContext context)
{
    auto& installed = installedContext();
    // The earlier context is kept so that a nested scope gives it back. Scopes must therefore end
    // in the reverse order of their creation.
    hadPrevious = installed.has_value();

    if (hadPrevious)
        previous = *installed;

    installed = std::move (context);
}

ScopedAudioSetupContext::~ScopedAudioSetupContext()
{
    if (hadPrevious)
        installedContext() = previous;
    else
        installedContext().reset();
}
} // namespace tanvo::editor::settings
