#include "SampleStoring.h"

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

namespace
{
/** Punch's corridor for a hit in a column: its target range narrowed so that the column stays
    between its stored neighbours' levels (with their Dynamics gains). 0 when the hit is inside,
    2 below, 3 above. The caller holds libraryLock. */
int punchCorridorVerdict (const TanvoAudioProcessor& p, int column, int levelSlot, float hitLevel)
{
    const int c = p.columns, r = p.rows;
    auto low = p.selectedMinimum;
    auto high = p.selectedMaximum;

    for (const auto neighbour : { column - 1, column + 1 })
    {
        if (neighbour < 0 || neighbour >= c)
            continue;

        for (int rw = 0; rw < r; ++rw)
        {
            const auto index = p.sampleAtCell (neighbour, rw);

            if (index < 0 || levelSlot < 0 || ! p.samples[(size_t) index].hasSlot (levelSlot))
                continue;

            const auto& other = p.samples[(size_t) index];
            const auto peakValue = other.slotPeaks[(size_t) levelSlot];
            const auto level = tanvo::gainToDecibelsWithFloor (peakValue) + other.dynamicsGainDb;

            if (neighbour < column)
                low = juce::jmax (low, level + 0.1f);
            else
                high = juce::jmin (high, level - 0.1f);
        }
    }

    if (hitLevel < low)
        return 2;

    return hitLevel > high ? 3 : 0;
}

/** Punch's check of a hit in a column: a selected target and a level inside the corridor. A
    refused hit is counted, with its verdict. The caller holds libraryLock. */
bool punchAcceptsHit (TanvoAudioProcessor& p, int column, int levelSlot, float hitLevel)
{
    if (! p.selectedValid)
    {
        ++p.punchRejectedCount;
        return false;
    }

    if (const auto verdict = punchCorridorVerdict (p, column, levelSlot, hitLevel); verdict != 0)
    {
        p.lastPunchVerdict = verdict;
        ++p.punchRejectedCount;
        return false;
    }

    return true;
}

/** After a take stored in the record range: the range's next position, or, after its last one,
    the end of the run (and of Punch). The caller holds libraryLock. */
void advanceRecordRange (TanvoAudioProcessor& p, const tanvo::ClampRange& range, bool punch)
{
    const int c = p.columns, r = p.rows;
    const auto rowsInRange = range.roundRobinEnd - range.roundRobinStart;
    const auto cells = (range.velocityEnd - range.velocityStart) * rowsInRange;
    const auto next = p.capturePosition.fetch_add (1) + 1;

    if (next < cells)
    {
        p.captureColumn = range.velocityStart + next / rowsInRange;
        p.captureRow = range.roundRobinStart + next % rowsInRange;

        if (punch)
            p.selectPunchColumn (p.captureColumn.load());

        return;
    }

    if (punch)
    {
        p.punchModelValid = false;
        p.setClampRange (0, c, 0, r);
        p.selectedValid = false;
    }

    p.recordingMode = 0;
    p.captureColumn = -1;
    p.captureRow = -1;
    p.disarmAfterStore();

    if (punch)
        ++p.completedPunchRuns;
}

/** Recording into the record range (Punch, the range, an instrument run): the take goes to the
    range's next position, Punch first checks its level, and the last position ends the run.
    The caller holds libraryLock. */
bool storeIntoRecordRange (TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord&& record, int recordingMode)
{
    const int c = p.columns, r = p.rows;
    const auto range = p.getClampRange();
    const auto columnsInRange = range.velocityEnd - range.velocityStart;
    const auto rowsInRange = range.roundRobinEnd - range.roundRobinStart;
    const auto cells = columnsInRange * rowsInRange;
    const auto position = p.capturePosition.load();

    if (rowsInRange <= 0 || position < 0 || position >= cells)
        return false;

    const auto column = range.velocityStart + position / rowsInRange;
    const auto row = range.roundRobinStart + position % rowsInRange;

    // The lead the hit was captured on, which is the lead the Punch model measures takes on.
    const auto levelSlot = record.levelSlot (record.sourceLeadSlot);

    const auto hitLevel = tanvo::gainToDecibelsWithFloor (levelSlot >= 0 ? record.slotPeaks[(size_t) levelSlot] : record.peak);
    p.lastHitLevelDb = hitLevel;
    ++p.punchHitCount;

    const auto punch = recordingMode == 1;

    if (punch && ! punchAcceptsHit (p, column, levelSlot, hitLevel))
        return false;

    record.punchRecorded = punch;
    const auto cell = tanvo::cellIndex (column, row);
    const auto existing = p.cellTable[cell];

    if (existing >= 0 && existing < (int) p.samples.size())
    {
        // Its neighbours start at their attack after Auto Trim; an untrimmed take would flam.
        p.trimLikeAutoTrimmedLibrary (record);
        p.samples[(size_t) existing] = std::move (record);
    }
    else
    {
        if ((int) p.samples.size() >= libraryCapacity)
            return false;

        p.samples.push_back (std::move (record));
        p.cellTable[cell] = (int) p.samples.size() - 1;
    }

    p.unexportedChanges = true;
    p.assignedCellCount = p.countFilledCells();
    ++p.punchAcceptedCount;
    p.lastPunchVerdict = 1;
    advanceRecordRange (p, range, punch);
    p.matrixFull = p.assignedCellCount.load() >= c * r;
    p.touchLibraryRevision();
    return true;
}

/** The next source order, or the order of the take being retaken. */
void assignSourceOrder (TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord& record)
{
    if (p.review.load() && p.retakeSourceOrder.load() >= 0)
        record.sourceOrder = p.retakeSourceOrder.load();
    else
        record.sourceOrder = p.nextSourceOrder.fetch_add (1);
}

/** Live and instrument captures carry no names (they never touch them on the audio thread):
    the slot names are attached when stored, under libraryLock, which guards them. */
void attachSlotNames (const TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord& record)
{
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        if (record.slotNames[s].isEmpty())
            record.slotNames[s] = p.slots[s].name;
}

/** The modes that keep assignments: the cell the capture reserved while it is still free, else
    the first free one. The caller holds libraryLock. */
bool storeAtReservedCell (TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord&& record, int reservedColumn, int reservedRow)
{
    const int c = p.columns, r = p.rows;
    int column = reservedColumn, row = reservedRow;
    const auto inside = column >= 0 && row >= 0 && column < c && row < r && p.cellTable[tanvo::cellIndex (column, row)] < 0;

    if (! inside && ! p.findFirstEmptyCell (column, row))
    {
        p.matrixFull = true;
        p.disarmAfterStore();
        return false;
    }

    if ((int) p.samples.size() >= libraryCapacity)
    {
        ++p.droppedHitCount;
        p.disarmAfterStore();
        return false;
    }

    p.samples.push_back (std::move (record));
    p.cellTable[tanvo::cellIndex (column, row)] = (int) p.samples.size() - 1;
    p.unexportedChanges = true;
    p.assignedCellCount = p.countFilledCells();
    p.matrixFull = p.assignedCellCount.load() >= c * r;

    if (p.matrixFull.load())
        p.disarmAfterStore();

    p.touchLibraryRevision();
    return true;
}

/** Recording in order: appended, and the cells dealt again. The caller holds libraryLock. */
bool appendToLibrary (TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord&& record)
{
    const int c = p.columns, r = p.rows;

    if ((int) p.samples.size() >= libraryCapacity)
    {
        ++p.droppedHitCount;
        p.matrixFull = true;
        p.disarmAfterStore();
        return false;
    }

    p.samples.push_back (std::move (record));
    p.unexportedChanges = true;
    p.rebuildCellTable();
    p.matrixFull = p.assignedCellCount.load() >= c * r;

    if (p.matrixFull.load())
        p.disarmAfterStore();

    p.touchLibraryRevision();
    return true;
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
    assignSourceOrder (*this, record);
    const std::lock_guard<std::mutex> guard (libraryLock);
    attachSlotNames (*this, record);

    if (const auto mode = recordingMode.load(); mode != 0)
        return storeIntoRecordRange (*this, std::move (record), mode);

    if (review.load())
        return storeReviewTake (std::move (record), reservedColumn, reservedRow);

    if (preserveAssignments.load())
        return storeAtReservedCell (*this, std::move (record), reservedColumn, reservedRow);

    return appendToLibrary (*this, std::move (record));
}

bool TanvoAudioProcessor::storeReviewTake (SampleRecord&& record, int reservedColumn, int reservedRow)
{
    TANVO_ASSERT_HOLDS (libraryLock);
    const auto cellCount = columns * rows;
    const auto retakeOrder = retakeSourceOrder.exchange (-1);
    const auto stored = retakeOrder >= 0 ? replaceRetakenTake (std::move (record), retakeOrder)
                                         : appendReviewTake (std::move (record), reservedColumn, reservedRow, cellCount);

    if (! stored)
        return false;

    const auto storedOrder = retakeOrder >= 0 ? retakeOrder : samples.back().sourceOrder;
    rebuildCellTable();
    lastRecording = storedOrder + 1;
    matrixFull = assignedCellCount.load() >= cellCount;
    advanceRetake();
    markLibraryChanged();
    return true;
}

bool TanvoAudioProcessor::replaceRetakenTake (SampleRecord&& record, int retakeOrder)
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
    return true;
}

bool TanvoAudioProcessor::appendReviewTake (SampleRecord&& record, int reservedColumn, int reservedRow, int cellCount)
{
    if ((int) samples.size() >= cellCount)
        return false;

    // A take without a reserved cell takes the first free one when the cells are dealt.
    if (preserveAssignments.load())
        record.assignedCell = reservedColumn >= 0 && reservedRow >= 0 ? tanvo::cellIndex (reservedColumn, reservedRow) : -1;

    RemovedTake entry;
    entry.sourceOrder = record.sourceOrder;
    takeUndoStack.push_back (std::move (entry));
    samples.push_back (std::move (record));
    return true;
}

void TanvoAudioProcessor::advanceRetake()
{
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
}

bool tanvo::storeCapturedRecord (TanvoAudioProcessor& p, TanvoAudioProcessor::SampleRecord&& record, int mode, int reservedColumn,
                                 int reservedRow)
{
    if (mode == 0)
        return p.storeRecordAt (std::move (record), reservedColumn, reservedRow);

    assignSourceOrder (p, record);
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    attachSlotNames (p, record);
    return storeIntoRecordRange (p, std::move (record), mode);
}
