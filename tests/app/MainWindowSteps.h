#pragma once

// Steps the tests of the program's main window take as a user does.

#include <gtest/gtest.h>

#include "app/NativeStandaloneWindow.h"
#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "support/JuceDisplaySync.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

namespace tanvo::test
{
/** A screenshot of the window as it looks now: what is pending is painted and the X server has
    taken it before the picture is taken. */
inline juce::File screenshotOfWindow (const XvfbSession& screen, NativeStandaloneWindow& window, const juce::String& name)
{
    window.getPeer()->performAnyPendingRepaintsNow();
    pumpMessages (50);
    syncJuceDisplay();
    return screen.takeScreenshot (name, window.getBounds());
}

/** In the open settings window the user lifts the mute and presses OK: the muted-input bar goes
    and the settings window closes. */
inline void unmuteAndPressOk (NativeStandaloneWindow& window, tanvo::editor::settings::MinimalAudioSettingsComponent& settingsWindow)
{
    settingsWindow.inputsOutputs.muteInputToggle.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! window.isMutedInputBarVisible(); }, 5000));
    const juce::Component::SafePointer<juce::Component> watched (&settingsWindow);
    settingsWindow.okButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watched == nullptr; }, 5000));
}
} // namespace tanvo::test
