/*
 * Follows a hosted instrument's editor window through its life on a virtual X display: shown,
 * closed by the user, shown again, hidden by the host, and removed when the instrument is replaced
 * or unloaded. The window is looked up by title among JUCE's desktop components, and a screenshot
 * shows that the editor is really painted. The steps build on each other, since each one starts
 * from the window state the previous one left.
 */
#include <gtest/gtest.h>

#include "instrument/TestInstruments.h"
#include "support/XvfbSession.h"

using tanvo::VirtualInstrumentHost;
using namespace tanvo::test;

namespace
{
// Returns the first document window with this title, hidden ones included, or null if none is on
// the desktop. That lets the test tell a hidden window from a removed one.
juce::DocumentWindow* findWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i)); window != nullptr && window->getName() == title)
            return window;

    return nullptr;
}

bool imageShows (const juce::Image& image, juce::Colour colour)
{
    // Checks every fourth pixel in both directions, which is enough for a filled area: any solid 4
    // by 4 block contains a checked pixel. Alpha is forced to opaque, so only the colour itself
    // has to match, and it must match exactly.
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (image.getPixelAt (x, y).withAlpha (1.0f) == colour)
                return true;

    return false;
}
} // namespace

TEST (InstrumentEditorWindow, ShowsTheInstrumentsEditorInAWindowOfItsOwnAndHidesItOnClose)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    // Asking for the displays starts JUCE's window system on the private server, unless an earlier
    // test of this process started it without one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the window system of this process started without a display";

    VirtualInstrumentHost host;
    host.prepare (44100.0, 512);
    ASSERT_TRUE (loadAndWait (host, describeTestInstrument ("TanvoTestSine")).ok);

    juce::String error;
    ASSERT_TRUE (host.showInstrumentEditor (error)) << error;
    EXPECT_TRUE (error.isEmpty());

    auto* window = findWindow ("Tanvo Test Sine");
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff090909));
    ASSERT_NE (dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent()), nullptr);
    // The window follows its content, whose size the instrument's fixed-size editor decides.
    EXPECT_EQ (window->getContentComponent()->getWidth(), 360);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 180);
    // With a native title bar the frame is drawn outside the component, so window and content have
    // the same size.
    EXPECT_EQ (window->getWidth(), 360);
    EXPECT_EQ (window->getHeight(), 180);

    // Painting happens on the message thread, which is this one, so messages must run before the
    // screenshot can show the editor.
    pumpMessagesFor (1500);
    const auto shot = screen.takeScreenshot ("hosted-instrument-editor");
    ASSERT_TRUE (shot.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (imageShows (image, juce::Colour (0xff20304a))) << "the instrument's own editor is not on screen: " << shot.getFullPathName();

    // The window manager's close button reaches the window as the user's request to close it.
    ASSERT_NE (window->getPeer(), nullptr);
    window->getPeer()->handleUserClosingWindow();
    EXPECT_FALSE (window->isVisible());
    // The same pointer under the same title means the window was kept, not deleted and rebuilt.
    EXPECT_EQ (findWindow ("Tanvo Test Sine"), window) << "closing only hides";

    ASSERT_TRUE (host.showInstrumentEditor (error)) << error;
    EXPECT_EQ (findWindow ("Tanvo Test Sine"), window) << "showing again reuses the window";
    EXPECT_TRUE (window->isVisible());

    host.hideInstrumentEditor();
    EXPECT_FALSE (window->isVisible());
    // Shows the window again so that the next load meets an open one.
    ASSERT_TRUE (host.showInstrumentEditor (error));

    // A new instrument, even another copy of the same one, closes the old one's window.
    ASSERT_TRUE (loadAndWait (host, describeTestInstrument ("TanvoTestSine")).ok);
    // From here on the test looks up by title and leaves the earlier pointer alone, because its
    // window has been closed for good.
    EXPECT_EQ (findWindow ("Tanvo Test Sine"), nullptr);
    ASSERT_TRUE (host.showInstrumentEditor (error)) << error;
    // The replacement gets its own window, which also gives the unload below something to remove.
    EXPECT_NE (findWindow ("Tanvo Test Sine"), nullptr);

    host.unloadInstrument (0);
    EXPECT_EQ (findWindow ("Tanvo Test Sine"), nullptr);
}
