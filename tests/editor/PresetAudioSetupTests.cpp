/*
 * Checks how a preset's audio setup is written to XML, applied to the current devices and
 * completed later when a device was absent. Each test builds its own rig with fake devices, whose
 * processor and context are handed to the object under test. Applying a setup uses what is present
 * and marks the rest as pending; later route checks apply the pending part once the device
 * appears. The same check compares the current route with a stored signature, so what a call
 * returns depends on the calls before it.
 */
#include "AudioSetupTestSupport.h"

#include "editor/settings/PresetAudioSetup.h"
#include "editor/frame/UiSettings.h"
#include "instrument/TestInstruments.h"

using namespace tanvo::editor;
using tanvo::editor::settings::makePresetFallbackMessage;
using tanvo::editor::settings::PresetAudioSetup;
using tanvo::test::makeFakeDevice;
using tanvo::test::StudioRig;

namespace
{
// The attributes are pasted in as raw text, so callers must bring their own quotes. Malformed text
// makes parseXML return null, which then shows up as a refused setup and not as a parse error.
std::unique_ptr<juce::XmlElement> setupElement (const juce::String& attributes, const juce::String& children = {})
{
    return juce::parseXML ("<AUDIO_SETUP " + attributes + ">" + children + "</AUDIO_SETUP>");
}
} // namespace

TEST (PresetAudioSetup, WriterDescribesTheCurrentSetupAndWithoutContextNothing)
{
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    rig.processor.setOutputMuted (true);
    saveExportNaming ("{slot_name}_{rr}", "");

    // Without a context the writer still returns an element, an empty one, so callers may use the
    // result without a null check.
    EXPECT_EQ (audio.createAudioSetupXml ({})->getNumAttributes(), 0);
    EXPECT_EQ (audio.createAudioSetupXml ({})->getNumChildElements(), 0);

    const auto xml = audio.createAudioSetupXml (rig.context);
    EXPECT_EQ (xml->getStringAttribute ("inputDevice"), "Interface In");
    EXPECT_EQ (xml->getStringAttribute ("outputDevice"), "Interface Out");
    // Numbers and switches are compared as stored text: the rate keeps its decimal part, and
    // switches are written as 0 or 1.
    EXPECT_EQ (xml->getStringAttribute ("sampleRate"), "48000.0");
    EXPECT_EQ (xml->getStringAttribute ("bufferSize"), "256");
    EXPECT_EQ (xml->getStringAttribute ("muteInput"), "0");
    EXPECT_EQ (xml->getStringAttribute ("outputMuted"), "1");
    EXPECT_EQ (xml->getStringAttribute ("namingTemplate"), "{slot_name}_{rr}");
    EXPECT_FALSE (xml->hasAttribute ("namingLayoutV1"));
    EXPECT_EQ (xml->getChildByName ("INPUT_CHANNELS")->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildByName ("OUTPUT_CHANNELS")->getStringAttribute ("useDefault"), "1");
}

TEST (PresetAudioSetup, AnAbsentOutputWaitsAndIsAppliedWhenItIsPluggedIn)
{
    // Described first: describing loads a binary on this thread, which waits while one loads.
    const auto slowInstrument = tanvo::test::describeSlowTestInstrument();
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    // The preset names an output that the rig lacks, together with channels, rate and buffer meant
    // for it. It has no muteInput attribute, which is why the mute set below is expected to be
    // lifted.
    const auto element = setupElement (R"(inputDevice="Interface In" outputDevice="Desk Out" sampleRate="96000.0" bufferSize="512")",
                                       R"(<OUTPUT_CHANNELS useDefault="0"><CHANNEL index="2"/><CHANNEL index="3"/></OUTPUT_CHANNELS>)");
    juce::StringArray warnings;
    rig.inputMuted = true;

    // An absent device is not a failure: the call returns true and reports the device through the
    // warnings.
    ASSERT_TRUE (audio.applyAudioSetupXml (rig.context, element.get(), warnings));
    EXPECT_EQ (warnings, juce::StringArray ("Output device unavailable: Desk Out"));
    EXPECT_TRUE (audio.outputDevicePending && audio.outputChannelsPending && ! audio.inputDevicePending);
    EXPECT_EQ (rig.current().outputDeviceName, "Interface Out") << "the current output, present, stays";
    // Channels 2 and 3 were chosen for Desk Out. Selecting them on Interface Out would route sound
    // to outputs the preset never meant, so they wait along with the device.
    EXPECT_TRUE (rig.current().useDefaultOutputChannels);
    EXPECT_EQ (rig.current().sampleRate, 48000.0) << "rate and buffer wait for the device";
    EXPECT_EQ (rig.current().bufferSize, 256);
    EXPECT_FALSE (rig.inputMuted);
    EXPECT_GE (rig.inputMuteSaves, 1) << "the lifted mute is stored";
    EXPECT_EQ (rig.deviceStateSaves, 0) << "a preset's device is not the user's choice";

    // A preset saved meanwhile keeps asking for the absent device.
    const auto saved = audio.createAudioSetupXml (rig.context);
    EXPECT_EQ (saved->getStringAttribute ("outputDevice"), "Desk Out");
    EXPECT_EQ (saved->getStringAttribute ("sampleRate"), "96000.0");
    EXPECT_EQ (saved->getStringAttribute ("bufferSize"), "512");
    EXPECT_EQ (saved->getChildByName ("OUTPUT_CHANNELS")->getNumChildElements(), 2);

    audio.checkAudioRoutes (rig.context, true);
    EXPECT_TRUE (audio.outputDevicePending) << "still absent";

    // Four outputs, so that the stored channel indices 2 and 3 exist once the device is there.
    rig.type.addOutput (makeFakeDevice ("Desk Out", 0, 4));

    // While an instrument's binary loads, its start-up code holds the dynamic loader's lock, which
    // a system type's scan can wait for with the window: the check leaves the device to the next one.
    {
        // The gate holds the slow binary in its loading state until it is opened. It is declared
        // before the host and so outlives it.
        const tanvo::test::SlowBinaryGate gate;
        tanvo::VirtualInstrumentHost host;
        host.loadInstrumentAsync (slowInstrument, {});
        // Waits until the load is really under way. Without this the check below could run before
        // the loader is busy, scan as usual and prove nothing.
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));
        const auto scans = rig.type.getScans();
        audio.checkAudioRoutes (rig.context, true);
        EXPECT_EQ (rig.type.getScans(), scans);
        EXPECT_TRUE (audio.outputDevicePending);
        gate.open();
        // The loader has to be idle again before the next check, or that check would put the
        // device off once more.
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); }, 60000));
    }

    // One check now applies everything that was waiting, the device, its channels, the rate and
    // the buffer, and clears the pending state.
    audio.checkAudioRoutes (rig.context, true);
    EXPECT_FALSE (audio.isWaitingForDevices());
    EXPECT_EQ (rig.current().outputDeviceName, "Desk Out");
    EXPECT_EQ (rig.current().sampleRate, 96000.0);
    EXPECT_EQ (rig.current().bufferSize, 512);
    EXPECT_FALSE (rig.current().useDefaultOutputChannels);
    EXPECT_EQ (tanvo::test::setBitsOf (rig.current().outputChannels), juce::Array<int> ({ 2, 3 }));
}

TEST (PresetAudioSetup, AnAbsentInputLetsOutputsApplyButRateAndBufferWait)
{
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    // Only the input is missing here. The output and its channels can apply at once, but rate and
    // buffer belong to both devices and wait until neither is absent. The channel index -1 names
    // no channel and is dropped, which leaves channel 1.
    const auto element = setupElement (R"(inputDevice="Gone In" outputDevice="Spare Out" sampleRate="44100.0" bufferSize="128")",
                                       R"(<OUTPUT_CHANNELS useDefault="0"><CHANNEL index="1"/><CHANNEL index="-1"/></OUTPUT_CHANNELS>)");
    juce::StringArray warnings;

    ASSERT_TRUE (audio.applyAudioSetupXml (rig.context, element.get(), warnings));
    EXPECT_EQ (warnings, juce::StringArray ("Input device unavailable: Gone In"));
    EXPECT_EQ (rig.current().outputDeviceName, "Spare Out");
    EXPECT_EQ (tanvo::test::setBitsOf (rig.current().outputChannels), juce::Array<int> { 1 });
    EXPECT_EQ (rig.current().inputDeviceName, "Interface In");
    EXPECT_EQ (rig.current().sampleRate, 48000.0);
    EXPECT_EQ (rig.current().bufferSize, 256);

    rig.type.addInput (makeFakeDevice ("Gone In", 2, 0));
    // Passing false turns off the notification, not the work: the input that has appeared is still
    // opened, and the waiting rate and buffer follow it.
    audio.checkAudioRoutes (rig.context, false);
    EXPECT_FALSE (audio.inputDevicePending);
    EXPECT_EQ (rig.current().inputDeviceName, "Gone In");
    EXPECT_EQ (rig.current().sampleRate, 44100.0);
    EXPECT_EQ (rig.current().bufferSize, 128);
}

TEST (PresetAudioSetup, StoredValuesThatMeanNothingKeepTheCurrentOnes)
{
    struct Case
    {
        const char* attributes;
        double rate;
        int buffer;
        bool muted;
    };

    // A rate or buffer of 0, a rate that is not a number and a missing attribute each leave the
    // current 48000 or 256 in place. The last column is the output mute: muteInput stands in for
    // it when outputMuted is absent, as in the second row, while an explicit outputMuted wins, as
    // in the third.
    const Case cases[] = {
        { R"(sampleRate="0" bufferSize="0")", 48000.0, 256, false },
        { R"(sampleRate="44100" bufferSize="0" muteInput="1")", 44100.0, 256, true },
        { R"(bufferSize="128" muteInput="1" outputMuted="0")", 48000.0, 128, false },
        { R"(sampleRate="nan" outputMuted="1")", 48000.0, 256, true },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per case, so that a rate or mute applied by one row cannot pass for a kept
        // value in the next.
        StudioRig rig;
        PresetAudioSetup audio (rig.processor);
        juce::StringArray warnings;
        const auto element = setupElement (c.attributes);

        ASSERT_TRUE (audio.applyAudioSetupXml (rig.context, element.get(), warnings)) << c.attributes;
        EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("; ");
        EXPECT_EQ (rig.current().sampleRate, c.rate) << c.attributes;
        EXPECT_EQ (rig.current().bufferSize, c.buffer) << c.attributes;
        EXPECT_EQ (rig.processor.outputMuted.load(), c.muted) << c.attributes;
        EXPECT_EQ (loadExportNamingTemplate(), "{instrument}_{slot_name}_{velocity:02}_{rr:02}");
    }

    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    juce::StringArray warnings;
    // A missing element and a missing context are each refused with false, in contrast to an
    // absent device.
    EXPECT_FALSE (audio.applyAudioSetupXml (rig.context, nullptr, warnings));
    EXPECT_FALSE (audio.applyAudioSetupXml ({}, setupElement ("").get(), warnings));
}

TEST (PresetAudioSetup, RouteChangesResetNoiseFloorsOnlyWhenNotifying)
{
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);

    EXPECT_FALSE (audio.checkAudioRoutes (rig.context, true)) << "the first check only stores the signature";
    // Device names, rate and buffer are part of the signature, so a change in one of them counts
    // as a route change. Of the last part just the length is pinned.
    EXPECT_TRUE (audio.routeSignature.startsWith ("Interface In|Interface Out|48000|256|1100")) << audio.routeSignature;
    EXPECT_EQ (audio.routeSignature.fromLastOccurrenceOf ("|", false, false).length(), 32);

    rig.open ("Interface Out", 48000.0, 512);
    // The new signature is stored even though false is returned. If it were not, the next
    // notifying check would still see 256 turn into 512 and report a change the caller had chosen
    // to pass over.
    EXPECT_FALSE (audio.checkAudioRoutes (rig.context, false)) << "stored without notification";
    EXPECT_TRUE (audio.routeSignature.contains ("|512|"));
    EXPECT_FALSE (audio.checkAudioRoutes (rig.context, true)) << "nothing changed since";

    rig.open ("Interface Out", 48000.0, 128);
    EXPECT_TRUE (audio.checkAudioRoutes (rig.context, true));
}

TEST (PresetAudioSetup, ADeviceWhoseServerEndsIsReopenedOnceItIsBackAndTheFloorsStay)
{
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    ASSERT_FALSE (audio.checkAudioRoutes (rig.context, true));
    // A learned floor serves as the marker: it would be lost if an outage or the reopening were
    // treated as a change of route.
    rig.processor.setNoiseFloor (0, { -70.0f, true });

    // Two ends of the server, each followed by its return.
    for (int round = 0; round < 2; ++round)
    {
        rig.type.stopServer();
        // Taken while the server is down, so the comparisons below count the attempts made during
        // the outage and then the single reopening after it.
        const auto opened = rig.type.getDevicesOpened();

        // While it is down the checks leave the closed device and its setup alone; so does a change
        // of the slots' routing, which asks for the same device.
        EXPECT_FALSE (audio.checkAudioRoutes (rig.context, true)) << round;
        // The returned text is an error message. It is not empty here because the device cannot be
        // opened, yet the stored device names must survive the failure.
        EXPECT_FALSE (audio.applySlotRoutingToDevice (rig.context).isEmpty()) << round;
        EXPECT_FALSE (audio.checkAudioRoutes (rig.context, true)) << round;
        EXPECT_EQ (rig.type.getDevicesOpened(), opened) << round;
        EXPECT_EQ (rig.current().inputDeviceName, "Interface In") << round;
        EXPECT_TRUE (rig.processor.getNoiseFloor (0).learned) << round;

        rig.type.startServer();
        // The device is open again after this call, but the signature equals the one from before
        // the outage, so false is returned. That works because the checks during the outage did
        // not store a signature for the closed device.
        EXPECT_FALSE (audio.checkAudioRoutes (rig.context, true)) << "the same route as before: nothing to tell, round " << round;
        ASSERT_TRUE (rig.manager.getCurrentAudioDevice()->isOpen()) << round;
        EXPECT_EQ (rig.type.getDevicesOpened(), opened + 1) << round;
        EXPECT_EQ (rig.current().inputDeviceName, "Interface In") << round;
        EXPECT_EQ (rig.current().outputDeviceName, "Interface Out") << round;
        EXPECT_TRUE (rig.processor.getNoiseFloor (0).learned) << round;
    }
}

TEST (PresetAudioSetup, WarningsForSlotsWhoseInputsTheDeviceLacks)
{
    StudioRig rig;
    PresetAudioSetup audio (rig.processor);
    // Inputs count from 0 and the device has four, 0 to 3. Mono input 3 fits, the stereo pair
    // starting there needs a fifth input, and input 7 lies beyond the end. That makes two
    // warnings, in slot order.
    rig.processor.slots[0].input = 3;   // mono 4: present
    rig.processor.slots[1].input = 3;   // stereo 4-5: missing its pair
    rig.processor.slots[1].stereo = true;
    rig.processor.slots[2].input = 7;

    juce::StringArray warnings;
    audio.collectUnavailableSlotInputs (rig.context, warnings);
    ASSERT_EQ (warnings.size(), 2) << warnings.joinIntoString ("\n");
    EXPECT_EQ (warnings[0], rig.processor.getSlotName (1) + " input is temporarily unavailable; routing will be restored automatically");

    // When each warning is about a slot's input, the message lists them line by line. One warning
    // of another kind is enough to replace the whole list with the general sentence.
    EXPECT_EQ (makePresetFallbackMessage (warnings), warnings[0] + "\n" + warnings[1]);
    warnings.add ("Output device unavailable: X");
    EXPECT_EQ (makePresetFallbackMessage (warnings), "Some preset audio routes are unavailable. Missing routes were set to None.");

    juce::StringArray none;
    audio.collectUnavailableSlotInputs ({}, none);
    EXPECT_TRUE (none.isEmpty());
}
