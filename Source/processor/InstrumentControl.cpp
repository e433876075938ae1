#include "TanvoAudioProcessor.h"

// The processor's side of virtual-instrument sampling: playback stop, the one instrument job,
// output routing and the plan and MIDI settings it keeps for the setup screen.

void TanvoAudioProcessor::stopVirtualInstrumentPlayback()
{
    instrumentJobCancel = true;
    instrumentRunCancel = true;
    triggerSequencer.requestStop();
    instrumentRunActive = false;
    instrumentPreRunActive = false;
    instrumentRunFinished = false;

    int expected = 3;
    recordingMode.compare_exchange_strong (expected, 0);
    captureArmed = false;

    if (! instrumentJobRunning.load())
    {
        const std::lock_guard<std::mutex> guard (instrumentRenderLock);

        if (captureActive.load())
            resetCaptureState();
    }
}

void TanvoAudioProcessor::waitForVirtualInstrumentJob()
{
    std::future<void> job;
    std::function<void()> completion;
    {
        const std::lock_guard<std::mutex> guard (instrumentJobLock);
        job = std::move (instrumentJob);
        completion = std::move (instrumentJobCompletion);
        instrumentJobCompletion = nullptr;
    }

    if (! job.valid())
        return;

    job.wait();
    instrumentJobRunning = false;

    if (completion != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        completion();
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

    const std::lock_guard<std::mutex> guard (bounceFolderLock);

    if (offlineBounceFolder != juce::File() && offlineBounceFolder.isDirectory())
        offlineBounceFolder.deleteRecursively();

    offlineBounceFolder = juce::File();
}

void TanvoAudioProcessor::unloadVirtualInstrument()
{
    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();
    instrumentHost.unloadInstrument (0);
    resetKeyMap();

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        instrumentRoute[(size_t) s] = -1;
        instrumentChannelStart[(size_t) s] = -1;
        instrumentChannelCount[(size_t) s] = 0;
    }

    instrumentOnsetDelayFrames = 0;
}

void TanvoAudioProcessor::routeInstrumentOutputToSlot (int slot, int outputBus)
{
    if (slot < 0 || slot >= tanvo::maxSlots)
        return;

    int first = -1, count = 0, route = -1;

    if (outputBus >= 0)
    {
        for (const auto& output : instrumentHost.getInstrumentOutputs())
        {
            if (output.active && output.busIndex == outputBus && output.numChannels > 0)
            {
                first = output.firstChannel;
                count = first >= tanvo::maxInstrumentChannels
                            ? 0
                            : juce::jmin (output.numChannels, 2, tanvo::maxInstrumentChannels - first);
                route = outputBus;
                break;
            }
        }
    }

    if (count <= 0 || route < 0)
    {
        first = -1;
        count = 0;
        route = -1;
    }

    instrumentRoute[(size_t) slot] = route;
    instrumentChannelStart[(size_t) slot] = first;
    instrumentChannelCount[(size_t) slot] = count;
    instrumentOnsetDelayFrames = 0;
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
    const auto normalised = tanvo::normaliseMidiSamplingSettings (settings);
    const std::lock_guard<std::mutex> guard (samplingPlanLock);
    midiSamplingSettings = normalised;
    instrumentMonitorEnabled = normalised.monitor;
}

void TanvoAudioProcessor::resetKeyMap()
{
    const std::lock_guard<std::mutex> guard (keyMapLock);
    keyMap = InstrumentKeyMap();
}

void TanvoAudioProcessor::analyseInstrumentPreRunBlock (juce::AudioBuffer<float>&, int, const tanvo::MidiTriggerBlockResult& result)
{
    // The pre-run measurement arrives with the sampling run; until then a finished
    // sequence simply leaves the run stopped.
    if (result.runFinished)
    {
        instrumentPreRunActive = false;
        captureArmed = false;
        recordingMode = 0;
    }
}

std::vector<juce::PluginDescription> TanvoAudioProcessor::getAvailableInstruments() const
{
    return instrumentHost.getAvailableInstruments();
}
