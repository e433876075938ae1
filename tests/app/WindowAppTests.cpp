// The real program on a private X display with a window manager, as a user starts it.

#include "AppTestSupport.h"
#include "analysis/StemsFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/dialogs/ChoiceDialogComponent.h"
#include "editor/instrument/SetupLayout.h"
#include "instrument/InstrumentReloadMark.h"
#include "instrument/PluginScan.h"
#include "instrument/TestInstruments.h"
#include "platform/FileOperations.h"
#include "processor/SyntheticMatrix.h"
#include "support/JuceDisplaySync.h"
#include "support/MessagePump.h"
#include "support/NotARegularFile.h"
#include "support/X11Pixels.h"
#include "support/XvfbSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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

juce::File uiSettingsFileOf (const AppHome& home)
{
    return home.configFolder().getChildFile ("Morvel Sound/Tanvo/Tanvo UI.settings");
}

/** Installs the slow instrument in the home and makes it known to the program, as a scan would,
    and the setup screen's last choice if asked; its description as the program lists it. */
juce::PluginDescription installKnownSlowInstrument (const AppHome& home, bool savedAsLastChoice)
{
    const auto bundle = home.folder.getChildFile (".vst3/TanvoTestSlow.vst3");
    EXPECT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSlow.vst3").copyDirectoryTo (bundle));
    auto slow = describeSlowTestInstrument();
    slow.fileOrIdentifier = bundle.getFullPathName();

    auto options = makeUiSettingsOptions();
    options.processLock = nullptr;
    juce::PropertiesFile ui (uiSettingsFileOf (home), options);
    juce::KnownPluginList known;
    known.addType (slow);
    ui.setValue (pluginCacheKey, known.createXml()->toString());

    if (savedAsLastChoice)
        ui.setValue ("virtualInstrumentSelectedPlugin", slow.createIdentifierString());

    EXPECT_TRUE (ui.save());
    return slow;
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
    struct Case
    {
        const char* label;
        AlsaInterface alsa;
        const char* screenshot;
    };

    // The saved interface is gone: another one stands in and fails to open, or there is none.
    const Case cases[] = {
        { "another interface that fails", AlsaInterface::broken, "audio-interface-alert" },
        { "no interface at all", AlsaInterface::none, "audio-interface-alert-no-card" },
    };

    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    const auto display = screen.environment();
    const juce::String saved = "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"Studio Interface\" "
                               "audioOutputDeviceName=\"Studio Interface\" audioDeviceRate=\"96000.0\"/>";

    for (const auto& c : cases)
    {
        AppHome home ("window-failure", c.alsa);
        home.writeSettings ({ { "audioSetup", saved } });

        auto app = home.start ({}, &display);
        ASSERT_TRUE (screen.waitForWindow ("Tanvo", windowTimeout).has_value()) << c.label << ": " << app->readOutput();

        const auto alert = screen.waitForWindow ("Audio interface unavailable", windowTimeout);
        ASSERT_TRUE (alert.has_value()) << c.label << ": " << app->readOutput();
        EXPECT_TRUE (screen.takeScreenshot (c.screenshot, alert->requestedBounds()).existsAsFile());

        EXPECT_EQ (quitWithInterrupt (*app), 0) << c.label << ": " << app->readOutput();

        const auto setup = home.readSettings()->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr) << c.label;
        EXPECT_TRUE (setup->isEquivalentTo (juce::parseXML (saved).get(), false)) << c.label << ": " << setup->toString();
    }
}

TEST (WindowApp, NamedPipesAtThePerUserPathsNeitherStopTheStartNorAreReplaced)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window-pipes");
    const auto display = screen.environment();

    // Every per-user file the start reads: the settings, the UI settings, the presets, the recent list.
    const juce::File pipes[] = { home.settingsFile(), home.configFolder().getChildFile ("Morvel Sound/Tanvo/Tanvo UI.settings"),
                                 home.configFolder().getChildFile ("Morvel/Tanvo/UserPresets.xml"),
                                 home.configFolder().getChildFile ("Morvel/Tanvo/RecentProjects.xml") };

    for (const auto& pipe : pipes)
    {
        ASSERT_TRUE (pipe.getParentDirectory().createDirectory());
        ASSERT_TRUE (makeNamedPipe (pipe));
    }

    auto app = home.start ({}, &display);
    const auto window = screen.waitForWindow ("Tanvo", windowTimeout);
    ASSERT_TRUE (window.has_value()) << app->readOutput();
    EXPECT_TRUE (takePaintedScreenshot (screen, "main-window-settings-pipes", window->requestedBounds()).existsAsFile());
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    for (const auto& pipe : pipes)
        EXPECT_EQ (fileTypeAt (pipe), (mode_t) S_IFIFO) << pipe.getFullPathName();

    for (const auto& name : home.listConfigFiles())
        EXPECT_FALSE (name.contains (".damaged")) << name;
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

// A window its program never showed is none the user has. The program's start makes one: JUCE makes
// the main window's first peer before the window's style is known and replaces it, unshown, once it
// is; on a busy machine it can stand long enough to be found, and a close request sent to it went
// nowhere, so a test that closed "the window" waited for a program that never heard of it.
TEST (WindowApp, AWindowNeverShownIsNeitherWaitedForNorClosed)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    struct ClosableWindow final : juce::DocumentWindow
    {
        // On the desktop from here on, as a DocumentWindow is unless told otherwise, and hidden.
        ClosableWindow() : juce::DocumentWindow ("Never shown", juce::Colours::black, juce::DocumentWindow::closeButton) {}
        void closeButtonPressed() override { ++closeRequests; }
        int closeRequests = 0;
    } window;

    window.setSize (320, 200);
    ASSERT_NE (window.getPeer(), nullptr);
    syncJuceDisplay();
    const WindowInfo hidden { "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle()), "Never shown", {}, {} };

    for (const auto& listed : screen.listWindows())
        EXPECT_NE (listed.id, hidden.id) << "a hidden window was listed";

    EXPECT_FALSE (screen.closeWindow (hidden));

    // Shown, the same window is found and takes the request.
    window.setVisible (true);
    const auto shown = screen.waitForWindow ("Never shown", windowTimeout);
    ASSERT_TRUE (shown.has_value());
    EXPECT_EQ (shown->id, hidden.id);
    ASSERT_TRUE (screen.closeWindow (*shown));
    EXPECT_TRUE (pumpMessagesUntil ([&window] { return window.closeRequests == 1; }, windowTimeout));
}

// A program killed while a project is open leaves the folder the project was unpacked into, with
// every stem: the next start removes it, and leaves the folder another running program uses.
TEST (WindowApp, AStartRemovesWhatAKilledRunLeftOfItsOpenedProject)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window-killed-with-project");
    const auto display = screen.environment();
    const auto temporary = home.folder.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    home.environment.set ("TMPDIR", temporary.getFullPathName().toStdString());

    // A project of imported stems, which an open unpacks into its folder.
    const auto performance = Performance::layered (2, 2);
    const auto stem = home.folder.getChildFile ("Kick In.wav"), project = home.folder.getChildFile ("kit.tanvo");
    ASSERT_TRUE (writeStem (stem, renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));

    {
        TanvoAudioProcessor imported;
        juce::String message;
        ASSERT_TRUE (imported.importStems ({ stem }, 0, message, {}, nullptr, nullptr)) << message;
        ASSERT_TRUE (imported.saveProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    }

    const auto projectFolders = [&temporary] { return temporary.findChildFiles (juce::File::findDirectories, false, "tanvo-project-*"); };

    {
        auto app = home.start ({ project.getFullPathName() }, &display);
        ASSERT_TRUE (screen.waitForWindow ("Tanvo", windowTimeout).has_value()) << app->readOutput();

        // The open lists the project among the recent ones once it is in.
        const auto recent = home.configFolder().getChildFile ("Morvel/Tanvo/RecentProjects.xml");
        ASSERT_TRUE (waitWhileRunning (*app, [&recent] { return recent.existsAsFile(); }, 30000)) << app->readOutput();
        app->kill();
    }

    const auto left = projectFolders();
    ASSERT_EQ (left.size(), 1) << "the open left no folder";
    ASSERT_GT (left[0].findChildFiles (juce::File::findFiles, true).size(), 0) << "the open unpacked no stem";

    // Another running program's project folder beside it, locked as that program holds it.
    const auto used = temporary.getChildFile ("tanvo-project-" + juce::Uuid().toString());
    ASSERT_EQ (::mkdir (used.getFullPathName().toRawUTF8(), 01700), 0);
    ASSERT_TRUE (used.getChildFile ("media").createDirectory() && used.getChildFile ("media/0.wav").replaceWithText ("audio"));
    const tanvo::platform::ScopedFileHandle usedLock (::open (used.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE (usedLock.isValid() && ::flock (usedLock.get(), LOCK_EX | LOCK_NB) == 0);

    auto next = home.start ({}, &display);
    ASSERT_TRUE (screen.waitForWindow ("Tanvo", windowTimeout).has_value()) << next->readOutput();
    EXPECT_TRUE (waitWhileRunning (*next, [&left] { return ! left[0].exists(); }, 30000)) << "the killed run's folder stayed\n"
                                                                                          << next->readOutput();
    EXPECT_EQ (quitWithInterrupt (*next), 0) << next->readOutput();
    EXPECT_TRUE (used.getChildFile ("media/0.wav").existsAsFile()) << "the folder of a program still running went";
}

// A quit while an instrument's binary is still running its start-up code (which holds the dynamic
// loader's lock): the window goes at once and the program ends without waiting for the binary,
// having stored what any quit stores and removed the files it made for the run.
TEST (WindowApp, AQuitDuringASlowInstrumentBinaryLoadEndsWithoutWaitingForIt)
{
    XvfbSession screen;
    TANVO_SKIP_WITHOUT_XVFB (screen);
    AppHome home ("window-slow-quit");
    const auto display = screen.environment();

    // The slow instrument installed and known, and a project that names it: opened from the
    // command line, it loads the instrument, whose binary waits for a gate that stays shut.
    const auto slow = installKnownSlowInstrument (home, false);
    ASSERT_TRUE (juce::File (slow.fileOrIdentifier).isDirectory());

    juce::XmlElement editorState ("EDITOR");
    auto* instrument = editorState.createNewChildElement ("INSTRUMENT");
    instrument->setAttribute ("identifier", slow.createIdentifierString());
    instrument->setAttribute ("name", slow.name);
    instrument->addChildElement (slow.createXml().release());
    const auto project = home.folder.getChildFile ("slow.tanvo");
    juce::String message;
    ASSERT_TRUE (saveSmallMatrixProject (project, editorState, message)) << message;

    const auto gate = home.folder.getChildFile ("gate-never-opened");
    home.environment.set ("TANVO_TEST_INSTRUMENT_LOAD_GATE", gate.getFullPathName().toStdString());
    const auto binaryLoaded = home.folder.getChildFile ("slow-binary-loaded");
    home.environment.set ("TANVO_TEST_INSTRUMENT_LOADED_MARK", binaryLoaded.getFullPathName().toStdString());
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto fontFolders = [&temporary] { return temporary.findChildFiles (juce::File::findDirectories, false, "tanvo-fonts-*").size(); };
    const auto fontFoldersBefore = fontFolders();

    auto app = home.start ({ project.getFullPathName() }, &display);
    const auto window = screen.waitForWindow ("Tanvo", windowTimeout);
    ASSERT_TRUE (window.has_value()) << app->readOutput();
    ASSERT_TRUE (pumpMessagesUntil ([&app] { return isInstrumentBinaryMapped ("TanvoTestSlow", app->getPid()); }, 30000))
        << "the project's instrument was not being loaded\n"
        << app->readOutput();

    ASSERT_TRUE (screen.closeWindow (*window));
    // The binary gives up waiting for its gate after a minute and then leaves its mark: a program
    // that waited for it would end after that, with the mark made.
    const auto exit = app->waitForExit (120000);
    ASSERT_TRUE (exit.has_value()) << app->readOutput();
    EXPECT_FALSE (binaryLoaded.exists()) << "the program waited for the instrument's binary\n"
                                         << app->readOutput();
    EXPECT_EQ (*exit, 0) << app->readOutput();

    const auto settings = home.readSettings();

    for (const auto* key : { "shouldMuteInput", "windowX", "windowY" })
        EXPECT_TRUE (settings->containsKey (key)) << key << "\n"
                                                  << home.settingsFile().loadFileAsString();

    EXPECT_EQ (fontFolders(), fontFoldersBefore) << "the run's typeface files were left behind";
}

namespace
{
/** Where the program's window (placed by no window manager, at 100 %) has what the user clicks to
    reach the setup screen (the source after live, then the source itself), and the DON'T SAVE of the prompt a quit with unsaved changes opens:
    the same editor and prompt laid out in this process. */
struct ReloadQuitClicks
{
    ReloadQuitClicks()
    {
        EditorFixture f (true);
        auto& editor = *f.editor;
        EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (designWidth, designHeight));

        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "INSTR")
                nextSource = button->getBounds().getCentre();

        sourceSelector = TanvoEditorTestAccess::getSourceSelector (editor).getBounds().getCentre();

        tanvo::editor::ChoiceDialogComponent prompt ("UNSAVED PROJECT", "Save changes before leaving this project?", "SAVE",
                                                     "DON'T SAVE", {}, {}, "CANCEL", {});
        prompt.setBounds (editor.getLocalBounds());
        dontSave = prompt.getSecondaryButton().getBounds();
        setupTitle = tanvo::editor::instrument::computeSetupLayout (designWidth, designHeight).title;
    }

    juce::Point<int> nextSource, sourceSelector;
    juce::Rectangle<int> dontSave, setupTitle;
};

void runXdotool (const XvfbSession& screen, const juce::StringArray& arguments)
{
    TestProcess xdotool (juce::File ("/usr/bin/xdotool"), arguments, screen.environment(),
                         juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
    EXPECT_EQ (xdotool.waitForExit (tanvo::test::toolPatience).value_or (-1), 0) << xdotool.readOutput();
}

void pressKeyInWindow (const XvfbSession& screen, const WindowInfo& window, const juce::String& key)
{
    runXdotool (screen, { "key", "--window", window.id, key });
}

/** A click at a point of the window, wherever the window stands at that moment: the program may
    still be moving it to its place when a start's window first shows. */
void clickInWindow (const XvfbSession& screen, const WindowInfo& window, juce::Point<int> at)
{
    runXdotool (screen, { "mousemove", "--window", window.id, juce::String (at.x), juce::String (at.y), "click", "1" });
}

std::vector<std::uint32_t> windowPixels (const XvfbSession& screen, const WindowInfo& window, juce::Rectangle<int> area)
{
    return readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) window.id.getHexValue64(), area.getX(), area.getY(),
                             area.getWidth(), area.getHeight());
}

/** The instruments the reload marks the program left in the home name, joined by ", ". */
juce::String reloadMarkIn (const AppHome& home)
{
    const auto folder = uiSettingsFileOf (home).getSiblingFile (getInstrumentReloadMarkFolder().getFileName());
    return readInstrumentReloadMarks (folder).joinIntoString (", ");
}
} // namespace

// The slow instrument saved as the last choice: the setup screen reloads it by itself. A quit while
// its binary still loads (the window closed, DON'T SAVE at the prompt), with the screen still open
// or after Esc closed it, ends the program normally, which is no crash: no reload mark stays
// behind, and the next start reloads the instrument.
TEST (WindowApp, AQuitDuringAnAutomaticReloadLeavesNoCrashMarkAndTheNextStartReloads)
{
    XvfbSession screen ({ 1280, 1024 }, XvfbSession::WindowManager::none);
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "no xdotool";

    AppHome home ("window-reload-quit");
    home.writeSettings ({ { "shouldMuteInput", "0" } });
    const auto display = screen.environment();
    const ReloadQuitClicks clicks;

    const auto slow = installKnownSlowInstrument (home, true);
    ASSERT_TRUE (juce::File (slow.fileOrIdentifier).isDirectory());

    const auto gate = home.folder.getChildFile ("gate");
    home.environment.set ("TANVO_TEST_INSTRUMENT_LOAD_GATE", gate.getFullPathName().toStdString());
    const auto binaryLoaded = home.folder.getChildFile ("slow-binary-loaded");
    home.environment.set ("TANVO_TEST_INSTRUMENT_LOADED_MARK", binaryLoaded.getFullPathName().toStdString());

    // The user turns the source to the virtual instrument (an unsaved change) and opens its screen,
    // whose reload begins.
    const auto openSetupScreen = [&] (TestProcess& app) -> std::optional<WindowInfo>
    {
        const auto window = screen.waitForWindowSize ("Tanvo", { designWidth, designHeight }, windowTimeout);

        if (! window.has_value())
            return std::nullopt;

        clickInWindow (screen, *window, clicks.nextSource);
        clickInWindow (screen, *window, clicks.sourceSelector);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return isInstrumentBinaryMapped ("TanvoTestSlow", app.getPid()); }, 30000))
            << "the screen did not reload the instrument\n" << app.readOutput();
        return window;
    };

    // The window closed, and DON'T SAVE pressed once the prompt shows: it dims what is behind it,
    // where nothing else moves (the setup screen's title, or the editor's header there).
    const auto quitWithoutSaving = [&] (TestProcess& app, const WindowInfo& window)
    {
        const auto before = windowPixels (screen, window, clicks.setupTitle);
        ASSERT_TRUE (screen.closeWindow (window));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return windowPixels (screen, window, clicks.setupTitle) != before; }, 30000))
            << "no prompt\n" << app.readOutput();
        clickInWindow (screen, window, clicks.dontSave.getCentre());
        const auto exit = app.waitForExit (60000);
        ASSERT_TRUE (exit.has_value()) << app.readOutput();
        EXPECT_EQ (*exit, 0) << app.readOutput();
    };

    for (const auto escapeFirst : { false, true })
    {
        SCOPED_TRACE (escapeFirst ? "the screen closed with Esc" : "the screen open");
        auto app = home.start ({}, &display);
        const auto window = openSetupScreen (*app);
        ASSERT_TRUE (window.has_value()) << app->readOutput();
        ASSERT_EQ (reloadMarkIn (home), slow.createIdentifierString()) << "the reload wrote no mark";

        if (escapeFirst)
        {
            const auto title = windowPixels (screen, *window, clicks.setupTitle);
            pressKeyInWindow (screen, *window, "Escape");
            ASSERT_TRUE (pumpMessagesUntil ([&] { return windowPixels (screen, *window, clicks.setupTitle) != title; }, 30000))
                << "the screen stayed\n" << app->readOutput();
        }

        quitWithoutSaving (*app, *window);
        EXPECT_FALSE (binaryLoaded.exists()) << "the binary had loaded before the quit";
        EXPECT_EQ (reloadMarkIn (home), "") << "the next start takes the quit for a crash";
    }

    ASSERT_TRUE (gate.create());
    {
        auto app = home.start ({}, &display);
        const auto window = openSetupScreen (*app);
        ASSERT_TRUE (window.has_value()) << app->readOutput();
        EXPECT_TRUE (waitForFile (binaryLoaded, 30000)) << "the next start did not reload the instrument\n" << app->readOutput();
        quitWithoutSaving (*app, *window);
        EXPECT_EQ (reloadMarkIn (home), "");
    }
}
