#include "SetupScreenTestSupport.h"
#include "support/XvfbSession.h"

// The setup screen in a real window on the private display, opened from the editor, with the
// instrument loaded through the list so that its own window opens beside it.
TEST (WindowSetupScreen, OpensOverTheEditorInAWindow)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the window system of this process started without a display";

    tanvotest::SetupFixture f ({ "TanvoTestSine" });
    juce::DocumentWindow window ("Tanvo", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (f.editor->editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));

    auto probe = f.open();
    ASSERT_TRUE (probe.screen.hasKeyboardFocus (true) || probe.screen.isShowing());
    probe.loadAndShowWindow();
    ASSERT_TRUE (tanvotest::pumpMessagesUntil ([&] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }));
    tanvotest::pumpMessagesFor (1500);
    probe.tick();
    f.editor->editor->toFront (true);
    window.toFront (true);
    tanvotest::pumpMessagesFor (800);

    const auto shot = screen.takeScreenshot ("setup-screen");
    EXPECT_TRUE (shot.existsAsFile());

    f.processor().getInstrumentHost().hideInstrumentEditor();
    window.clearContentComponent();
}
