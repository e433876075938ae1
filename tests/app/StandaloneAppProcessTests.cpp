// The real program started without a display: as a scan worker, and as the program without a
// window. See WindowAppTests.cpp for the windowed program.

#include "AppTestSupport.h"
#include "app/ScanWorker.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
const char* const savedMissingInterface =
    "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"Missing Interface\" "
    "audioOutputDeviceName=\"Missing Interface\" audioDeviceRate=\"44100.0\" audioDeviceBufferSize=\"256\"/>";
}

TEST (AppProcess, ScanWorkerRefusesWhatItCannotServeAndWritesNothing)
{
    AppHome home ("worker");
    const auto request = home.configFolder().getChildFile ("Morvel Sound/Tanvo/VST3ScanRequest.txt");

    struct Case
    {
        const char* name;
        const char* request; // nullptr: no request file
        juce::StringArray arguments;
    };

    const Case cases[] = {
        { "no request file", nullptr, { "--tanvo-vst3-scan-worker" } },
        { "two paths", "/a/One.vst3\n/b/Two.vst3", { "--tanvo-vst3-scan-worker" } },
        { "empty request", "\n\n", { "--verbose", "--tanvo-vst3-scan-worker" } },
        { "a request it cannot serve yet", "/a/One.vst3", { "--tanvo-vst3-scan-worker" } },
    };

    for (const auto& c : cases)
    {
        request.getParentDirectory().deleteRecursively();

        if (c.request != nullptr)
        {
            ASSERT_TRUE (request.getParentDirectory().createDirectory() && request.replaceWithText (c.request));
        }

        const auto before = home.listConfigFiles();
        auto worker = home.start (c.arguments);

        EXPECT_EQ (worker->waitForExit (20000), scanWorkerRefused) << c.name << "\n" << worker->readOutput();
        EXPECT_EQ (home.listConfigFiles(), before) << c.name; // no settings written, request left in place
    }
}

TEST (AppProcess, HeadlessRunQuitsCleanlyAndStoresItsDevice)
{
    AppHome home ("headless");
    home.writeSettings ({ { "filterState", "c3RhbGUgc3RhdGU=" } }); // an older run's processor state

    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    const auto settings = home.readSettings();
    const auto setup = settings->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr) << home.settingsFile().loadFileAsString();
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Null Interface");
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceRate"), "48000.0");
    EXPECT_TRUE (settings->containsKey ("shouldMuteInput"));
    EXPECT_FALSE (settings->containsKey ("filterState"));
    EXPECT_FALSE (settings->containsKey ("windowX")); // no window without a display
    EXPECT_FALSE (app->readOutput().contains ("Audio interface unavailable"));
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
