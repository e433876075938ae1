// Device restore against the real JACK server (dummy driver) that scripts/test.sh starts.

#include "AppTestSupport.h"
#include "app/AudioDeviceRestore.h"
#include "app/PluginHolderStart.h"
#include "platform/SettingsFiles.h"

#include <juce_audio_devices/juce_audio_devices.h>

using namespace tanvo;
using namespace tanvo::test;

namespace
{
int jackRate()
{
    const char* value = std::getenv ("TANVO_JACK_RATE");
    return value != nullptr ? std::atoi (value) : 48000;
}

bool jackServerRunning()
{
    return std::getenv ("TANVO_JACK_SERVER_RUNNING") != nullptr;
}

/** Waits until the JACK server lists a port of the named client; false when it has not within the time. */
bool waitForJackClient (const juce::String& client, int timeoutMilliseconds)
{
    for (int waited = 0; waited < timeoutMilliseconds; waited += 100)
    {
        juce::ChildProcess ports;

        if (ports.start ("jack_lsp") && ports.readAllProcessOutput().contains (client + ":"))
            return true;

        juce::Thread::sleep (100);
    }

    return false;
}
} // namespace

TEST (AudioDevice, FirstStartRestoreOpensJackAtTheServersRate)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    juce::AudioDeviceManager manager;
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("audioDeviceRate", "44100.0");

    ASSERT_EQ (restoreDeviceSetup (manager, setup, false, true), "");
    EXPECT_EQ (setup.getStringAttribute ("deviceType"), "JACK");
    // The rate is left to the device opened next, which runs at the server's.
    EXPECT_EQ (setup.getDoubleAttribute ("audioDeviceRate"), 0.0);

    ASSERT_EQ (manager.initialise (32, 2, &setup, false), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ ((int) device->getCurrentSampleRate(), jackRate());
    EXPECT_EQ ((int) manager.getAudioDeviceSetup().sampleRate, jackRate());

    // Read again while the device is open, the rate comes from it.
    juce::AudioDeviceManager::AudioDeviceSetup again = manager.getAudioDeviceSetup();
    ASSERT_EQ (readInterfaceSampleRate (manager.getCurrentDeviceTypeObject(), again, device), "");
    EXPECT_EQ ((int) again.sampleRate, jackRate());
    EXPECT_GT (getDeviceInputChannels (manager).countNumberOfSetBits(), 0);
}

TEST (AudioDevice, HolderIsBuiltWithoutListingJackWhichTheDeviceOpeningLists)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    const std::string server = std::getenv ("JACK_DEFAULT_SERVER");
    const juce::TemporaryFile file (".settings");
    SharedPropertiesFile settings (file.getFile(), makeApplicationSettingsOptions());

    const auto holder = createPluginHolderWithoutDevice (settings);
    auto& manager = holder->deviceManager;
    EXPECT_EQ (std::string (std::getenv ("JACK_DEFAULT_SERVER")), server);

    const auto jackDeviceCount = [&manager]
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                return type->getDeviceNames (true).size() + type->getDeviceNames (false).size();

        return -1;
    };

    // Listing JACK opens a client on the server: none was opened before the window could show.
    EXPECT_EQ (jackDeviceCount(), 0);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    // A first start: the device opening lists JACK and picks it, as when the list came earlier.
    const auto start = openSavedDevice (*holder, settings, nullptr);
    EXPECT_EQ (start.deviceError, "");
    EXPECT_GT (jackDeviceCount(), 0);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ ((int) manager.getCurrentAudioDevice()->getCurrentSampleRate(), jackRate());
}

TEST (AudioDevice, ProgramsFirstStartPicksJack)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    AppHome home ("jack-first-start");
    home.environment.set ("JACK_DEFAULT_SERVER", std::getenv ("JACK_DEFAULT_SERVER"));

    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    EXPECT_TRUE (waitForJackClient ("Tanvo", 20000)) << "the program's ports on the server\n"
                                                     << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    // The first start's device is not a choice of the user's: the next start picks again.
    EXPECT_FALSE (home.readSettings()->containsKey ("audioSetup")) << home.settingsFile().loadFileAsString();
}

TEST (AudioDevice, AStartWithTheSavedAlsaEmptyWhileJackRunsSaysSo)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    // What a first start without a JACK server left in older versions: ALSA, no device. ALSA lists
    // nothing here.
    AppHome home ("jack-after-alsa");
    home.environment.set ("JACK_DEFAULT_SERVER", std::getenv ("JACK_DEFAULT_SERVER"));
    const auto emptyAlsa = home.configFolder().getSiblingFile ("empty-alsa.conf");
    ASSERT_TRUE (emptyAlsa.replaceWithText ("\n"));
    home.environment.set ("ALSA_CONFIG_PATH", emptyAlsa.getFullPathName().toStdString());

    const juce::String saved = "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"\" audioOutputDeviceName=\"\"/>";
    home.writeSettings ({ { "audioSetup", saved } });

    // Without a display the alert goes to the error output.
    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    // The interrupt must not meet the start's look at the JACK server (it cuts its socket read).
    EXPECT_TRUE (waitForOutput (*app, "No ALSA audio device is available, but JACK has audio devices.")) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0);
    const auto output = app->readOutput();
    EXPECT_TRUE (output.contains ("Audio interface unavailable")) << output;
    EXPECT_TRUE (output.contains ("No ALSA audio device is available, but JACK has audio devices.")) << output;

    // Nothing was chosen meanwhile: the saved setup stays for the next start.
    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
}
