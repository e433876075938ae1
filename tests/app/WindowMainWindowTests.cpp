// The main window opened inside the test process, on a private X display.

#include <gtest/gtest.h>

#include "app/MainWindowSteps.h"
#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "PluginEditor.h"
#include "editor/EditorTestAccess.h"
#include "platform/SettingsFiles.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <functional>
#include <optional>

using namespace tanvo;
using namespace tanvo::test;

TEST (WindowMainWindow, MutedInputBarAndStoredPosition)
{
    // No window manager: matchbox makes the window full-screen whenever its resize lands, which
    // may be after the heights below are read.
    auto& screen = XvfbSession::forThisProcess (XvfbSession::WindowManager::none);
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("window.settings");
    SharedPropertiesFile settings (file, makeApplicationSettingsOptions());
    settings.setValue (appSettingsKeys::windowX, 5000); // a display that is gone
    settings.setValue (appSettingsKeys::windowY, 5000);

    auto start = createPluginHolder (settings, useStudioInterfaceOnly);

    auto* holder = start.holder.get();
    auto window = std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black, std::move (start.holder));

    // Placed inside the one 1280 x 1024 display, sized to the editor and the muted-input bar.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (580, 421, 700, 603));
    EXPECT_TRUE (window->isMutedInputBarVisible());
    ASSERT_NE (window->getProductEditor(), nullptr);

    window->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));

    // Lifting the mute takes the bar away and the window shrinks to the editor.
    holder->getMuteInputValue() = false;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! window->isMutedInputBarVisible(); }, 5000));
    EXPECT_EQ (window->getContentComponent()->getHeight(), 573);
    EXPECT_EQ (window->getProductEditor()->getPosition(), juce::Point<int>());

    holder->getMuteInputValue() = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isMutedInputBarVisible(); }, 5000));
    EXPECT_EQ (window->getContentComponent()->getHeight(), 603);
    EXPECT_EQ (window->getProductEditor()->getY(), 30);

    // Closing stores where the window was, and the holder its device.
    const auto position = window->getPosition();
    window = nullptr;
    EXPECT_EQ (settings.getIntValue (appSettingsKeys::windowX), position.x);
    EXPECT_EQ (settings.getIntValue (appSettingsKeys::windowY), position.y);
    EXPECT_NE (settings.getXmlValue (appSettingsKeys::audioSetup), nullptr);
    EXPECT_TRUE (settings.getBoolValue (appSettingsKeys::shouldMuteInput, false));
}

namespace
{
/** The main window as a first start opens it (the input muted) on this screen, with the UI scale
    stored in the UI settings when given; check looks at it once the window manager has placed it,
    then the whole screen is taken as a screenshot. */
void openMainWindowOn (XvfbSession& screen, std::optional<int> storedScale, const juce::String& screenshot,
                       const std::function<void (NativeStandaloneWindow&, TanvoAudioProcessorEditor&)>& check)
{
    if (storedScale.has_value())
    {
        auto ui = openUiSettingsFile();
        ui->setValue ("uiScalePreset", *storedScale);
        ui->saveIfNeeded();
    }

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("main-window", ".settings");
    SharedPropertiesFile settings (file, makeApplicationSettingsOptions());
    auto start = createPluginHolder (settings, useStudioInterfaceOnly);
    auto window = std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black, std::move (start.holder));
    window->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
    ASSERT_TRUE (screen.waitForWindow ("Tanvo", 20000).has_value());
    ASSERT_TRUE (screen.waitForWindowManager());
    pumpMessages (200);
    ASSERT_TRUE (window->isMutedInputBarVisible());

    auto* editor = window->getProductEditor();
    ASSERT_NE (editor, nullptr);
    check (*window, *editor);

    // The whole screen, the window's frame with it.
    window->getPeer()->performAnyPendingRepaintsNow();
    syncJuceDisplay();
    EXPECT_TRUE (screen.takeScreenshot (screenshot).existsAsFile());
    window = nullptr;
    file.deleteFile();
}

/** The editor, its bottom row and the muted-input bar's button lie wholly on the screen. */
void expectWholeEditorAndBarOn (juce::Rectangle<int> screenArea, NativeStandaloneWindow& window, TanvoAudioProcessorEditor& editor)
{
    EXPECT_TRUE (screenArea.contains (editor.getScreenBounds())) << editor.getScreenBounds().toString();

    for (auto* bottom : std::initializer_list<juce::Component*> { &TanvoEditorTestAccess::getProjectButton (editor),
                                                                  &TanvoEditorTestAccess::getHelpButton (editor) })
        EXPECT_TRUE (screenArea.contains (bottom->getScreenBounds())) << bottom->getScreenBounds().toString();

    auto* barButton = window.getMutedInputBarSettingsButton();
    ASSERT_NE (barButton, nullptr);
    EXPECT_TRUE (barButton->isShowing());
    EXPECT_TRUE (screenArea.contains (barButton->getScreenBounds())) << barButton->getScreenBounds().toString();
}
} // namespace

// Screens of desktops under a desktop's window manager, at the first start (the input muted):
// on a 1024 x 600 screen the bar stands beside the editor, which is whole on the screen down to
// its bottom row; the bar's button stays on it too.
TEST (WindowMainWindow, OnALowScreenTheMutedInputBarLeavesTheWholeEditorOnIt)
{
    static XvfbSession screen ({ 1024, 600 }, XvfbSession::WindowManager::openbox);
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    openMainWindowOn (screen, std::nullopt, "low-screen-muted-input", [] (NativeStandaloneWindow& window, TanvoAudioProcessorEditor& editor)
    {
        expectWholeEditorAndBarOn ({ 0, 0, 1024, 600 }, window, editor);
        EXPECT_EQ (editor.getPosition(), juce::Point<int>()) << "nothing above the editor";
    });
}

// At 200 % on a screen just too low for the bar above the editor: beside it as well.
TEST (WindowMainWindow, AtTwoHundredPercentTheBarStandsBesideWhenItWouldPushTheEditorDown)
{
    static XvfbSession screen ({ 1800, 1240 }, XvfbSession::WindowManager::openbox);
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    openMainWindowOn (screen, 2, "low-screen-muted-input-200", [] (NativeStandaloneWindow& window, TanvoAudioProcessorEditor& editor)
    {
        EXPECT_EQ (editor.getWidth(), 1400);
        expectWholeEditorAndBarOn ({ 0, 0, 1800, 1240 }, window, editor);
        EXPECT_EQ (editor.getPosition(), juce::Point<int>());
    });
}

// A 1366 x 768 screen with 200 % stored: the start falls back to 100 %, which fits with the bar
// above the editor, and 200 % stays stored for the next start on a larger screen.
TEST (WindowMainWindow, ATwoHundredPercentStoredFallsBackOnASmallerScreenAndIsKept)
{
    static XvfbSession screen ({ 1366, 768 }, XvfbSession::WindowManager::openbox);
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    openMainWindowOn (screen, 2, "smaller-screen-stored-200", [] (NativeStandaloneWindow& window, TanvoAudioProcessorEditor& editor)
    {
        EXPECT_EQ (editor.getWidth(), 700);
        EXPECT_EQ (editor.getY(), 30) << "the bar above the editor";
        expectWholeEditorAndBarOn ({ 0, 0, 1366, 768 }, window, editor);
    });

    EXPECT_EQ (openUiSettingsFile()->getIntValue ("uiScalePreset", -1), 2);
}
