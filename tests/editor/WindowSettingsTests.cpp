#include "AudioSetupTestSupport.h"
#include "EditorTestSupport.h"

#include "support/MessagePump.h"
#include "support/XvfbSession.h"

using tanvo::test::EditorFixture;
using tanvo::test::StudioRig;

// The settings window on a real screen: opened from the editor's SETTINGS action, closed by one
// press of Escape (a second press reaches nothing), with a screenshot of it.
TEST (WindowSettings, OpensFromTheEditorAndEscapeClosesItOnce)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the window system of this process started without a display";

    StudioRig rig;
    tanvo::editor::settings::ScopedAudioSetupContext scoped (rig.context);
    EditorFixture f (true);

    juce::DocumentWindow window ("Tanvo Settings Test", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (f.editor.get(), true);
    window.setVisible (true);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));

    const auto xdotool = juce::File ("/usr/bin/xdotool");

    if (! xdotool.existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    // Escape through the X server, as a user presses it.
    const auto press = [&] (const juce::StringArray& arguments)
    {
        tanvo::test::TestProcess key (xdotool, arguments, screen.environment(),
                                      juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
        const auto exit = key.waitForExit (tanvo::test::toolPatience);
        EXPECT_EQ (exit.value_or (-1), 0) << key.readOutput();
    };

    // The window takes the X input focus first, as a window the user clicked.
    press ({ "search", "--name", "Tanvo Settings Test", "windowfocus", "--sync" });
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }, 5000));

    f.editor->toggleSettingsWindow();
    auto* settings = TanvoEditorTestAccess::getSettingsWindow (*f.editor);
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return settings->hasKeyboardFocus (true); }, 5000));
    tanvo::test::pumpMessages (500);

    const auto shot = screen.takeScreenshot ("settings-window");
    EXPECT_TRUE (shot.existsAsFile());

    // A slot's input list with its metered rows.
    settings->inputsOutputs.slotInputLists[0].showPopup();
    tanvo::test::pumpMessages (500);
    EXPECT_TRUE (screen.takeScreenshot ("settings-slot-inputs").existsAsFile());
    juce::PopupMenu::dismissAllActiveMenus();
    tanvo::test::pumpMessages (300);

    const juce::Component::SafePointer<juce::Component> watched (settings);
    settings->rateBuffer.bufferSizeList.setSelectedId (512, juce::sendNotificationSync);

    // A late focus-in of the X window hands JUCE's focus to the window itself; the user's click
    // on SETTINGS comes after it in real use, which the grab stands for. Focus must have stayed
    // put for a moment before the key goes.
    auto focusedSince = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! settings->hasKeyboardFocus (true))
        {
            settings->grabKeyboardFocus();
            focusedSince = now;
        }

        return now - focusedSince > 400.0;
    }, 10000));

    // On a loaded machine the X server may still move the focus under the key, so a key that
    // found no focused window is pressed again (at most three times).
    auto closed = false;

    for (int attempt = 0; attempt < 3 && ! closed; ++attempt)
    {
        if (watched != nullptr)
            watched->grabKeyboardFocus();

        press ({ "search", "--name", "Tanvo Settings Test", "key", "--window", "%1", "Escape" });
        closed = tanvo::test::pumpMessagesUntil ([&] { return watched == nullptr; }, 3000);
    }

    ASSERT_TRUE (closed) << "Escape closes the window";
    EXPECT_EQ (rig.current().bufferSize, 256) << "Escape reverts like CANCEL";

    press ({ "search", "--name", "Tanvo Settings Test", "key", "--window", "%1", "Escape" });
    tanvo::test::pumpMessages (300);
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (*f.editor), nullptr);
    window.clearContentComponent();
}
