// The real program started without a display: as a scan worker, and as the program without a
// window. See WindowAppTests.cpp for the windowed program.

#include "AppTestSupport.h"
#include "instrument/PluginScan.h"

#include "support/NotARegularFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace tanvo;
using namespace tanvo::test;

namespace
{
const char* const savedMissingInterface =
    "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"Missing Interface\" "
    "audioOutputDeviceName=\"Missing Interface\" audioDeviceRate=\"44100.0\" audioDeviceBufferSize=\"256\"/>";
}

TEST (AppProcess, ScanWorkerServesOneRequestAndRefusesAnyOther)
{
    AppHome home ("worker");
    const auto scanFolder = home.configFolder().getChildFile ("Morvel Sound/Tanvo");
    const auto request = scanFolder.getChildFile ("VST3ScanRequest.txt");
    const auto uiSettingsFile = scanFolder.getChildFile ("Tanvo UI.settings");

    const auto bundle = home.folder.getChildFile (".vst3/TanvoTestSine.vst3");
    ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (bundle));

    auto openCache = [&uiSettingsFile]
    {
        auto options = makeUiSettingsOptions();
        options.processLock = nullptr;
        return std::make_unique<juce::PropertiesFile> (uiSettingsFile, options);
    };

    struct Case
    {
        const char* name;
        const char* request; // nullptr: no request file
        juce::StringArray arguments;
    };

    const Case refusals[] = {
        { "no request file", nullptr, { "--tanvo-vst3-scan-worker" } },
        { "two paths", "/a/One.vst3\n/b/Two.vst3", { "--tanvo-vst3-scan-worker" } },
        { "empty request", "\n\n", { "--verbose", "--tanvo-vst3-scan-worker" } },
    };

    // Reading the cache takes the settings file's inter-process lock, which leaves its lock file.
    auto listSettingsFiles = [&home]
    {
        juce::StringArray names;

        for (const auto& name : home.listConfigFiles())
            if (! name.endsWith (".lock"))
                names.add (name);

        return names;
    };

    for (const auto& c : refusals)
    {
        scanFolder.deleteRecursively();
        juce::KnownPluginList cached;
        cached.addToBlacklist ("/a/Broken.vst3");
        openCache()->setValue (pluginCacheKey, cached.createXml()->toString());

        if (c.request != nullptr)
        {
            ASSERT_TRUE (request.replaceWithText (c.request));
        }

        const auto before = listSettingsFiles();
        const auto settingsBefore = uiSettingsFile.loadFileAsString();
        auto worker = home.start (c.arguments);

        EXPECT_EQ (worker->waitForExit (20000), scanWorkerRefused) << c.name << "\n" << worker->readOutput();
        EXPECT_EQ (listSettingsFiles(), before) << c.name; // no settings written, request left in place
        EXPECT_EQ (uiSettingsFile.loadFileAsString(), settingsBefore) << c.name;
    }

    // One path: the bundle is scanned into the cache beside what it held, and the request removed.
    ASSERT_TRUE (writeScanRequest (request, bundle.getFullPathName()));
    auto worker = home.start ({ "--tanvo-vst3-scan-worker" });
    EXPECT_EQ (worker->waitForExit (30000), scanWorkerSucceeded) << worker->readOutput();
    EXPECT_FALSE (request.exists());

    juce::KnownPluginList found;
    const auto xml = juce::parseXML (openCache()->getValue (pluginCacheKey));
    ASSERT_NE (xml, nullptr);
    found.recreateFromXml (*xml);
    ASSERT_EQ (found.getNumTypes(), 1);
    EXPECT_EQ (found.getTypes()[0].name, "Tanvo Test Sine");
    EXPECT_EQ (found.getTypes()[0].fileOrIdentifier, bundle.getFullPathName());
    EXPECT_EQ (found.getBlacklistedFiles(), juce::StringArray ("/a/Broken.vst3"));
}

TEST (AppProcess, AScanWorkerLeavesADamagedSettingsFileToTheProgramsOwnProcess)
{
    // The worker cannot tell the user: it neither writes over the file nor moves it aside, so that
    // the window's process does both when it next reads it, and says so.
    AppHome home ("worker-damaged");
    const auto scanFolder = home.configFolder().getChildFile ("Morvel Sound/Tanvo");
    const auto uiSettingsFile = scanFolder.getChildFile ("Tanvo UI.settings");
    const auto bundle = home.folder.getChildFile (".vst3/TanvoTestSine.vst3");
    ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (bundle));
    ASSERT_TRUE (scanFolder.createDirectory());

    const juce::String damaged = "<PROPERTIES><VALUE name=\"qviWrappingKey\" val=\"00112233\"/>";
    ASSERT_TRUE (uiSettingsFile.replaceWithText (damaged));
    ASSERT_TRUE (writeScanRequest (scanFolder.getChildFile ("VST3ScanRequest.txt"), bundle.getFullPathName()));

    auto worker = home.start ({ "--tanvo-vst3-scan-worker" });
    EXPECT_EQ (worker->waitForExit (30000), scanWorkerSucceeded) << worker->readOutput();
    EXPECT_EQ (uiSettingsFile.loadFileAsString(), damaged);

    for (const auto& name : home.listConfigFiles())
        EXPECT_FALSE (name.contains (".damaged")) << name;
}

TEST (AppProcess, HeadlessRunTellsOfASettingsFileKeptAsideByItsLastSave)
{
    AppHome home ("headless-damaged");
    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();

    // Spoilt while the program runs; the settings it saves as it quits meet it.
    const juce::String damaged = "<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/>";
    ASSERT_TRUE (home.settingsFile().replaceWithText (damaged));
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    const auto kept = home.settingsFile().getSiblingFile ("Tanvo.settings.damaged");
    EXPECT_EQ (kept.loadFileAsString(), damaged);
    EXPECT_TRUE (app->readOutput().contains ("it was kept as " + kept.getFullPathName())) << app->readOutput();
    EXPECT_TRUE (home.readSettings()->containsKey ("shouldMuteInput")) << "the run's settings are saved afresh";
}

TEST (AppProcess, ANamedPipeOrAFolderAtTheSettingsPathIsToldAndLeftAndTheStartGoesOn)
{
    // A named pipe's read would wait for a writer forever, and the start with it.
    for (const auto& kind : notRegularFiles)
    {
        SCOPED_TRACE (kind.name);
        AppHome home ("headless-not-a-file");
        ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (kind.make (home.settingsFile()));

        auto app = home.start();
        ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
        EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();
        EXPECT_TRUE (app->readOutput().contains ("Settings file cannot be read: changes will not be kept.")) << app->readOutput();

        EXPECT_EQ (fileTypeAt (home.settingsFile()), kind.type) << "left in place";

        for (const auto& name : home.listConfigFiles())
            EXPECT_FALSE (name.contains (".damaged")) << name;
    }
}

TEST (AppProcess, HeadlessRunQuitsCleanlyAndKeepsTheDeviceSetupAsTheUserLeftIt)
{
    AppHome home ("headless");
    home.writeSettings ({ { "filterState", "c3RhbGUgc3RhdGU=" } }); // an older run's processor state

    // A first start opens the default device and stores the rest of its settings, not that device:
    // only a choice in Settings is the user's.
    {
        auto app = home.start();
        ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
        EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();
        EXPECT_FALSE (app->readOutput().contains ("Audio interface unavailable"));

        const auto settings = home.readSettings();
        EXPECT_TRUE (settings->containsKey ("shouldMuteInput")) << home.settingsFile().loadFileAsString();
        EXPECT_FALSE (settings->containsKey ("audioSetup")) << home.settingsFile().loadFileAsString();
        EXPECT_FALSE (settings->containsKey ("filterState"));
        EXPECT_FALSE (settings->containsKey ("windowX")); // no window without a display
    }

    // A saved setup opens (at the interface's own rate) and is kept as it was written.
    const juce::String saved = "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"\" "
                               "audioOutputDeviceName=\"Null Interface\" audioDeviceRate=\"44100.0\"/>";
    home.writeSettings ({ { "audioSetup", saved } });
    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();
    EXPECT_FALSE (app->readOutput().contains ("Audio interface unavailable")) << app->readOutput();

    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (setup->isEquivalentTo (juce::parseXML (saved).get(), false)) << setup->toString();
}

TEST (AppProcess, HeadlessDeviceFailureIsReportedAndTheUsersSetupKept)
{
    AppHome home ("headless-failure", AlsaInterface::broken);
    home.writeSettings ({ { "audioSetup", savedMissingInterface } });

    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    // The missing interface was replaced by the type's default one, which cannot be opened.
    EXPECT_TRUE (app->readOutput().contains ("Audio interface unavailable: The interface did not report a valid sample rate. "
                                             "Release it from other audio applications and try again.\n"
                                             "Open Settings to select an audio device."))
        << app->readOutput();

    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (setup->isEquivalentTo (juce::parseXML (savedMissingInterface).get(), false))
        << setup->toString();
}

TEST (AppProcess, AStartWithoutTheSavedDeviceOrAnyDeviceTellsWhy)
{
    struct Case
    {
        const char* label;
        const char* saved; // nullptr: a first start
        const char* reason;
    };

    const Case cases[] = {
        { "ALSA saved, no card", R"(<DEVICESETUP deviceType="ALSA" audioInputDeviceName="Studio Interface" audioOutputDeviceName="Studio Interface"/>)",
          "No ALSA audio device is available." },
        { "a first start without a JACK server or a card", nullptr, "No audio device is available." },
    };

    for (const auto& c : cases)
    {
        AppHome home ("headless-no-device", AlsaInterface::none);

        if (c.saved != nullptr)
            home.writeSettings ({ { "audioSetup", c.saved } });

        auto app = home.start();
        ASSERT_TRUE (home.waitUntilStarted (*app)) << c.label << ": " << app->readOutput();
        EXPECT_TRUE (waitForOutput (*app, c.reason)) << c.label << ": " << app->readOutput();
        EXPECT_EQ (quitWithInterrupt (*app), 0) << c.label << ": " << app->readOutput();
        EXPECT_TRUE (app->readOutput().contains (juce::String ("Audio interface unavailable: ") + c.reason + "\nOpen Settings to select an audio device."))
            << c.label << ": " << app->readOutput();

        // Nothing was chosen meanwhile: the next start looks for the saved device again.
        const auto kept = home.readSettings()->getXmlValue ("audioSetup");

        if (c.saved != nullptr)
        {
            ASSERT_NE (kept, nullptr) << c.label;
            EXPECT_TRUE (kept->isEquivalentTo (juce::parseXML (c.saved).get(), false)) << c.label << ": " << kept->toString();
        }
        else
        {
            EXPECT_EQ (kept, nullptr) << c.label;
        }
    }
}
