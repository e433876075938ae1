/*
 * Stopping works through shared flags: a stop raises cancelRequested and lowers the run's flags,
 * and the job's future is then either waited for or polled. Both ways end in
 * finishVirtualInstrumentJob, which undoes on the message thread what a job left behind, such as
 * offline mode or a replaced instrument state. Unload and shutdown therefore stop first, wait
 * second and touch the host last. Settings, key map and texts are copied in and out under locks,
 * and the status is put together from these and the run's flags.
 */
#include "TanvoAudioProcessor.h"

#include "instrument/InstrumentReloadMark.h"

// The processor's side of the hosted instrument: stop, the one instrument job and its end on the
// message thread, output routing, audition, status, and the plan and MIDI settings it keeps for
// the setup screen. The threads and locks are described where the processor declares them.

namespace
{
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

constexpr const char* loadInstrumentFirst = "Load a VST3 instrument first";
} // namespace

void TanvoAudioProcessor::stopVirtualInstrumentPlayback()
{
    // The realtime run's job polls this flag while it waits for the pre-run and leaves its loop
    // once it is up; a wait for that job relies on it.
    cancelRequested = true;
    triggerSequencer.requestStop();
    instrumentCaptureActive = false;
    preRunActive = false;
    plannedRunPending = false;
    runComplete = false;

    int instrumentRun = 3;
    // Only an instrument run, mode 3, goes back to 0. Under any other mode the exchange fails and
    // recordingMode stays as it is.
    recordingMode.compare_exchange_strong (instrumentRun, 0);
    captureArmed = false;

    // While a job runs it owns the render lock; it ends its own capture.
    if (! offlineJobActive.load())
    {
        // A new run prepares its capture state under the same lock, so the reset cannot fall into
        // the middle of that.
        const std::lock_guard<std::mutex> guard (instrumentRenderLock);

        if (captureActive.load())
            resetCaptureState();
    }
}

// Blocks until the current job has ended, so callers request a stop first. The future is copied
// under the lock but waited on outside it, which leaves jobFuture reachable for other threads
// meanwhile. With no job the wait is skipped, yet on the message thread the clean-up still runs
// and lowers the job flags.
void TanvoAudioProcessor::waitForVirtualInstrumentJob()
{
    const auto messageThread = onMessageThread();
    std::shared_future<void> job;
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);
        job = jobFuture;

        // Another thread only waits: the future stays, so that the editor's poll still sees the
        // job end and finishes it on the message thread.
        if (messageThread)
            jobFuture = {};
    }

    if (job.valid())
    {
        try
        {
            job.get();
        }
        catch (...)
        {
            // The job bodies catch everything themselves; a broken promise has nothing to report.
        }
    }

    if (messageThread)
        finishVirtualInstrumentJob();
}

void TanvoAudioProcessor::pollVirtualInstrumentJob()
{
    if (! jobFinished.load() || ! onMessageThread())
        return;

    std::shared_future<void> job;
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);

        if (jobFuture.valid())
        {
            // The realtime job raises jobFinished from inside its body, a moment before its future
            // becomes ready. In that gap the poll leaves the future in place and returns, and a
            // later poll finishes the job, so the message thread does not block.
            if (jobFuture.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
                return;

            job = jobFuture;
            jobFuture = {};
        }
    }

    if (job.valid())
    {
        try
        {
            job.get();
        }
        catch (...)
        {
        }
    }

    finishVirtualInstrumentJob();
}

void TanvoAudioProcessor::finishVirtualInstrumentJob()
{
    if (! onMessageThread())
        return;

    const auto wasKeyDetection = keyDetectionFinished.exchange (false);

    // Raised once the host has entered offline mode. The exchange reads and clears it in one step,
    // so each begin gets one end even if this method runs again, and a run whose begin failed
    // skips it.
    if (offlineRenderEngaged.exchange (false))
    {
        try
        {
            instrumentHost.endOfflineRender();
        }
        catch (...)
        {
            // The failure is only reported; the rest of the clean-up must still run, or the job
            // flags would stay up.
            setInstrumentFailureText ("The instrument could not return to realtime mode");
        }
    }

    if (wasKeyDetection)
    {
        if (instrumentStateSaved)
        {
            juce::String error;
            bool restored = false;

            try
            {
                restored = instrumentHost.setInstrumentState (savedInstrumentState, error);
            }
            catch (...)
            {
                error = "The instrument state could not be restored after key detection";
            }

            // A failed restore is shown through the key map's message. The saved state is dropped
            // below either way, so there is no second attempt.
            if (! restored)
            {
                const std::lock_guard<std::mutex> guard (keyMapLock);
                keyMap.message = error;
            }
        }

        savedInstrumentState.reset();
        instrumentStateSaved = false;
        keyDetectionRunning = false;

        const std::lock_guard<std::mutex> guard (keyMapLock);
        keyMap.running = false;
    }

    jobFinished = false;
    // Lowered last: until then a stop keeps off the render lock and auditions are refused, which
    // covers the time the host needs to leave offline mode and take its state back.
    offlineJobActive = false;
}

void TanvoAudioProcessor::hideInstrumentEditor()
{
    instrumentHost.hideInstrumentEditor();
}

void TanvoAudioProcessor::shutdownVirtualInstrument()
{
    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();
    hideInstrumentEditor();
    instrumentHost.shutdown();

    // No load answers any more: an automatic reload still under way did not stop the program,
    // which ends normally here.
    tanvo::releaseHeldInstrumentReloadMark();

    // The folder goes only after the wait above, as an offline bounce writes files while its job
    // runs.
    const std::lock_guard<std::mutex> guard (bounceFolderLock);

    if (bounceFolder.isNotEmpty())
    {
        const juce::File folder (bounceFolder);

        if (folder.isDirectory())
            folder.deleteRecursively();
    }

    bounceFolder.clear();
}

juce::File TanvoAudioProcessor::getBounceFolder()
{
    const std::lock_guard<std::mutex> guard (bounceFolderLock);
    return bounceFolder.isEmpty() ? juce::File() : juce::File (bounceFolder);
}

void TanvoAudioProcessor::unloadVirtualInstrument()
{
    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();
    instrumentHost.unloadInstrument (0);
    resetKeyMap();

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        // A bus or first channel of -1 with a count of 0 means "not routed"; the pre-run skips
        // such a slot.
        routeBus[s] = -1;
        routeFirstChannel[s] = -1;
        routeChannelCount[s] = 0;
    }

    // Each set bit marks a slot whose noise floor was measured with the instrument that is now
    // gone.
    instrumentFloorMask = 0;
    instrumentRetriggerMs = 0;
}

// Looks up the active output with this bus index and stores its channels for the slot. A negative
// bus clears the routing, and so does a bus that is inactive, has no channels or is not found,
// because first then stays -1. An invalid slot changes nothing.
void TanvoAudioProcessor::routeInstrumentOutputToSlot (int slot, int outputBus)
{
    if (! tanvo::isSlotIndex (slot))
        return;

    int first = -1, count = 0;

    if (outputBus >= 0)
    {
        for (const auto& output : instrumentHost.getInstrumentOutputs())
        {
            if (output.busIndex != outputBus || ! output.active || output.numChannels < 1)
                continue;

            first = output.firstChannel;
            // A slot takes at most two channels, none beyond maxInstrumentChannels. A stereo
            // output that starts one channel below the limit gives min(2, 1, 2) = 1; one that
            // starts at the limit gives 0 and ends up with bus -1.
            count = first >= tanvo::maxInstrumentChannels
                        ? 0
                        : juce::jmin (output.numChannels, tanvo::maxInstrumentChannels - first, 2);
            break;
        }
    }

    const auto s = (size_t) slot;
    routeFirstChannel[s] = first;
    routeChannelCount[s] = count;
    routeBus[s] = first < 0 || count <= 0 ? -1 : outputBus;

    // Measurements made on the old routing no longer describe the slots.
    instrumentFloorMask = 0;
    instrumentRetriggerMs = 0;
}

// Reports the first condition that fails, in this order. On success error is left untouched, so a
// caller that shows it must clear it.
bool TanvoAudioProcessor::canPlayInstrument (juce::String& error) const
{
    if (wrapperType != wrapperType_Standalone)
        error = "Virtual Instrument hosting is available in Standalone only";
    else if (! audioPrepared.load())
        error = "Audio device is unavailable";
    else if (! instrumentHost.isInstrumentLoaded())
        error = loadInstrumentFirst;
    else
        return true;

    return false;
}

bool TanvoAudioProcessor::auditionInstrumentNote (const tanvo::MidiSamplingSettings& settings, juce::String& error)
{
    if (wrapperType != wrapperType_Standalone || ! instrumentHost.isInstrumentLoaded())
    {
        error = loadInstrumentFirst;
        return false;
    }

    if (! audioPrepared.load())
    {
        error = "Audio device is unavailable";
        return false;
    }

    if (offlineJobActive.load())
    {
        error = "Stop the offline render before auditioning notes";
        return false;
    }

    const auto normalised = tanvo::normaliseMidiSamplingSettings (settings);
    // An audition also replaces the stored settings, so the setup screen reads back the normalised
    // values it was played with.
    setMidiSamplingSettings (normalised);
    sourceMode = 2;
    instrumentMonitor = normalised.monitor;
    triggerSequencer.startSingleTrigger (normalised);
    error.clear();
    return true;
}

// The flags cover phases the sequencer's progress does not show: plannedRunPending, for example,
// spans the time between the end of the probe notes and the job picking up the planned run. A
// single audition note does not count, nor does an offline job that only detects keys.
bool TanvoAudioProcessor::isSamplingRunUnderWay (const tanvo::MidiTriggerSequencer::Progress& progress) const noexcept
{
    return progress.planned || progress.probe || instrumentCaptureActive.load() || preRunActive.load() || plannedRunPending.load()
           || (offlineJobActive.load() && ! keyDetectionRunning.load());
}

void TanvoAudioProcessor::setInstrumentFailureText (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (statusTextLock);
    instrumentFailureText = text;
}

void TanvoAudioProcessor::setInstrumentStageText (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (statusTextLock);
    instrumentStageText = text;
}

VirtualInstrumentStatus TanvoAudioProcessor::getVirtualInstrumentStatus() const
{
    VirtualInstrumentStatus status;
    // Taken once, so that the counts and run flags below come from the same snapshot.
    const auto progress = triggerSequencer.getProgress();

    status.standalone = wrapperType == wrapperType_Standalone;
    status.instrumentLoaded = instrumentHost.isInstrumentLoaded();
    status.instrumentHasEditor = status.instrumentLoaded && instrumentHost.instrumentHasEditor();
    status.scanning = instrumentHost.isScanning();
    status.hostStatus = instrumentHost.getStatusText();

    status.offlineRenderActive = offlineJobActive.load() && ! keyDetectionRunning.load();
    status.preRunActive = progress.probe || preRunActive.load();
    status.running = isSamplingRunUnderWay (progress);
    // Read after the run's own state: a device's end marks the run before it stops it.
    status.stoppedByDevice = runStoppedByDevice.load();
    status.testNoteActive = progress.single;
    status.silentSlotMask = silentSlotMask.load();
    // The probe notes' end is no completed run when they found an output silent.
    status.completed = runComplete.load() || (progress.finished && status.silentSlotMask == 0);

    status.triggersSent = progress.sent;
    status.triggerCount = progress.total;
    status.velocity = progress.velocity;
    status.velocityLayer = progress.layer;
    status.roundRobin = progress.roundRobin;

    // At 48000 Hz, 2400 samples give 50 ms. The rate is held at 1 or more, so an unset rate of 0
    // cannot divide by zero.
    const auto toMs = [rate = juce::jmax (sampleRate, 1.0)] (int sampleCount)
    {
        return (int) std::llround ((double) sampleCount * 1000.0 / rate);
    };

    status.onsetMs = toMs (instrumentOnsetSamples.load());
    status.tailMs = toMs (instrumentTailSamples.load());
    status.retriggerMs = instrumentRetriggerMs.load();

    const auto lead = (size_t) tanvo::clampSlot (buildInstrumentChannelLayout (false).leadSlot);
    // The lower bound of 0.000001 keeps log10 away from zero. A floor of 0.001 reads as -60 dB,
    // while an unmeasured 0.000001 would be -120 dB and is shown as -96.
    status.noiseFloorDb = juce::jlimit (-96.0f, 0.0f, 20.0f * std::log10 (juce::jmax (instrumentNoiseFloor[lead].load(), 1.0e-6f)));

    {
        const std::lock_guard<std::mutex> guard (statusTextLock);
        status.failureText = instrumentFailureText;
        status.stageText = instrumentStageText;
    }

    if (status.silentSlotMask != 0)
    {
        const auto outputs = instrumentHost.getInstrumentOutputs();
        juce::StringArray entries;

        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            // Bit s stands for slot s, and the text counts from 1: a mask of 5 lists SL1 and SL3.
            if (((status.silentSlotMask >> s) & 1) == 0)
                continue;

            auto entry = "SL" + juce::String (s + 1);
            const auto bus = routeBus[(size_t) s];
            const auto output = std::find_if (outputs.begin(), outputs.end(),
                                              [bus] (const tanvo::InstrumentOutput& o) { return o.busIndex == bus; });

            // If the instrument no longer reports the routed bus, the slot is still listed, just
            // without an output name.
            if (output != outputs.end())
                entry << " " << output->name;

            entries.add (entry);
        }

        status.silentSlotsText = entries.joinIntoString (", ");
    }

    status.instrumentName = instrumentHost.getLoadedInstrumentName();
    return status;
}

SamplingPlan TanvoAudioProcessor::getSamplingPlan() const
{
    const std::lock_guard<std::mutex> guard (samplingPlanLock);
    return samplingPlan;
}

void TanvoAudioProcessor::setSamplingPlan (const SamplingPlan& plan)
{
    const std::lock_guard<std::mutex> guard (samplingPlanLock);
    samplingPlan = plan;
}

tanvo::MidiSamplingSettings TanvoAudioProcessor::getMidiSamplingSettings() const
{
    const std::lock_guard<std::mutex> guard (samplingPlanLock);
    return midiSamplingSettings;
}

void TanvoAudioProcessor::setMidiSamplingSettings (const tanvo::MidiSamplingSettings& settings)
{
    // Normalised before the lock is taken, which keeps the locked part to two assignments. The
    // plan shares this lock.
    const auto normalised = tanvo::normaliseMidiSamplingSettings (settings);
    const std::lock_guard<std::mutex> guard (samplingPlanLock);
    midiSamplingSettings = normalised;
    instrumentMonitor = normalised.monitor;
}

InstrumentKeyMap TanvoAudioProcessor::getKeyMap() const
{
    const std::lock_guard<std::mutex> guard (keyMapLock);
    return keyMap;
}

void TanvoAudioProcessor::resetKeyMap()
{
    const std::lock_guard<std::mutex> guard (keyMapLock);
    keyMap = InstrumentKeyMap();
}

std::vector<juce::PluginDescription> TanvoAudioProcessor::getAvailableInstruments() const
{
    return instrumentHost.getAvailableInstruments();
}
