// The main window opened inside the test process, on a private X display.

#include <gtest/gtest.h>

#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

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
