// Device restore against the real JACK server (dummy driver) that scripts/test.sh starts.

#include "AppTestSupport.h"
#include "app/AudioDeviceRestore.h"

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
    EXPECT_EQ (setup.getDoubleAttribute ("audioDeviceRate"), (double) jackRate());

    ASSERT_EQ (manager.initialise (32, 2, &setup, false), "");
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ ((int) device->getCurrentSampleRate(), jackRate());
    EXPECT_GT (getDeviceInputChannels (manager).countNumberOfSetBits(), 0);
}

TEST (AudioDevice, ProgramsFirstStartPicksJack)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "no JACK server for device tests (TANVO_JACK_SERVER_RUNNING not set)";

    AppHome home ("jack-first-start");
    home.environment.set ("JACK_DEFAULT_SERVER", std::getenv ("JACK_DEFAULT_SERVER"));

    auto app = home.start();
    ASSERT_TRUE (home.waitUntilStarted (*app)) << app->readOutput();
    EXPECT_EQ (quitWithInterrupt (*app), 0) << app->readOutput();

    const auto setup = home.readSettings()->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr) << home.settingsFile().loadFileAsString();
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), (double) jackRate());
}
