/*
 * Sizes the processor's buffers and frame counts for a sample rate, then handles each block the
 * device delivers. A block first has its dropouts, held notes and input levels noted, and then
 * gets a source: live input, hosted instrument, or neither. That choice depends on the capture
 * engine's lock and, for the instrument, the render lock; a block only tries for them and skips
 * the work rather than wait. Input and output share one buffer, so the input is analysed before
 * the monitor mix clears or replaces it, and instrument sound and previews are mixed in last.
 */
#include "TanvoAudioProcessor.h"

#include <cfenv>

namespace
{
/** Rounds to the nearest integer with ties to even, as the device-derived counts need
    (5 ms at 44.1 kHz is 220.5 frames and gives 220). */
int roundHalfEven (double value) noexcept
{
    // nearbyint follows the thread's current rounding mode, which is ties to even unless something
    // changed it; std::round would turn 220.5 into 221.
    return (int) std::nearbyint (value);
}

void resizeKeepingStorage (juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    // A buffer that already fits keeps its old samples as well as its storage, so a caller that
    // needs silence clears it, as prepareToPlay does at its end.
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != frames)
        buffer.setSize (channels, frames, false, true, false);
}
} // namespace

float TanvoAudioProcessor::getSlotGain (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return 1.0f;

    const auto& s = slots[(size_t) slot];
    const float dB = s.outputGainDb;
    // At -100 dB or below the slot is fully silent instead of very quiet. Otherwise -20 dB gives
    // 10^-1 = 0.1, or -0.1 with the polarity inverted.
    const auto gain = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
    return s.polarityInverted ? -gain : gain;
}

void TanvoAudioProcessor::prepareToPlay (double fs, int maximumExpectedSamplesPerBlock)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative rates.
    if (! (fs > 0.0))
        fs = 44100.0;

    sampleRate = fs;
    previewSampleRate = fs;
    stopPreview();

    // Monitoring starts silent, and later gain changes ramp over 5 ms, 220 steps at 44.1 kHz.
    monitorGain.reset ((int) std::floor (0.005 * fs));
    monitorGain.setCurrentAndTargetValue (0.0f);

    // At 48 kHz this gives at most 240000 frames of capture, 2400 of pre-roll and at least 1440
    // for a hit. The lower bound of 1 on the counts that follow keeps them from reaching zero at a
    // very low rate.
    maxCaptureFrames = roundHalfEven (5.0 * fs);
    preRollFrames = juce::jmax (1, roundHalfEven (0.05 * fs));
    minCaptureFrames = juce::jmax (1, roundHalfEven (0.03 * fs));
    levelHistoryStepFrames = juce::jmax (1, roundHalfEven (0.005 * fs));
    previewLevelHoldFrames = juce::jmax (1, roundHalfEven (0.18 * fs));
    previewFadeInFrames = juce::jmax (1, roundHalfEven (0.005 * fs));
    noiseLearnFrames = juce::jmax (1, roundHalfEven (5.0 * fs));
    noiseWindowFrames = juce::jmax (1, roundHalfEven (0.05 * fs));
    // One-pole smoothing with a time constant of 18 ms: at 48 kHz that is 864 frames and a
    // coefficient of about 0.9988, so a level multiplied by it on each frame falls to about 37 %
    // after 864 frames.
    levelSmoothingCoefficient = std::exp (-1.0f / (0.018f * (float) fs));
    rearmHoldFrames = juce::jmax (1, roundHalfEven (0.01 * fs));
    retriggerSamples = juce::jmax (1, (int) std::llround (retriggerMs.load() * fs / 1000.0));

    // The device normally calls nothing while it is prepared; the lock covers a callback that does.
    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);

    // A device that starts again counts its dropouts afresh.
    deviceDropoutsSeen = -1;

    // The frame counts above must be set before this call, which passes them on. The lock is held
    // to the end of the function and a std::mutex cannot be taken twice by one thread, so nothing
    // called from here on may lock captureEngineLock.
    captureEngine.prepare ({ fs, maxCaptureFrames, minCaptureFrames, preRollFrames, levelSmoothingCoefficient },
                           buildLiveChannelLayout (false).totalChannels);
    // The spares are sized for the largest layout, while the engine above gets the channel count
    // of the present one.
    captureWorker.prepareSpares (tanvo::maxLayoutChannels, maxCaptureFrames, captureEngine);
    // Sized for the longest block announced; chooseBlockSource keeps a longer one away from the
    // instrument instead of growing the buffer on the audio thread.
    resizeKeepingStorage (instrumentBuffer, tanvo::maxInstrumentChannels, juce::jmax (1, maximumExpectedSamplesPerBlock));
    // Storage is reserved here so that adding events during a block need not allocate until they
    // exceed it.
    instrumentMidi.ensureSize (4096);

    triggerSequencer.setSampleRate (fs);

    instrumentHost.prepare (fs, juce::jmax (1, maximumExpectedSamplesPerBlock));
    // Set only once the instrument host is prepared, because chooseBlockSource takes this flag as
    // leave to render.
    audioPrepared = true;

    resetCaptureEngine();
    takeLevelHistoryRequests();

    if (! levelRecorder.showsPreview())
        clearLevelHistory();

    // The capture buffers are with the worker, which clears them.
    for (auto* buffer : { &captureEngine.preRollRing, &instrumentBuffer })
        if (! buffer->hasBeenCleared())
            buffer->clear();
}

void TanvoAudioProcessor::releaseResources()
{
    // Marked before the run stops, so that whoever sees it end sees why.
    if (isSamplingRunUnderWay (triggerSequencer.getProgress()))
        runStoppedByDevice = true;

    // Playback is stopped and the job waited for before the host gives up its resources. The flag
    // drops in between, so a block that still arrives in instrument mode is not rendered.
    stopVirtualInstrumentPlayback();
    waitForVirtualInstrumentJob();
    audioPrepared = false;
    instrumentHost.releaseResources();
    resetCaptureState();
}

void TanvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const tanvo::platform::ScopedAudioCallback audioCallback;
    noteDeviceDropouts (buffer.getNumSamples());

    // The last field, readable, is false for an empty buffer or one flagged as cleared; the meters
    // then report silence without scanning samples.
    const AudioBlock block { buffer, buffer.getNumSamples(), getTotalNumInputChannels(), getTotalNumOutputChannels(),
                             buffer.getNumSamples() > 0 && ! buffer.hasBeenCleared() };

    trackHeldNotes (midi);
    meterInputs (block);
    clearUnusedOutputs (block);

    // While another thread resets the capture engine, this block leaves capture, learning, meters
    // and level history alone, as a busy instrument does.
    std::unique_lock<std::mutex> engineGuard (captureEngineLock, std::try_to_lock);
    // Declared out here so that a lock taken in chooseBlockSource lasts until the block ends:
    // writeOutputs still reads instrumentBuffer after the render.
    std::unique_lock<std::mutex> renderGuard (instrumentRenderLock, std::defer_lock);
    const auto source = chooseBlockSource (block, engineGuard.owns_lock(), renderGuard);
    InstrumentBlockOutcome instrument;

    if (source.path == BlockPath::instrument)
        instrument = runInstrumentBlock (block, midi);
    else if (source.path == BlockPath::live)
        runLiveBlock (block);

    renderMonitorMix (buffer, block.numIn, block.numOut);
    writeOutputs (block, source, instrument);
}

void TanvoAudioProcessor::noteDeviceDropouts (int numSamples) noexcept
{
    // The block's first frame is the total before this block is added, and it also dates a dropout
    // noticed below.
    blockStartFrame = callbackFrames;
    callbackFrames += juce::jmax (0, numSamples);

    // A count that is new (a device started or was added) or went down (counted afresh) is only learned.
    const auto count = deviceDropouts.read();

    // With 5 seen and 7 read, 2 dropouts are added; if the next read is 1, nothing is added and 1
    // becomes the new base.
    if (count >= 0 && deviceDropoutsSeen >= 0 && count > deviceDropoutsSeen)
    {
        lastDropoutFrame = blockStartFrame;
        noticedDropoutCount.fetch_add (count - deviceDropoutsSeen, std::memory_order_relaxed);
    }

    // Stored even when negative, so the first count after a spell without one is learned, not
    // added.
    deviceDropoutsSeen = count;
}

void TanvoAudioProcessor::trackHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        // JUCE counts a note-on with velocity 0 as a note-off, so it reaches the other branch. The
        // MIDI channel is ignored: a release on one channel also clears the same note held on
        // another.
        if (message.isNoteOn())
        {
            if (message.getNoteNumber() >= 0 && message.getNoteNumber() < 128)
                heldNotes[(size_t) message.getNoteNumber()].store (true, std::memory_order_relaxed);
        }
        else if (message.isNoteOff())
        {
            if (message.getNoteNumber() >= 0 && message.getNoteNumber() < 128)
                heldNotes[(size_t) message.getNoteNumber()].store (false, std::memory_order_relaxed);
        }
        else if (message.isController() && (message.getControllerNumber() == 123 || message.getControllerNumber() == 120))
        {
            // Controllers 123 (all notes off) and 120 (all sound off) release every key at once,
            // with no note-offs needed.
            for (auto& note : heldNotes)
                note.store (false, std::memory_order_relaxed);
        }
    }
}

void TanvoAudioProcessor::meterInputs (const AudioBlock& block) noexcept
{
    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
    {
        const auto d = inputChannelMap[(size_t) i].load (std::memory_order_relaxed);
        float dB = -100.0f;

        // The map may name a device channel that this block does not have; such an input reads
        // -100 dB, like an unmapped one.
        if (d >= 0 && d < block.numIn && d < block.buffer.getNumChannels() && block.readable)
        {
            const auto m = block.buffer.getMagnitude (d, 0, block.numSamples);
            // The threshold keeps zero away from the logarithm. A magnitude of 0.5 gives about -6
            // dB, and anything under -100 dB is raised to that floor.
            dB = m > 1.0e-9f ? juce::jmax (20.0f * std::log10 (m), -100.0f) : -100.0f;
        }

        meters.inputPeakDb[(size_t) i].store (dB, std::memory_order_relaxed);
    }
}

void TanvoAudioProcessor::clearUnusedOutputs (const AudioBlock& block) noexcept
{
    // Output channels beyond the inputs arrive with undefined content. With 2 inputs and 4
    // outputs, channels 2 and 3 are cleared.
    for (int ch = block.numIn; ch < block.numOut && ch < block.buffer.getNumChannels(); ++ch)
        block.buffer.clear (ch, 0, block.numSamples);
}

TanvoAudioProcessor::BlockSource TanvoAudioProcessor::chooseBlockSource (const AudioBlock& block, bool engineHeld,
                                                                         std::unique_lock<std::mutex>& renderGuard)
{
    BlockSource source;
    source.instrumentMode = sourceMode.load() == 2 && wrapperType == wrapperType_Standalone;
    source.engineHeld = engineHeld;

    // Mode and lock state are filled in before this early return because writeOutputs reads both
    // for every block.
    if (! engineHeld)
        return source;

    takeLevelHistoryRequests();
    settleCapturedHits();

    if (! source.instrumentMode)
    {
        source.path = BlockPath::live;
        return source;
    }

    // A busy instrument (an offline job, or a run start holding the render lock) leaves the block idle.
    if (! offlineJobActive.load() && renderGuard.try_lock())
    {
        // An unprepared instrument or an oversized block falls back to the live path, even though
        // instrument mode is selected.
        if (audioPrepared.load() && instrumentBuffer.getNumSamples() >= block.numSamples)
            source.path = BlockPath::instrument;
        else
            source.path = BlockPath::live;
    }

    return source;
}

TanvoAudioProcessor::InstrumentBlockOutcome TanvoAudioProcessor::runInstrumentBlock (const AudioBlock& block,
                                                                                     const juce::MidiBuffer& midi)
{
    const auto numSamples = block.numSamples;
    InstrumentBlockOutcome outcome;
    tanvo::MidiTriggerBlockResult blockResult;

    // Read once, so that the analysis below and writeOutputs treat the whole block alike even if
    // the flag changes meanwhile.
    outcome.preRun = preRunActive.load();
    instrumentMidi.clear();
    triggerSequencer.processMidiBlock (blockResult, numSamples, ! captureActive.load(), instrumentMidi);

    // Incoming notes reach the instrument only outside captures and runs, so that playing along
    // cannot get into a recording.
    if (! captureActive.load() && ! instrumentCaptureActive.load() && instrumentMonitor.load())
        instrumentMidi.addEvents (midi, 0, numSamples, 0);

    outcome.rendered = instrumentHost.renderBlock (instrumentBuffer, numSamples, instrumentMidi, false);

    if (outcome.preRun)
        analyseInstrumentPreRunBlock (instrumentBuffer, numSamples, blockResult);
    else if (instrumentCaptureActive.load() || captureActive.load())
        captureInstrumentBlock (instrumentBuffer, numSamples, blockResult);
    else
        meterInstrumentBlock (numSamples, outcome.rendered);

    // Handled after the block was captured, so the run's last samples are included. The exchange
    // lets only one caller that finds the flag set finish the run, and runComplete goes up after
    // the armed flag and the mode are reset.
    if (blockResult.runFinished && ! blockResult.probeFinished)
    {
        if (instrumentCaptureActive.exchange (false))
        {
            captureArmed = false;
            recordingMode = 0;
            runComplete = true;
        }
    }

    return outcome;
}

void TanvoAudioProcessor::meterInstrumentBlock (int numSamples, bool rendered)
{
    const auto readable = rendered && ! instrumentBuffer.hasBeenCleared();
    float overall = 0.0f;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        float peak = 0.0f;
        const auto route = routeFirstChannel[(size_t) s];
        const auto count = routeChannelCount[(size_t) s];

        if (readable && route >= 0)
            for (int c = route; c < route + count && c < instrumentBuffer.getNumChannels(); ++c)
                peak = juce::jmax (peak, instrumentBuffer.getMagnitude (c, 0, numSamples));

        raiseSlotPeak (s, peak);
        overall = juce::jmax (overall, peak);
    }

    // Raised, not stored, so a quiet block does not wipe out a louder peak from an earlier one.
    tanvo::raiseAtomicMaximum (meters.overallPeak, overall);

    const auto selected = tanvo::clampSlot (selectedSlot.load());
    const auto route = routeFirstChannel[(size_t) selected];
    const auto count = routeChannelCount[(size_t) selected];

    // The history gets one value per frame, the loudest channel of the selected slot. Zeros are
    // pushed when nothing was rendered or routed, so its time axis keeps moving.
    for (int i = 0; i < numSamples; ++i)
    {
        float level = 0.0f;

        if (rendered && route >= 0)
            for (int c = route; c < route + count && c < instrumentBuffer.getNumChannels(); ++c)
                level = juce::jmax (level, std::abs (instrumentBuffer.getSample (c, i)));

        pushLevelHistorySample (level, selected, false);
    }
}

void TanvoAudioProcessor::runLiveBlock (const AudioBlock& block)
{
    auto& buffer = block.buffer;
    const auto numIn = block.numIn;

    // While armed, the capture takes the whole block; the metering, noise measurement and level
    // history below belong to the unarmed state.
    if (captureArmed.load())
    {
        captureLiveBlock (buffer, numIn);
        return;
    }

    monitorPunchHits (buffer, numIn);

    float overall = 0.0f;
    const auto channels = juce::jmin (numIn, buffer.getNumChannels());

    if (block.readable)
        for (int ch = 0; ch < channels; ++ch)
            overall = juce::jmax (overall, buffer.getMagnitude (ch, 0, block.numSamples));

    tanvo::raiseAtomicMaximum (meters.overallPeak, overall);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (! slots[(size_t) s].enabled)
            continue;

        std::array<int, 2> devices {};
        const auto count = slotDeviceChannels (s, channels, devices);
        float peak = 0.0f;

        if (block.readable)
            for (int k = 0; k < count; ++k)
                peak = juce::jmax (peak, buffer.getMagnitude (devices[(size_t) k], 0, block.numSamples));

        raiseSlotPeak (s, peak);
    }

    // A capture still active here has lost its arming, so its state is dropped.
    if (captureActive.load())
        clearCaptureState();

    measureNoiseFloorBlock (buffer, numIn);
    feedLevelHistory (buffer, numIn);
}

int TanvoAudioProcessor::slotDeviceChannels (int slot, int deviceChannels, std::array<int, 2>& devices) const noexcept
{
    const auto& s = slots[(size_t) slot];
    const int input = s.input;
    int found = 0;

    // Channels that are not available are left out and the rest packed together: if the left input
    // is unmapped and the right is on device channel 3, the result is 1 with devices[0] = 3. An
    // entry's position therefore does not tell left from right.
    for (int k = 0; k < (s.stereo ? 2 : 1) && input >= 0; ++k)
    {
        if (input + k >= tanvo::maxDeviceInputs)
            break;

        const auto d = inputChannelMap[(size_t) (input + k)].load (std::memory_order_relaxed);

        if (d >= 0 && d < deviceChannels)
            devices[(size_t) found++] = d;
    }

    return found;
}

void TanvoAudioProcessor::writeOutputs (const AudioBlock& block, const BlockSource& source,
                                        const InstrumentBlockOutcome& instrument)
{
    // With the output muted, renderMonitorMix has already cleared the output channels, so
    // returning here leaves silence.
    if (outputMuted.load())
        return;

    auto& buffer = block.buffer;

    // A pre-run is analysed but not heard.
    if (source.instrumentMode && instrument.rendered && ! offlineJobActive.load()
        && instrumentMonitor.load() && ! instrument.preRun)
    {
        const auto n = juce::jmin (block.numOut, buffer.getNumChannels(), 2);

        for (int ch = 0; ch < n && ch < instrumentBuffer.getNumChannels(); ++ch)
        {
            // Once real samples are copied into the first channel, the buffer no longer counts as
            // cleared, so the second is added onto zeros, with the same result.
            if (buffer.hasBeenCleared())
                buffer.copyFrom (ch, 0, instrumentBuffer, ch, 0, block.numSamples);
            else
                buffer.addFrom (ch, 0, instrumentBuffer, ch, 0, block.numSamples);
        }
    }

    mixPreviewVoices (buffer, block.numOut, source.engineHeld);
}

void TanvoAudioProcessor::renderMonitorMix (juce::AudioBuffer<float>& buffer, int numIn, int numOut)
{
    const auto n = juce::jmin (buffer.getNumChannels(), numOut);

    if (n < 1)
        return;

    const auto numSamples = buffer.getNumSamples();

    // Muting or leaving source mode 0 cuts the monitor at once, whereas switching monitoring on or
    // off fades through the ramp.
    if (sourceMode.load() != 0 || outputMuted.load())
        monitorGain.setCurrentAndTargetValue (0.0f);
    else
        monitorGain.setTargetValue (liveMonitorEnabled.load() ? 1.0f : 0.0f);

    // Reached only when a fade-out is complete. Without the clear, the raw input still in the
    // buffer would go straight to the outputs.
    if (! monitorGain.isSmoothing() && monitorGain.getCurrentValue() == 0.0f)
    {
        for (int ch = 0; ch < n; ++ch)
            buffer.clear (ch, 0, numSamples);
        return;
    }

    tanvo::mixMonitorRoutes (buffer, collectMonitorRoutes (juce::jmin (numIn, buffer.getNumChannels())), n, monitorGain);
}

tanvo::MonitorRoutes TanvoAudioProcessor::collectMonitorRoutes (int deviceChannels) const
{
    auto mapped = [&] (int channel)
    {
        if (channel < 0 || channel >= tanvo::maxDeviceInputs)
            return -1;

        const auto d = inputChannelMap[(size_t) channel].load (std::memory_order_relaxed);
        return (d >= 0 && d < deviceChannels) ? d : -1;
    };

    tanvo::MonitorRoutes all, soloed;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = slots[(size_t) s];
        const int c = slot.input;

        if (! slot.enabled || c < 0)
            continue;

        const auto left = mapped (c);
        int right = left;

        if (slot.stereo)
            right = c + 1 <= 31 ? mapped (c + 1) : -1;

        // A stereo slot with either side unavailable is dropped whole; a mono slot has its one
        // channel on both sides.
        if (left < 0 || right < 0)
            continue;

        // A muted slot keeps its route at zero gain, so one that is both muted and soloed still
        // silences the slots that are not soloed.
        const tanvo::MonitorRoute route { left, right, slot.muted ? 0.0f : getSlotGain (s) };
        all.routes[(size_t) all.count++] = route;

        if (slot.solo)
            soloed.routes[(size_t) soloed.count++] = route;
    }

    // While any valid route is soloed, only the soloed ones sound.
    return soloed.count > 0 ? soloed : all;
}
