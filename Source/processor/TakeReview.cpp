/*
 * Keeps the take library and its cell table in step while takes are reviewed, removed, restored,
 * retaken and accepted. The samples vector owns the takes, and the cell table holds indexes into
 * it, so an operation that adds or erases a take rebuilds the table under libraryLock before the
 * lock is released. While review is on, cells follow source order or the assignments kept in the
 * takes; accepting the takes switches to loudness order. A retake is a range of positions in
 * recording order that is set first and then armed. A stop request waits until capture is disarmed
 * and no hit is in progress. The end of the code resets the capture engine and packs the active
 * slots into consecutive capture channels.
 */
#include "TanvoAudioProcessor.h"

#include <cmath>

namespace
{
// Runs of this length are sorted by insertion before merging starts, so a library of up to 32
// takes needs no merge and no scratch allocation.
constexpr int insertionRun = 32;

/** Stable merge sort of indexes: sorted runs of 32 by insertion, then merges through a
    scratch buffer of half the length. Keys that are not numbers compare as neither smaller
    nor larger, so the result must not depend on a strict weak order; a merge that only
    moves an element when the other side is strictly smaller keeps such runs stable. */
template <typename Less>
void insertionSort (int* first, int* last, Less& less)
{
    for (auto* i = first + 1; i < last; ++i)
    {
        const auto value = *i;
        auto* j = i;

        // The strict test stops at an equal element, so equal keys keep their order; a key that is
        // not a number compares false and stops the shift as well.
        while (j > first && less (value, *(j - 1)))
        {
            *j = *(j - 1);
            --j;
        }

        *j = value;
    }
}

template <typename Less>
void mergeWithScratch (int* first, int* middle, int* last, int* scratch, Less& less)
{
    // Copy the left run aside (at most half of the whole length), then merge back.
    const auto leftCount = middle - first;
    std::copy (first, middle, scratch);
    auto* left = scratch;
    auto* leftEnd = scratch + leftCount;
    auto* right = middle;
    auto* out = first;

    // On a tie the left element goes first, which is what keeps the merge stable.
    while (left < leftEnd && right < last)
        *out++ = less (*right, *left) ? *right++ : *left++;

    // Only the left run can need copying here: what remains of the right run already stands in its
    // final place at the end of the range.
    while (left < leftEnd)
        *out++ = *left++;
}

// Merges without extra memory by moving single elements, for a left run longer than the scratch.
// With 40 items the scratch holds 20 indexes but the first left run has 32, so that merge comes
// here. Each move shifts the rest of the left run, so the cost can grow with the product of the
// two run lengths.
template <typename Less>
void mergeInPlace (int* first, int* middle, int* last, Less& less)
{
    while (first < middle && middle < last)
    {
        if (! less (*middle, *first))
        {
            ++first;
            continue;
        }

        const auto value = *middle;
        // Shifts the remaining left run up by one, backwards because source and destination
        // overlap. The value was copied out first, since this overwrites its place.
        std::move_backward (first, middle, middle + 1);
        *first = value;
        ++first;
        ++middle;
    }
}

template <typename Less>
void stableMergeSort (std::vector<int>& items, Less less)
{
    const auto n = (int) items.size();

    if (n < 2)
        return;

    for (int start = 0; start < n; start += insertionRun)
        insertionSort (items.data() + start, items.data() + juce::jmin (n, start + insertionRun), less);

    std::vector<int> scratch;

    if (n > insertionRun)
        scratch.resize ((size_t) (n + 1) / 2);

    for (int width = insertionRun; width < n; width *= 2)
    {
        // A last run with no partner is left as it is and joins a later, wider merge.
        for (int start = 0; start + width < n; start += 2 * width)
        {
            auto* first = items.data() + start;
            auto* middle = first + width;
            auto* last = items.data() + juce::jmin (n, start + 2 * width);

            // The left run is at most half of the whole, so the scratch always fits it.
            if (! scratch.empty() && (size_t) (middle - first) <= scratch.size())
                mergeWithScratch (first, middle, last, scratch.data(), less);
            else
                mergeInPlace (first, middle, last, less);
        }
    }
}

// Recording order fills a column row by row before moving to the next: with 5 rows, position 7 is
// column 1, row 2. The row count must not be zero.
int recordingOrderCell (int position, int rows) noexcept
{
    return tanvo::cellIndex (position / rows, position % rows);
}
} // namespace

//==============================================================================
float TanvoAudioProcessor::loudnessKey (const SampleRecord& sample) noexcept
{
    // Turns the Dynamics gain from dB into a linear factor, taking -100 dB and below as silence. A
    // take with peak 0.5 and rms 0.1 at 0 dB gets 0.36 + 0.028 = 0.388.
    const auto g = sample.dynamicsGainDb <= -100.0f ? 0.0f : std::pow (10.0f, sample.dynamicsGainDb * 0.05f);
    return (0.72f * sample.peak + 0.28f * sample.rms) * g;
}

int TanvoAudioProcessor::countFilledCells() const
{
    int filled = 0;

    // A negative entry marks an empty cell. The whole table is counted, not just the columns and
    // rows in use.
    for (const auto entry : cellTable.entries)
        if (entry >= 0)
            ++filled;

    return filled;
}

double TanvoAudioProcessor::findTakeRateUnlike (double rate) const
{
    // Takes libraryLock itself, and the mutex is not recursive, so the caller must not hold it.
    const std::lock_guard<std::mutex> guard (libraryLock);

    // Takes without a positive rate are passed over, since 0 is the answer that means no differing
    // take was found.
    for (const auto& sample : samples)
        if (sample.sampleRate > 0.0 && std::abs (sample.sampleRate - rate) > 0.5)
            return sample.sampleRate;

    return 0.0;
}

bool TanvoAudioProcessor::findFirstEmptyCell (int& column, int& row) const
{
    const int c = columns, r = rows;

    // Searches in recording order, so the lowest free row of the earliest column with room is
    // found first. It takes no lock; the callers here hold libraryLock.
    for (int p = 0; p < c * r; ++p)
    {
        if (cellTable[recordingOrderCell (p, r)] < 0)
        {
            column = p / r;
            row = p % r;
            return true;
        }
    }

    column = -1;
    row = -1;
    return false;
}

bool TanvoAudioProcessor::canRecordNextHit (int filledCells, const SlotChannelLayout& layout) const
{
    // A hit has somewhere to go when it retakes an existing take, when recording mode 1 is on, or
    // when the matrix still has a free cell. The full flag and the count must both allow the last
    // case.
    const auto targetExists = retakeSourceOrder.load() >= 0
                              || recordingMode.load() == 1
                              || (! matrixFull.load() && filledCells < columns.load() * rows.load());

    return captureArmed.load() && ! hitInProgress.load() && targetExists
           && layout.totalChannels > 0 && hasNoiseFloorForActiveSlots();
}

// Rebuilds the table from the samples alone, so it has to run after any insertion or erasure that
// shifts their indexes. The callers here hold libraryLock.
void TanvoAudioProcessor::rebuildCellTable()
{
    cellTable.clear();
    const auto n = (int) samples.size();

    if (n == 0)
    {
        assignedCellCount = 0;
        return;
    }

    const int c = columns, r = rows;
    const auto capacity = c * r;
    std::vector<int> order ((size_t) n);
    std::iota (order.begin(), order.end(), 0);

    if (review.load())
    {
        stableMergeSort (order, [this] (int a, int b)
        {
            return samples[(size_t) a].sourceOrder < samples[(size_t) b].sourceOrder;
        });

        if (preserveAssignments.load())
        {
            // First pass: takes with a valid assigned cell go back to it. If two name the same
            // cell, the one with the higher source order is written last and holds it.
            int written = 0;

            for (const auto index : order)
            {
                const auto cell = samples[(size_t) index].assignedCell;

                if (cell >= 0 && cell < tanvo::cellCount)
                    cellTable[cell] = index;
            }

            // Second pass: takes without a valid cell get the first free one. It has to follow the
            // first pass, or a cell could be given away before its own take was placed.
            for (const auto index : order)
            {
                auto& sample = samples[(size_t) index];

                if (sample.assignedCell >= 0 && sample.assignedCell < tanvo::cellCount)
                    continue;

                int column = -1, row = -1;

                // The matrix is full, so the remaining takes stay in the library without a cell.
                if (! findFirstEmptyCell (column, row))
                    break;

                sample.assignedCell = tanvo::cellIndex (column, row);
                cellTable[sample.assignedCell] = index;
            }

            written = countFilledCells();
            assignedCellCount = written;
            return;
        }

        // Without kept assignments, cells follow source order with no gaps: removing the take at
        // position 3 moves the one at position 4 into its place. Takes beyond the capacity get no
        // cell.
        const auto count = juce::jmin (capacity, n);

        for (int p = 0; p < count; ++p)
            cellTable[recordingOrderCell (p, r)] = order[(size_t) p];

        assignedCellCount = count;
        return;
    }

    // Outside review the quietest take goes to the first cell and the loudest to the last. Equal
    // keys fall back to source order, and a key that is not a number makes both tests false, so it
    // compares as not smaller.
    stableMergeSort (order, [this] (int a, int b)
    {
        const auto ka = loudnessKey (samples[(size_t) a]);
        const auto kb = loudnessKey (samples[(size_t) b]);

        if (ka < kb)
            return true;

        if (ka == kb)
            return samples[(size_t) a].sourceOrder < samples[(size_t) b].sourceOrder;

        return false;
    });

    const auto count = juce::jmin (capacity, n);

    for (int p = 0; p < count; ++p)
        cellTable[recordingOrderCell (p, r)] = order[(size_t) p];

    assignedCellCount = count;
}

void TanvoAudioProcessor::clearRetakeState() noexcept
{
    retakeSourceOrder.exchange (-1);
    retakeStart.exchange (-1);
    retakeNext.exchange (-1);
    retakeEnd.exchange (-1);
}

bool TanvoAudioProcessor::acceptReviewedTakes()
{
    // Refused while a capture or a hit is under way or a retake still has a next position, because
    // those still change the takes.
    if (! review.load() || captureArmed.load() || hitInProgress.load() || retakeNext.load() >= 0)
        return false;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        // The matrix must be filled exactly; one take too few or too many refuses the change and
        // leaves the review as it was.
        if ((int) samples.size() != columns.load() * rows.load())
            return false;

        stopped.exchange (false);
        stopRequested.exchange (false);
        // Review has to be off before the rebuild below, because that flag selects the loudness
        // order there. The undo entries go with it, as they belong to the review.
        review.exchange (false);
        takeUndoStack.clear();

        for (auto& sample : samples)
            sample.assignedCell = -1;

        clearRetakeState();
        rebuildCellTable();
    }

    setClampRange (0, columns, 0, rows);
    preserveAssignments = true;
    markLibraryChanged();
    return true;
}

bool TanvoAudioProcessor::removeTake (int column, int row)
{
    if (! review.load() || captureArmed.load() || hitInProgress.load())
        return false;

    if (column < 0 || row < 0 || column >= columns.load() || row >= rows.load())
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);
    const auto index = sampleAtCell (column, row);

    if (index < 0)
        return false;

    // A running retake may point at the take about to go, so its range and source order are
    // dropped first.
    clearRetakeState();
    RemovedTake entry;
    entry.sourceOrder = samples[(size_t) index].sourceOrder;
    // The take is copied onto the undo stack before the erase, since the index means another take,
    // or none, afterwards.
    entry.record = std::make_unique<SampleRecord> (samples[(size_t) index]);
    takeUndoStack.push_back (std::move (entry));
    samples.erase (samples.begin() + index);
    // The erase moved every later sample down by one, so the indexes in the table are stale until
    // this runs.
    rebuildCellTable();
    matrixFull = false;
    markLibraryChanged();
    return true;
}

// Source order identifies a take across erasures, while its index does not. The callers here hold
// libraryLock; -1 means the take is not in the library.
int TanvoAudioProcessor::findSampleBySourceOrder (int sourceOrder) const
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].sourceOrder == sourceOrder)
            return (int) i;

    return -1;
}

bool TanvoAudioProcessor::canUndoTakeRemoval()
{
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (! review.load() || captureArmed.load() || hitInProgress.load() || takeUndoStack.empty())
        return false;

    const auto& top = takeUndoStack.back();

    // With a full library, a saved take can come back only by overwriting one with the same source
    // order. An entry without a record removes a take, so it needs no room.
    if (top.record != nullptr && (int) samples.size() >= columns.load() * rows.load())
        return findSampleBySourceOrder (top.sourceOrder) >= 0;

    return true;
}

bool TanvoAudioProcessor::undoTakeRemoval()
{
    // This check locks libraryLock and releases it again, so it has to come before the lock below.
    // The stack can change between the two, which is why it is tested for emptiness once more.
    if (! canUndoTakeRemoval())
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);

    if (takeUndoStack.empty())
        return false;

    clearRetakeState();
    auto entry = std::move (takeUndoStack.back());
    takeUndoStack.pop_back();
    const auto existing = findSampleBySourceOrder (entry.sourceOrder);

    // An entry with a record brings a take back: appended when its source order is gone, or
    // written over the take that now carries that order. An entry without a record undoes an
    // addition by erasing the take.
    if (entry.record != nullptr)
    {
        if (existing < 0)
        {
            samples.push_back (*entry.record);

            // The matrix may have shrunk since the take was removed: it comes back in the first
            // free cell rather than in a cell no longer shown.
            if (auto& cell = samples.back().assignedCell;
                cell >= 0 && (tanvo::cellColumn (cell) >= columns.load() || tanvo::cellRow (cell) >= rows.load()))
                cell = -1;
        }
        else
            samples[(size_t) existing] = *entry.record;

        lastRecording.exchange (entry.sourceOrder + 1);
    }
    else if (existing >= 0)
    {
        samples.erase (samples.begin() + existing);
    }

    rebuildCellTable();
    // Counts the table just rebuilt, so the order of these two lines matters.
    matrixFull = countFilledCells() >= columns.load() * rows.load();
    markLibraryChanged();
    return true;
}

void TanvoAudioProcessor::updateRetakeCell()
{
    const auto next = retakeNext.load();

    if (next < 0)
        return;

    // At least one row, because the position is divided by this number.
    const int r = juce::jmax (1, rows.load());
    const auto cell = recordingOrderCell (next, r);
    retakeCell.exchange (cell);
    const auto index = cell >= 0 && cell < tanvo::cellCount ? cellTable[cell] : -1;
    // An empty cell gives -1, and the hit then counts as a new take that needs a free cell.
    retakeSourceOrder.exchange (index >= 0 && index < (int) samples.size() ? samples[(size_t) index].sourceOrder : -1);
}

bool TanvoAudioProcessor::startRetake (int column, int row, bool toEnd)
{
    if (! review.load() || captureArmed.load() || hitInProgress.load())
        return false;

    const int c = columns, r = rows;

    if (column < 0 || row < 0 || column >= c || row >= r)
        return false;

    // The inverse of the recording order: with 5 rows, column 1, row 2 is position 7. The end is
    // exclusive, so a single retake stops at 8, and one to the end of a 5 by 5 matrix at 25.
    const auto position = column * r + row;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        retakeStart.exchange (position);
        retakeNext.exchange (position);
        retakeEnd.exchange (toEnd ? c * r : position + 1);
        updateRetakeCell();
    }

    // Armed after libraryLock is released and the range is set, so the first hit finds its target.
    // The flag is read back because arming can be refused.
    setCaptureArmed (true);
    return captureArmed.load();
}

void TanvoAudioProcessor::requestStopAfterCurrentHit()
{
    // The request is recorded before the attempt below. While capture is armed or a hit runs, that
    // attempt does nothing and the request stays for a later call.
    stopRequested.exchange (true);

    if (captureArmed.load())
        stopAfterCurrentHit = true;

    applyPendingStop();
}

void TanvoAudioProcessor::applyPendingStop()
{
    if (captureArmed.load() || hitInProgress.load())
        return;

    // Reading and clearing in one step lets a single caller carry the stop out, even when two
    // threads arrive together.
    if (stopRequested.exchange (false))
    {
        clearRetakeState();
        stopped.exchange (true);
    }
}

void TanvoAudioProcessor::resetCaptureEngine() noexcept
{
    captureActive = false;
    stopAfterCurrentHit = false;
    recordingColumn = -1;
    recordingRow = -1;
    // A finished hit still with the capture worker stays in progress until it is stored.
    hitInProgress = captureWorker.pending() > 0;
    rearmed = false;
    rearmQuietFrames = 0;
    takeQuietFrames = 0;
    takeRearmed = false;
    captureEngine.reset();
}

void TanvoAudioProcessor::resetCaptureState()
{
    // Waits for the running block; the callback then skips its capture work until this is done,
    // so a disarm or an import during a hit never meets a half-written or resized buffer.
    // Hits finished before are stored first, into the session they were recorded for.
    waitForCapturedHits();
    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
    clearCaptureState();
}

void TanvoAudioProcessor::clearCaptureState() noexcept
{
    resetCaptureEngine();

    // While a preview owns the level history, clearing it would wipe the preview's curve.
    if (! levelRecorder.previewOwns())
        clearLevelHistory();

    captureEngine.clearBuffers();

    if (instrumentBuffer.getNumSamples() > 0)
        instrumentBuffer.clear();
}

// Packs the enabled slots with an input into consecutive channels: a mono slot followed by a
// stereo one start at 0 and 1, for 3 in total. Names are copied only on request, because that
// takes libraryLock.
SlotChannelLayout TanvoAudioProcessor::buildLiveChannelLayout (bool withNames) const
{
    SlotChannelLayout layout;
    layout.channelStart.fill (-1);

    if (withNames)
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (int s = 0; s < tanvo::maxSlots; ++s)
            layout.slotNames[(size_t) s] = slots[(size_t) s].name;
    }

    int used = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = slots[(size_t) s];

        if (! slot.enabled || slot.input < 0)
            continue;

        const auto count = slot.stereo ? 2 : 1;

        // The first slot that does not fit ends the packing, so later slots are left out even if
        // they would fit.
        if (used + count > tanvo::maxLayoutChannels)
            break;

        layout.channelStart[(size_t) s] = used;
        layout.channelCount[(size_t) s] = count;
        used += count;
    }

    layout.totalChannels = used;
    const auto preferred = tanvo::clampSlot (activeLeadSlot.load());
    // The preferred lead is used only if it has channels here; otherwise the first slot that has
    // some takes over.
    int lead = layout.channelCount[(size_t) preferred] > 0 ? preferred : -1;

    for (int s = 0; s < tanvo::maxSlots && lead < 0; ++s)
        if (layout.channelCount[(size_t) s] > 0)
            lead = s;

    if (lead >= 0)
    {
        layout.leadSlot = lead;
        layout.leadChannelStart = layout.channelStart[(size_t) lead];
        layout.leadChannelCount = layout.channelCount[(size_t) lead];
    }

    return layout;
}

// The same packing for the instrument's output routes. A slot that does not fit is skipped here,
// and later, narrower ones may still find room.
SlotChannelLayout TanvoAudioProcessor::buildInstrumentChannelLayout (bool withNames) const
{
    SlotChannelLayout layout;
    layout.channelStart.fill (-1);

    if (withNames)
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (int s = 0; s < tanvo::maxSlots; ++s)
            layout.slotNames[(size_t) s] = slots[(size_t) s].name;
    }

    int used = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto count = routeChannelCount[(size_t) s];

        if (routeBus[(size_t) s] < 0 || count <= 0 || used + count > tanvo::maxLayoutChannels)
            continue;

        layout.channelStart[(size_t) s] = used;
        layout.channelCount[(size_t) s] = count;
        used += count;
    }

    layout.totalChannels = used;
    const int preferred = leadSlot.load();
    int lead = (preferred >= 0 && preferred < tanvo::maxSlots && layout.channelCount[(size_t) preferred] > 0) ? preferred : -1;

    for (int s = 0; s < tanvo::maxSlots && lead < 0; ++s)
        if (layout.channelCount[(size_t) s] > 0)
            lead = s;

    // Written even when no slot has channels, so a lead of -1 tells the caller that nothing is
    // routed.
    layout.leadSlot = lead;

    if (lead >= 0)
    {
        layout.leadChannelStart = layout.channelStart[(size_t) lead];
        layout.leadChannelCount = layout.channelCount[(size_t) lead];
    }

    return layout;
}

SlotChannelLayout TanvoAudioProcessor::getLiveChannelLayout() const
{
    return buildLiveChannelLayout (true);
}

SlotChannelLayout TanvoAudioProcessor::getInstrumentChannelLayout() const
{
    return buildInstrumentChannelLayout (true);
}
