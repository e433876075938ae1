/*
 * Checks the processor's control of a hosted instrument: routing its output buses to slots,
 * auditioning a note, reporting status, stopping, unloading, finishing background jobs and
 * restoring the instrument from a project. Test instruments are loaded into standalone processors,
 * and state that a real run would produce is often written straight into the processor's fields.
 * Routing clears the measured floor mask and retrigger time, so tests that need those values set
 * them after routing. Restoring completes asynchronously, so those tests pump messages until the
 * callback has run. They also write the known plug-in cache and empty it again at the end.
 */
#include "processor/InstrumentProcessorSupport.h"

#include <optional>
#include <thread>

using namespace tanvo::test;

namespace
{
/** Replaces the host's output list, as an instrument with these buses would describe itself. */
void setOutputs (TanvoAudioProcessor& p, std::vector<tanvo::InstrumentOutput> outputs)
{
    // The list is replaced under infoLock, the slot's own lock for this data. Only the host's
    // first slot is changed.
    auto& slot = *p.getInstrumentHost().getSlots().front();
    const std::lock_guard<std::mutex> guard (slot.infoLock);
    slot.outputs = std::move (outputs);
}
} // namespace

TEST (InstrumentControl, RoutingAnOutputToASlot)
{
    auto p = makeStandaloneProcessor();
    // Each entry gives the bus number, first channel, channel count, name and whether the bus is
    // active. The numbers skip 2, so bus 3 sits at position 2 and a lookup by position instead of
    // number would fail.
    setOutputs (*p, { { 0, 0, 2, "Main", true },
                      { 1, 2, 1, "OUTPUT 2", false },
                      { 3, 62, 4, "Wide", true },
                      { 4, 63, 4, "Edge", true },
                      { 5, 64, 2, "Beyond", true },
                      { 6, 10, 0, "Empty", true } });

    // A slot takes at most two channels, and only those below 64: a bus starting at 62 gives two,
    // one starting at 63 gives 64 - 63 = 1. A bus starting at 64 gives none and ends with bus -1,
    // though its first channel is still stored.
    const struct Case
    {
        const char* what;
        int slot, bus;
        int expectedBus, first, count;
    } cases[] = {
        { "stereo bus", 0, 0, 0, 0, 2 },
        { "at most two channels of a wide bus", 2, 3, 3, 62, 2 },
        { "the buffer's last channel", 2, 4, 4, 63, 1 },
        { "past the 64 channels", 2, 5, -1, 64, 0 },
        { "inactive bus", 2, 1, -1, -1, 0 },
        { "bus without channels", 2, 6, -1, -1, 0 },
        { "unknown bus", 2, 9, -1, -1, 0 },
        { "no bus", 2, -1, -1, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set to nonzero values again for each case, since each routing call clears them, even one
        // that ends without a bus.
        p->instrumentFloorMask = 0b111;
        p->instrumentRetriggerMs = 800;

        p->routeInstrumentOutputToSlot (c.slot, c.bus);
        EXPECT_EQ (p->routeBus[(size_t) c.slot], c.expectedBus);
        EXPECT_EQ (p->routeFirstChannel[(size_t) c.slot], c.first);
        EXPECT_EQ (p->routeChannelCount[(size_t) c.slot], c.count);
        EXPECT_EQ (p->instrumentFloorMask.load(), 0) << "a routing change invalidates the measurements";
        EXPECT_EQ (p->instrumentRetriggerMs.load(), 0);
    }

    // Slot numbers outside the valid range must change nothing, so the mask survives here and slot
    // 0 keeps the bus from the first case.
    p->instrumentFloorMask = 0b111;
    p->routeInstrumentOutputToSlot (10, 0);
    p->routeInstrumentOutputToSlot (-1, 0);
    EXPECT_EQ (p->instrumentFloorMask.load(), 0b111) << "another slot number is ignored";
    EXPECT_EQ (p->routeBus[0], 0);
}

TEST (InstrumentControl, AuditionRefusalsAndTheTestNote)
{
    // Four processors that each lack one condition: the first is not standalone, the second has an
    // instrument but was never prepared, the third is prepared without an instrument, and the last
    // is busy with an offline job.
    TanvoAudioProcessor plugin;
    prepare (plugin, 48000.0, 512);
    auto unprepared = makeStandaloneProcessor();
    const auto loaded = loadAndWait (unprepared->getInstrumentHost(), describeTestInstrument ("TanvoTestSine"));
    ASSERT_TRUE (loaded.ok);
    auto empty = makeStandaloneProcessor();
    prepare (*empty, 48000.0, 512);
    auto busy = makeInstrumentProcessor ("TanvoTestSine");
    busy->offlineJobActive = true;

    const RefusalCase cases[] = {
        { "not the standalone application", &plugin, "Load a VST3 instrument first" },
        { "no instrument", empty.get(), "Load a VST3 instrument first" },
        { "no audio device", unprepared.get(), "Audio device is unavailable" },
        { "an offline job owns the instrument", busy.get(), "Stop the offline render before auditioning notes" },
    };

    auto settings = testRunSettings (3, 2, 2);
    settings.midiNote = settings.midiNotes[0] = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts with a leftover text so that a refusal has to replace it; below, a success has to
        // clear it.
        juce::String error = "stale";
        // A refused audition must not switch the source, so the mode is compared with the one
        // before the call.
        const auto source = c.processor->sourceMode.load();
        EXPECT_FALSE (c.processor->auditionInstrumentNote (settings, error));
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (c.processor->sourceMode.load(), source);
        EXPECT_FALSE (c.processor->getVirtualInstrumentStatus().testNoteActive);
    }

    auto p = makeInstrumentProcessor ("TanvoTestSine");
    juce::String error = "stale";
    settings.velocityLayers = 40; // normalised on the way in
    ASSERT_TRUE (p->auditionInstrumentNote (settings, error));
    EXPECT_EQ (error, "");
    // A successful audition switches the source mode and turns on monitoring by itself, and it
    // stores the settings after limiting them: 40 velocity layers become 12.
    EXPECT_EQ (p->sourceMode.load(), 2);
    EXPECT_TRUE (p->instrumentMonitor.load());
    EXPECT_EQ (p->getMidiSamplingSettings().velocityLayers, 12);
    EXPECT_EQ (p->getMidiSamplingSettings().midiNote, 64);
    EXPECT_TRUE (p->getVirtualInstrumentStatus().testNoteActive);

    // The note plays on the audio callback, on the routed slot.
    p->routeInstrumentOutputToSlot (0, 0);
    // 20 blocks of 512 frames last about 213 ms at 48 kHz, so the note ends within them. The level
    // expected below is that of velocity 127.
    playBlocks (*p, 512, 20, [] { return false; }); // longer than the 100 ms note
    EXPECT_NEAR (p->meters.slotInputPeaks[0].load(), sineLevel (127), 0.01f);
    EXPECT_TRUE (p->getVirtualInstrumentStatus().completed) << "a single trigger ends by itself";
}

// Fills the fields that the status is built from with distinct values, then checks how they are
// converted to text, decibels and milliseconds.
TEST (InstrumentControl, StatusSnapshot)
{
    auto p = makeInstrumentProcessor ("TanvoTestTwoBus");
    p->routeInstrumentOutputToSlot (3, 1);   // the unnamed mono bus
    p->routeBus[1] = 7;                       // a bus the instrument does not have
    p->routeInstrumentOutputToSlot (2, 0);
    p->setLeadSlot (2);
    // Bits 1 and 3 stand for SL2 and SL4. SL4 is listed with the name of its bus, while SL2 points
    // to a bus that does not exist and so appears without one.
    p->silentSlotMask = 0b1010;
    // The reported floor is that of the lead slot, index 2 here: 20 * log10 (0.001) = -60 dB.
    p->instrumentNoiseFloor[2] = 0.001f;
    p->instrumentOnsetSamples = 24;          // 0.5 ms at 48 kHz rounds to 1
    p->instrumentTailSamples = 48000;
    // Set after the routing calls above, which would reset it to zero.
    p->instrumentRetriggerMs = 1100;
    p->setInstrumentFailureText ("failed");
    p->setInstrumentStageText ("OFFLINE RENDER");

    auto status = p->getVirtualInstrumentStatus();
    EXPECT_TRUE (status.standalone);
    EXPECT_TRUE (status.instrumentLoaded);
    EXPECT_FALSE (status.scanning);
    EXPECT_EQ (status.silentSlotsText, "SL2, SL4 OUTPUT 2");
    EXPECT_EQ (status.silentSlotMask, 0b1010);
    EXPECT_NEAR (status.noiseFloorDb, -60.0f, 1.0e-4);
    EXPECT_EQ (status.onsetMs, 1);
    EXPECT_EQ (status.tailMs, 1000);
    EXPECT_EQ (status.retriggerMs, 1100);
    EXPECT_EQ (status.failureText, "failed");
    EXPECT_EQ (status.stageText, "OFFLINE RENDER");
    EXPECT_EQ (status.instrumentName, "Tanvo Test Two Bus");
    EXPECT_FALSE (status.running || status.offlineRenderActive || status.completed);

    // An offline job is an offline render unless it is key detection.
    const struct { bool job, keyDetection, offlineRender; } jobs[] = {
        { true, false, true }, { true, true, false }, { false, false, false } };

    for (const auto& j : jobs)
    {
        // Key detection also occupies the offline job, so the job flag alone does not make the
        // status say that a render is running.
        p->offlineJobActive = j.job;
        p->keyDetectionRunning = j.keyDetection;
        status = p->getVirtualInstrumentStatus();
        EXPECT_EQ (status.offlineRenderActive, j.offlineRender);
        EXPECT_EQ (status.running, j.offlineRender);
    }

    p->offlineJobActive = false;
    p->keyDetectionRunning = false;
    p->instrumentNoiseFloor[2] = 0.0f;
    p->silentSlotMask = 0;
    p->runComplete = true;
    status = p->getVirtualInstrumentStatus();
    // A floor of zero has no logarithm and is reported as -96 dB.
    EXPECT_EQ (status.noiseFloorDb, -96.0f);
    EXPECT_EQ (status.silentSlotsText, "");
    EXPECT_TRUE (status.completed);

    TanvoAudioProcessor plugin;
    EXPECT_FALSE (plugin.getVirtualInstrumentStatus().standalone);
    EXPECT_FALSE (plugin.getVirtualInstrumentStatus().instrumentLoaded);
}

TEST (InstrumentControl, StopEndsARunAndUnloadForgetsTheRouting)
{
    auto p = makeInstrumentProcessor ("TanvoTestSine");
    p->routeInstrumentOutputToSlot (0, 0);
    juce::String error;
    // The run begins with its preparation phase, and recording mode 3 is in force from the start.
    ASSERT_TRUE (p->startVirtualInstrumentSampling (testRunSettings (2, 2, 2), error)) << error;
    EXPECT_TRUE (p->preRunActive.load());
    EXPECT_EQ (p->recordingMode.load(), 3);

    p->stopVirtualInstrumentPlayback();
    // Stopping raises the cancel flag and clears the phases of the run at once, without marking it
    // complete, and the recording mode goes back to 0.
    EXPECT_TRUE (p->cancelRequested.load());
    EXPECT_FALSE (p->preRunActive.load() || p->instrumentCaptureActive.load() || p->runComplete.load());
    EXPECT_EQ (p->recordingMode.load(), 0);
    EXPECT_FALSE (p->captureArmed.load());
    // Two more blocks go through the audio callback, to show that it does not bring the stopped
    // run back.
    playBlocks (*p, 512, 2, [] { return false; });
    EXPECT_FALSE (p->getVirtualInstrumentStatus().running);

    p->setMidiSamplingSettings (testRunSettings (2, 2, 2));
    // Nonzero before the unload, so that the zeros expected afterwards can only come from a reset.
    p->instrumentFloorMask = 1;
    p->instrumentRetriggerMs = 500;
    p->unloadVirtualInstrument();
    EXPECT_FALSE (p->getInstrumentHost().isInstrumentLoaded());
    EXPECT_EQ (p->routeBus[0], -1);
    EXPECT_EQ (p->routeFirstChannel[0], -1);
    EXPECT_EQ (p->routeChannelCount[0], 0);
    EXPECT_EQ (p->instrumentFloorMask.load(), 0);
    EXPECT_EQ (p->instrumentRetriggerMs.load(), 0);
}

// Two flags describe a job: offlineJobActive while it holds the instrument, and jobFinished once
// its body has ended. Finishing clears both and is left to the message thread, the one this test
// runs on.
TEST (InstrumentControl, WaitingWithoutAJobFinishesNothingButTheIdleState)
{
    auto p = makeStandaloneProcessor();

    // From another thread: nothing to wait for, nothing finished.
    p->jobFinished = true;
    // The thread is joined at once, so the call has returned before the flag is checked.
    std::thread ([&p] { p->waitForVirtualInstrumentJob(); }).join();
    EXPECT_TRUE (p->jobFinished.load());

    // The poll finishes a body that has ended, also with no future left to collect.
    p->offlineJobActive = true;
    std::thread ([&p] { p->pollVirtualInstrumentJob(); }).join();
    EXPECT_TRUE (p->offlineJobActive.load()) << "only on the message thread";
    p->pollVirtualInstrumentJob();
    EXPECT_FALSE (p->offlineJobActive.load());
    EXPECT_FALSE (p->jobFinished.load());
}

TEST (InstrumentControl, AStateTheInstrumentRefusesAtOpenLeavesItUnloadedSoTheProjectKeepsIt)
{
    const auto description = describeTestInstrument ("TanvoTestSine");
    {
        // The project element below carries no plug-in description, so the instrument has to be
        // found in this saved list by its identifier.
        juce::KnownPluginList known;
        known.addType (description);
        tanvo::VirtualInstrumentHost::saveKnownPluginCache (known);
    }

    struct Case { const char* what; bool refused; };

    for (const auto& c : { Case { "accepted", false }, Case { "refused", true } })
    {
        SCOPED_TRACE (c.what);
        auto p = makeStandaloneProcessor();
        prepare (*p, 48000.0, 512);

        // The counter is a value that can be recognised when it is read back, which proves that
        // the state reached the instrument and not just that loading succeeded.
        juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
        state.setAttribute ("counter", 7);

        if (c.refused)
            state.setAttribute ("refuseRestore", true);

        juce::XmlElement element ("INSTRUMENT");
        element.setAttribute ("identifier", description.createIdentifierString());
        element.setAttribute ("name", "Tanvo Test Sine");
        element.setAttribute ("state", hostStateFor (state).toBase64Encoding());

        int calls = 0;
        // An empty message means success, so the text starts as something else to show that the
        // callback set it.
        juce::String message = "unset";
        p->restoreInstrumentStateXml (element, [&] (const juce::String& m) { ++calls; message = m; });
        ASSERT_TRUE (pumpMessagesUntil ([&calls] { return calls > 0; }));

        if (! c.refused)
        {
            EXPECT_TRUE (message.isEmpty()) << message;
            EXPECT_TRUE (p->getInstrumentHost().isInstrumentLoaded());
            juce::MemoryBlock restored;
            juce::String error;
            ASSERT_TRUE (p->getInstrumentHost().getInstrumentState (restored, error)) << error;
            const auto seen = testInstrumentState (restored);
            ASSERT_NE (seen, nullptr);
            EXPECT_EQ (seen->getIntAttribute ("counter"), 7);
            continue;
        }

        // Left loaded, the instrument's default state would be saved over the project's own.
        EXPECT_EQ (message, "The instrument state could not be restored after key detection");
        // The failure comes after the instrument was found and opened, so it has to be unloaded
        // again. Without an identifier in the saved element, the project's own entry is not
        // replaced.
        EXPECT_FALSE (p->getInstrumentHost().isInstrumentLoaded());
        EXPECT_FALSE (p->createInstrumentStateXml()->hasAttribute ("identifier"))
            << "a save keeps the element the project was opened with";
        // Waits a little longer, to show that the callback runs once and not again after the
        // unload.
        pumpMessagesFor (100);
        EXPECT_EQ (calls, 1);
    }

    // The cache outlives this test, so it is emptied to keep the entry from being found by others.
    tanvo::VirtualInstrumentHost::saveKnownPluginCache (juce::KnownPluginList());
}

// The instrument a project names is looked for where it was saved from first, then installed
// elsewhere: by its stored description, or, in a project saved without one (while its bundle was
// away), by its format, name and plug-in id. The test instruments share one plug-in id, as the
// classes of one maker's bundle never do: a name of another never matches.
TEST (InstrumentControl, AProjectFindsItsInstrumentWhereItIsInstalledNow)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("installed", {});
    // Describes the same instrument as if installed in another folder. The path is part of what
    // the identifier string is made from, so each place gives a different identifier.
    const auto sineAt = [&folder] (const char* place)
    {
        auto description = describeTestInstrument ("TanvoTestSine");
        description.fileOrIdentifier = folder.getChildFile (place).getChildFile ("TanvoTestSine.vst3").getFullPathName();
        return description;
    };
    const auto first = sineAt ("first"), second = sineAt ("second"), gone = sineAt ("gone");

    // Only two of the three places receive a bundle; the third stays empty and stands for an
    // instrument that has moved.
    for (const auto* copy : { &first, &second })
        ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (juce::File (copy->fileOrIdentifier)));

    {
        juce::KnownPluginList known;
        // The order matters: a project that names the empty place falls back to the first entry,
        // while the first case has to pick the second by its exact identifier.
        known.addType (first);
        known.addType (second);
        tanvo::VirtualInstrumentHost::saveKnownPluginCache (known);
    }

    // Keeps the sine's plug-in id under another name, so a search by id alone would load the wrong
    // instrument.
    auto otherInstrument = gone;
    otherInstrument.name = "Tanvo Test Slow";

    const struct Case
    {
        const char* what;
        juce::PluginDescription saved;
        bool withDescription;
        // Empty where nothing may be loaded.
        std::optional<juce::PluginDescription> loads;
    } cases[] = {
        { "saved where it is still listed, after a copy elsewhere", second, true, second },
        { "saved from a place now empty, with its description", gone, true, first },
        { "saved from a place now empty, without its description", gone, false, first },
        { "another instrument with the same plug-in id, without its description", otherInstrument, false, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeStandaloneProcessor();
        prepare (*p, 48000.0, 512);

        juce::XmlElement element ("INSTRUMENT");
        element.setAttribute ("identifier", c.saved.createIdentifierString());
        element.setAttribute ("name", c.saved.name);

        if (c.withDescription)
            element.addChildElement (c.saved.createXml().release());

        int calls = 0;
        juce::String message = "unset";
        p->restoreInstrumentStateXml (element, [&] (const juce::String& m) { ++calls; message = m; });
        ASSERT_TRUE (pumpMessagesUntil ([&calls] { return calls > 0; }));

        if (c.loads.has_value())
        {
            EXPECT_TRUE (message.isEmpty()) << message;
            // Compares identifiers rather than names, as both copies have the same name and only
            // the identifier tells which one was loaded.
            EXPECT_EQ (p->getInstrumentHost().getLoadedInstrumentIdentifier(), c.loads->createIdentifierString());
        }
        else
        {
            EXPECT_TRUE (message.startsWith ("Instrument unavailable: Tanvo Test Slow.")) << message;
            EXPECT_FALSE (p->getInstrumentHost().isInstrumentLoaded());
        }
    }

    tanvo::VirtualInstrumentHost::saveKnownPluginCache (juce::KnownPluginList());
    // Runs after the loop, when the processors that loaded instruments from this folder have been
    // destroyed.
    folder.deleteRecursively();
}
