/*
 * Copies the session's state into plain values that a caller can keep and read without a lock.
 * Records, the cell table and slot names are read under libraryLock; the atomics beside them are
 * loaded one by one and may change between two loads. Stored levels stay as captured, and the
 * Dynamics and slot gains are worked in at reading time. The lock is not recursive, so functions
 * that take it must not be called by code that already holds it.
 */
#include "TanvoAudioProcessor.h"

namespace
{
// An amplitude of 0.5 gives about -6 dB, and nothing goes below -100. The comparison keeps zero,
// negative and NaN values away from the logarithm.
float peakToDb (float value) noexcept
{
    return value > 1.0e-9f ? juce::jmax (20.0f * std::log10 (value), -100.0f) : -100.0f;
}

// Levels of -100 dB and below become exact silence, not a tiny factor; -6 dB gives about 0.5.
float dynamicsFactor (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}
} // namespace

// Reports the capture state and the cell the next hit would go to. The branches below follow the
// recording state: a retake, a punch, fixed cells, or filling in order.
CaptureStatus TanvoAudioProcessor::getCaptureStatus (InputPeakRead peakRead)
{
    CaptureStatus status;
    status.armed = captureArmed.load();
    status.matrixFull = matrixFull.load();
    status.hitInProgress = hitInProgress.load();
    status.columns = columns.load();
    status.rows = rows.load();
    status.cellCount = status.columns * status.rows;
    status.droppedHitCount = droppedHitCount.load();
    status.ignoredHitCount = ignoredHitCount.load();
    status.recordingColumn = recordingColumn.load();
    status.recordingRow = recordingRow.load();
    // Taking the peak resets it to zero, so the next reading covers only what came after. A second
    // reader should just load it, or each would miss peaks the other took.
    status.peakDb = peakToDb (peakRead == InputPeakRead::take ? meters.overallPeak.exchange (0.0f) : meters.overallPeak.load());

    const std::lock_guard<std::mutex> guard (libraryLock);
    status.sampleCount = (int) samples.size();
    status.filledCells = countFilledCells();
    status.noiseFloorsReady = hasNoiseFloorForActiveSlots();

    const auto layout = buildLiveChannelLayout (false);
    // A retake or a punch replaces a take and needs no free cell; other hits need one.
    const auto targetExists = retakeSourceOrder.load() >= 0 || recordingMode.load() == 1
                              || (! status.matrixFull && status.filledCells < status.cellCount);
    status.canRecord = status.armed && ! status.hitInProgress && targetExists
                       && layout.totalChannels > 0 && status.noiseFloorsReady;

    // Without a possible recording the next cell keeps the default values of the status.
    if (! status.canRecord)
        return status;

    const auto rowCount = juce::jmax (1, status.rows);

    // Positions run down the rows of a column first: with 4 rows, position 6 is column 1, row 2.
    auto setPosition = [&] (int p)
    {
        status.nextColumn = p / rowCount;
        status.nextRow = p % rowCount;
    };

    if (review.load())
    {
        const auto retakeOrder = retakeSourceOrder.load();

        if (retakeOrder >= 0)
        {
            // If no cell holds the take being replaced, the position after the filled cells is
            // reported.
            int position = status.filledCells;

            for (int cell = 0; cell < tanvo::cellCount; ++cell)
            {
                const auto index = cellTable[cell];

                if (index >= 0 && index < (int) samples.size() && samples[(size_t) index].sourceOrder == retakeOrder)
                {
                    // Cell indexes do not depend on the current row count but positions do, so the
                    // cell is split into column and row and counted again.
                    position = tanvo::cellColumn (cell) * rowCount + tanvo::cellRow (cell);
                    break;
                }
            }

            setPosition (position);
        }
        else if (preserveAssignments.load())
        {
            // A pending retake position goes ahead of the first gap in the matrix.
            if (retakeNext.load() >= 0)
                setPosition (retakeNext.load());
            else
                findFirstEmptyCell (status.nextColumn, status.nextRow);
        }
        else
        {
            setPosition (status.filledCells);
        }
    }
    else if (recordingMode.load() == 1)
    {
        status.nextColumn = captureColumn.load();
        status.nextRow = captureRow.load();
    }
    else if (preserveAssignments.load())
    {
        // The matrix can turn out to have no free cell in this search, which withdraws the
        // permission given above.
        if (! findFirstEmptyCell (status.nextColumn, status.nextRow))
            status.canRecord = false;
    }
    else
    {
        setPosition (status.filledCells);

        // A retake order passes the target check without a cell count, so the end is checked here:
        // with 3 columns, 4 rows and 12 filled cells, position 12 gives column 3, which does not
        // exist.
        if (status.nextColumn >= status.columns)
        {
            status.nextColumn = -1;
            status.nextRow = -1;
            status.canRecord = false;
        }
    }

    return status;
}

// Holds the lock only for the records and the name. The rest comes from makeSlotInfo after the
// lock is released.
SlotInfo TanvoAudioProcessor::getSlotInfo (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return {};

    juce::String name;
    bool usedBySamples = false;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (const auto& sample : samples)
            if ((usedBySamples = sample.hasSlot (slot)))
                break;

        name = slots[(size_t) slot].name;
    }

    return makeSlotInfo (slot, usedBySamples, std::move (name));
}

TanvoAudioProcessor::SlotInfos TanvoAudioProcessor::getSlotInfos() const
{
    // One lock and one walk of the library for every slot: the poll reads them all on each pass.
    SlotInfos infos;
    std::array<juce::String, tanvo::maxSlots> names;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        // One bit for each slot. Once all are set, the walk ends early, since further records
        // could add nothing.
        constexpr auto allSlots = (1u << tanvo::maxSlots) - 1u;
        auto used = 0u;

        for (auto sample = samples.begin(); sample != samples.end() && used != allSlots; ++sample)
            for (int slot = 0; slot < tanvo::maxSlots; ++slot)
                if (sample->hasSlot (slot))
                    used |= 1u << slot;

        for (size_t slot = 0; slot < names.size(); ++slot)
        {
            names[slot] = slots[slot].name;
            infos.usedBySamples[slot] = ((used >> slot) & 1u) != 0;
        }
    }

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        infos.slots[(size_t) slot] = makeSlotInfo (slot, infos.usedBySamples[(size_t) slot], std::move (names[(size_t) slot]));

    return infos;
}

// Builds the description from values read without libraryLock, which is why the name and the use
// by samples are passed in by the caller.
SlotInfo TanvoAudioProcessor::makeSlotInfo (int slot, bool usedBySamples, juce::String name) const
{
    SlotInfo info;
    const auto& s = slots[(size_t) slot];
    // A loaded instrument with channels routed to this slot takes precedence: the slot then counts
    // as enabled, reports no input, and gets stereo and lead from the instrument's routing.
    const auto fedByInstrument = sourceMode.load() == 2 && routeChannelCount[(size_t) slot] > 0
                                 && instrumentHost.isInstrumentLoaded();

    info.name = std::move (name);
    // Use by samples alone keeps a slot active, so recorded material stays reachable after its
    // input is taken away.
    info.active = s.input.load() >= 0 || ((importedSlotMask >> slot) & 1) != 0 || fedByInstrument || usedBySamples;
    info.enabled = fedByInstrument ? true : s.enabled.load();
    info.ready = info.active && info.enabled;
    info.stereo = fedByInstrument ? routeChannelCount[(size_t) slot] > 1 : s.stereo.load();
    info.isLead = fedByInstrument ? buildInstrumentChannelLayout (false).leadSlot == slot : slot == activeLeadSlot.load();
    info.solo = s.solo;
    info.muted = s.muted;
    info.gainDb = s.gainDb;
    info.outputGainDb = s.outputGainDb;
    info.input = fedByInstrument ? -1 : s.input.load();
    info.peakDb = peakToDb (meters.slotInputPeaks[(size_t) slot].load());
    return info;
}

LevelHistory TanvoAudioProcessor::getLevelHistory() const
{
    return meters.levelHistory.copy();
}

// Copies the audio of one cell with the positions needed to draw and edit one slot of it. A cell
// inside the matrix is taken as asked, even if that finds nothing; a position outside it starts a
// search for any record with the slot.
CellSlotAudio TanvoAudioProcessor::getCellSlotAudio (int slot, int column, int row) const
{
    CellSlotAudio result;
    slot = tanvo::clampSlot (slot);

    const std::lock_guard<std::mutex> guard (libraryLock);
    const int c = columns, r = rows;
    // Points into samples, so it is valid only while the lock is held; everything returned is
    // copied before that.
    const SampleRecord* found = nullptr;

    auto tryCell = [&] (int col, int rw)
    {
        const auto index = cellTable[tanvo::cellIndex (col, rw)];

        if (index >= 0 && index < (int) samples.size() && samples[(size_t) index].hasSlot (slot))
        {
            found = &samples[(size_t) index];
            result.column = col;
            result.row = rw;
        }
    };

    if (column >= 0 && column < c && row >= 0 && row < r)
    {
        tryCell (column, row);
    }
    else
    {
        // The search goes from the highest column down and, within a column, from row 0 up,
        // stopping at the first match.
        for (int col = c - 1; col >= 0 && found == nullptr; --col)
            for (int rw = 0; rw < r && found == nullptr; ++rw)
                tryCell (col, rw);
    }

    if (found == nullptr)
    {
        result.column = -1;
        result.row = -1;
        return result;
    }

    const auto& sample = *found;
    const auto s = (size_t) slot;
    result.sourceFormat = sample.sourceFormat;
    result.slotChannelStarts = sample.slotChannelStarts;
    result.slotChannelCounts = sample.slotChannelCounts;
    result.sampleRate = sample.sampleRate;
    result.appliedOffsetSamples = sample.appliedOffsetSamples;
    result.fadeOutSamples = sample.slotAppliedFadeOutSamples[s];
    result.slotAppliedEndSamples = sample.slotAppliedEndSamples;
    result.slotDetectedEndSamples = sample.slotDetectedEndSamples;
    result.slotAppliedFadeOutSamples = sample.slotAppliedFadeOutSamples;
    result.requestedSlotFadeCurve = sample.requestedSlotFadeCurve;
    result.requestedOffsetMs = sample.requestedOffsetMs;
    result.requestedManualEnd = sample.requestedManualEnd[s];
    result.requestedEndMs = sample.requestedEndMs[s];
    result.requestedFadeOutMs = sample.requestedSlotFadeOutMs[s];
    result.requestedFadeCurve = sample.requestedSlotFadeCurve[s];
    result.requestedAutoEndThresholdDb = sample.requestedAutoEndThresholdDb;
    result.requestedAutoEndPadMs = sample.requestedAutoEndPadMs;

    // The raw capture is preferred where it was kept, and the stored audio is used otherwise.
    if (sample.rawCapture.getNumSamples() > 0)
    {
        result.audio.makeCopyOf (sample.rawCapture.get());
        result.raw = true;

        // The raw copy does not carry the layer's normalization yet, so it is applied here. A gain
        // within a millionth of 1 is skipped.
        if (std::abs (sample.layerNormalizationGain - 1.0f) > 1.0e-6f)
            result.audio.applyGain (sample.layerNormalizationGain);

        // The raw capture begins before the zero point, so the offset is negative: a zero start at
        // sample 480 gives -480. A negative stored start means none is known, and the attack is
        // searched for instead.
        if (sample.sourceZeroStartSample >= 0)
            result.startOffsetSamples = -sample.sourceZeroStartSample;
        else
            result.startOffsetSamples = -findRawAttackFrame (sample);
    }
    else
    {
        result.audio.makeCopyOf (sample.audio.get());
        result.startOffsetSamples = sample.appliedOffsetSamples;
    }

    // The Dynamics gain is kept beside the audio, so both kinds of copy need it here.
    result.audio.applyGain (dynamicsFactor (sample.dynamicsGainDb));
    result.hasAudio = result.audio.getNumSamples() > 0;

    const auto length = result.audio.getNumSamples();
    const auto appliedEnd = sample.slotAppliedEndSamples[s];
    // An end of zero or less means not set. With 48000 samples, no applied end and a detected end
    // of 30000, the results are 48000 and 30000; with neither set, both are 48000.
    result.endSamples = appliedEnd > 0 ? appliedEnd : length;
    const auto detectedEnd = sample.slotDetectedEndSamples[s];
    result.detectedEndSamples = detectedEnd > 0 ? detectedEnd : result.endSamples;
    return result;
}

// Returns the requested settings of a cell's record. On false, out is left as the caller passed
// it.
bool TanvoAudioProcessor::getCellProcessing (int column, int row, CellProcessing& out) const
{
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (column < 0 || row < 0 || column >= columns.load() || row >= rows.load())
        return false;

    const auto index = sampleAtCell (column, row);

    if (index < 0)
        return false;

    const auto& sample = samples[(size_t) index];
    const auto requested = sample.requestedSettings ({});
    out.startOffsetMs = requested.startOffsetMs;
    out.slots = requested.slots;
    // A negative auto-trim start means the start was not trimmed automatically.
    out.autoTrimmedStart = sample.autoTrimZeroStartSample >= 0;
    return true;
}

// Three answers are possible: outside the matrix nothing is set, an empty cell sets only inMatrix,
// and a filled one gives the record's values.
CellInfo TanvoAudioProcessor::getCellInfo (int column, int row) const
{
    CellInfo info;
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (column < 0 || row < 0 || column >= columns.load() || row >= rows.load())
        return info;

    info.inMatrix = true;
    const auto index = sampleAtCell (column, row);

    if (index < 0)
        return info;

    const auto& sample = samples[(size_t) index];
    // Peak and RMS are stored without the Dynamics gain: a peak of 0.8 at -6 dB is reported as
    // about 0.4.
    const auto g = dynamicsFactor (sample.dynamicsGainDb);
    info.hasSample = true;
    // Source orders start at 0, take numbers at 1.
    info.takeNumber = sample.sourceOrder + 1;
    info.punchRecorded = sample.punchRecorded;
    info.touchedByDropout = sample.touchedByDropout;
    info.dynamicsGainDb = sample.dynamicsGainDb;
    info.peak = sample.peak * g;
    info.rms = sample.rms * g;
    info.sampleRate = sample.sampleRate;
    info.lengthSamples = sample.audio.getNumSamples();
    info.lengthSeconds = sample.sampleRate > 0.0 ? info.lengthSamples / sample.sampleRate : 0.0;
    return info;
}

// Like getCellInfo, but for one slot and with that slot's gain. If the record lacks the slot, the
// take number, punch mark and Dynamics gain are still given while hasSample stays false.
CellInfo TanvoAudioProcessor::getCellSlotInfo (int slot, int column, int row) const
{
    CellInfo info;
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (column < 0 || row < 0 || column >= columns.load() || row >= rows.load())
        return info;

    info.inMatrix = true;

    if (! tanvo::isSlotIndex (slot))
        return info;

    const auto index = sampleAtCell (column, row);

    if (index < 0)
        return info;

    const auto& sample = samples[(size_t) index];
    info.takeNumber = sample.sourceOrder + 1;
    info.punchRecorded = sample.punchRecorded;
    info.dynamicsGainDb = sample.dynamicsGainDb;

    if (! sample.hasSlot (slot))
        return info;

    // A level has no sign, so only the size of the slot gain counts.
    const auto g = dynamicsFactor (sample.dynamicsGainDb) * std::abs (getSlotGain (slot));
    const auto s = (size_t) slot;
    info.hasSample = true;
    info.peak = sample.slotPeaks[s] * g;
    info.rms = sample.slotRms[s] * g;
    info.sampleRate = sample.sampleRate;
    const auto length = sample.audio.getNumSamples();
    const auto end = sample.slotAppliedEndSamples[s];
    // An end that is not set or lies past the audio means the whole length: for 48000 samples,
    // both 0 and 60000 give 48000.
    info.lengthSamples = (end <= 0 || end > length) ? length : end;
    info.lengthSeconds = sample.sampleRate > 0.0 ? info.lengthSamples / sample.sampleRate : 0.0;
    return info;
}

MatrixWaveformOverview TanvoAudioProcessor::getMatrixWaveforms (int slot) const
{
    MatrixWaveformOverview overview;

    if (! tanvo::isSlotIndex (slot))
        return overview;

    const std::lock_guard<std::mutex> guard (libraryLock);

    for (int cell = 0; cell < tanvo::cellCount; ++cell)
    {
        // The overview uses the same cell index as the table, whatever the matrix size, and cells
        // that are skipped keep present unset.
        const auto index = sampleAtCell (tanvo::cellColumn (cell), tanvo::cellRow (cell));

        if (index < 0 || ! samples[(size_t) index].hasSlot (slot))
            continue;

        auto& entry = overview.cells[(size_t) cell];
        entry.minimum = samples[(size_t) index].slotWaveformMinimum[(size_t) slot];
        entry.maximum = samples[(size_t) index].slotWaveformMaximum[(size_t) slot];
        entry.present = true;
    }

    return overview;
}

// Starts from the stored punch model, then replaces only the corridor values when Dynamics changes
// are waiting.
PunchStatus TanvoAudioProcessor::getPunchStatus() const
{
    const std::lock_guard<std::mutex> guard (libraryLock);
    auto status = readPunchStatus();

    if (dynamicsPending.load() && punchModelValid.load())
    {
        // While Dynamics changes wait, show the corridor the pending layer targets would give.
        DynamicsEvaluation evaluation;
        evaluateDynamics (evaluation);
        const auto leadGain = slots[(size_t) tanvo::clampSlot (evaluation.leadSlot)].outputGainDb.load();
        // The status already includes the lead slot's gain, so that gain is passed along with the
        // target. An invalid result leaves the values from readPunchStatus standing.
        const auto corridor = tanvo::pendingDynamicsCorridor (evaluation, status.column, leadGain, status.target);

        if (corridor.valid)
        {
            status.corridorOpen = corridor.open;
            status.halfWidth = corridor.halfWidth;
            status.suggestedTarget = corridor.suggestedTarget;
            status.targetOutsideCorridor = corridor.targetOutside;
            status.corridorLow = corridor.low;
            status.corridorHigh = corridor.high;
        }
    }

    return status;
}

// Collects the punch values and turns them into levels after the lead slot's gain. It asserts the
// lock instead of taking it, because getPunchStatus goes on working under the same hold.
PunchStatus TanvoAudioProcessor::readPunchStatus() const
{
    TANVO_ASSERT_HOLDS (libraryLock);
    PunchStatus status;
    status.active = recordingMode.load() == 1;
    status.column = captureColumn.load();
    status.row = captureRow.load();
    status.index = capturePosition.load();
    const auto range = getClampRange();
    // A range of 3 columns and 4 rows has 12 cells.
    status.clampCellCount = (range.roundRobinEnd - range.roundRobinStart) * (range.velocityEnd - range.velocityStart);
    status.rejectedCount = punchRejectedCount.load();
    status.selectedColumnValid = selectedValid;
    status.target = selectedTarget;
    status.minimum = selectedMinimum;
    status.maximum = selectedMaximum;

    const auto column = status.column;

    // Without a target the column is -1, which must not index the model; its fields then keep
    // their defaults.
    if (column >= 0 && column < tanvo::maxColumns)
    {
        const auto c = (size_t) column;
        status.current = punchModel.current[c];
        status.suggestion = punchModel.suggestion[c];
        status.editable = punchModel.editable[c];
        status.suggested = punchModel.suggested[c];
        status.uncertain = punchModel.uncertain[c];
        status.edgeColumn = column == 0 || column == columns.load() - 1;
        status.columnWithoutModel = punchModelValid.load() && ! punchModel.valid[c];
        status.lowerBound = punchModel.lowerBound[c];
        status.upperBound = punchModel.upperBound[c];
    }

    status.dynamicsPending = dynamicsPending.load();
    status.lastHitLevelDb = lastHitLevelDb.load();
    status.monitoredHitLevelDb = punchMonitor.monitoredHitLevelDb.load();
    status.monitoredHitNumber = punchMonitor.monitoredHitNumber.load();
    status.hitCount = punchHitCount.load();
    status.lastVerdict = lastPunchVerdict.load();

    const auto layout = buildLiveChannelLayout (false);
    // A layout without a lead slot gives a negative index, which becomes slot 0 so that the gain
    // can be looked up.
    status.leadSlot = juce::jmax (0, layout.leadSlot);
    const auto gain = std::abs (getSlotGain (status.leadSlot));
    const auto g = gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;

    // The model's levels are those before the slot gain, so each is shifted by it: a target of -20
    // dB with a gain of 0.5 is shown at about -26.
    for (auto* value : { &status.current, &status.suggestion, &status.target, &status.minimum, &status.maximum,
                         &status.lowerBound, &status.upperBound, &status.monitoredHitLevelDb })
        *value += g;

    // -100 stands for no hit yet, as startPunch sets it. Shifting it would make it look like a
    // measured level.
    if (status.lastHitLevelDb > -99.0f)
        status.lastHitLevelDb += g;

    return status;
}

// True if there are records or filled cells. It locks the library itself, so code that holds
// libraryLock has to look at samples directly.
bool TanvoAudioProcessor::hasRecordedSamples() const
{
    const std::lock_guard<std::mutex> guard (libraryLock);
    return ! samples.empty() || countFilledCells() > 0;
}

bool TanvoAudioProcessor::isSlotUsedBySamples (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);

    for (const auto& sample : samples)
        if (sample.hasSlot (slot))
            return true;

    return false;
}

bool TanvoAudioProcessor::isSlotPolarityInverted (int slot) const
{
    return tanvo::isSlotIndex (slot) && slots[(size_t) slot].polarityInverted.load();
}

// Sets bit s for each enabled slot whose inputs all arrive in the processor's channels; a stereo
// slot with only one of its two present is left out.
unsigned int TanvoAudioProcessor::getConnectedSlotMask() const
{
    unsigned int mask = 0;
    const auto numIn = getTotalNumInputChannels();

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = slots[(size_t) s];
        const int input = slot.input;

        if (! slot.enabled || input < 0)
            continue;

        bool connected = true;
        const auto count = slot.stereo ? 2 : 1;

        for (int k = 0; k < count && connected; ++k)
        {
            const auto channel = input + k;

            // The map is read for channels up to 31, so a stereo slot on input 31 fails at its
            // second channel.
            if (channel > 31)
            {
                connected = false;
                break;
            }

            const auto mapped = inputChannelMap[(size_t) channel].load();
            // The map gives the position among the active inputs. With only inputs 0 and 3 active,
            // input 3 is at 1 and needs at least two processor channels.
            connected = mapped >= 0 && mapped < numIn;
        }

        if (connected)
            mask |= 1u << s;
    }

    return mask;
}

// Learning needs the live source and a connected slot, and it has no use while a manual floor
// replaces the learned ones.
bool TanvoAudioProcessor::canLearnNoiseFloor() const
{
    return sourceMode.load() == 0 && ! getProcessingSettings (false).manualNoiseFloorEnabled && getConnectedSlotMask() != 0;
}

// Each enabled slot with an input needs a learned floor, unless the manual one serves them all.
// With no such slot the answer is false, which also keeps setCaptureArmed from arming.
bool TanvoAudioProcessor::hasNoiseFloorForActiveSlots() const
{
    bool any = false;
    const auto manual = getProcessingSettings (false).manualNoiseFloorEnabled;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = slots[(size_t) s];

        if (! slot.enabled || slot.input.load() < 0)
            continue;

        any = true;

        if (! manual && ! getNoiseFloor (s).learned)
            return false;
    }

    return any;
}

NoiseFloorStatus TanvoAudioProcessor::getNoiseFloorStatus (int slot) const
{
    NoiseFloorStatus status;
    slot = tanvo::clampSlot (slot);

    // A request still queued names a single slot, while a running measurement can cover one slot
    // or several through the mask.
    const auto queued = noiseLearner.noiseLearnRequest.load();
    const auto remaining = noiseLearner.noiseLearnRemaining.load();
    const auto measured = noiseLearner.noiseLearnSlot.load();
    const auto mask = noiseLearner.noiseLearnMask.load();
    const auto isQueued = queued == slot;
    const auto isMeasured = remaining > 0 && (measured == slot || ((mask >> slot) & 1) != 0);

    status.measuring = isQueued || isMeasured;
    // The queued slot is reported ahead of the measured one, because it is the newer request.
    status.measuringSlot = (queued >= 0 && queued < tanvo::maxSlots) ? queued : measured;
    const auto requested = getProcessingSettings (false);
    const auto floor = getNoiseFloor (slot);
    status.floorDb = requested.manualNoiseFloorEnabled ? requested.manualNoiseFloorDb : floor.dB;
    status.hasFloor = requested.manualNoiseFloorEnabled || floor.learned;

    if (isQueued)
    {
        // Until the measurement starts, the full five seconds are shown with no progress.
        status.secondsLeft = 5;
        status.progress = 0.0f;
    }
    else if (isMeasured)
    {
        // Rounded up, so the display does not reach 0 before the end: 100000 frames left at 48000
        // Hz are 2.08 seconds and show as 3. With 240000 frames in total, the progress is then
        // about 0.58.
        status.secondsLeft = juce::jlimit (1, 5, (int) std::ceil (remaining / sampleRate));
        status.progress = juce::jlimit (0.0f, 1.0f, 1.0f - (float) remaining / (float) juce::jmax (1, noiseLearnFrames));
    }

    return status;
}

float TanvoAudioProcessor::getOfflineNoiseFloorDb (int slot) const
{
    // The manual floor is tested before the slot index, so it is returned even for an invalid
    // slot.
    if (const auto requested = getProcessingSettings (false); requested.manualNoiseFloorEnabled)
        return requested.manualNoiseFloorDb;

    if (! tanvo::isSlotIndex (slot))
        return -80.0f;

    return offlineNoise[(size_t) slot];
}

float TanvoAudioProcessor::getInstrumentNoiseFloorDb (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return -80.0f;

    // The small minimum keeps the logarithm finite at zero. An amplitude of 0.001 gives -60 dB,
    // and anything quieter than -96 dB is reported as -96.
    const auto amplitude = juce::jmax (1.0e-6f, instrumentNoiseFloor[(size_t) slot].load());
    return juce::jlimit (-96.0f, 0.0f, 20.0f * std::log10 (amplitude));
}
