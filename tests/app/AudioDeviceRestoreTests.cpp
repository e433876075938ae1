/*
 * Runs the device restore on saved DEVICESETUP elements against managers filled with fake device
 * types, so the outcome depends on listed devices and reported rates, not on the machine's
 * hardware. The restore rewrites the element in place and returns an error text, empty when the
 * start may go on; the tests read both. Its two flags say whether the element is a saved choice or
 * a first start, and whether the rate is to follow the interface. The manager stays without a
 * device until initialise receives the rewritten element, as the tests that open one do. The later
 * tests cover the helpers around it: rate formatting, the open device's inputs, and the input
 * channels that the processor's slots need.
 */
#include <gtest/gtest.h>

#include "app/AudioDeviceRestore.h"
#include "processor/ProcessorTestSupport.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/FakeAudioDeviceType.h"

using namespace tanvo;
using tanvo::test::FakeAudioDeviceType;
using tanvo::test::FakeDeviceSpec;

namespace
{
// Four inputs and no outputs, so the device can stand on the input side alone; a test that wants a
// two-sided device adds output names to the returned spec. A reported rate of 0 models a closed
// device that does not tell its rate.
FakeDeviceSpec inputDevice (const juce::String& name, juce::Array<double> rates = { 44100.0, 48000.0 }, double reported = 0.0)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.inputChannelNames = { "In 1", "In 2", "In 3", "In 4" };
    spec.sampleRates = rates;
    spec.rateReportedWhileClosed = reported;
    return spec;
}

// The counterpart with two outputs and no inputs. Its reported rate is separate from the input's,
// which lets a test make the two sides disagree.
FakeDeviceSpec outputDevice (const juce::String& name, juce::Array<double> rates = { 44100.0, 48000.0 }, double reported = 0.0)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.outputChannelNames = { "Out 1", "Out 2" };
    spec.sampleRates = rates;
    spec.rateReportedWhileClosed = reported;
    return spec;
}

/** A manager holding only the tests' own types: an interface-like type with two inputs and
    two outputs ("Studio"), and a second one ("Spare"). */
struct Devices
{
    // The order counts: the Desk devices come first and are the ones the tests expect as defaults
    // when a saved name is not found.
    Devices()
    {
        studio.addInput (inputDevice ("Desk In"))
              .addInput (inputDevice ("Interface In"))
              .addOutput (outputDevice ("Desk Out"))
              .addOutput (outputDevice ("Interface Out"));
        spare.addInput (inputDevice ("Spare In")).addOutput (outputDevice ("Spare Out"));
    }

    // Must stay declared before the two references, because their initialisers add types to it and
    // members are initialised in declaration order. Studio is added before Spare, which makes it
    // the type that a start with nothing saved is expected to take.
    juce::AudioDeviceManager manager;
    FakeAudioDeviceType& studio = FakeAudioDeviceType::addTo (manager, "Studio");
    FakeAudioDeviceType& spare = FakeAudioDeviceType::addTo (manager, "Spare");
};

// The attributes are pasted into the tag as they are, so they must be well-formed XML. parseXML
// returns null for malformed text, and the tests dereference the result without looking.
std::unique_ptr<juce::XmlElement> savedSetup (const juce::String& attributes)
{
    return juce::parseXML ("<DEVICESETUP " + attributes + "/>");
}
} // namespace

//==============================================================================
TEST (AudioDeviceRestore, MatchesSavedDevicesAgainstThosePresent)
{
    struct Case
    {
        const char* name;
        const char* saved;     // attributes of the saved DEVICESETUP; nullptr: nothing saved
        // The three expected values are what the element must hold after the restore has rewritten
        // it, not what was saved.
        const char* type;
        const char* input;
        const char* output;
    };

    const Case cases[] = {
        { "both present", "deviceType=\"Studio\" audioInputDeviceName=\"Interface In\" audioOutputDeviceName=\"Interface Out\"",
          "Studio", "Interface In", "Interface Out" },
        { "unplugged input takes the default input, the output stays",
          "deviceType=\"Studio\" audioInputDeviceName=\"USB Mic\" audioOutputDeviceName=\"Interface Out\"",
          "Studio", "Desk In", "Interface Out" },
        { "a saved empty input stays empty", "deviceType=\"Studio\" audioInputDeviceName=\"\" audioOutputDeviceName=\"Desk Out\"",
          "Studio", "", "Desk Out" },
        { "nothing saved: the first type's defaults", nullptr, "Studio", "Desk In", "Desk Out" },
        { "older single name for both sides", "deviceType=\"Spare\" audioDeviceName=\"Spare In\"", "Spare", "Spare In", "Spare Out" },
        { "missing type falls back to the current one", "deviceType=\"Gone\" audioInputDeviceName=\"Spare In\" audioOutputDeviceName=\"Spare Out\"",
          "Studio", "Desk In", "Desk Out" },
        { "names are case-sensitive", "deviceType=\"Studio\" audioInputDeviceName=\"interface in\" audioOutputDeviceName=\"INTERFACE OUT\"",
          "Studio", "Desk In", "Desk Out" },
    };

    // A new manager for each case keeps the fallback to the current type independent of the cases
    // before it.
    for (const auto& c : cases)
    {
        Devices devices;
        // With nothing saved there is still an element for the restore to fill in. Its empty names
        // look like a saved "no device", so the flag passed below has to tell them apart: saved,
        // an empty input stays empty; not saved, it becomes "Desk In".
        auto setup = c.saved != nullptr ? savedSetup (c.saved) : savedSetup ("audioInputDeviceName=\"\" audioOutputDeviceName=\"\"");

        EXPECT_EQ (restoreDeviceSetup (devices.manager, *setup, c.saved != nullptr, false), "") << c.name;
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), c.type) << c.name;
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), c.input) << c.name;
        EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), c.output) << c.name;
        // The older single name must not survive beside the two newer ones. In its case "Spare In"
        // is found among the inputs but not among the outputs, so the output becomes the default
        // "Spare Out" and the old attribute goes.
        EXPECT_FALSE (setup->hasAttribute ("audioDeviceName")) << c.name;
        EXPECT_EQ (devices.manager.getCurrentAudioDevice(), nullptr) << c.name; // nothing opened
    }
}

// In the table above Studio is both the first and the current type, so it cannot show which of the
// two a missing type falls back to. Making Spare current separates them.
TEST (AudioDeviceRestore, MissingTypeFallsBackToTheCurrentType)
{
    Devices devices;
    devices.manager.setCurrentAudioDeviceType ("Spare", true);
    // These names exist on Studio but not on Spare, so they cannot be carried over, and the input
    // has to become Spare's own default.
    auto setup = savedSetup ("deviceType=\"Gone\" audioInputDeviceName=\"Desk In\" audioOutputDeviceName=\"Desk Out\"");

    EXPECT_EQ (restoreDeviceSetup (devices.manager, *setup, true, false), "");
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "Spare");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "Spare In");

    // With no types left there is no current one to fall back to, and the restore must return an
    // error instead of an element naming a missing type.
    juce::AudioDeviceManager empty;
    FakeAudioDeviceType::removeAllTypes (empty);
    EXPECT_EQ (restoreDeviceSetup (empty, *setup, true, false), "No audio device type is available.");
}

TEST (AudioDeviceRestore, FirstStartPrefersARunningJackServer)
{
    for (const bool serverRunning : { false, true })
    {
        // ALSA is added before JACK, so picking JACK below cannot come from the order of the
        // types. JACK stays in the list without a server but has no devices, and that is what the
        // choice has to depend on.
        juce::AudioDeviceManager manager;
        FakeAudioDeviceType::addTo (manager, "ALSA").addInput (inputDevice ("hw:0")).addOutput (outputDevice ("hw:0"));
        auto& jack = FakeAudioDeviceType::addTo (manager, "JACK", false);

        if (serverRunning)
            jack.addDevice ([] { auto d = inputDevice ("system", { 48000.0 }, 48000.0); d.outputChannelNames = { "Out 1", "Out 2" }; return d; }());

        // Passed with the saved flag off, which makes it a first start. The same manager then
        // serves the saved ALSA choice, so the two results differ by the element and the flag
        // alone.
        auto blank = savedSetup ("audioInputDeviceName=\"\" audioOutputDeviceName=\"\"");
        EXPECT_EQ (restoreDeviceSetup (manager, *blank, false, true), "");
        EXPECT_EQ (blank->getStringAttribute ("deviceType"), serverRunning ? "JACK" : "ALSA");

        // A saved choice of ALSA stays ALSA even with the server running.
        auto saved = savedSetup ("deviceType=\"ALSA\" audioInputDeviceName=\"hw:0\" audioOutputDeviceName=\"hw:0\"");
        EXPECT_EQ (restoreDeviceSetup (manager, *saved, true, true), "");
        EXPECT_EQ (saved->getStringAttribute ("deviceType"), "ALSA");

        if (serverRunning)
        {
            // JACK's rate is the server's: the device the manager opens brings it, and no
            // extra client is created to ask.
            EXPECT_EQ (blank->getStringAttribute ("audioDeviceRate"), "0.0");
            EXPECT_EQ (jack.getDevicesCreated(), 0);
        }
    }
}

// The error needs both halves: the saved type lists nothing and the other type lists something.
// With both empty the start goes on, and with a device on the saved type its defaults or the saved
// empty choice stand.
TEST (AudioDeviceRestore, ASavedTypeWithNothingWhileTheOtherHasDevicesIsReported)
{
    // ALSA saved by a first start without a JACK server, then a start with the server running;
    // and the other way round, JACK saved while its server is down.
    struct Case
    {
        const char* label;
        const char* saved;
        // Chosen independently, so that the table can cover either type being empty, both empty
        // and both filled.
        bool alsaHasDevice, jackRuns;
        const char* error; // empty: the start goes on
    };

    const Case cases[] = {
        { "ALSA saved with nothing, JACK running", R"(deviceType="ALSA" audioInputDeviceName="" audioOutputDeviceName="")", false, true,
          "No ALSA audio device is available, but JACK has audio devices." },
        { "JACK saved, server down, ALSA has a device", R"(deviceType="JACK" audioInputDeviceName="system" audioOutputDeviceName="system")",
          true, false, "No JACK audio device is available, but ALSA has audio devices." },
        { "nothing anywhere", R"(deviceType="ALSA" audioInputDeviceName="" audioOutputDeviceName="")", false, false, "" },
        { "the saved type has devices: its defaults", R"(deviceType="ALSA" audioInputDeviceName="hw:9" audioOutputDeviceName="hw:9")",
          true, true, "" },
        { "no device chosen on a type that has some", R"(deviceType="ALSA" audioInputDeviceName="" audioOutputDeviceName="")", true, true, "" },
    };

    for (const auto& c : cases)
    {
        juce::AudioDeviceManager manager;
        auto& alsa = FakeAudioDeviceType::addTo (manager, "ALSA");
        auto& jack = FakeAudioDeviceType::addTo (manager, "JACK", false);

        if (c.alsaHasDevice)
            alsa.addInput (inputDevice ("hw:0")).addOutput (outputDevice ("hw:0"));

        if (c.jackRuns)
            jack.addDevice ([] { auto d = inputDevice ("system", { 48000.0 }, 48000.0); d.outputChannelNames = { "Out 1", "Out 2" }; return d; }());

        auto setup = savedSetup (c.saved);
        // The saved flag is on in every case here. On a first start the restore would be free to
        // pick the other type, and there would be nothing to report.
        EXPECT_EQ (restoreDeviceSetup (manager, *setup, true, false), c.error) << c.label;
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.label;
    }
}

// Here JACK never has a device, so the error cannot point to another type. It names the side that
// is missing: "audio device" when both are gone, "audio input device" or "audio output device"
// when one is.
TEST (AudioDeviceRestore, ASavedDeviceWithNothingToStandInForItAndAFirstStartWithoutAnyDeviceAreReported)
{
    struct Case
    {
        const char* label;
        const char* saved; // nullptr: a first start
        // Which sides of the one card "hw:0" are present. A saved "hw:1" is therefore always
        // missing, and "hw:0" can stand in for it on a side that has it.
        bool alsaInput, alsaOutput;
        const char* error; // empty: the start goes on
    };

    const Case cases[] = {
        { "the saved card is gone, nothing stands in", R"(deviceType="ALSA" audioInputDeviceName="hw:1" audioOutputDeviceName="hw:1")",
          false, false, "No ALSA audio device is available." },
        { "the saved input is gone, the output is there", R"(deviceType="ALSA" audioInputDeviceName="hw:1" audioOutputDeviceName="hw:0")",
          false, true, "No ALSA audio input device is available." },
        { "the saved output is gone, the input is there", R"(deviceType="ALSA" audioInputDeviceName="hw:0" audioOutputDeviceName="hw:1")",
          true, false, "No ALSA audio output device is available." },
        { "another card stands in", R"(deviceType="ALSA" audioInputDeviceName="hw:1" audioOutputDeviceName="hw:1")", true, true, "" },
        { "a first start without any device", nullptr, false, false, "No audio device is available." },
        { "a first start with a card", nullptr, true, true, "" },
    };

    for (const auto& c : cases)
    {
        juce::AudioDeviceManager manager;
        auto& alsa = FakeAudioDeviceType::addTo (manager, "ALSA");
        FakeAudioDeviceType::addTo (manager, "JACK", false); // no server

        if (c.alsaInput)
            alsa.addInput (inputDevice ("hw:0"));

        if (c.alsaOutput)
            alsa.addOutput (outputDevice ("hw:0"));

        // A null entry turns into blank names with the saved flag off. That changes the error from
        // "No ALSA audio device is available." to "No audio device is available.", since no type
        // was chosen.
        auto setup = c.saved != nullptr ? savedSetup (c.saved) : savedSetup ("audioInputDeviceName=\"\" audioOutputDeviceName=\"\"");
        EXPECT_EQ (restoreDeviceSetup (manager, *setup, c.saved != nullptr, true), c.error) << c.label;
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.label;
    }
}

// A rate the input reports wins over the saved one: 96000 reported against 44100 saved gives
// 96000. If the output does not offer it, the restore fails and does not settle on another rate.
TEST (AudioDeviceRestore, InterfaceRate)
{
    struct Case
    {
        const char* name;
        juce::Array<double> inputRates;
        // 0 and NaN both count as no report, after which the rate is chosen from those that both
        // sides offer.
        double inputReports;
        juce::Array<double> outputRates;
        double savedRate;
        const char* expectedError; // empty: success
        double expectedRate;
    };

    // For the common rates, an input with 44100 and 48000 and an output with 44100 give 44100,
    // although 48000 would otherwise come first. A saved 32000 that neither side offers is passed
    // over for 48000.
    const Case cases[] = {
        { "interface reports its rate", { 44100.0, 48000.0, 96000.0 }, 96000.0, { 44100.0, 48000.0, 96000.0 }, 44100.0, "", 96000.0 },
        { "output cannot run at the interface rate", { 48000.0, 96000.0 }, 96000.0, { 44100.0, 48000.0 }, 48000.0,
          "The selected input and output cannot run at the interface rate (96000 Hz). Choose a compatible output device.", 0.0 },
        { "odd rates keep their digits", { 88200.0 }, 88200.0, { 44100.0 }, 0.0,
          "The selected input and output cannot run at the interface rate (88200 Hz). Choose a compatible output device.", 0.0 },
        // A closed ALSA device reports no rate: the saved one when offered, else 48000, else 44100, else the first.
        { "silent interface keeps the saved rate", { 44100.0, 48000.0, 96000.0 }, 0.0, { 44100.0, 48000.0, 96000.0 }, 96000.0, "", 96000.0 },
        { "silent interface without the saved rate", { 44100.0, 48000.0 }, 0.0, { 44100.0, 48000.0 }, 32000.0, "", 48000.0 },
        { "silent interface without 48000", { 22050.0, 44100.0 }, 0.0, { 22050.0, 44100.0 }, 0.0, "", 44100.0 },
        { "silent interface with unusual rates", { 22050.0, 32000.0 }, 0.0, { 22050.0, 32000.0 }, 0.0, "", 22050.0 },
        { "the pair's common rates count", { 44100.0, 48000.0 }, 0.0, { 44100.0 }, 0.0, "", 44100.0 },
        { "silent interface offering nothing", {}, 0.0, { 44100.0 }, 44100.0,
          "The interface did not report a valid sample rate. Release it from other audio applications and try again.", 0.0 },
        { "not a number", { 48000.0 }, std::nan (""), { 48000.0 }, 0.0, "", 48000.0 },
    };

    for (const auto& c : cases)
    {
        juce::AudioDeviceManager manager;
        auto& type = FakeAudioDeviceType::addTo (manager, "Studio");
        // The output reports its first rate even where the input is silent, so a result wrongly
        // taken from the output shows. With 96000 saved and a silent input, the output reports
        // 44100 and the expected rate is still 96000.
        type.addInput (inputDevice ("In", c.inputRates, c.inputReports)).addOutput (outputDevice ("Out", c.outputRates, c.outputRates[0]));

        auto setup = savedSetup ("deviceType=\"Studio\" audioInputDeviceName=\"In\" audioOutputDeviceName=\"Out\" audioDeviceRate=\""
                                 + juce::String (c.savedRate) + "\"");
        const auto error = restoreDeviceSetup (manager, *setup, true, true);

        EXPECT_EQ (error, c.expectedError) << c.name;
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.name;
        // Asking for rates may create a device object but must not open it, as opening could claim
        // the hardware before the manager does.
        EXPECT_EQ (type.getDevicesOpened(), 0) << c.name;

        // The rate is compared on success alone; the 0.0 in the failing cases is a filler and says
        // nothing about the element.
        if (error.isEmpty())
        {
            EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), c.expectedRate) << c.name;
        }
    }
}

// The saved 96000 is offered by neither device, yet it must come through untouched: with the flag
// off the restore neither checks nor corrects the rate.
TEST (AudioDeviceRestore, NotFollowingTheInterfaceCreatesNoDevice)
{
    Devices devices;
    auto setup = savedSetup ("deviceType=\"Studio\" audioInputDeviceName=\"Interface In\" audioOutputDeviceName=\"Interface Out\" audioDeviceRate=\"96000.0\"");
    const auto before = devices.studio.getDevicesCreated();

    EXPECT_EQ (restoreDeviceSetup (devices.manager, *setup, true, false), "");
    EXPECT_EQ (devices.studio.getDevicesCreated(), before);
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceRate"), "96000.0");
}

// Empty names on an empty type are no error when no other type has devices. The saved 44100 is
// replaced by 0.0, which leaves the manager to choose a rate for whatever it opens later.
TEST (AudioDeviceRestore, NoDevicesLeavesTheRateToTheManager)
{
    juce::AudioDeviceManager manager;
    FakeAudioDeviceType::addTo (manager, "Empty");
    auto setup = savedSetup ("deviceType=\"Empty\" audioInputDeviceName=\"\" audioOutputDeviceName=\"\" audioDeviceRate=\"44100.0\"");

    EXPECT_EQ (restoreDeviceSetup (manager, *setup, true, true), "");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "");
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceRate"), "0.0");
}

TEST (AudioDeviceRestore, ReadInterfaceSampleRateFailures)
{
    // The names start out empty, and that is checked before the type, so a null type is no error
    // yet. The same setup is filled in step by step below to reach the next outcomes.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    EXPECT_EQ (readInterfaceSampleRate (nullptr, setup), ""); // nothing chosen, nothing to read

    setup.inputDeviceName = "In";
    EXPECT_EQ (readInterfaceSampleRate (nullptr, setup), "Audio device type is unavailable.");

    // This type lists no devices, so there is none called "In" to create, which is a different
    // error from having no type.
    FakeAudioDeviceType type ("Studio");
    EXPECT_EQ (readInterfaceSampleRate (&type, setup), "Cannot read the interface sample rate. Check that the audio interface is available.");

    // A type with one device for both sides probes the input by its name on both sides.
    FakeAudioDeviceType joint ("Joint", false);
    auto device = inputDevice ("Card", { 48000.0 }, 48000.0);
    device.outputChannelNames = { "Out 1", "Out 2" };
    joint.addDevice (device);
    setup.inputDeviceName = "Card";
    setup.outputDeviceName = "Card";
    EXPECT_EQ (readInterfaceSampleRate (&joint, setup), "");
    EXPECT_EQ (setup.sampleRate, 48000.0);
}

TEST (AudioDeviceRestore, RestoredSetupOpens)
{
    Devices devices;
    // Changed before the restore so that the closed interface reports a rate other than the saved
    // 44100; the device opened below must then run at 48000.
    devices.studio.findSpec ("Interface In", true)->rateReportedWhileClosed = 48000.0;
    auto setup = savedSetup ("deviceType=\"Studio\" audioInputDeviceName=\"Interface In\" audioOutputDeviceName=\"Interface Out\" audioDeviceRate=\"44100.0\"");

    ASSERT_EQ (restoreDeviceSetup (devices.manager, *setup, true, true), "");
    // The last argument keeps the manager from falling back to a default device, so a restored
    // setup that cannot be opened fails here instead of passing with another device.
    ASSERT_EQ (devices.manager.initialise (32, 2, setup.get(), false), "");

    auto* device = devices.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Interface Out");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    // 32 inputs are requested and the device has four, so four are active.
    EXPECT_EQ (getDeviceInputChannels (devices.manager).countNumberOfSetBits(), 4);
}

//==============================================================================
TEST (AudioDeviceRestore, FormatsRates)
{
    // Whole rates print without a decimal point, while a fraction is kept, as in 44100.5.
    const std::pair<double, const char*> cases[] = { { 48000.0, "48000" }, { 44100.0, "44100" }, { 88200.0, "88200" },
                                                     { 192000.0, "192000" }, { 44100.5, "44100.5" }, { 11025.0, "11025" } };

    for (const auto& [rate, text] : cases)
        EXPECT_EQ (formatSampleRate (rate), text);
}

TEST (AudioDeviceRestore, DeviceInputChannelsWithoutAnOpenDevice)
{
    Devices devices;
    ASSERT_EQ (devices.manager.getCurrentAudioDevice(), nullptr);

    // The setup asks for default inputs although no device is open. The result must come from the
    // device, hence empty, and not from this request.
    auto setup = devices.manager.getAudioDeviceSetup();
    EXPECT_TRUE (setup.useDefaultInputChannels);
    EXPECT_TRUE (getDeviceInputChannels (devices.manager).isZero());
}

TEST (AudioDeviceRestore, SlotInputChannelBits)
{
    TanvoAudioProcessor processor;

    struct Case
    {
        // First input channel, counted from 0, and whether the slot is stereo and so also takes
        // the next channel.
        std::initializer_list<std::pair<int, bool>> slots;
        int deviceInputs;
        int expectedHighest; // -1: empty set
    };

    const Case cases[] = {
        { { { 3, false }, { 6, true } }, 8, 7 },  // mono on 3, stereo on 6 and 7
        { { { 3, false }, { 6, true } }, 6, 3 },  // the stereo slot does not fit a 6-input device
        { { { 3, false }, { 6, true } }, 7, 3 },  // nor a 7-input one (its second channel is 7)
        { {}, 8, -1 },
        { { { 0, false } }, 0, -1 },
        { { { 30, true } }, 64, 31 },
        { { { 31, false } }, 32, 31 },
    };

    for (const auto& c : cases)
    {
        // The processor is shared by the cases, so these slots must replace those of the case
        // before; otherwise the empty list would still yield bits.
        tanvo::test::setSlotInputs (processor, c.slots);
        const auto bits = makeSlotInputChannelBits (processor, c.deviceInputs);

        EXPECT_EQ (bits.getHighestBit(), c.expectedHighest);
        // The count equals the highest bit plus one exactly when there are no gaps: slots on 3, 6
        // and 7 need bits 0 to 7, which is eight. For the empty set this gives -1 + 1 = 0.
        EXPECT_EQ (bits.countNumberOfSetBits(), c.expectedHighest + 1); // contiguous from channel 0
    }

    // Without a holder the setup is sized for 32 inputs.
    tanvo::test::setSlotInputs (processor, { { 3, false }, { 6, true } });
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Set on purpose: while it is on, the manager ignores inputChannels, so the slots' channels
    // take effect only if the call turns it off.
    setup.useDefaultInputChannels = true;
    applySlotInputChannels (processor, setup);
    EXPECT_FALSE (setup.useDefaultInputChannels);
    EXPECT_EQ (setup.inputChannels.getHighestBit(), 7);
}

TEST (AudioDeviceRestore, PassesTheOpenDevicesInputsToTheProcessor)
{
    Devices devices;
    // The channel mask is binary, so "101" activates channels 0 and 2 and leaves a gap at 1.
    auto setup = savedSetup ("deviceType=\"Studio\" audioInputDeviceName=\"Desk In\" audioOutputDeviceName=\"Desk Out\" audioDeviceInChans=\"101\"");
    ASSERT_EQ (restoreDeviceSetup (devices.manager, *setup, true, false), "");
    ASSERT_EQ (devices.manager.initialise (32, 2, setup.get(), false), "");

    TanvoAudioProcessor processor;
    passDeviceInputChannels (processor, devices.manager);

    // Channels 0 and 2 are active: the processor sees them as its inputs 0 and 1.
    EXPECT_EQ (processor.inputChannelMap[0].load(), 0);
    // The map is indexed by device channel and holds the processor's input, with -1 for an
    // inactive channel. Active channels arrive packed together, so device channel 2 becomes input
    // 1, not 2.
    EXPECT_EQ (processor.inputChannelMap[1].load(), -1);
    EXPECT_EQ (processor.inputChannelMap[2].load(), 1);
}
