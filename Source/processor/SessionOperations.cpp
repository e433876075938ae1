/*
 * Changes the state of the session from outside the audio callback: the recorded library, the
 * matrix and its clamp range, the capture target, the slots and the source. Records, the cell
 * table and slot names change under libraryLock, while flags and counters are atomics that the
 * callback and the status readers see without it. Work that ends a capture waits for finished hits
 * first, then resets the capture, and takes libraryLock only for short blocks, because the mutex
 * cannot be locked twice by one thread. Changes a project has to notice finish with
 * touchLibraryRevision.
 */
#include "TanvoAudioProcessor.h"

// Returns to ordinary recording with no target. The -1 column and row differ from any real cell,
// so the next startPunch or selectTargetCell sees a new target and invalidates the model again.
void TanvoAudioProcessor::leavePunch()
{
    invalidatePunchModel();
    recordingMode = 0;
    capturePosition = 0;
    captureColumn = -1;
    captureRow = -1;
    lastPunchVerdict = 0;
}

// Drops undo steps and Dynamics settings, which refer to records that are going away. It takes no
// lock itself; clearLibrary calls it with libraryLock held, in the same block that empties the
// records.
void TanvoAudioProcessor::forgetLibraryEdits()
{
    autoTrimUndo.clear();
    autoTrimUndoRevision = -1;
    pendingDynamics = DynamicsSettings();
    appliedDynamics = DynamicsSettings();
    dynamicsPending = false;
    dynamicsGainUndoStack.clear();
    dynamicsSettingsUndoStack.clear();
    takeUndoStack.clear();
}

// Arms or disarms capture. Refusals come in two kinds: an early return leaves the capture as it
// was, while a later check turns arm into false and runs the full disarm below. Call it without
// libraryLock, which the arming path takes itself.
void TanvoAudioProcessor::setCaptureArmed (bool arm)
{
    // A finished hit still being stored belongs to the state being left.
    waitForCapturedHits();

    // Only arming waits for pending Dynamics changes; disarming always goes through.
    if (arm && dynamicsPending.load())
        return;

    stopAfterCurrentHit = false;

    if (arm)
    {
        // A punch cannot be armed while the selected column has no valid values. This returns
        // before the source or lead slot has been touched.
        if (recordingMode.load() == 1 && ! selectedValid)
            return;

        // Both modes are set before the lead slot is resolved, because resolveLeadSlot looks at
        // captureMode to choose between live inputs and imported stems.
        sourceMode = 0;
        captureMode = 0;
        activeLeadSlot = resolveLeadSlot (leadSlot);

        if (! hasRecordedSamples())
        {
            // An empty library starts in review without fixed cells, so getCaptureStatus places
            // each next hit by the number of filled cells.
            review.exchange (true);
            preserveAssignments = false;
        }

        // A full matrix can only take a hit that replaces something, which means a retake or a
        // punch. Anything else falls through to the disarm.
        if (retakeSourceOrder.load() < 0 && matrixFull.load() && recordingMode.load() != 1)
            arm = false;
    }

    if (arm && buildLiveChannelLayout (false).totalChannels <= 0)
        arm = false;

    // This also refuses when no slot is enabled with an input, since the check answers false for
    // an empty set.
    if (arm && ! hasNoiseFloorForActiveSlots())
        arm = false;

    if (arm)
    {
        // Recording goes on in a partly filled matrix whose cells must stay put. In review a
        // record's place is read from its own assignedCell, so the table's links are copied into
        // the records before review is switched on.
        if (! review.load() && ! matrixFull.load() && recordingMode.load() == 0 && preserveAssignments.load())
        {
            const std::lock_guard<std::mutex> guard (libraryLock);

            if (! samples.empty())
            {
                for (int cell = 0; cell < tanvo::cellCount; ++cell)
                {
                    const auto index = cellTable[cell];

                    // Empty cells hold a negative index, and an index past the end of samples has
                    // no record to write to.
                    if (index >= 0 && index < (int) samples.size())
                        samples[(size_t) index].assignedCell = cell;
                }

                review.exchange (true);
                takeUndoStack.clear();
            }
        }

        stopped.exchange (false);
    }

    // The re-arm flag is the capture's own: the next block clears it when it sees this request.
    armRequestCount.fetch_add (1);
    // The count goes up before the flag is stored, so a callback that sees the new flag sees the
    // new count with it.
    captureArmed = arm;

    if (! arm)
    {
        clearRetakeState();
        resetCaptureState();
    }
    else
    {
        hitInProgress = false;
    }
}

// Carries out arm and stop requests while no audio callback runs to do so. The prepared flag is
// tested before the wait, which may take time, and again under captureEngineLock, since a device
// can start in between.
void TanvoAudioProcessor::settleCaptureWithoutAudio()
{
    if (audioPrepared.load())
        return;

    // The hits finished before the device went are stored first, as a pause would.
    waitForCapturedHits();
    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);

    // A device that started meanwhile carries out the request at its next block.
    if (audioPrepared.load())
        return;

    noiseLearner.cancelMeasurement();

    // What the callback does at the frame where it sees a pause: the device's end cleared the
    // request with the rest of the capture's state, and nothing records without a device anyway.
    if (captureArmed.load() && ! captureActive.load())
    {
        rearmed = false;
        captureArmed = false;
        stopAfterCurrentHit = false;
    }

    applyPendingStop();
}

// Empties the library and all state tied to it. Waiting for finished hits comes first, or one of
// them could be stored into the library after it was emptied.
void TanvoAudioProcessor::clearLibrary()
{
    waitForCapturedHits();
    leavePunch();

    stopped.exchange (false);
    stopRequested.exchange (false);
    review.exchange (false);
    clearRetakeState();
    lastRecording.exchange (0);
    preserveAssignments = false;
    noiseMask = 0;
    offlineNoise.fill (-80.0f);

    {
        // Records and cell table are emptied in one hold of the lock, so no reader holding it
        // finds a cell that points at a removed record.
        const std::lock_guard<std::mutex> guard (libraryLock);
        samples.clear();
        forgetLibraryEdits();
        cellTable.clear();
        assignedCellCount = 0;
        nextSourceOrder = 0;
    }

    stopPreview();

    droppedHitCount = 0;
    matrixFull = false;
    unexportedChanges = false;
    // The clamp range opens to the whole matrix; columns and rows themselves survive the clearing.
    setClampRange (0, columns, 0, rows);
    resetLevelHistory();
    resetCaptureState();
    touchLibraryRevision();
}

void TanvoAudioProcessor::clearSession()
{
    // The flag is cleared directly instead of through setCaptureArmed, because clearLibrary does
    // the waiting and the capture reset itself.
    captureArmed = false;
    captureMode = 0;
    importedSlotMask = 0;
    offlineRetrigger = 0;
    clearLibrary();

    // Runs after clearLibrary has released libraryLock, so importLock is not nested inside it.
    forgetImportState();
}

void TanvoAudioProcessor::forgetImportState()
{
    const std::lock_guard<std::mutex> guard (importLock);
    loadedStems.clear();
    loadedStemNames.clear();
    importAnalysis = OfflineImportAnalysis();
    importProcessing = ImportProcessingState();
}

// Sets the size and lets the cell table be rebuilt for it. In review the result says whether the
// resize was carried out; otherwise it says whether the matrix is now full.
bool TanvoAudioProcessor::setMatrixSize (int newColumns, int newRows)
{
    newColumns = tanvo::clampColumnCount (newColumns);
    newRows = tanvo::clampRowCount (newRows);

    if (review.load())
        return resizeMatrixKeepingCells (newColumns, newRows);

    // Fixed cells are given up before the rebuild. The old value is kept because giving them up
    // counts as a change even when the size stays the same.
    const auto wasPreserving = preserveAssignments.exchange (false);

    const auto oldColumns = columns.load();
    const auto oldRows = rows.load();
    // Read before columns and rows are overwritten, since getClampRange limits its answer to the
    // current size.
    const auto range = getClampRange();

    // A range that covered everything keeps covering everything: 0 to 8 of 8 becomes 0 to 12 of
    // 12. A partial one is cut: with 4 columns, 2 to 5 becomes 2 to 4, and 5 to 7 becomes 3 to 4,
    // so one column remains.
    auto adapt = [] (int start, int end, int oldCount, int newCount, int& outStart, int& outEnd)
    {
        if (start <= 0 && end >= oldCount)
        {
            outStart = 0;
            outEnd = newCount;
        }
        else
        {
            outStart = juce::jmin (start, newCount - 1);
            outEnd = juce::jmin (end, newCount);
        }
    };

    int vs, ve, rs, re;
    adapt (range.velocityStart, range.velocityEnd, oldColumns, newColumns, vs, ve);
    adapt (range.roundRobinStart, range.roundRobinEnd, oldRows, newRows, rs, re);

    // The new size is stored first because setClampRange limits its arguments to columns and rows.
    columns = newColumns;
    rows = newRows;
    setClampRange (vs, ve, rs, re);

    bool full, cellsMoved;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        // The copy of the old entries shows whether the rebuild moved any cell, which matters for
        // the revision when the size is unchanged.
        const auto before = cellTable.entries;
        rebuildCellTable();
        cellsMoved = cellTable.entries != before;
        full = countFilledCells() >= newColumns * newRows;
        matrixFull = full;
    }

    if (full)
        captureArmed = false;

    // The size the matrix already has, with its cells where they were, changes nothing a project
    // stores: the revision stays, so that the project is not taken for changed.
    if (newColumns != oldColumns || newRows != oldRows || wasPreserving || cellsMoved)
        touchLibraryRevision();

    return full;
}

// Resizes only if no placed record would lose its cell, and returns false with nothing changed
// otherwise. Review and ordinary recording take separate paths, because review reads places from
// the records and the other path from the cell table.
bool TanvoAudioProcessor::resizeMatrixKeepingCells (int newColumns, int newRows)
{
    newColumns = tanvo::clampColumnCount (newColumns);
    newRows = tanvo::clampRowCount (newRows);

    if (review.load())
    {
        // A pending retake position is counted in rows, so it would point elsewhere after a
        // resize: position 5 is column 1, row 1 with 4 rows, but column 1, row 2 with 3.
        if (captureArmed.load() || hitInProgress.load() || retakeNext.load() >= 0)
            return false;

        const std::lock_guard<std::mutex> guard (libraryLock);

        // Records are counted here, not filled cells, so there is room for all of them: 4 by 3
        // refuses 13 records.
        if (newColumns * newRows < (int) samples.size())
            return false;

        // Only fixed cells can be lost by shrinking. A record with a negative assignedCell has no
        // place to protect.
        if (preserveAssignments.load())
        {
            for (const auto& sample : samples)
            {
                const auto cell = sample.assignedCell;

                if (cell >= 0 && (tanvo::cellColumn (cell) >= newColumns || tanvo::cellRow (cell) >= newRows))
                    return false;
            }
        }

        columns = newColumns;
        rows = newRows;
        rebuildCellTable();
        matrixFull = countFilledCells() >= newColumns * newRows;
        touchLibraryRevision();
        return true;
    }

    if (newColumns == columns.load() && newRows == rows.load())
        return true;

    bool full;
    bool holdsSamples;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        // A cell index is decoded without the matrix size, so the table stays valid as it is and
        // only filled cells beyond the new edges stand in the way.
        for (int cell = 0; cell < tanvo::cellCount; ++cell)
            if (cellTable[cell] >= 0 && (tanvo::cellColumn (cell) >= newColumns || tanvo::cellRow (cell) >= newRows))
                return false;

        columns = newColumns;
        rows = newRows;
        const auto filled = countFilledCells();
        assignedCellCount = filled;
        full = filled >= newColumns * newRows;
        matrixFull = full;
        holdsSamples = ! samples.empty() || filled > 0;
    }

    // The punch target may lie outside the new size, so it is dropped before the range opens to
    // the whole matrix.
    leavePunch();
    setClampRange (0, newColumns, 0, newRows);
    preserveAssignments = holdsSamples;

    if (holdsSamples)
        unexportedChanges = true;

    if (full)
        setCaptureArmed (false);

    touchLibraryRevision();
    return true;
}

ClampRange TanvoAudioProcessor::getClampRange() const
{
    // The stored range is limited at each read because a resize in review changes columns and rows
    // without updating it.
    const ClampRange stored { clampVelocityStart.load(), clampVelocityEnd.load(), clampRoundRobinStart.load(), clampRoundRobinEnd.load() };
    return stored.limitedTo (columns, rows);
}

void TanvoAudioProcessor::setClampRange (int vs, int ve, int rs, int re)
{
    const auto range = ClampRange { vs, ve, rs, re }.limitedTo (columns, rows);
    vs = range.velocityStart;
    ve = range.velocityEnd;
    rs = range.roundRobinStart;
    re = range.roundRobinEnd;

    // The punch model is dropped only when the limited range differs from the stored one, so
    // setting the same range again costs no new calculation.
    if (vs != clampVelocityStart.load() || ve != clampVelocityEnd.load()
        || rs != clampRoundRobinStart.load() || re != clampRoundRobinEnd.load())
        invalidatePunchModel();

    clampVelocityStart = vs;
    clampVelocityEnd = ve;
    clampRoundRobinStart = rs;
    clampRoundRobinEnd = re;
}

// Enters punch at the given cell, or at the first cell of the clamp range if that cell lies
// outside it. It needs a full matrix, source 0, no review and no pending Dynamics.
bool TanvoAudioProcessor::startPunch (int column, int row)
{
    if (dynamicsPending.load() || review.load() || sourceMode.load() != 0 || ! matrixFull.load())
        return false;

    const auto range = getClampRange();
    const auto vs = range.velocityStart, ve = range.velocityEnd, rs = range.roundRobinStart, re = range.roundRobinEnd;
    const auto inside = column >= vs && column < ve && row >= rs && row < re;
    // Cells are counted down the rows of one column, then on to the next. With columns 2 to 5 and
    // rows 0 to 4, column 3, row 1 is position 1 + 4 * 1 = 5, and 5 / 4 and 5 % 4 lead back to
    // column 3, row 1.
    const auto position = inside ? (row - rs) + (re - rs) * (column - vs) : 0;
    const auto n = re - rs < 2 ? 1 : re - rs;
    const auto punchColumn = vs + position / n;
    const auto punchRow = rs + position % n;

    if (punchColumn != captureColumn.load() || punchRow != captureRow.load())
        invalidatePunchModel();

    capturePosition = position;
    punchAcceptedCount = 0;
    punchRejectedCount = 0;
    lastPunchVerdict = 0;
    lastHitLevelDb = -100.0f;
    captureColumn = punchColumn;
    captureRow = punchRow;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        if (! punchModelValid.load())
            updatePunchModel();

        selectPunchColumn (punchColumn);

        // One column without a valid model between the target and the end of the range refuses the
        // punch. The recording mode is still unchanged then, though the target and counters
        // already hold their new values.
        for (int c = punchColumn; c < ve; ++c)
            if (! punchModel.valid[(size_t) c])
                return false;
    }

    captureMode = 0;
    recordingMode = 1;
    return true;
}

// Chooses a target without changing the recording mode. Unlike startPunch it refuses a cell
// outside the clamp range, and it refuses any change while a punch is on.
bool TanvoAudioProcessor::selectTargetCell (int column, int row)
{
    if (sourceMode.load() != 0 || recordingMode.load() == 1)
        return false;

    const auto range = getClampRange();

    if (column < range.velocityStart || column >= range.velocityEnd || row < range.roundRobinStart || row >= range.roundRobinEnd)
        return false;

    const auto position = (row - range.roundRobinStart) + (column - range.velocityStart) * juce::jmax (1, range.roundRobinEnd - range.roundRobinStart);

    if (column != captureColumn.load() || row != captureRow.load())
        invalidatePunchModel();

    capturePosition = position;
    punchAcceptedCount = 0;
    punchRejectedCount = 0;
    lastPunchVerdict = 0;
    captureColumn = column;
    captureRow = row;
    lastHitLevelDb = -100.0f;

    const std::lock_guard<std::mutex> guard (libraryLock);

    if (! punchModelValid.load())
        updatePunchModel();

    selectPunchColumn (column);
    return true;
}

void TanvoAudioProcessor::setRetriggerMs (int ms)
{
    const auto limited = juce::jlimit (20, 500, ms);
    retriggerMs = limited;
    // At 48000 Hz, 50 ms gives 2400 samples. The lower limit of 1 keeps the count positive when
    // the rate is zero.
    retriggerSamples = juce::jmax (1, (int) std::llround (limited * sampleRate / 1000.0));
}

// Builds a name that differs from the other slots', ignoring case. If slot index 2 asks for a name
// already in use, "_3" is appended. It reads the names without locking, so setSlotName calls it
// with libraryLock held.
juce::String TanvoAudioProcessor::makeUniqueSlotName (int slot, const juce::String& requested) const
{
    auto name = requested.trim();

    if (name.isEmpty() || isLegacyDefaultSlotName (name, slot))
        name = getDefaultSlotName (slot);

    for (int other = 0; other < tanvo::maxSlots; ++other)
    {
        if (other != slot && slots[(size_t) other].name.equalsIgnoreCase (name))
        {
            name << "_" << juce::String (slot + 1);
            break;
        }
    }

    return name;
}

void TanvoAudioProcessor::setSlotName (int slot, const juce::String& name)
{
    if (! tanvo::isSlotIndex (slot))
        return;

    // Names are written under the library lock, where a stored hit reads them.
    const std::lock_guard<std::mutex> guard (libraryLock);
    slots[(size_t) slot].name = makeUniqueSlotName (slot, name);
}

juce::String TanvoAudioProcessor::getSlotName (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return {};

    const std::lock_guard<std::mutex> guard (libraryLock);
    return slots[(size_t) slot].name;
}

void TanvoAudioProcessor::setSlotOutputGainDb (int slot, float dB)
{
    if (! tanvo::isSlotIndex (slot))
        return;

    // A NaN would pass the limits and silence or corrupt the monitor and every level shown.
    if (std::isnan (dB))
        return;

    const std::lock_guard<std::mutex> guard (libraryLock);
    const auto value = juce::jlimit (-68.0f, 6.0f, dB);

    // The limited value is compared, so asking for 10 dB when 6 is stored changes neither the gain
    // nor the revision.
    if (value != slots[(size_t) slot].outputGainDb.load())
    {
        slots[(size_t) slot].outputGainDb = value;

        if (pendingDynamics.initialised && ! captureArmed.load() && ! hitInProgress.load())
            refreshPunchModel();

        touchLibraryRevision();
    }
}

void TanvoAudioProcessor::setLeadSlot (int slot)
{
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        // The lead slot is fixed as soon as the library holds a record.
        if (! samples.empty())
            return;
    }

    leadSlot = tanvo::isSlotIndex (slot) ? slot : 0;
    activeLeadSlot = resolveLeadSlot (leadSlot);
}

// Searches upwards from the wanted slot and wraps round: from slot 2 it runs to the last slot,
// then tries 0 and 1. With no candidate it returns the wanted slot, so the result is a valid index
// but not proof of a usable slot.
int TanvoAudioProcessor::resolveLeadSlot (int slot) const
{
    slot = tanvo::clampSlot (slot);
    const auto imported = captureMode.load() == 1;

    auto isCandidate = [&] (int s)
    {
        const auto& settings = slots[(size_t) s];

        if (! settings.enabled)
            return false;

        return imported ? ((importedSlotMask >> s) & 1) != 0 : settings.input.load() >= 0;
    };

    for (int k = 0; k < tanvo::maxSlots; ++k)
    {
        const auto s = (slot + k) % tanvo::maxSlots;

        if (isCandidate (s))
            return s;
    }

    return slot;
}

void TanvoAudioProcessor::setSelectedSlot (int slot)
{
    selectedSlot = tanvo::clampSlot (slot);
}

namespace
{
// Maps device inputs to positions among the active ones, as inactive inputs take no place: with 0,
// 2 and 3 active the map begins 0, -1, 1, 2.
std::array<int, tanvo::maxDeviceInputs> makeInputChannelMap (const juce::BigInteger& active)
{
    std::array<int, tanvo::maxDeviceInputs> map;
    map.fill (-1);
    int next = 0;

    for (int bit = 0; bit < tanvo::maxDeviceInputs; ++bit)
        if (active[bit])
            map[(size_t) bit] = next++;

    return map;
}
} // namespace

void TanvoAudioProcessor::buildInputChannelMap (const juce::BigInteger& active)
{
    const auto map = makeInputChannelMap (active);
    bool changed = false;

    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
        changed = changed || map[(size_t) i] != inputChannelMap[(size_t) i].load();

    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
        inputChannelMap[(size_t) i] = map[(size_t) i];

    // Any difference in the map forgets the floors and disarms capture, even for inputs no slot
    // uses.
    if (changed)
        resetNoiseFloors();
}

// Takes over a new map but forgets the floors only if a channel that a slot reads has moved. The
// comparison must come before the map is overwritten.
void TanvoAudioProcessor::updateInputChannelMapKeepingFloors (const juce::BigInteger& active)
{
    const auto map = makeInputChannelMap (active);
    bool slotMoved = false;

    for (const auto& slot : slots)
    {
        const auto input = slot.input.load();

        if (input < 0)
            continue;

        // A stereo slot on input 2 checks channels 2 and 3, a mono slot only channel 2.
        for (int c = input; c <= input + (slot.stereo.load() ? 1 : 0) && c < tanvo::maxDeviceInputs; ++c)
            slotMoved = slotMoved || map[(size_t) c] != inputChannelMap[(size_t) c].load();
    }

    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
        inputChannelMap[(size_t) i] = map[(size_t) i];

    if (slotMoved)
        resetNoiseFloors();
}

void TanvoAudioProcessor::resetNoiseFloors()
{
    {
        // A measurement ending on the audio thread meanwhile would store floors just forgotten.
        const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
        noiseLearner.cancelMeasurement();

        for (int s = 0; s < tanvo::maxSlots; ++s)
            setNoiseFloor (s, {});
    }

    // Disarming comes after captureEngineLock is released, because setCaptureArmed waits for
    // finished hits.
    setCaptureArmed (false);
    resetCaptureState();
}

bool TanvoAudioProcessor::setSourceMode (int mode)
{
    // Only the three known sources exist; any other value would leave the callback with no
    // monitor and no instrument path.
    if (mode < 0 || mode > 2)
        return false;

    if (mode == 2 && wrapperType != wrapperType_Standalone)
        return false;

    const auto holdsSamples = hasRecordedSamples();

    // Recorded material under review ties the session to source 0.
    if (review.load() && holdsSamples && mode != 0)
        return false;

    const auto current = sourceMode.load();

    if (mode == current)
        return true;

    if (current == 2)
    {
        // The instrument is wound down before sourceMode changes: playback stops, then a running
        // job is waited for, then the editor is hidden.
        stopVirtualInstrumentPlayback();
        waitForVirtualInstrumentJob();
        hideInstrumentEditor();
    }

    if (mode == 1 || mode == 2)
    {
        leavePunch();
        captureArmed = false;

        if (captureActive.load())
            resetCaptureState();
    }
    else if (mode == 0 && holdsSamples)
    {
        // Coming back with samples in the library keeps their cells, so the next hit goes to the
        // first empty one.
        preserveAssignments = true;
    }

    sourceMode = mode;
    return true;
}
