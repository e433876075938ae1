#pragma once

// The program's window on a JACK server of the test's own (tests/support/RestartableJackServer.h),
// opened as the program opens it.

#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "editor/EditorTestAccess.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/RestartableJackServer.h"
#include "support/XvfbSession.h"

#include <optional>

namespace tanvo::test
{
inline constexpr int jackPatience = 60000;

/** The program's window on the JACK server the process's environment names, opened as the program
    opens it (the saved setup names none: a first start, which picks JACK), with the input mute
    lifted as a user lifts it. */
struct ProgramOnJack
{
    explicit ProgramOnJack (const juce::File& folder)
        : settings (folder.getChildFile ("Tanvo.settings"), makeApplicationSettingsOptions())
    {
        settings.setValue (appSettingsKeys::shouldMuteInput, false);
        auto start = createPluginHolder (settings);
        deviceError = start.deviceError;
        holder = start.holder.get();
        setStandalonePluginHolder (holder);
        window = std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black, std::move (start.holder));
        window->setVisible (true);
        editor = window->getProductEditor();
        processor = dynamic_cast<TanvoAudioProcessor*> (editor->getAudioProcessor());
    }

    ~ProgramOnJack()
    {
        destroyHolderKeepingChosenDevice (settings, [this] { window = nullptr; });
        setStandalonePluginHolder (nullptr);
    }

    juce::String statusLine() const { return TanvoEditorTestAccess::getStatusLineText (*editor); }

    /** The device's inputs as the server has connected them, and the route seen by the program's
        own check: what follows is learned on a route that stays. */
    bool settleInputs()
    {
        auto& manager = holder->deviceManager;
        const auto firstInputConnected = [&manager] {
            auto* device = manager.getCurrentAudioDevice();
            return device != nullptr && device->getActiveInputChannels()[0];
        };
        const auto connected = pumpMessagesUntil (firstInputConnected, jackPatience);
        editor->checkAudioRoutes (false);
        return connected;
    }

    SharedPropertiesFile settings;
    juce::String deviceError;
    juce::StandalonePluginHolder* holder = nullptr;
    std::unique_ptr<NativeStandaloneWindow> window;
    TanvoAudioProcessorEditor* editor = nullptr;
    TanvoAudioProcessor* processor = nullptr;
};

/** Why a test of the window on a private JACK server cannot run here; empty when it can. */
inline juce::String reasonToSkip (const RestartableJackServer& server, const XvfbSession& screen)
{
    if (! server.isAvailable())
        return "jackd is not installed";

    if (! screen.isRunning())
        return screen.getSkipReason();

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return "this process looked for a display before the test started; run the test on its own (ctest does)";

    return {};
}

/** Runs a JACK tool against the process's server and waits for it; its exit code. */
inline std::optional<int> runJackTool (const char* tool, const juce::StringArray& arguments, const juce::File& log)
{
    TestProcess process (juce::File ("/usr/bin").getChildFile (tool), arguments, ProcessEnvironment(), log);
    return process.waitForExit (jackPatience);
}
} // namespace tanvo::test
