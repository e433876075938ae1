#include "TanvoAudioProcessor.h"
#include "session/NoiseFloorGain.h"
#include "analysis/SampleBuilding.h"

// The capture engine turns a stream of frames into hits. A frame is the samples of one
// instant, packed slot by slot as the capture layout says (at most 20 values).

namespace
{
constexpr float triggerLevel = 0.02f;
constexpr float rearmLevel = 0.012f;
constexpr float liveMinimumPeak = 0.006f;
constexpr float instrumentMinimumPeak = 0.00001f;

struct FrameLevels
{
    float lead = 0.0f;
    float all = 0.0f;
};

/** The lead and all-slot levels of a frame; raises each slot's block maximum. */
FrameLevels measureFrame (const float* frame, const SlotChannelLayout& layout, std::array<float, tanvo::maxSlots>& slotMaxima) noexcept
{
    FrameLevels levels;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto start = layout.channelStart[(size_t) s];

        for (int k = start; k >= 0 && k < start + layout.channelCount[(size_t) s]; ++k)
        {
            const auto magnitude = std::abs (frame[k]);
            slotMaxima[(size_t) s] = juce::jmax (slotMaxima[(size_t) s], magnitude);
            levels.all = juce::jmax (levels.all, magnitude);

            if (k >= layout.leadChannelStart && k < layout.leadChannelStart + layout.leadChannelCount)
                levels.lead = juce::jmax (levels.lead, magnitude);
        }
    }

    return levels;
}

} // namespace

void TanvoAudioProcessor::captureLiveBlock (juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numIn < 1 || numSamples < 1)
        return;

    monitorPunchHits (buffer, numIn);
    beginNoiseFloorMeasurement();

    // Every arm or disarm since the last block starts the re-arm wait afresh.
    if (const auto requests = armRequestCount.load(); requests != armRequestsSeen)
    {
        armRequestsSeen = requests;
        rearmed = false;
        rearmQuietFrames = 0;
    }

    // The audio thread never reads slot names: the layout is built without them.
    const auto layout = buildLiveChannelLayout (false);

    if (layout.totalChannels <= 0)
    {
        captureArmed = false;
        return;
    }

    if (! captureActive.load())
        captureChannelCount = juce::jmax (1, layout.totalChannels);
    else
        updateCaptureFloorGains();

    const auto deviceChannels = juce::jmin (numIn, buffer.getNumChannels());
    const auto readable = ! buffer.hasBeenCleared();

    // Device channel of every frame position, resolved once per block.
    std::array<int, tanvo::maxLayoutChannels> frameSource;
    frameSource.fill (-1);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto start = layout.channelStart[(size_t) s];
        const int input = slots[(size_t) s].input;

        for (int k = 0; k < layout.channelCount[(size_t) s] && start >= 0; ++k)
        {
            const auto c = input + k;

            if (c < 0 || c > 31)
                continue;

            const auto d = inputChannelMap[(size_t) c].load (std::memory_order_relaxed);
            frameSource[(size_t) (start + k)] = (d >= 0 && d < deviceChannels && readable) ? d : -1;
        }
    }

    NoiseLearnSources learnSources;

    if (noiseLearnRemaining.load() > 0)
        learnSources = resolveNoiseLearnSources (deviceChannels);

    const auto total = layout.totalChannels;
    const auto selected = tanvo::clampSlot (selectedSlot.load());
    const auto selectedStart = layout.channelStart[(size_t) selected];
    const auto selectedEnd = selectedStart + layout.channelCount[(size_t) selected];
    std::array<float, tanvo::maxSlots> slotMaxima {};
    float blockLeadMaximum = 0.0f;
    auto& frame = captureFrameScratch;
    // Floors change on the message thread (seen from the next block) or when a measurement ends
    // on this thread, which is checked at the frame where it ends.
    auto floorsReady = hasNoiseFloorForActiveSlots();

    for (int i = 0; i < numSamples && (captureArmed.load() || captureActive.load()); ++i)
    {
        if ((stopAfterCurrentHit.load() || dynamicsPending.load()) && ! captureActive.load())
        {
            rearmed = false;
            captureArmed = false;
            stopAfterCurrentHit = false;
            applyPendingStop();
            break;
        }

        for (int k = 0; k < total; ++k)
        {
            const auto d = frameSource[(size_t) k];
            frame[(size_t) k] = d >= 0 ? buffer.getSample (d, i) : 0.0f;
        }

        const auto levels = measureFrame (frame.data(), layout, slotMaxima);
        const auto lead = levels.lead, all = levels.all;
        blockLeadMaximum = juce::jmax (blockLeadMaximum, lead);

        if (noiseLearnRemaining.load() > 0)
        {
            accumulateNoiseFloorFrame (buffer, i, learnSources);

            if (noiseLearnRemaining.load() <= 0)
                floorsReady = hasNoiseFloorForActiveSlots();
        }

        // The ring takes every frame, also during a capture, so that a capture starting soon
        // after another one ends gets the audio that really preceded its trigger.
        if (captureActive.load())
        {
            captureFrame (frame.data(), total, lead, all);
            writePreRollFrame (frame.data(), total);
            continue;
        }

        if (selectedStart >= 0)
        {
            float level = 0.0f;

            for (int k = selectedStart; k < selectedEnd; ++k)
                level = juce::jmax (level, std::abs (frame[(size_t) k]));

            pushLevelHistorySample (level, selected, false);
        }
        else
        {
            pushLevelHistorySample (lead, layout.leadSlot, false);
        }

        const auto mayStart = captureArmed.load() && ! hitInProgress.load()
                              && (retakeSourceOrder.load() >= 0 || recordingMode.load() == 1
                                  || (! matrixFull.load() && assignedCellCount.load() < columns.load() * rows.load()))
                              && floorsReady;

        // A single frame near a zero crossing of a ringing drum is not quiet: the lead has to stay
        // below the re-arm level for 10 ms, half a period of a low drum's fundamental.
        rearmQuietFrames = lead < rearmLevel ? juce::jmin (rearmQuietFrames + 1, rearmHoldFrames) : 0;

        if (mayStart)
        {
            if (rearmQuietFrames >= rearmHoldFrames)
                rearmed = true;

            if (rearmed.load() && lead >= triggerLevel)
            {
                rearmed = false;
                beginCapture (-1, nullptr);
                captureFrame (frame.data(), total, lead, all);
            }
        }
        else
        {
            rearmed = false;
        }

        writePreRollFrame (frame.data(), total);
    }

    tanvo::raiseAtomicMaximum (overallPeak, blockLeadMaximum);

    for (int s = 0; s < tanvo::maxSlots; ++s)
        raiseSlotPeak (s, slotMaxima[(size_t) s]);
}

void TanvoAudioProcessor::captureInstrumentBlock (juce::AudioBuffer<float>& instrument, int blockLength, const tanvo::MidiTriggerBlockResult& result)
{
    const auto n = juce::jmin (blockLength, instrument.getNumSamples());

    if (instrument.getNumChannels() == 0 || n < 1)
        return;

    const auto layout = buildInstrumentChannelLayout (false);

    if (layout.totalChannels <= 0)
        return;

    captureChannelCount = layout.totalChannels;

    std::array<int, tanvo::maxLayoutChannels> frameSource;
    frameSource.fill (-1);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto start = layout.channelStart[(size_t) s];
        const auto route = routeFirstChannel[(size_t) s];

        for (int k = 0; k < layout.channelCount[(size_t) s] && start >= 0 && route >= 0; ++k)
            if (route + k < instrument.getNumChannels())
                frameSource[(size_t) (start + k)] = route + k;
    }

    const auto total = layout.totalChannels;
    std::array<float, tanvo::maxSlots> slotMaxima {};
    float blockAllMaximum = 0.0f;
    auto& frame = captureFrameScratch;
    const auto onsetShift = juce::jmax (0, instrumentOnsetSamples - (int) std::nearbyint (0.005 * sampleRate));

    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < total; ++k)
        {
            const auto d = frameSource[(size_t) k];
            frame[(size_t) k] = d >= 0 ? instrument.getSample (d, i) : 0.0f;
        }

        const auto levels = measureFrame (frame.data(), layout, slotMaxima);
        const auto lead = levels.lead, all = levels.all;
        blockAllMaximum = juce::jmax (blockAllMaximum, all);

        for (int e = 0; e < result.eventCount; ++e)
        {
            const auto& event = result.events[(size_t) e];

            if (event.sampleOffset == i && ! event.probeRun && instrumentCaptureActive.load() && ! captureActive.load())
                beginCapture (preRollFrames + onsetShift, &layout);
        }

        if (captureActive.load())
            captureFrame (frame.data(), total, lead, all);
        else
            pushLevelHistorySample (lead, layout.leadSlot, false);

        writePreRollFrame (frame.data(), total);
    }

    tanvo::raiseAtomicMaximum (overallPeak, blockAllMaximum);

    for (int s = 0; s < tanvo::maxSlots; ++s)
        raiseSlotPeak (s, slotMaxima[(size_t) s]);
}

void TanvoAudioProcessor::beginCapture (int offset, const SlotChannelLayout* layout)
{
    captureLayout = layout != nullptr ? *layout : buildLiveChannelLayout (false);
    captureSettings = getProcessingSettings (false);
    updateCaptureFloorGains();
    prepareCaptureEndRules();

    if (assignedCellCount.load() == 0)
        commitProcessingSettings();

    captureChannelCount = juce::jmax (1, captureLayout.totalChannels);

    int column = -1, row = -1;
    const int c = columns, r = rows;

    auto firstFreeCell = [&] (int& col, int& rw)
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        findFirstEmptyCell (col, rw);
    };

    if (recordingMode.load() != 0)
    {
        const auto range = getClampRange();
        const auto rowsInRange = range.roundRobinEnd - range.roundRobinStart;
        const auto p = capturePosition.load();

        if (rowsInRange >= 1 && p >= 0 && p < (range.velocityEnd - range.velocityStart) * rowsInRange)
        {
            column = range.velocityStart + p / rowsInRange;
            row = range.roundRobinStart + p % rowsInRange;
        }
    }
    else if (preserveAssignments.load())
    {
        firstFreeCell (column, row);
    }
    else
    {
        const auto n = assignedCellCount.load();

        if (r >= 1 && n < c * r)
        {
            column = n / r;
            row = n % r;
        }
    }

    if (review.load())
    {
        if (retakeSourceOrder.load() >= 0)
        {
            const auto cell = retakeCell.load();
            column = tanvo::cellColumn (cell);
            row = tanvo::cellRow (cell);
        }
        else
        {
            const auto n = assignedCellCount.load();
            column = r >= 1 ? n / r : -1;
            row = r >= 1 ? n % r : -1;

            if (preserveAssignments.load())
            {
                if (retakeNext.load() >= 0)
                {
                    const auto cell = retakeCell.load();
                    column = tanvo::cellColumn (cell);
                    row = tanvo::cellRow (cell);
                }
                else
                {
                    firstFreeCell (column, row);
                }
            }
        }
    }

    recordingColumn = column;
    recordingRow = row;
    captureActive = true;
    hitInProgress = true;
    rearmed = false;
    rearmQuietFrames = 0;
    captureWritePosition = 0;
    postRollRemaining = 0;
    endDetected = false;
    triggerOffset = 0;
    smoothedLevelRatio = 0.0f;
    quietFrames = 0;
    clearLevelHistory();

    if (captureBuffer.getNumChannels() < captureChannelCount || captureBuffer.getNumSamples() != maxCaptureFrames)
        captureBuffer.setSize (tanvo::maxLayoutChannels, maxCaptureFrames);

    if (! captureBuffer.hasBeenCleared())
        captureBuffer.clear();

    const auto ringLength = juce::jmin (preRollRing.getNumSamples(), preRollFrames);
    const auto ringChannels = juce::jmin (captureChannelCount, preRollRing.getNumChannels());

    for (int j = 0; j < ringLength && captureWritePosition < captureBuffer.getNumSamples(); ++j)
    {
        const auto from = (j + preRollWriteIndex) % preRollFrames;

        for (int k = 0; k < ringChannels; ++k)
            captureBuffer.setSample (k, captureWritePosition, preRollRing.getSample (k, from));

        ++captureWritePosition;
    }

    triggerOffset = juce::jlimit (0, juce::jmax (captureBuffer.getNumSamples() - 1, 0), offset == -1 ? captureWritePosition : offset);
}

void TanvoAudioProcessor::captureFrame (const float* frame, int frameChannels, float leadLevel, float allSlotLevel)
{
    if (captureWritePosition + 1 > maxCaptureFrames)
    {
        finishCapture();
        return;
    }

    if (captureBuffer.getNumSamples() < captureWritePosition + 1)
    {
        captureBuffer.setSize (tanvo::maxLayoutChannels, maxCaptureFrames, true, true, false);

        if (captureBuffer.getNumSamples() < captureWritePosition + 1)
        {
            finishCapture();
            return;
        }
    }

    for (int k = 0; k < captureChannelCount && k < captureBuffer.getNumChannels(); ++k)
        captureBuffer.setSample (k, captureWritePosition, k < frameChannels ? frame[k] : 0.0f);

    ++captureWritePosition;

    // Level history follows the selected slot, or the lead when that slot has no channel.
    const auto selected = tanvo::clampSlot (selectedSlot.load());
    const auto selectedStart = captureLayout.channelStart[(size_t) selected];

    if (selectedStart >= 0 && captureLayout.channelCount[(size_t) selected] > 0)
    {
        float level = 0.0f;

        for (int k = selectedStart; k < selectedStart + captureLayout.channelCount[(size_t) selected] && k < frameChannels; ++k)
            level = juce::jmax (level, std::abs (frame[k]));

        pushLevelHistorySample (level, selected, false);
    }
    else
    {
        pushLevelHistorySample (leadLevel, captureLayout.leadSlot, false);
    }

    const auto threshold = captureEndThreshold;
    auto ratio = captureLevelOverFloor (frame, frameChannels, captureLayout);

    if (ratio <= 0.0f && allSlotLevel > 0.0f)
        ratio = allSlotLevel / 0.0001f;

    const auto a = levelSmoothingCoefficient;
    smoothedLevelRatio = std::sqrt (ratio * ratio * (1.0f - a) + smoothedLevelRatio * smoothedLevelRatio * a);

    if (captureWritePosition > minCaptureFrames && threshold > smoothedLevelRatio)
        ++quietFrames;
    else
        quietFrames = 0;

    if (endDetected)
    {
        postRollRemaining = juce::jmax (0, postRollRemaining - 1);
    }
    else if (quietFrames >= captureQuietLimitFrames)
    {
        endDetected = true;
        postRollRemaining = juce::jmin (capturePostRollFrames, juce::jmax (maxCaptureFrames - captureWritePosition, 0));
    }

    const auto heldOpen = captureManualEndFrames > 0 && captureWritePosition < triggerOffset + captureManualEndFrames;

    if (captureWritePosition >= maxCaptureFrames || (endDetected && postRollRemaining <= 0 && ! heldOpen))
        finishCapture();
}

void TanvoAudioProcessor::prepareCaptureEndRules() noexcept
{
    const auto fs = sampleRate;
    int fadeMs = 10, manualEndMs = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (captureLayout.channelCount[(size_t) s] <= 0)
            continue;

        const auto& tail = captureSettings.slots[(size_t) s];
        fadeMs = juce::jmax (fadeMs, tail.fadeMs);

        if (tail.manual)
            manualEndMs = juce::jmax (manualEndMs, tail.endMs);
    }

    const auto padMs = juce::jlimit (0, 1000, captureSettings.autoEndPadMs);
    captureQuietLimitFrames = juce::jmax (1, (int) std::nearbyint (0.05 * fs));
    capturePostRollFrames = juce::jmax (1, (int) std::nearbyint (juce::jmax (fadeMs, padMs) * fs / 1000.0));
    captureManualEndFrames = manualEndMs > 0 ? (int) std::nearbyint (manualEndMs * fs / 1000.0) : 0;
}

void TanvoAudioProcessor::updateCaptureFloorGains()
{
    const auto requested = getProcessingSettings (false);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto learned = requested.manualNoiseFloorEnabled ? requested.manualNoiseFloorDb : getNoiseFloor (s).dB;
        const auto dB = captureSettings.manualNoiseFloorEnabled ? tanvo::limitManualFloorDb (captureSettings.manualNoiseFloorDb)
                                                                : tanvo::limitLearnedFloorDb (learned);
        captureFloorGains[(size_t) s] = tanvo::floorGainOf (dB);
    }

    captureEndThreshold = std::pow (10.0f, (float) juce::jlimit (0, 36, captureSettings.autoEndThresholdDb) / 20.0f);
}

float TanvoAudioProcessor::captureLevelOverFloor (const float* frame, int frameChannels, const SlotChannelLayout& layout) const
{
    float best = 0.0f;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto first = layout.channelStart[(size_t) s];
        const auto count = layout.channelCount[(size_t) s];

        if (first < 0 || count <= 0)
            continue;

        double sum = 0.0;
        int counted = 0;

        for (int c = first; c < first + count && c < frameChannels; ++c)
        {
            sum += (double) frame[c] * frame[c];
            ++counted;
        }

        const auto rms = counted > 0 ? (float) std::sqrt (sum / counted) : 0.0f;
        best = juce::jmax (best, rms / captureFloorGains[(size_t) s]);
    }

    return best;
}

void TanvoAudioProcessor::finishCapture()
{
    if (! captureActive.load())
        return;

    const auto frames = captureWritePosition;
    const auto offset = triggerOffset;
    captureActive = false;
    endDetected = false;
    postRollRemaining = 0;
    quietFrames = 0;
    smoothedLevelRatio = 0.0f;

    if (frames <= minCaptureFrames)
    {
        recordingColumn = -1;
        recordingRow = -1;
        hitInProgress = false;

        if (stopAfterCurrentHit.exchange (false))
            captureArmed = false;

        applyPendingStop();
        return;
    }

    // The copy and the sample building allocate; this happens once per finished hit.
    juce::AudioBuffer<float> captured (captureChannelCount, frames);

    for (int k = 0; k < captureChannelCount; ++k)
        captured.copyFrom (k, 0, captureBuffer, k, 0, frames);

    commitCapturedHit (captured, frames, offset);

    recordingColumn = -1;
    recordingRow = -1;
    hitInProgress = false;

    if (stopAfterCurrentHit.exchange (false))
    {
        captureArmed = false;
        rearmed = false;
    }

    if (! captureArmed.load() && ! hitInProgress.load() && stopRequested.exchange (false))
    {
        clearRetakeState();
        stopped.exchange (true);
    }
}

void TanvoAudioProcessor::commitCapturedHit (juce::AudioBuffer<float>& captured, int frames, int offset)
{
    const tanvo::SliceRequest request (captured, frames, offset, captureLayout, sampleRate, captureSettings);
    auto slice = buildSampleSlice (request);

    const auto minimumPeak = recordingMode.load() == 3 ? instrumentMinimumPeak : liveMinimumPeak;

    if (slice.isEmpty() || slice.peak < minimumPeak)
        return;

    commitSample (std::move (slice), request, tanvo::RawCapture::takeOver (captured));
}

void TanvoAudioProcessor::writePreRollFrame (const float* frame, int frameChannels) noexcept
{
    if (preRollFrames <= 0 || preRollRing.getNumSamples() <= 0)
        return;

    const auto ringChannels = juce::jmin (captureChannelCount, preRollRing.getNumChannels());

    for (int k = 0; k < ringChannels; ++k)
        preRollRing.setSample (k, preRollWriteIndex, k < frameChannels ? frame[k] : 0.0f);

    preRollWriteIndex = (preRollWriteIndex + 1) % juce::jmin (preRollFrames, preRollRing.getNumSamples());
}

int TanvoAudioProcessor::findRawAttackFrame (const SampleRecord& sample) const
{
    const auto layout = sample.channelLayout();
    const auto lead = layout.leadSlot;
    const auto offlineDb = offlineNoise[(size_t) lead].load();
    const auto floorGain = tanvo::decibelsToGainWithFloor (offlineDb);
    const auto attack = tanvo::findAttackStart (sample.rawCapture, sample.rawCapture.getNumSamples(), sample.liveSourceStartSearchSample,
                                                layout, sample.sampleRate, floorGain, false);
    return juce::jmax (0, attack);
}
