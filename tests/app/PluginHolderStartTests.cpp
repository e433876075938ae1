/*
 * Checks which audio device the program's start opens and what the settings file remembers of it
 * afterwards, with a fake device type in place of the system's. A test puts a saved setup into the
 * settings, start() builds the holder from it, and the assertions read the device manager, the
 * processor and, once the holder is gone, the stored setup. The settings object belongs to the
 * fixture and outlives the holders, which write to it as they are destroyed. The pointer to the
 * fake type is filled while start() runs, so a test may use it only after that.
 */
#include <gtest/gtest.h>

#include "app/PluginHolderStart.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/FakeAudioDeviceType.h"

using namespace tanvo;
using tanvo::test::FakeAudioDeviceType;
using tanvo::test::FakeDeviceSpec;

namespace
{
// Six inputs are more than the four the first test's saved setup enables, so a channel mask that
// was ignored would show.
FakeDeviceSpec makeInterface (const juce::String& name)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.inputChannelNames = { "In 1", "In 2", "In 3", "In 4", "In 5", "In 6" };
    spec.outputChannelNames = { "Out 1", "Out 2" };
    spec.sampleRates = { 44100.0, 48000.0 };
    spec.rateReportedWhileClosed = 48000.0;
    return spec;
}

/** The application settings file of a test, and the device types the holder sees: only the
    tests' own "Studio" type with the interface "Interface", nothing of the system's. */
class PluginHolderStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleted before the settings object is made on the same path, so no values left by an
        // interrupted run can reach the test.
        getApplicationSettingsFile().deleteFile();
        settings = std::make_unique<SharedPropertiesFile> (getApplicationSettingsFile(), makeApplicationSettingsOptions());
    }

    void TearDown() override
    {
        // The settings object goes before its file: a properties file may write pending changes
        // when destroyed, which would bring the deleted file back.
        settings = nullptr;
        getApplicationSettingsFile().deleteFile();
    }

    // An empty openError lets the device open; any other text is the error it fails with. The
    // types are replaced inside the callback because the device is already open, or has failed,
    // when createPluginHolder returns.
    PluginHolderStart start (const juce::String& openError = {}, int dropoutCount = -1)
    {
        return createPluginHolder (*settings, [openError, dropoutCount, this] (juce::AudioDeviceManager& manager)
        {
            FakeAudioDeviceType::removeAllTypes (manager);
            auto spec = makeInterface ("Interface");
            spec.openError = openError;
            spec.dropoutCount = dropoutCount;
            studio = &FakeAudioDeviceType::addTo (manager, "Studio");
            studio->addInput (spec).addOutput (spec);
        });
    }

    // Must come before start(), which reads the stored setup while it builds the holder.
    void storeSetup (const juce::String& xml)
    {
        settings->setValue (appSettingsKeys::audioSetup, juce::parseXML (xml).get());
    }

    std::unique_ptr<SharedPropertiesFile> settings;
    // Belongs to the device manager of the latest start(), so it is null before the first one and
    // must not be used after that holder is gone.
    FakeAudioDeviceType* studio = nullptr;
};
} // namespace

TEST_F (PluginHolderStartTest, OpensTheSavedDeviceAndResetsTheSession)
{
    // The mask 1111 enables inputs 0 to 3 of the six. The saved rate of 44100 differs from the
    // 48000 the closed device reports, so the rate check below can tell which one was used.
    storeSetup ("<DEVICESETUP deviceType=\"Studio\" audioInputDeviceName=\"Interface\" audioOutputDeviceName=\"Interface\" "
                "audioDeviceRate=\"44100.0\" audioDeviceInChans=\"1111\"/>");
    settings->setValue (appSettingsKeys::filterState, "stale processor state");

    auto result = start ({}, 7);
    ASSERT_NE (result.holder, nullptr);
    EXPECT_EQ (result.deviceError, "");

    auto& manager = result.holder->deviceManager;
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Studio");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0); // the interface's own rate, not the saved one
    // One opening means the start did not first try another setup and then reopen the device.
    EXPECT_EQ (studio->getDevicesOpened(), 1);

    EXPECT_FALSE (settings->containsKey (appSettingsKeys::filterState));
    EXPECT_EQ (result.holder->settings.get(), settings.get()); // the holder now writes the user's file

    auto* processor = dynamic_cast<TanvoAudioProcessor*> (result.holder->processor.get());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getColumnCount(), 5);
    EXPECT_EQ (processor->inputChannelMap[3].load(), 3);  // the device's four inputs
    // With four inputs open, entry 3 is the last that has a channel and entry 4 holds -1 for none.
    EXPECT_EQ (processor->inputChannelMap[4].load(), -1);
    // The callback reads the running device's count of dropouts.
    EXPECT_EQ (processor->getDeviceDropouts().read(), 7);

    // The holder stores the device it runs when it goes.
    result.holder = nullptr;
    const auto stored = settings->getXmlValue (appSettingsKeys::audioSetup);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "Interface");
    EXPECT_TRUE (settings->containsKey (appSettingsKeys::shouldMuteInput));
}

TEST_F (PluginHolderStartTest, FirstStartOpensTheDefaultDevices)
{
    auto result = start();
    EXPECT_EQ (result.deviceError, "");
    ASSERT_NE (result.holder->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (result.holder->deviceManager.getAudioDeviceSetup().inputDeviceName, "Interface");
}

// A holder stores its running device when it goes, whoever picked it. Each case checks what is
// left after that: the device in force if it was confirmed in Settings, otherwise the setup saved
// earlier, otherwise nothing.
TEST_F (PluginHolderStartTest, OnlyTheUsersChoiceOfDeviceOutlivesTheRun)
{
    const juce::String saved = "<DEVICESETUP deviceType=\"Studio\" audioInputDeviceName=\"Interface\" "
                               "audioOutputDeviceName=\"Interface\" audioDeviceRate=\"48000.0\"/>";
    const juce::String busy = "The device is in use by another application";

    struct Case
    {
        const char* name;
        bool setupSaved;
        bool deviceFails;      // then the program opens a device of its own, as a project's setup does
        bool chosenInSettings; // the settings window's OK stores the device in force
    };

    const Case cases[] = {
        { "saved device failed, another one opened by the program", true, true, false },
        { "saved device failed, the user chose one in Settings", true, true, true },
        { "saved device opened", true, false, false },
        { "first start on the default devices", false, false, false },
        { "first start, the device confirmed in Settings", false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one settings file, so the setup kept by the case before would turn a
        // first start into a saved one.
        settings->removeValue (appSettingsKeys::audioSetup);

        if (c.setupSaved)
            storeSetup (saved);

        auto result = start (c.deviceFails ? busy : juce::String());
        ASSERT_NE (result.holder, nullptr);
        auto& manager = result.holder->deviceManager;

        if (c.deviceFails)
        {
            EXPECT_EQ (result.deviceError, busy);
            EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
            EXPECT_EQ (makeAudioInterfaceAlertMessage (result.deviceError), busy + "\nOpen Settings to select an audio device.");

            // start() gave the error to the input and the output alike, so both are cleared before
            // the device can open.
            studio->findSpec ("Interface", true)->openError = {};
            studio->findSpec ("Interface", false)->openError = {};
            auto setup = manager.getAudioDeviceSetup();
            setup.inputDeviceName = setup.outputDeviceName = "Interface";
            // Unlike the 48000 in the saved setup, so the comparison at the end can tell the two
            // apart.
            setup.sampleRate = 44100.0;
            // Passing true makes the manager treat this setup as an explicit choice, so its state
            // describes the program's device and could replace the user's.
            ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        }

        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

        if (c.chosenInSettings)
            result.holder->saveAudioDeviceState();

        // Taken now because the manager goes with the holder.
        const auto inForce = manager.createStateXml();
        ASSERT_NE (inForce, nullptr);
        // The holder has to be destroyed inside the callback, since its destruction is what stores
        // the running device.
        destroyHolderKeepingChosenDevice (*settings, [&result] { result.holder = nullptr; });

        EXPECT_TRUE (settings->containsKey (appSettingsKeys::shouldMuteInput)) << "the holder stored its mute as it went";
        const auto kept = settings->getXmlValue (appSettingsKeys::audioSetup);

        if (c.chosenInSettings)
        {
            ASSERT_NE (kept, nullptr);
            EXPECT_TRUE (kept->isEquivalentTo (inForce.get(), false)) << kept->toString();
        }
        else if (c.setupSaved)
        {
            ASSERT_NE (kept, nullptr);
            // In the failed case the device in force ran at 44100, yet the setup kept must still
            // say 48000. The false makes the order of attributes count as well.
            EXPECT_TRUE (kept->isEquivalentTo (juce::parseXML (saved).get(), false)) << kept->toString();
        }
        else
        {
            EXPECT_EQ (kept, nullptr) << "nothing was chosen: the next start picks the defaults again";
        }
    }
}
