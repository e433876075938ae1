// The real program on a private X display with a window manager, as a user starts it.

#include "AppTestSupport.h"
#include "processor/SyntheticMatrix.h"
#include "support/XvfbSession.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
constexpr int designWidth = 700;
constexpr int designHeight = 573;
constexpr int mutedInputBarHeight = 30;
constexpr int windowTimeout = 30000;

/** A screenshot of the area once the program has painted into it: a window that has only just
    reached its size can still be black. */
juce::File takePaintedScreenshot (const XvfbSession& screen, const juce::String& name, juce::Rectangle<int> area)
{
    juce::File shot;

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        shot = screen.takeScreenshot (name, area);
        const auto picture = juce::ImageFileFormat::loadFrom (shot);

        for (int y = 0; y < picture.getHeight(); y += 4)
            for (int x = 0; x < picture.getWidth(); x += 4)
                if (picture.getPixelAt (x, y).getBrightness() > 0.05f)
                    return shot;

        juce::Thread::sleep (100);
    }

    return shot;
}
} // namespace

TEST (WindowApp, MainWindowShowsTheEditorAtTheDesignSize)
{
    // No window manager: matchbox would make the window full-screen, and when that lands before
    // the window's first paint JUCE announces the full screen as the size the window asks for.
    XvfbSession screen ({ 1280, 1024 }, XvfbSession::WindowManager::none);
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window");
    const auto display = screen.environment();

    // First start: JUCE's holder mutes the inputs until an audio setup is applied, and shows
    // its bar above the editor meanwhile.
    {
        auto app = home.start ({}, &display);
        const auto window = screen.waitForWindowSize ("Tanvo", { designWidth, designHeight + mutedInputBarHeight }, windowTimeout);
        ASSERT_TRUE (window.has_value()) << app->readOutput();
        EXPECT_EQ (window->requestedSize, juce::Point<int> (designWidth, designHeight + mutedInputBarHeight));
        EXPECT_TRUE (takePaintedScreenshot (screen, "main-window-first-start", window->requestedBounds()).existsAsFile());

        // The close button is a quit request: with nothing to save the program quits.
        ASSERT_TRUE (screen.closeWindow (*window));
        EXPECT_EQ (app->waitForExit (20000), 0) << app->readOutput();
    }

    auto settings = home.readSettings();

    for (const auto* key : { "shouldMuteInput", "windowX", "windowY" })
        EXPECT_TRUE (settings->containsKey (key)) << key << "\n" << home.settingsFile().loadFileAsString();

    // No device was chosen in Settings: the next start takes the defaults again.
    EXPECT_FALSE (settings->containsKey ("audioSetup"));
    EXPECT_FALSE (settings->containsKey ("filterState"));

    // With the mute lifted the window is the editor alone.
    home.writeSettings ({ { "shouldMuteInput", "0" } });
    {
        auto app = home.start ({}, &display);
        const auto window = screen.waitForWindowSize ("Tanvo", { designWidth, designHeight }, windowTimeout);
        ASSERT_TRUE (window.has_value()) << app->readOutput();
        EXPECT_EQ (window->requestedSize, juce::Point<int> (designWidth, designHeight));
        EXPECT_TRUE (takePaintedScreenshot (screen, "main-window", window->requestedBounds()).existsAsFile());
        EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();
    }
}

TEST (WindowApp, MissingInterfaceShowsTheAlertAndKeepsTheUsersSetup)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window-failure", AlsaInterface::broken);
    const auto display = screen.environment();

    const juce::String saved = "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"Studio Interface\" "
                               "audioOutputDeviceName=\"Studio Interface\" audioDeviceRate=\"96000.0\"/>";
    home.writeSettings ({ { "audioSetup", saved } });

    auto app = home.start ({}, &display);
    ASSERT_TRUE (screen.waitForWindow ("Tanvo", windowTimeout).has_value()) << app->readOutput();

    const auto alert = screen.waitForWindow ("Audio interface unavailable", windowTimeout);
    ASSERT_TRUE (alert.has_value()) << app->readOutput();
    EXPECT_TRUE (screen.takeScreenshot ("audio-interface-alert", alert->requestedBounds()).existsAsFile());

    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (setup->isEquivalentTo (juce::parseXML (saved).get(), false)) << setup->toString();
}

TEST (WindowApp, ASavedJackDeviceOutlivesARunWithoutItsServer)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window-jack-missing"); // its JACK server name is one nobody runs
    const auto display = screen.environment();

    const juce::String saved = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                               "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>";
    home.writeSettings ({ { "audioSetup", saved } });

    // A project that sets up the ALSA interface the machine has: the program opens a device of its
    // own during the run.
    juce::XmlElement editorState ("EDITOR");
    auto* audioSetup = editorState.createNewChildElement ("AUDIO_SETUP");
    audioSetup->setAttribute ("inputDevice", "Null Interface");
    audioSetup->setAttribute ("outputDevice", "Null Interface");
    const auto project = home.folder.getChildFile ("kit.tanvo");
    juce::String message;
    ASSERT_TRUE (saveSmallMatrixProject (project, editorState, message)) << message;

    auto app = home.start ({ project.getFullPathName() }, &display);
    ASSERT_TRUE (screen.waitForWindow ("Audio interface unavailable", windowTimeout).has_value()) << app->readOutput();

    // The open lists the project among the recent ones.
    const auto recent = home.configFolder().getChildFile ("Morvel/Tanvo/RecentProjects.xml");
    ASSERT_TRUE (waitForFile (recent, 30000)) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr) << home.settingsFile().loadFileAsString();
    EXPECT_TRUE (setup->isEquivalentTo (juce::parseXML (saved).get(), false)) << setup->toString();
}
