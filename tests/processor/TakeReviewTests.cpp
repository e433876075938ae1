/*
 * These tests pin down where the processor puts recorded takes in the matrix and how takes are
 * accepted, removed and brought back. The helpers load takes into a fresh processor, and the tests
 * then read the cell table back as source orders, with -1 for an empty cell. Placement depends on
 * flags set before the takes go in: review gives recording order, preserved assignments keep each
 * take in its own cell, and with neither the takes run from quietest to loudest. Undo tests either
 * remove a take or push entries onto the undo stack by hand, so each kind of entry can be checked
 * alone.
 */
#include "ProcessorTestSupport.h"

#include <cmath>
#include <limits>

using namespace tanvo::test;

namespace
{
// Returns source orders in the order the cells are filled outside review. The matrix must have a
// cell for each take, since surplus takes get none and would be missing from the result.
std::vector<int> loudnessOrder (std::vector<Sample> takes, int columns = 5, int rows = 5)
{
    TanvoAudioProcessor p;
    p.setMatrixSize (columns, rows);
    addSamples (p, std::move (takes));
    auto order = recordingOrder (p);
    // The order read back covers empty cells too: three takes in a 5 x 5 matrix give 22 entries of
    // -1, which would spoil the comparison.
    order.erase (std::remove (order.begin(), order.end(), -1), order.end());
    return order;
}

/** A processor under review holding the takes, placed in recording order. */
void startReview (TanvoAudioProcessor& p, std::vector<Sample> takes)
{
    // Set before the takes are added, because the placement made on adding them depends on this
    // flag.
    p.review = true;
    addSamples (p, std::move (takes));
}

/** The same keeping assignments: take i sits in cells[i] (column, row). */
void startPreservedReview (TanvoAudioProcessor& p, const std::vector<std::pair<int, int>>& cells)
{
    auto takes = risingTakes ((int) cells.size());

    // Loudness and source order both rise with i, so a take found outside cells[i] was moved by
    // the code under test and not by its position in the list.
    for (size_t i = 0; i < cells.size(); ++i)
        takes[i].assignedCell = tanvo::cellIndex (cells[i].first, cells[i].second);

    p.preserveAssignments = true;
    startReview (p, std::move (takes));
}
} // namespace

TEST (TakeReview, LoudnessOrderPlacesQuietestFirst)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::vector<Sample> takes;
        std::vector<int> expected;
    };

    // In the gain case, -12 must pull take 0's key of 0.72 x 0.2 = 0.144 below that of take 1,
    // whose peak alone gives 0.072. In the last case NaN acts as a barrier: 0.1 is not smaller
    // than NaN, so it never gets compared with 0.3 and stays behind it, although it is quieter.
    const Case cases[] = {
        { "by 0.72 peak + 0.28 rms",
          { makeTake ({ 0, 0.5f, 0.0f }), makeTake ({ 1, 0.1f, 0.9f }), makeTake ({ 2, 0.3f, 0.3f }) },
          { 2, 1, 0 } }, // keys 0.36, 0.324, 0.3
        { "equal keys keep source order",
          { makeTake ({ 3, 0.2f }), makeTake ({ 1, 0.2f }), makeTake ({ 2, 0.1f }), makeTake ({ 0, 0.2f }) },
          { 2, 0, 1, 3 } },
        { "dynamics gain -100 gives key 0",
          { makeTake ({ 0, 0.1f }), makeTake ({ 1, 0.9f, 0.9f, -100.0f }), makeTake ({ 2, 0.05f }) },
          { 1, 2, 0 } },
        { "dynamics gain scales the key",
          { makeTake ({ 0, 0.2f, 0.0f, -12.0f }), makeTake ({ 1, 0.1f }) },
          { 0, 1 } },
        { "a NaN key compares neither smaller nor larger",
          { makeTake ({ 0, nan }), makeTake ({ 1, 0.3f }), makeTake ({ 2, 0.1f }) },
          { 0, 2, 1 } },
        { "a NaN key in the middle stays between its neighbours",
          { makeTake ({ 0, 0.3f }), makeTake ({ 1, nan }), makeTake ({ 2, 0.1f }) },
          { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (loudnessOrder (c.takes), c.expected);
    }
}

TEST (TakeReview, LoudnessOrderIsStableBeyondOneInsertionRun)
{
    // 144 takes in four loudness groups, shuffled in library order: the merge passes must
    // keep source order inside every group.
    std::vector<Sample> takes;
    // A fixed seed gives the same shuffle on every run, so a failure can be repeated.
    juce::Random random (7);
    std::vector<int> sourceOrders (144);
    std::iota (sourceOrders.begin(), sourceOrders.end(), 0);

    for (int i = 143; i > 0; --i)
        std::swap (sourceOrders[(size_t) i], sourceOrders[(size_t) random.nextInt (i + 1)]);

    // Peaks are 0.1 to 0.4 by order % 4, giving 36 takes with equal keys in each group.
    for (const auto order : sourceOrders)
        takes.push_back (makeTake ({ order, 0.1f * (float) (1 + order % 4) }));

    // The expected order is group by group, rising inside each: 0, 4, 8 up to 140, then 1, 5, 9
    // and so on.
    auto expected = sourceOrders;
    std::stable_sort (expected.begin(), expected.end(), [] (int a, int b)
    {
        return a % 4 < b % 4 || (a % 4 == b % 4 && a < b);
    });

    // 12 x 12 gives exactly 144 cells; the default 5 x 5 would leave most takes out.
    EXPECT_EQ (loudnessOrder (takes, 12, 12), expected);
}

TEST (TakeReview, OutsideReviewSurplusTakesStayOutOfTheTable)
{
    TanvoAudioProcessor p;
    auto takes = risingTakes (30);
    // Reversing the library shows that the table does not simply follow library order. Source
    // orders 25 to 29 are the surplus: they stay in the library but get no cell.
    std::reverse (takes.begin(), takes.end());
    addSamples (p, std::move (takes));
    EXPECT_EQ (p.samples.size(), 30u);
    EXPECT_EQ (p.assignedCellCount.load(), 25);
    std::vector<int> expected (25);
    std::iota (expected.begin(), expected.end(), 0);
    EXPECT_EQ (recordingOrder (p), expected);
}

TEST (TakeReview, AcceptDealsTakesOutByLoudness)
{
    // One take too few, an exact fit and one too many for 25 cells; only the exact fit may be
    // accepted.
    for (const int count : { 24, 25, 26 })
    {
        SCOPED_TRACE (count);
        TanvoAudioProcessor p;
        // Source order 0 is the loudest, source order count - 1 the quietest.
        std::vector<Sample> takes;

        // Peaks fall from 0.9 to 0.66 at i = 24, so loudness order is the exact reverse of review
        // order. After acceptance cell (1, 2) is position 7 and must hold source order 24 - 7 =
        // 17.
        for (int i = 0; i < count; ++i)
            takes.push_back (makeTake ({ i, 0.9f - 0.01f * (float) i }));

        startReview (p, std::move (takes));
        // A leftover undo entry and a narrowed clamp range are planted here so that the checks
        // below can show acceptance clears the one and widens the other to the whole matrix.
        p.takeUndoStack.push_back ({ 3, nullptr });
        p.setClampRange (1, 2, 1, 2);
        const auto revision = p.libraryRevision.load();
        EXPECT_EQ (sourceOrderAt (p, 0, 0), 0); // review order first

        const auto accepted = p.acceptReviewedTakes();
        EXPECT_EQ (accepted, count == 25);

        if (! accepted)
        {
            // A refusal must leave no trace: review goes on and the revision does not move.
            EXPECT_TRUE (p.review.load());
            EXPECT_EQ (p.libraryRevision.load(), revision);
            continue;
        }

        EXPECT_FALSE (p.review.load());
        EXPECT_TRUE (p.preserveAssignments.load());
        EXPECT_TRUE (p.unexportedChanges.load());
        EXPECT_TRUE (p.takeUndoStack.empty());
        EXPECT_GT (p.libraryRevision.load(), revision);
        const auto range = p.getClampRange();
        EXPECT_EQ (range.velocityStart, 0);
        EXPECT_EQ (range.velocityEnd, 5);
        EXPECT_EQ (range.roundRobinStart, 0);
        EXPECT_EQ (range.roundRobinEnd, 5);

        // Column 0 holds the 5 quietest (source orders 24..20), quietest in row 0.
        for (int column = 0; column < 5; ++column)
            for (int row = 0; row < 5; ++row)
                EXPECT_EQ (sourceOrderAt (p, column, row), 24 - (column * 5 + row)) << column << "," << row;

        // Acceptance turns preserved assignments on, yet the new placement lives in the cell table
        // alone and is not written into the records.
        for (const auto& sample : p.samples)
            EXPECT_EQ (sample.assignedCell, -1);
    }
}

TEST (TakeReview, AcceptRefusedWhileArmedOrRetakePending)
{
    TanvoAudioProcessor p;
    // A full matrix, so that fullness cannot be the reason for a refusal. Each blocking condition
    // is set alone and cleared before the next, and the final acceptance shows the refusals did no
    // lasting harm.
    startReview (p, risingTakes (25));
    p.captureArmed = true;
    EXPECT_FALSE (p.acceptReviewedTakes());
    p.captureArmed = false;
    p.retakeNext = 3;
    EXPECT_FALSE (p.acceptReviewedTakes());
    p.retakeNext = -1;
    p.review = false;
    EXPECT_FALSE (p.acceptReviewedTakes());
    p.review = true;
    EXPECT_TRUE (p.acceptReviewedTakes());
}

TEST (TakeReview, RemoveAndUndoInAllThreeForms)
{
    // Five takes in one column of five rows.
    TanvoAudioProcessor p;
    startReview (p, risingTakes (5));
    EXPECT_EQ (recordingOrder (p), (std::vector<int> { 0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }));

    // Removal: later takes move up one position; undo brings the take back at the end of the
    // library, and review order puts it in its old row.
    p.retakeNext = 2;
    ASSERT_TRUE (p.removeTake (0, 2));
    // Removing the very take that was waiting to be retaken also cancels the retake.
    EXPECT_EQ (p.retakeNext.load(), -1);
    EXPECT_EQ (sourceOrderAt (p, 0, 2), 3);
    EXPECT_EQ (sourceOrderAt (p, 0, 3), 4);
    EXPECT_EQ (sourceOrderAt (p, 0, 4), -1);
    EXPECT_FALSE (p.removeTake (0, 4)); // empty cell
    EXPECT_FALSE (p.removeTake (5, 0)); // outside the matrix
    ASSERT_TRUE (p.canUndoTakeRemoval());
    ASSERT_TRUE (p.undoTakeRemoval());
    EXPECT_EQ (p.samples.back().sourceOrder, 2);
    EXPECT_EQ (sourceOrderAt (p, 0, 2), 2);
    EXPECT_EQ (sourceOrderAt (p, 0, 4), 4);
    EXPECT_EQ (p.lastRecording.load(), 3);
    EXPECT_FALSE (p.canUndoTakeRemoval());

    // Retake replacement: the entry holds the replaced take; undo puts it back in place.
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        const auto index = p.cellTable[tanvo::cellIndex (0, 1)];
        // The copy must be taken before the peak is overwritten. As source order 1 is still in the
        // library, undo swaps the record back instead of adding a sixth take, and the peak returns
        // to 0.02.
        p.takeUndoStack.push_back ({ 1, std::make_unique<Sample> (p.samples[(size_t) index]) });
        p.samples[(size_t) index].peak = 0.77f; // the retake
        p.rebuildCellTable();
    }
    ASSERT_TRUE (p.undoTakeRemoval());
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        EXPECT_FLOAT_EQ (p.samples[(size_t) p.cellTable[tanvo::cellIndex (0, 1)]].peak, 0.02f);
        EXPECT_EQ (p.samples.size(), 5u);
    }

    // New take: the entry has no record; undo withdraws the take.
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        p.samples.push_back (makeTake ({ 5, 0.3f }));
        p.takeUndoStack.push_back ({ 5, nullptr });
        p.rebuildCellTable();
    }
    // With five rows, source order 5 lands at column 5 / 5 = 1, row 5 % 5 = 0.
    EXPECT_EQ (sourceOrderAt (p, 1, 0), 5);
    const auto revision = p.libraryRevision.load();
    ASSERT_TRUE (p.undoTakeRemoval());
    EXPECT_EQ (sourceOrderAt (p, 1, 0), -1);
    EXPECT_EQ (p.samples.size(), 5u);
    EXPECT_GT (p.libraryRevision.load(), revision);
    EXPECT_TRUE (p.unexportedChanges.load());
    // All three entries have been used up, so nothing is left to undo.
    EXPECT_FALSE (p.undoTakeRemoval());
}

TEST (TakeReview, RemovalWithPreservedAssignmentsLeavesTheCellEmpty)
{
    TanvoAudioProcessor p;
    startPreservedReview (p, { { 0, 0 }, { 0, 1 }, { 0, 2 } });
    ASSERT_TRUE (p.removeTake (0, 1));
    EXPECT_EQ (sourceOrderAt (p, 0, 1), -1);
    // Unlike plain review order, later takes do not close the gap, so undo finds the old cell
    // still free.
    EXPECT_EQ (sourceOrderAt (p, 0, 2), 2);
    ASSERT_TRUE (p.undoTakeRemoval());
    EXPECT_EQ (sourceOrderAt (p, 0, 1), 1);
}

TEST (TakeReview, UndoneRemovalAfterTheMatrixShrankComesBackInsideIt)
{
    TanvoAudioProcessor p;
    p.setMatrixSize (3, 2);
    startPreservedReview (p, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 2, 0 } });

    // Take 3 loses cell (2, 0), and the shrink to two columns then removes that column. Takes 0 to
    // 2 hold three of the four remaining cells, which leaves only (1, 1).
    ASSERT_TRUE (p.removeTake (2, 0));
    ASSERT_TRUE (p.resizeMatrixKeepingCells (2, 2));
    ASSERT_TRUE (p.undoTakeRemoval());

    EXPECT_EQ (sourceOrderAt (p, 1, 1), 3) << "the first free cell of the smaller matrix";
    EXPECT_EQ (p.samples.back().assignedCell, tanvo::cellIndex (1, 1));
    EXPECT_EQ (recordingOrder (p), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (p.matrixFull.load());
}

TEST (TakeReview, UndoAvailabilityWithAFullMatrix)
{
    struct Case
    {
        const char* name;
        bool withRecord;
        int sourceOrder;
        bool expected;
    };

    const Case cases[] = {
        { "removal whose take is absent cannot add a 26th take", true, 30, false },
        { "retake whose take is present can be swapped back", true, 7, true },
        { "new take can always be withdrawn", false, 7, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        startReview (p, risingTakes (25));
        p.takeUndoStack.push_back ({ c.sourceOrder, c.withRecord ? std::make_unique<Sample> (makeTake ({ c.sourceOrder, 0.5f })) : nullptr });
        // The availability query and the undo itself must agree, so both are held to the same
        // expectation.
        EXPECT_EQ (p.canUndoTakeRemoval(), c.expected);
        EXPECT_EQ (p.undoTakeRemoval(), c.expected);
    }

    // Nothing is undone while armed, or outside review.
    TanvoAudioProcessor p;
    startReview (p, risingTakes (3));
    // Take 2 exists and could be withdrawn, so only the armed and review flags can cause the
    // refusals below.
    p.takeUndoStack.push_back ({ 2, nullptr });
    p.captureArmed = true;
    EXPECT_FALSE (p.canUndoTakeRemoval());
    p.captureArmed = false;
    p.review = false;
    EXPECT_FALSE (p.canUndoTakeRemoval());
}

TEST (TakeReview, PreservedCellsOutsideTheMatrixAreHonoured)
{
    TanvoAudioProcessor p;
    auto takes = risingTakes (3);
    takes[0].assignedCell = tanvo::cellIndex (8, 0); // beyond the 5 columns
    takes[2].assignedCell = tanvo::cellIndex (0, 0);
    p.preserveAssignments = true;
    startReview (p, std::move (takes));
    EXPECT_EQ (sourceOrderAt (p, 8, 0), 0);
    EXPECT_EQ (sourceOrderAt (p, 0, 0), 2);
    EXPECT_EQ (sourceOrderAt (p, 0, 1), 1); // first empty cell in recording order
    EXPECT_EQ (p.samples[1].assignedCell, tanvo::cellIndex (0, 1));
    // The take in column 8 counts as assigned although it lies outside the matrix.
    EXPECT_EQ (p.assignedCellCount.load(), 3);
}

TEST (TakeReview, RetakeCellAndPendingStop)
{
    TanvoAudioProcessor p;
    startReview (p, risingTakes (7));
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // Source order 6 is 1 x 5 + 1, hence column 1, row 1.
        p.retakeNext = 6; // column 1, row 1
        p.updateRetakeCell();
    }
    EXPECT_EQ (p.retakeCell.load(), tanvo::cellIndex (1, 1));
    EXPECT_EQ (p.retakeSourceOrder.load(), 6);

    // A stop requested while armed stays pending. Once disarmed, the next call consumes the
    // request, marks the processor stopped and drops the retake.
    p.stopRequested = true;
    p.captureArmed = true;
    p.applyPendingStop();
    EXPECT_TRUE (p.stopRequested.load());
    p.captureArmed = false;
    p.applyPendingStop();
    EXPECT_FALSE (p.stopRequested.load());
    EXPECT_TRUE (p.stopped.load());
    EXPECT_EQ (p.retakeNext.load(), -1);
    EXPECT_EQ (p.retakeSourceOrder.load(), -1);
}

TEST (TakeReview, LiveLayoutPlacesEnabledSlotsInOrder)
{
    TanvoAudioProcessor p;
    setSlotInputs (p, { { 0, false }, { 2, true }, { -1, false }, { 5, false } });
    // Slot 2 gets a usable input but is disabled, so the enabled flag alone must keep it out.
    // Starts are running totals of channel counts, not input numbers: slot 1 takes two channels
    // from 1, so slot 3 starts at 3 and the total is 4.
    p.slots[2].input = 7;
    p.slots[2].enabled = false;
    const auto layout = p.getLiveChannelLayout();
    EXPECT_EQ (layout.channelStart[0], 0);
    EXPECT_EQ (layout.channelStart[1], 1);
    EXPECT_EQ (layout.channelStart[2], -1);
    EXPECT_EQ (layout.channelStart[3], 3);
    EXPECT_EQ (layout.channelCount[1], 2);
    EXPECT_EQ (layout.channelCount[2], 0);
    EXPECT_EQ (layout.totalChannels, 4);
    // The name follows the slot's own index plus one, not its place among the enabled slots, which
    // would give 3.
    EXPECT_EQ (layout.slotNames[3], "SLOT4");
}
