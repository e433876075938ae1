#include "TanvoAudioProcessor.h"

namespace
{
constexpr int libraryCapacity = tanvo::cellCount;
} // namespace

namespace
{
/** Cuts an imported hit; empty for no slice or one too quiet to keep. An approved hit was
    already seen by the user, so only true silence is refused, and its attack is searched at
    the low threshold. */
tanvo::SampleSlice sliceImportedHit (const TanvoAudioProcessor& processor, const tanvo::SliceRequest& request, bool approved)
{
    auto lowered = request;
    lowered.lowThreshold = approved;
    auto cut = processor.buildSampleSlice (lowered);

    if (! cut.isEmpty() && cut.peak < (approved ? 1.0e-6f : 0.006f))
        cut.audio = {};

    return cut;
}
} // namespace

bool TanvoAudioProcessor::commitImportedHit (const tanvo::SliceRequest& request, bool approved)
{
    auto cut = sliceImportedHit (*this, request, approved);

    if (cut.isEmpty())
        return false;

    return commitSample (std::move (cut), request, tanvo::RawCapture::copyOf (request.source));
}

bool TanvoAudioProcessor::commitImportedHit (const tanvo::SliceRequest& request, bool approved, ImportedLibrary& target) const
{
    auto cut = sliceImportedHit (*this, request, approved);

    if (cut.isEmpty())
        return false;

    // The same record and the same rule as ordinary recording into an emptied library: the next
    // source order, appended while fewer than 144 samples are held. Cells are dealt once the
    // layout is known.
    if ((int) target.samples.size() >= libraryCapacity)
        return false;

    auto record = makeSampleRecord (std::move (cut), request, tanvo::RawCapture::copyOf (request.source));
    record.sourceOrder = target.nextSourceOrder++;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        if (record.slotNames[s].isEmpty())
            record.slotNames[s] = target.fallbackSlotNames[s];

    target.samples.push_back (std::move (record));
    return true;
}

TanvoAudioProcessor::SampleRecord TanvoAudioProcessor::makeSampleRecord (tanvo::SampleSlice&& slice, const tanvo::SliceRequest& request,
                                                                          tanvo::RawCapture raw) const
{
    const auto& layout = request.layout;
    const auto& settings = request.settings;
    SampleRecord record;
    record.audio = std::move (slice.audio);
    raw.storeInto (record.rawCapture);

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        record.slotNames[s] = layout.slotNames[s];
        record.slotChannelStarts[s] = layout.channelStart[s];
        record.slotChannelCounts[s] = layout.channelCount[s];
        record.sourceFormat[s] = (layout.channelCount[s] > 0 && layout.sourceFormat[s] == 0) ? -32 : layout.sourceFormat[s];
    }

    record.sampleRate = request.sampleRate;
    record.sourceLeadSlot = layout.leadSlot;
    record.setSliceMeasurements (slice);
    record.setRequestedSettings (settings);
    record.liveSourceStartSearchSample = request.searchStart;
    record.preserveAutomaticTailToBoundary = false;
    record.computeLevelsAndOverview();
    return record;
}

bool TanvoAudioProcessor::commitSample (tanvo::SampleSlice&& slice, const tanvo::SliceRequest& request, tanvo::RawCapture raw)
{
    return storeSampleRecord (makeSampleRecord (std::move (slice), request, raw));
}

bool TanvoAudioProcessor::storeSampleRecord (SampleRecord&& record)
{
    return storeRecordAt (std::move (record), recordingColumn.load(), recordingRow.load());
}

void TanvoAudioProcessor::disarmAfterStore() noexcept
{
    captureArmed = false;
    storeDisarms.fetch_add (1);
}

bool TanvoAudioProcessor::storeRecordAt (SampleRecord&& record, int reservedColumn, int reservedRow)
{
    if (review.load() && retakeSourceOrder.load() >= 0)
        record.sourceOrder = retakeSourceOrder.load();
    else
        record.sourceOrder = nextSourceOrder.fetch_add (1);

    const std::lock_guard<std::mutex> guard (libraryLock);

    // Live and instrument captures carry no names (they never touch them on the audio thread);
    // the slot names are attached here, under the lock that guards them.
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        if (record.slotNames[s].isEmpty())
            record.slotNames[s] = slots[s].name;

    const int c = columns, r = rows;

    if (recordingMode.load() != 0)
    {
        const auto range = getClampRange();
        const auto columnsInRange = range.velocityEnd - range.velocityStart;
        const auto rowsInRange = range.roundRobinEnd - range.roundRobinStart;
        const auto cells = columnsInRange * rowsInRange;
        const auto position = capturePosition.load();

        if (rowsInRange <= 0 || position < 0 || position >= cells)
            return false;

        const auto column = range.velocityStart + position / rowsInRange;
        const auto row = range.roundRobinStart + position % rowsInRange;

        // The lead the hit was captured on, which is the lead the Punch model measures takes on.
        const auto levelSlot = record.levelSlot (record.sourceLeadSlot);

        const auto hitLevel = tanvo::gainToDecibelsWithFloor (levelSlot >= 0 ? record.slotPeaks[(size_t) levelSlot] : record.peak);
        lastHitLevelDb = hitLevel;
        ++punchHitCount;

        const auto punch = recordingMode.load() == 1;

        if (punch)
        {
            if (! selectedValid)
            {
                ++punchRejectedCount;
                return false;
            }

            auto low = selectedMinimum;
            auto high = selectedMaximum;

            for (const auto neighbour : { column - 1, column + 1 })
            {
                if (neighbour < 0 || neighbour >= c)
                    continue;

                for (int rw = 0; rw < r; ++rw)
                {
                    const auto index = sampleAtCell (neighbour, rw);

                    if (index < 0 || levelSlot < 0 || ! samples[(size_t) index].hasSlot (levelSlot))
                        continue;

                    const auto& other = samples[(size_t) index];
                    const auto peakValue = other.slotPeaks[(size_t) levelSlot];
                    const auto level = tanvo::gainToDecibelsWithFloor (peakValue) + other.dynamicsGainDb;

                    if (neighbour < column)
                        low = juce::jmax (low, level + 0.1f);
                    else
                        high = juce::jmin (high, level - 0.1f);
                }
            }

            if (hitLevel < low || hitLevel > high)
            {
                lastPunchVerdict = hitLevel < low ? 2 : 3;
                ++punchRejectedCount;
                return false;
            }
        }

        record.punchRecorded = punch;
        const auto cell = tanvo::cellIndex (column, row);
        const auto existing = cellTable[cell];

        if (existing >= 0 && existing < (int) samples.size())
        {
            samples[(size_t) existing] = std::move (record);
        }
        else
        {
            if ((int) samples.size() >= libraryCapacity)
                return false;

            samples.push_back (std::move (record));
            cellTable[cell] = (int) samples.size() - 1;
        }

        unexportedChanges = true;
        assignedCellCount = countFilledCells();
        ++punchAcceptedCount;
        lastPunchVerdict = 1;
        const auto next = capturePosition.fetch_add (1) + 1;

        if (next < cells)
        {
            captureColumn = range.velocityStart + next / rowsInRange;
            captureRow = range.roundRobinStart + next % rowsInRange;

            if (punch)
                selectPunchColumn (captureColumn.load());
        }
        else
        {
            if (punch)
            {
                punchModelValid = false;
                setClampRange (0, c, 0, r);
                selectedValid = false;
            }

            recordingMode = 0;
            captureColumn = -1;
            captureRow = -1;
            disarmAfterStore();

            if (punch)
                ++completedPunchRuns;
        }

        matrixFull = assignedCellCount.load() >= c * r;
        ++libraryRevision;
        return true;
    }

    if (review.load())
    {
        const auto retakeOrder = retakeSourceOrder.exchange (-1);

        if (retakeOrder >= 0)
        {
            const auto existing = findSampleBySourceOrder (retakeOrder);

            if (existing < 0)
                return false;

            auto& replaced = samples[(size_t) existing];
            record.sourceOrder = retakeOrder;
            record.assignedCell = replaced.assignedCell;
            RemovedTake entry;
            entry.sourceOrder = retakeOrder;
            entry.record = std::make_unique<SampleRecord> (replaced);
            takeUndoStack.push_back (std::move (entry));
            replaced = std::move (record);
        }
        else
        {
            if ((int) samples.size() >= c * r)
                return false;

            if (preserveAssignments.load())
                record.assignedCell = reservedColumn + reservedRow * tanvo::maxColumns;

            RemovedTake entry;
            entry.sourceOrder = record.sourceOrder;
            takeUndoStack.push_back (std::move (entry));
            samples.push_back (std::move (record));
        }

        const auto storedOrder = retakeOrder >= 0 ? retakeOrder : samples.back().sourceOrder;
        rebuildCellTable();
        lastRecording = storedOrder + 1;
        matrixFull = assignedCellCount.load() >= c * r;

        const auto next = retakeNext.load();

        if (next >= 0)
        {
            if (next + 1 < retakeEnd.load())
            {
                retakeNext.exchange (next + 1);
                updateRetakeCell();
            }
            else
            {
                clearRetakeState();
                disarmAfterStore();
            }
        }
        else if (matrixFull.load())
        {
            disarmAfterStore();
        }

        markLibraryChanged();
        return true;
    }

    if (preserveAssignments.load())
    {
        int column = reservedColumn, row = reservedRow;
        const auto inside = column >= 0 && row >= 0 && column < c && row < r && cellTable[tanvo::cellIndex (column, row)] < 0;

        if (! inside && ! findFirstEmptyCell (column, row))
        {
            matrixFull = true;
            disarmAfterStore();
            return false;
        }

        if ((int) samples.size() >= libraryCapacity)
        {
            ++droppedHitCount;
            disarmAfterStore();
            return false;
        }

        samples.push_back (std::move (record));
        cellTable[tanvo::cellIndex (column, row)] = (int) samples.size() - 1;
        unexportedChanges = true;
        assignedCellCount = countFilledCells();
        matrixFull = assignedCellCount.load() >= c * r;

        if (matrixFull.load())
            disarmAfterStore();

        ++libraryRevision;
        return true;
    }

    if ((int) samples.size() >= libraryCapacity)
    {
        ++droppedHitCount;
        matrixFull = true;
        disarmAfterStore();
        return false;
    }

    samples.push_back (std::move (record));
    unexportedChanges = true;
    rebuildCellTable();
    matrixFull = assignedCellCount.load() >= c * r;

    if (matrixFull.load())
        disarmAfterStore();

    ++libraryRevision;
    return true;
}
