#include "TanvoAudioProcessor.h"
#include "SampleStoring.h"
#include "session/NoiseFloorGain.h"
#include "analysis/SampleBuilding.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

/** Device channel of every frame position of a live layout, resolved once per block; -1 for
    a position that reads silence. */
std::array<int, tanvo::maxLayoutChannels> liveFrameSources (const TanvoAudioProcessor& p, const SlotChannelLayout& layout,
                                                            int deviceChannels, bool readable) noexcept
{
    std::array<int, tanvo::maxLayoutChannels> frameSource;
    frameSource.fill (-1);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto start = layout.channelStart[(size_t) s];
        const int input = p.slots[(size_t) s].input;

        for (int k = 0; k < layout.channelCount[(size_t) s] && start >= 0; ++k)
        {
            const auto c = input + k;

            if (c < 0 || c > 31)
                continue;

            const auto d = p.inputChannelMap[(size_t) c].load (std::memory_order_relaxed);
            frameSource[(size_t) (start + k)] = (d >= 0 && d < deviceChannels && readable) ? d : -1;
        }
    }

    return frameSource;
}

/** True when a channel that the frames read holds a NaN or an infinity in this block (a
    misbehaving instrument or client). Such a value would reach the take, its levels and its
    overview, and a project holding it could not be saved. Checked once per block, so that
    the frame loop pays for the replacement only in a block that needs it. */
bool blockHasNonFinite (const juce::AudioBuffer<float>& buffer, const std::array<int, tanvo::maxLayoutChannels>& frameSource,
                        int total, int numSamples) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;

    for (int k = 0; k < total; ++k)
    {
        const auto d = frameSource[(size_t) k];

        if (d < 0)
            continue;

        const auto* data = buffer.getReadPointer (d);
        std::uint32_t found = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, data + i, sizeof (bits));
            found |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
        }

        if (found != 0)
            return true;
    }

    return false;
}

/** One frame; with finiteOnly, a NaN or an infinity is read as silence. */
void readFrame (const juce::AudioBuffer<float>& buffer, int index, const std::array<int, tanvo::maxLayoutChannels>& frameSource,
                int total, bool finiteOnly, float* frame) noexcept
{
    for (int k = 0; k < total; ++k)
    {
        const auto d = frameSource[(size_t) k];
        const auto value = d >= 0 ? buffer.getSample (d, index) : 0.0f;
        frame[k] = (finiteOnly && ! std::isfinite (value)) ? 0.0f : value;
    }
}

/** The block's maxima: the overall peak meter and both per-slot peaks. */
void raiseBlockPeaks (TanvoAudioProcessor& p, float overall, const std::array<float, tanvo::maxSlots>& slotMaxima) noexcept
{
    tanvo::raiseAtomicMaximum (p.meters.overallPeak, overall);

    for (int s = 0; s < tanvo::maxSlots; ++s)
        p.raiseSlotPeak (s, slotMaxima[(size_t) s]);
}

/** The level history follows the selected slot, or the lead when that slot has no channel. */
float historyLevel (const float* frame, int frameChannels, const SlotChannelLayout& layout, int selected, float leadLevel, int& slot) noexcept
{
    const auto start = layout.channelStart[(size_t) selected];
    const auto count = layout.channelCount[(size_t) selected];

    if (start < 0 || count <= 0)
    {
        slot = layout.leadSlot;
        return leadLevel;
    }

    float level = 0.0f;

    for (int k = start; k < start + count && k < frameChannels; ++k)
        level = juce::jmax (level, std::abs (frame[k]));

    slot = selected;
    return level;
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
        takeQuietFrames = 0;
        takeRearmed = false;
    }

    // The audio thread never reads slot names: the layout is built without them.
    const auto layout = buildLiveChannelLayout (false);

    if (layout.totalChannels <= 0)
    {
        captureArmed = false;
        return;
    }

    if (! captureActive.load())
        captureEngine.setChannelCount (layout.totalChannels);
    else
        updateCaptureFloorGains();

    const auto deviceChannels = juce::jmin (numIn, buffer.getNumChannels());
    const auto frameSource = liveFrameSources (*this, layout, deviceChannels, ! buffer.hasBeenCleared());

    NoiseLearnSources learnSources;

    if (noiseLearner.noiseLearnRemaining.load() > 0)
        learnSources = resolveNoiseLearnSources (deviceChannels);

    const auto total = layout.totalChannels;
    const auto finiteOnly = blockHasNonFinite (buffer, frameSource, total, numSamples);
    const auto selected = tanvo::clampSlot (selectedSlot.load());
    std::array<float, tanvo::maxSlots> slotMaxima {};
    float blockLeadMaximum = 0.0f;
    auto* frame = captureEngine.frame.data();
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

        readFrame (buffer, i, frameSource, total, finiteOnly, frame);
        const auto levels = measureFrame (frame, layout, slotMaxima);
        blockLeadMaximum = juce::jmax (blockLeadMaximum, levels.lead);

        if (noiseLearner.noiseLearnRemaining.load() > 0)
        {
            accumulateNoiseFloorFrame (buffer, i, learnSources);

            if (noiseLearner.noiseLearnRemaining.load() <= 0)
                floorsReady = hasNoiseFloorForActiveSlots();
        }

        // The ring takes every frame, also during a capture, so that a capture starting soon
        // after another one ends gets the audio that really preceded its trigger.
        if (! captureActive.load())
        {
            int historySlot = 0;
            const auto level = historyLevel (frame, total, layout, selected, levels.lead, historySlot);
            pushLevelHistorySample (level, historySlot, false);

            if (armOrTrigger (levels.lead, floorsReady))
            {
                noteLiveCaptureStart (i);
                captureFrame (frame, total, levels.lead, levels.all);
            }
        }
        else
        {
            noticeHitDuringTake (levels.lead);
            captureFrame (frame, total, levels.lead, levels.all);
        }

        captureEngine.writePreRoll (frame, total);
    }

    raiseBlockPeaks (*this, blockLeadMaximum, slotMaxima);
}

bool TanvoAudioProcessor::armOrTrigger (float lead, bool floorsReady)
{
    // A hit still being stored does not hold the next one back: only a running capture does.
    const auto mayStart = captureArmed.load() && ! captureActive.load()
                          && (retakeSourceOrder.load() >= 0 || recordingMode.load() == 1
                              || (! matrixFull.load() && assignedCellCount.load() < columns.load() * rows.load()))
                          && floorsReady;

    // A single frame near a zero crossing of a ringing drum is not quiet: the lead has to stay
    // below the re-arm level for 10 ms, half a period of a low drum's fundamental.
    rearmQuietFrames = lead < rearmLevel ? juce::jmin (rearmQuietFrames + 1, rearmHoldFrames) : 0;

    if (! mayStart)
    {
        rearmed = false;
        return false;
    }

    if (rearmQuietFrames >= rearmHoldFrames)
        rearmed = true;

    if (! rearmed.load() || lead < triggerLevel)
        return false;

    // A cleared buffer for the take, and room for it on the worker.
    if (! captureWorker.supplySpare (captureEngine))
        return false;

    rearmed = false;
    beginCapture (-1, nullptr);
    return true;
}

void TanvoAudioProcessor::noticeHitDuringTake (float lead) noexcept
{
    // The take rules stay as they are: a hit inside a running take becomes part of it. It is only
    // counted, by the same test that would have started a take had none been running, so that
    // the ring of the hit that began the take is not mistaken for a new one.
    takeQuietFrames = lead < rearmLevel ? juce::jmin (takeQuietFrames + 1, rearmHoldFrames) : 0;

    if (takeQuietFrames >= rearmHoldFrames)
        takeRearmed = true;

    if (! takeRearmed || lead < triggerLevel)
        return;

    takeRearmed = false;

    // Not counted when no take would follow anyway: recording stops after this one, or this one
    // fills the last free cell.
    if (! captureArmed.load() || stopAfterCurrentHit.load() || dynamicsPending.load())
        return;

    const auto takesInFlight = assignedCellCount.load() + captureWorker.pending() + 1;
    const auto roomAfterThisTake = retakeSourceOrder.load() >= 0 || recordingMode.load() == 1
                                   || (! matrixFull.load() && takesInFlight < columns.load() * rows.load());

    if (roomAfterThisTake)
        ignoredHitCount.fetch_add (1, std::memory_order_relaxed);
}

void TanvoAudioProcessor::captureInstrumentBlock (juce::AudioBuffer<float>& instrument, int blockLength, const tanvo::MidiTriggerBlockResult& result)
{
    const auto n = juce::jmin (blockLength, instrument.getNumSamples());

    if (instrument.getNumChannels() == 0 || n < 1)
        return;

    const auto layout = buildInstrumentChannelLayout (false);

    if (layout.totalChannels <= 0)
        return;

    captureEngine.setChannelCount (layout.totalChannels);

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
    const auto finiteOnly = blockHasNonFinite (instrument, frameSource, total, n);
    std::array<float, tanvo::maxSlots> slotMaxima {};
    float blockAllMaximum = 0.0f;
    auto* frame = captureEngine.frame.data();
    const auto onsetShift = juce::jmax (0, instrumentOnsetSamples - (int) std::nearbyint (0.005 * sampleRate));

    for (int i = 0; i < n; ++i)
    {
        readFrame (instrument, i, frameSource, total, finiteOnly, frame);
        const auto levels = measureFrame (frame, layout, slotMaxima);
        const auto lead = levels.lead, all = levels.all;
        blockAllMaximum = juce::jmax (blockAllMaximum, all);

        for (int e = 0; e < result.eventCount; ++e)
        {
            const auto& event = result.events[(size_t) e];

            if (event.sampleOffset == i && ! event.probeRun && instrumentCaptureActive.load() && ! captureActive.load()
                && captureWorker.supplySpare (captureEngine))
                beginCapture (preRollFrames + onsetShift, &layout);
        }

        if (captureActive.load())
            captureFrame (frame, total, lead, all);
        else
            pushLevelHistorySample (lead, layout.leadSlot, false);

        captureEngine.writePreRoll (frame, total);
    }

    raiseBlockPeaks (*this, blockAllMaximum, slotMaxima);
}

std::pair<int, int> TanvoAudioProcessor::chooseRecordingCell (bool waitForLibrary, bool* leftToStore) const
{
    int column = -1, row = -1;
    const int c = columns, r = rows;

    auto firstFreeCell = [&] (int& col, int& rw)
    {
        std::unique_lock<std::mutex> guard (libraryLock, std::defer_lock);

        if (waitForLibrary)
            guard.lock();

        if (! guard.owns_lock() && ! guard.try_lock())
        {
            col = rw = -1;

            if (leftToStore != nullptr)
                *leftToStore = true;

            return;
        }

        findFirstEmptyCell (col, rw);
    };

    if (review.load())
    {
        if (retakeSourceOrder.load() >= 0 || (preserveAssignments.load() && retakeNext.load() >= 0))
        {
            const auto cell = retakeCell.load();
            return { tanvo::cellColumn (cell), tanvo::cellRow (cell) };
        }

        const auto n = assignedCellCount.load();
        column = r >= 1 ? n / r : -1;
        row = r >= 1 ? n % r : -1;

        if (preserveAssignments.load())
            firstFreeCell (column, row);
    }
    else if (recordingMode.load() != 0)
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

    return { column, row };
}

void TanvoAudioProcessor::noteLiveCaptureStart (int frame) noexcept
{
    captureFirstFrame = blockStartFrame + frame - preRollFrames;
}

void TanvoAudioProcessor::beginCapture (int offset, const SlotChannelLayout* layout)
{
    // An instrument's capture is rendered here, frame by frame: a dropout of the device costs it nothing.
    captureFirstFrame = std::numeric_limits<std::int64_t>::max();
    captureEngine.begin (offset, layout != nullptr ? *layout : buildLiveChannelLayout (false), getProcessingSettings (false));
    updateCaptureFloorGains();
    captureDisarmsAtBegin = storeDisarms.load();
    captureBeganWhileStoring = captureWorker.pending() > 0;

    if (assignedCellCount.load() == 0 && ! captureBeganWhileStoring)
        commitProcessingSettings();

    // The callback does not wait for the library: the editor's reads and the worker's stores hold
    // it the longer the more takes it holds. A capture that met it busy gets its cell when stored.
    captureCellLeftToStore = false;
    const auto [column, row] = chooseRecordingCell (false, &captureCellLeftToStore);
    recordingColumn = column;
    recordingRow = row;
    captureActive = true;
    hitInProgress = true;
    rearmed = false;
    rearmQuietFrames = 0;
    takeQuietFrames = 0;
    takeRearmed = false;
    clearLevelHistory();
}

void TanvoAudioProcessor::captureFrame (const float* frame, int frameChannels, float leadLevel, float allSlotLevel)
{
    const auto result = captureEngine.writeFrame (frame, frameChannels, allSlotLevel);

    if (result != tanvo::CaptureEngine::FrameResult::notWritten)
    {
        int historySlot = 0;
        const auto level = historyLevel (frame, frameChannels, captureEngine.getLayout(), tanvo::clampSlot (selectedSlot.load()), leadLevel, historySlot);
        pushLevelHistorySample (level, historySlot, false);
    }

    if (result != tanvo::CaptureEngine::FrameResult::written)
        finishCapture();
}

void TanvoAudioProcessor::updateCaptureFloorGains()
{
    const auto requested = getProcessingSettings (false);
    const auto& frozen = captureEngine.getSettings();
    tanvo::SlotGains gains {};

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto learned = requested.manualNoiseFloorEnabled ? requested.manualNoiseFloorDb : getNoiseFloor (s).dB;
        const auto dB = frozen.manualNoiseFloorEnabled ? tanvo::limitManualFloorDb (frozen.manualNoiseFloorDb)
                                                       : tanvo::limitLearnedFloorDb (learned);
        gains[(size_t) s] = tanvo::floorGainOf (dB);
    }

    captureEngine.setFloorGains (gains, std::pow (10.0f, (float) juce::jlimit (0, 36, frozen.autoEndThresholdDb) / 20.0f));
}

float TanvoAudioProcessor::captureLevelOverFloor (const float* frame, int frameChannels, const SlotChannelLayout& layout) const
{
    return captureEngine.levelOverFloor (frame, frameChannels, layout);
}

void TanvoAudioProcessor::finishCapture()
{
    if (! captureActive.load())
        return;

    const auto frames = captureEngine.framesWritten();
    captureActive = false;
    captureEngine.stop();

    if (frames > minCaptureFrames)
    {
        tanvo::CaptureJob job;
        job.sampleRate = sampleRate;
        job.channels = captureEngine.getChannelCount();
        job.recordingMode = recordingMode.load();
        job.column = recordingColumn.load();
        job.row = recordingRow.load();
        job.disarmsAtBegin = captureDisarmsAtBegin;
        job.beganWhileStoring = captureBeganWhileStoring;
        job.cellLeftToStore = captureCellLeftToStore;
        job.touchedByDropout = captureTouchedByDropout();

        // Without the worker the hit is built and stored here, as it always can be.
        if (! captureWorker.submit (captureEngine, job))
        {
            auto finished = captureEngine.takeFinished();
            commitCapturedHit (finished.buffer, frames, finished.triggerOffset, job.touchedByDropout);
        }
    }

    recordingColumn = -1;
    recordingRow = -1;

    if (stopAfterCurrentHit.exchange (false))
    {
        captureArmed = false;
        rearmed = false;
    }

    settleCapturedHits();
}

void TanvoAudioProcessor::settleCapturedHits()
{
    if (! hitInProgress.load() || captureActive.load() || captureWorker.pending() > 0)
        return;

    hitInProgress = false;
    applyPendingStop();
}

void TanvoAudioProcessor::waitForCapturedHits()
{
    captureWorker.waitUntilIdle();

    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
    settleCapturedHits();
}

void TanvoAudioProcessor::storeCaptureJob (tanvo::CaptureJob& job, juce::AudioBuffer<float>& captured)
{
    // A store that finished the run while this capture was recording means it should never
    // have begun, as it would not have had its store been done at once.
    if (storeDisarms.load() != job.disarmsAtBegin)
        return;

    const tanvo::SliceRequest request (captured, job.frames, job.triggerOffset, job.layout, job.sampleRate, job.settings);
    auto slice = buildSampleSlice (request);
    const auto minimumPeak = job.recordingMode == 3 ? instrumentMinimumPeak : liveMinimumPeak;

    if (slice.isEmpty() || slice.peak < minimumPeak)
        return;

    // Begun while an earlier take was still being stored: its cell is the one it would have
    // been given had that store been done at once.
    const auto [column, row] = job.beganWhileStoring || job.cellLeftToStore ? chooseRecordingCell() : std::pair { job.column, job.row };
    auto record = makeSampleRecord (std::move (slice), request, tanvo::RawCapture::takeOver (captured));
    record.touchedByDropout = job.touchedByDropout;
    tanvo::storeCapturedRecord (*this, std::move (record), job.recordingMode, column, row);
}

void TanvoAudioProcessor::commitCapturedHit (juce::AudioBuffer<float>& captured, int frames, int offset, bool touchedByDropout)
{
    const tanvo::SliceRequest request (captured, frames, offset, captureEngine.getLayout(), sampleRate, captureEngine.getSettings());
    auto slice = buildSampleSlice (request);

    const auto minimumPeak = recordingMode.load() == 3 ? instrumentMinimumPeak : liveMinimumPeak;

    if (slice.isEmpty() || slice.peak < minimumPeak)
        return;

    auto record = makeSampleRecord (std::move (slice), request, tanvo::RawCapture::takeOver (captured));
    record.touchedByDropout = touchedByDropout;
    storeSampleRecord (std::move (record));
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
