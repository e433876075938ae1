#include "TanvoAudioProcessor.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

// Starting a virtual-instrument sampling run, and the pre-run that measures the instrument before
// its planned run: onset, longest sound, noise floor and silent outputs.
//
// The session (library, matrix size, record range) is replaced only once the pre-run has found
// sound on every routed output: a run that fails its output check leaves the user's matrix as it
// was. A realtime run clears the session on a job of its own when its pre-run has passed, since
// the audio thread that ends the pre-run must not; an offline bounce leaves it to the import,
// which installs the new library in one step.

namespace
{
// Below -90 dB a probe note counts as not sounding yet (or any more).
constexpr float audibleLevel = 0.0000316228f;
// A routed slot whose loudest pre-run sample stays below this has no sound at all.
constexpr float silentSlotPeak = 0.00001f;
// The probe notes sound at least this far apart, so that a long tail can be measured whole.
constexpr int probeIntervalMs = 5000;
// How often the realtime run's job looks whether the pre-run has ended.
constexpr int preRunPollMs = 2;
} // namespace

bool TanvoAudioProcessor::startVirtualInstrumentSampling (const tanvo::MidiSamplingSettings& requested, juce::String& error)
{
    if (! canPlayInstrument (error))
        return false;

    if (buildInstrumentChannelLayout (false).totalChannels <= 0)
    {
        error = "Route at least one instrument output to a Tanvo slot";
        return false;
    }

    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();
    runStoppedByDevice = false;

    const auto settings = tanvo::normaliseMidiSamplingSettings (requested);
    setInstrumentFailureText ({});
    cancelRequested = false;
    jobFinished = false;
    setInstrumentStageText ({});

    const auto offline = settings.renderMode != 2;
    offlineJobActive = offline;

    {
        const std::lock_guard<std::mutex> guard (instrumentRenderLock);
        prepareInstrumentRun (settings);
    }

    if (! offline)
        return startRealtimeRunJob (error);

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        offlineJobActive = false;
        error = "Offline render must be started from the application thread";
        stopVirtualInstrumentPlayback();
        return false;
    }

    bool offlineMode = false;

    try
    {
        offlineMode = instrumentHost.beginOfflineRender (error);
    }
    catch (const std::exception& e)
    {
        error = "Could not initialise offline rendering: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "The instrument rejected offline rendering";
    }

    if (! offlineMode)
    {
        offlineJobActive = false;
        setInstrumentFailureText (error);
        stopVirtualInstrumentPlayback();
        return false;
    }

    offlineRenderEngaged = true;

    if (startOfflineBounce (settings, error))
    {
        error.clear();
        return true;
    }

    finishVirtualInstrumentJob();
    offlineJobActive = false;
    stopVirtualInstrumentPlayback();
    return false;
}

void TanvoAudioProcessor::prepareInstrumentRun (const tanvo::MidiSamplingSettings& settings)
{
    setMidiSamplingSettings (settings);

    sourceMode = 2;
    recordingMode = 3;

    instrumentMonitor = settings.monitor;
    runComplete = false;
    plannedRunPending = false;
    silentSlotMask = 0;
    instrumentFloorMask = 0;
    instrumentRetriggerMs = 0;

    preRunActive = true;
    instrumentCaptureActive = false;
    resetCaptureState();
    captureArmed = false;

    {
        const std::lock_guard<tanvo::SpinLock> guard (runSettingsLock);
        runSettings = settings;
    }

    preRun.reset (maxCaptureFrames);

    auto probe = settings;
    probe.triggerIntervalMs = juce::jmax (probe.triggerIntervalMs, probeIntervalMs);
    triggerSequencer.startProbeRun (probe);
}

void TanvoAudioProcessor::prepareInstrumentSession (const tanvo::MidiSamplingSettings& settings)
{
    clearSession();
    setMatrixSize (settings.velocityLayers, settings.repetitions);
    setClampRange (0, settings.velocityLayers, 0, settings.repetitions);

    // Clearing the library left the capture mode; the run's is set again.
    capturePosition = 0;
    recordingMode = 3;
}

bool TanvoAudioProcessor::startRealtimeRunJob (juce::String& error)
{
    try
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);
        jobFuture = std::async (std::launch::async, [this] { runRealtimeRunJob(); }).share();
        error.clear();
        return true;
    }
    catch (const std::exception& e)
    {
        error = "Could not start realtime sampling: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Could not start realtime sampling";
    }

    stopVirtualInstrumentPlayback();
    return false;
}

void TanvoAudioProcessor::runRealtimeRunJob()
{
    // Waits for the audio thread's pre-run; the run ends here when it is stopped or when its
    // output check fails, and goes on to its planned run when the check has passed.
    while (! cancelRequested.load())
    {
        if (! plannedRunPending.load())
        {
            // The pre-run raises the pending flag before it lowers its own.
            if (! preRunActive.load() && ! plannedRunPending.load())
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (preRunPollMs));
            continue;
        }

        // The audio callback leaves the instrument alone while the session changes under it.
        const std::lock_guard<std::mutex> guard (instrumentRenderLock);

        if (cancelRequested.load() || ! plannedRunPending.exchange (false))
            break;

        tanvo::MidiSamplingSettings settings;
        {
            const std::lock_guard<tanvo::SpinLock> spin (runSettingsLock);
            settings = runSettings;
        }

        prepareInstrumentSession (settings);
        settings.triggerIntervalMs = instrumentRetriggerMs.load();
        instrumentCaptureActive = true;
        captureArmed = true;
        triggerSequencer.startPlannedRun (settings);
        break;
    }

    jobFinished = true;
}

bool TanvoAudioProcessor::startOfflineBounce (const tanvo::MidiSamplingSettings& settings, juce::String& error)
{
    try
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);
        jobFuture = std::async (std::launch::async, [this, settings] { runOfflineBounce (*this, settings); }).share();
    }
    catch (const std::exception& e)
    {
        error = "Could not start offline render: " + juce::String (e.what());
        setInstrumentFailureText (error);
        return false;
    }
    catch (...)
    {
        error = "Could not start offline render";
        setInstrumentFailureText (error);
        return false;
    }

    error.clear();
    return true;
}

void TanvoAudioProcessor::analyseInstrumentPreRunBlock (juce::AudioBuffer<float>& instrument, int blockLength,
                                                        const tanvo::MidiTriggerBlockResult& result)
{
    const auto n = juce::jmin (instrument.getNumSamples(), blockLength);

    if (n <= 0)
        return;

    const auto layout = buildInstrumentChannelLayout (false);

    if (layout.totalChannels <= 0)
        return;

    // The instrument channels of every routed slot, gathered once for the per-sample scan.
    std::array<int, tanvo::maxLayoutChannels> channels {};
    int channelCount = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto first = routeFirstChannel[(size_t) s];
        const auto count = layout.channelCount[(size_t) s];

        if (first < 0 || count <= 0)
            continue;

        float rms = 0.0f, peak = 0.0f;

        for (int ch = first; ch < first + count && ch < instrument.getNumChannels(); ++ch)
        {
            rms = juce::jmax (rms, instrument.getRMSLevel (ch, 0, n));
            peak = juce::jmax (peak, instrument.getMagnitude (ch, 0, n));

            if (channelCount < (int) channels.size())
                channels[(size_t) channelCount++] = ch;
        }

        if (preRun.noteActive)
            preRun.lowestRms[(size_t) s] = juce::jmin (preRun.lowestRms[(size_t) s], rms);

        preRun.highestPeak[(size_t) s] = juce::jmax (preRun.highestPeak[(size_t) s], peak);
    }

    for (int k = 0; k < n; ++k)
    {
        for (int e = 0; e < result.eventCount; ++e)
        {
            const auto& event = result.events[(size_t) e];

            if (event.sampleOffset != k || ! event.probeRun)
                continue;

            if (preRun.noteActive)
                preRun.closeNote();

            preRun.noteActive = true;
            preRun.samplesSinceNoteOn = 0;
            preRun.firstAudible = -1;
            preRun.lastAudible = -1;
        }

        if (! preRun.noteActive)
            continue;

        float level = 0.0f;

        for (int c = 0; c < channelCount; ++c)
            level = juce::jmax (level, std::abs (instrument.getSample (channels[(size_t) c], k)));

        if (level >= audibleLevel)
        {
            if (preRun.firstAudible < 0)
                preRun.firstAudible = preRun.samplesSinceNoteOn;

            preRun.lastAudible = preRun.samplesSinceNoteOn;
        }

        ++preRun.samplesSinceNoteOn;
    }

    if (result.runFinished && result.probeFinished)
    {
        if (preRun.noteActive)
            preRun.closeNote();

        preRun.noteActive = false;
        finishInstrumentPreRun();
    }
}

void TanvoAudioProcessor::finishInstrumentPreRun()
{
    tanvo::MidiSamplingSettings settings;
    {
        const std::lock_guard<tanvo::SpinLock> guard (runSettingsLock);
        settings = runSettings;
    }

    instrumentOnsetSamples = preRun.minimumOnset < maxCaptureFrames ? preRun.minimumOnset : 0;
    instrumentTailSamples = preRun.maximumSpan;

    const auto retrigger = tanvo::deriveRetriggerMs (settings.triggerIntervalMs, settings.noteLengthMs, preRun.maximumSpan, sampleRate);
    instrumentRetriggerMs = retrigger;
    settings.triggerIntervalMs = retrigger;

    const auto layout = buildInstrumentChannelLayout (false);
    int silent = 0, measured = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        instrumentNoiseFloor[(size_t) s] = tanvo::preRunNoiseFloor (preRun.lowestRms[(size_t) s]);

        if (layout.channelCount[(size_t) s] <= 0)
            continue;

        if (preRun.highestPeak[(size_t) s] < silentSlotPeak)
            silent |= 1 << s;
        else
            measured |= 1 << s;
    }

    silentSlotMask = silent;
    instrumentFloorMask = measured;

    if (silent != 0)
    {
        preRunActive = false;
        instrumentCaptureActive = false;
        captureArmed = false;
        recordingMode = 0;
        return;
    }

    // A realtime run's job replaces the session and then starts the planned run; the offline
    // bounce writes its files first and replaces the session with their import.
    if (! offlineJobActive.load())
    {
        plannedRunPending = true;
        preRunActive = false;
        return;
    }

    preRunActive = false;
    instrumentCaptureActive = true;
    captureArmed = true;
    triggerSequencer.startPlannedRun (settings);
}
