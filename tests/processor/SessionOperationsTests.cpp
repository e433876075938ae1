/*
 * Exercises the operations that change a session: arming, resizing the matrix, the record range,
 * slots, source mode, clearing and Punch. Each test builds a processor, puts it into a state by
 * writing its public fields or through the support helpers, calls one operation and reads the
 * fields back. Arming depends on much of that shared state, namely review, pending Dynamics
 * changes, slot inputs and noise floors, so the order of the setup calls matters. Cells are
 * counted down the rows of a column first, so in a 5 by 5 matrix position p is column p / 5, row p
 * % 5.
 */
#include "ProcessorTestSupport.h"

using namespace tanvo::test;

//============================================================================== arming
TEST (SessionOperations, ArmingRefusalsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (TanvoAudioProcessor&)> setup;
        bool armed;
        bool review;
    };

    // The two flags show how far arming got. Pending Dynamics changes and a missing Punch column
    // stop it before review is entered, while a missing input or floor stops it afterwards, which
    // leaves review on although nothing was armed. With a full matrix review stays off.
    const Case cases[] = {
        { "empty library, no floors: refused, yet under review",
          [] (TanvoAudioProcessor& p) { p.sourceMode = 1; p.captureMode = 1; }, false, true },
        { "no enabled slot with an input",
          [] (TanvoAudioProcessor& p) { setSlotInputs (p, {}); learnAllFloors (p); }, false, true },
        { "slot with an input but disabled",
          [] (TanvoAudioProcessor& p) { learnAllFloors (p); p.slots[0].enabled = false; }, false, true },
        { "one active slot without a floor",
          [] (TanvoAudioProcessor& p)
          {
              // Each pair is an input and a stereo flag; slots not listed end up without an input.
              // Here slots 0 and 1 are mono on inputs 0 and 1.
              setSlotInputs (p, { { 0, false }, { 1, false } });
              learnAllFloors (p);
              // The level is kept and only the learned flag cleared, because the flag decides
              // whether a slot has a floor. One such active slot is enough to refuse arming.
              p.setNoiseFloor (1, { p.getNoiseFloor (1).dB, false });
          }, false, true },
        { "manual floor stands in for learned ones",
          [] (TanvoAudioProcessor& p) { p.requestedSettings.manualNoiseFloorEnabled = true; }, true, true },
        { "ready", [] (TanvoAudioProcessor& p) { learnAllFloors (p); }, true, true },
        { "matrix full, no retake",
          [] (TanvoAudioProcessor& p) { learnAllFloors (p); addSamples (p, risingTakes (25)); }, false, false },
        { "matrix full with a retake pending",
          [] (TanvoAudioProcessor& p)
          {
              learnAllFloors (p);
              addSamples (p, risingTakes (25));
              // A pending retake reuses the cell of an existing take, so arming is allowed even
              // though all 25 cells are filled.
              p.retakeSourceOrder = 4;
          }, true, false },
        { "pending Dynamics changes: nothing happens",
          [] (TanvoAudioProcessor& p) { learnAllFloors (p); p.dynamicsPending = true; }, false, false },
        { "Punch without a valid column: nothing happens",
          [] (TanvoAudioProcessor& p) { learnAllFloors (p); p.recordingMode = 1; }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        prepare (p, 48000.0, 256);
        c.setup (p);
        // Written after the setup so that no retake position can influence arming; only the state
        // from the case itself counts.
        p.retakeNext = -1;
        p.setCaptureArmed (true);
        EXPECT_EQ (p.captureArmed.load(), c.armed);
        EXPECT_EQ (p.review.load(), c.review);

        // Entering review switches back to live input even if arming is then refused. The first
        // case starts with both modes at 1 and so shows the change to 0.
        if (! c.armed && c.review)
        {
            EXPECT_EQ (p.sourceMode.load(), 0);
            EXPECT_EQ (p.captureMode.load(), 0);
        }
    }
}

TEST (SessionOperations, ArmingAPartlyFilledPreservedLibraryEntersReview)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    learnAllFloors (p);
    addSamples (p, risingTakes (7));
    p.preserveAssignments = true;
    // Gives arming an undo entry to discard; the empty stack below shows that takes from before
    // cannot be undone once a new recording begins.
    p.takeUndoStack.push_back ({ 1, nullptr });
    p.stopped = true;
    p.setCaptureArmed (true);
    EXPECT_TRUE (p.captureArmed.load());
    EXPECT_TRUE (p.review.load());
    EXPECT_FALSE (p.stopped.load());
    EXPECT_TRUE (p.takeUndoStack.empty());
    // Take 6 keeps column 1, row 1, since 6 = 1 * 5 + 1.
    EXPECT_EQ (p.samples[6].assignedCell, tanvo::cellIndex (1, 1));

    // Disarming has to clear both retake fields, or the next arming would continue a retake that
    // was abandoned.
    p.retakeStart = 2;
    p.retakeNext = 2;
    p.setCaptureArmed (false);
    EXPECT_FALSE (p.captureArmed.load());
    EXPECT_EQ (p.retakeNext.load(), -1);
    EXPECT_EQ (p.retakeStart.load(), -1);
}

TEST (SessionOperations, DisarmingIgnoresPendingDynamics)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    learnAllFloors (p);
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.captureArmed.load());
    p.retakeNext = 3;
    // Set only after arming, because pending changes would have refused it. Disarming must work
    // regardless, so that recording can be stopped at any time.
    p.dynamicsPending = true;
    p.setCaptureArmed (false);
    EXPECT_FALSE (p.captureArmed.load());
    EXPECT_EQ (p.retakeNext.load(), -1);

    // The noise-floor reset disarms too.
    p.dynamicsPending = false;
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.captureArmed.load());
    // Pending again before the reset, to show that this path to disarming is not blocked by
    // Dynamics changes either.
    p.dynamicsPending = true;
    p.resetNoiseFloors();
    EXPECT_FALSE (p.captureArmed.load());
}

//============================================================================== matrix and record range
TEST (SessionOperations, MatrixSizeIsLimited)
{
    // Each row holds the requested columns and rows, then the stored ones. Both are limited to
    // 1..12, so 0 by 20 becomes 1 by 12.
    const std::array<std::array<int, 4>, 4> cases { { { 0, 20, 1, 12 }, { 13, -4, 12, 1 }, { 7, 3, 7, 3 }, { 12, 12, 12, 12 } } };

    for (const auto& c : cases)
    {
        TanvoAudioProcessor p;
        p.setMatrixSize (c[0], c[1]);
        EXPECT_EQ (p.columns.load(), c[2]);
        EXPECT_EQ (p.rows.load(), c[3]);
    }
}

TEST (SessionOperations, RecordRangeFollowsTheMatrixSize)
{
    struct Case
    {
        const char* name;
        int startColumns;
        std::array<int, 2> range;
        int newColumns;
        std::array<int, 2> expected;
    };

    // Ranges are half-open, with the end one past the last column. A range that covers the whole
    // matrix follows its size; any other is only cut. Shrinking { 3, 4 } to 2 columns limits the
    // start to 1 and the end to 2, so one column is left.
    const Case cases[] = {
        { "a range over all columns widens", 5, { 0, 5 }, 8, { 0, 8 } },
        { "a partial range stays", 5, { 1, 3 }, 8, { 1, 3 } },
        { "a partial range is cut on shrinking", 5, { 1, 5 }, 2, { 1, 2 } },
        { "a range beyond the new size keeps one column", 5, { 3, 4 }, 2, { 1, 2 } },
        { "a full range shrinks with the matrix", 8, { 0, 8 }, 3, { 0, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        p.setMatrixSize (c.startColumns, 5);
        p.setClampRange (c.range[0], c.range[1], 0, 5);
        p.setMatrixSize (c.newColumns, 5);
        const auto range = p.getClampRange();
        EXPECT_EQ (range.velocityStart, c.expected[0]);
        EXPECT_EQ (range.velocityEnd, c.expected[1]);
        EXPECT_EQ (range.roundRobinStart, 0);
        EXPECT_EQ (range.roundRobinEnd, 5);
    }
}

TEST (SessionOperations, SetClampRangeLimitsEveryValue)
{
    struct Case
    {
        std::array<int, 4> in, out;
    };

    // The start is limited first, to 0..4, then the end to start + 1..5, so a range is never
    // empty. For { 9, 2 } the start becomes 4 and the end 5; for { 3, 3 } the end moves to 4.
    const Case cases[] = {
        { { 3, 3, 0, 0 }, { 3, 4, 0, 1 } },
        { { -2, 99, 1, 3 }, { 0, 5, 1, 3 } },
        { { 9, 2, 7, 1 }, { 4, 5, 4, 5 } },
        { { 1, 2, 4, 5 }, { 1, 2, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        TanvoAudioProcessor p;
        p.setClampRange (c.in[0], c.in[1], c.in[2], c.in[3]);
        const auto r = p.getClampRange();
        // The extra parentheses keep the commas inside the braces from splitting the macro
        // arguments.
        EXPECT_EQ ((std::array<int, 4> { r.velocityStart, r.velocityEnd, r.roundRobinStart, r.roundRobinEnd }), c.out)
            << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
    }

    // The Punch model is invalidated only by a change.
    TanvoAudioProcessor p;
    p.setClampRange (1, 3, 0, 5);
    p.punchModelValid = true;
    p.setClampRange (1, 3, 0, 5);
    EXPECT_TRUE (p.punchModelValid.load());
    p.setClampRange (1, 4, 0, 5);
    EXPECT_FALSE (p.punchModelValid.load());
}

TEST (SessionOperations, ResizeOutsideReviewKeepsCells)
{
    TanvoAudioProcessor p;
    addSamples (p, risingTakes (22)); // the last filled cell is column 4, row 1
    // Four columns would drop column 4, which holds takes 20 and 21, so the resize is refused and
    // changes nothing.
    EXPECT_FALSE (p.resizeMatrixKeepingCells (4, 5));
    EXPECT_EQ (p.columns.load(), 5);
    EXPECT_EQ (sourceOrderAt (p, 4, 1), 21);

    p.recordingMode = 1;
    ASSERT_TRUE (p.resizeMatrixKeepingCells (7, 6));
    EXPECT_EQ (p.columns.load(), 7);
    EXPECT_EQ (p.rows.load(), 6);
    EXPECT_EQ (sourceOrderAt (p, 4, 1), 21); // not rebuilt
    // Take 5 was placed with five rows. A rebuild with six rows would have put it at column 0, row
    // 5, so finding it here proves that the cells kept their column and row.
    EXPECT_EQ (sourceOrderAt (p, 1, 0), 5);
    EXPECT_EQ (p.assignedCellCount.load(), 22);
    // Only 22 of the 42 cells are filled now.
    EXPECT_FALSE (p.matrixFull.load());
    EXPECT_TRUE (p.preserveAssignments.load());
    EXPECT_TRUE (p.unexportedChanges.load());
    EXPECT_EQ (p.recordingMode.load(), 0);
    // The record range covered the full 5 by 5 matrix, so it grows with it.
    EXPECT_EQ (p.getClampRange().velocityEnd, 7);
    EXPECT_EQ (p.getClampRange().roundRobinEnd, 6);
}

TEST (SessionOperations, ResizeUnderReview)
{
    TanvoAudioProcessor p;
    p.review = true;
    addSamples (p, risingTakes (7));
    EXPECT_FALSE (p.setMatrixSize (2, 3)); // 6 cells for 7 takes
    EXPECT_EQ (p.columns.load(), 5);
    EXPECT_TRUE (p.setMatrixSize (2, 4)); // returns the result of the resize
    // With four rows, take 6 moves to column 1, row 2, since 6 = 1 * 4 + 2.
    EXPECT_EQ (sourceOrderAt (p, 1, 2), 6); // rebuilt in recording order
    EXPECT_FALSE (p.matrixFull.load());
    p.retakeNext = 1;
    // Nine cells would hold the seven takes; the refusal comes from the pending retake position,
    // which would point at a different cell after a rebuild.
    EXPECT_FALSE (p.setMatrixSize (3, 3));
    p.retakeNext = -1;
    EXPECT_TRUE (p.setMatrixSize (7, 1));
    EXPECT_TRUE (p.matrixFull.load());
}

TEST (SessionOperations, SetMatrixSizeOutsideReviewRebuildsByLoudnessAndDisarms)
{
    TanvoAudioProcessor p;
    // The takes are stored loudest first, so the order 0, 1, 2, 3 at the end cannot come from
    // their place in the vector.
    auto takes = risingTakes (6);
    std::reverse (takes.begin(), takes.end());
    addSamples (p, std::move (takes));
    p.captureArmed = true;
    p.preserveAssignments = true;
    // Outside review the call succeeds although six takes do not fit into four cells; only the
    // four quietest appear in the result.
    EXPECT_TRUE (p.setMatrixSize (2, 2));
    EXPECT_FALSE (p.captureArmed.load());
    EXPECT_FALSE (p.preserveAssignments.load());
    EXPECT_EQ (recordingOrder (p), (std::vector<int> { 0, 1, 2, 3 }));
}

//============================================================================== slots
TEST (SessionOperations, SlotNames)
{
    struct Case
    {
        const char* name;
        int slot;
        juce::String requested;
        juce::String expected;
    };

    // Names are trimmed, and an empty or legacy default name turns into the current default. A
    // name already used by another slot, ignoring case, gets an underscore and the slot's own
    // number: slot 2 asking for "Kick" becomes "Kick_3". Default names count as used too, so
    // "slot3" on slot 1 becomes "slot3_2".
    const Case cases[] = {
        { "default name with blanks", 2, "  SLOT3  ", "SLOT3" },
        { "legacy default name", 2, "sl3", "SLOT3" },
        { "legacy default name with blanks", 2, " Sl3 ", "SLOT3" },
        { "empty", 4, "   ", "SLOT5" },
        { "same name as another slot ignoring case", 2, "Kick", "Kick_3" },
        { "its own name is no clash", 0, "KICK", "KICK" },
        { "plain", 3, "Snare Top", "Snare Top" },
        { "another slot's default name", 1, "slot3", "slot3_2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        // Slot 0 holds the name that the clash cases run into, and that its own rename may reuse.
        p.setSlotName (0, "kick");
        p.setSlotName (c.slot, c.requested);
        EXPECT_EQ (p.getSlotName (c.slot), c.expected);
    }

    TanvoAudioProcessor p;
    // Slots outside 0..9 are ignored rather than limited, so slot 9 keeps its default name.
    p.setSlotName (10, "X");
    p.setSlotName (-1, "X");
    EXPECT_EQ (p.getSlotName (9), "SLOT10");
    EXPECT_TRUE (TanvoAudioProcessor::isLegacyDefaultSlotName (" sl3 ", 2));
    // The number in a legacy name is the slot index plus one, so "SL3" belongs to slot 2 and is an
    // ordinary name for slot 3.
    EXPECT_FALSE (TanvoAudioProcessor::isLegacyDefaultSlotName ("SL3", 3));
    EXPECT_FALSE (TanvoAudioProcessor::isLegacyDefaultSlotName ("SLOT3", 2));
    // The index is not limited here: -3 + 1 gives -2.
    EXPECT_EQ (TanvoAudioProcessor::getDefaultSlotName (-3), "SLOT-2");
}

TEST (SessionOperations, OutputGainLimits)
{
    // Pairs of requested and stored gain; the range is -68 to 6 dB, with both ends allowed.
    const std::array<std::pair<float, float>, 5> cases { { { -90.0f, -68.0f }, { 12.0f, 6.0f }, { -3.5f, -3.5f }, { 6.0f, 6.0f }, { -68.0f, -68.0f } } };

    for (const auto& [in, out] : cases)
    {
        TanvoAudioProcessor p;
        const auto revision = p.libraryRevision.load();
        p.setSlotOutputGainDb (1, in);
        EXPECT_FLOAT_EQ (p.slots[1].outputGainDb.load(), out) << in;
        EXPECT_GT (p.libraryRevision.load(), revision);
        p.setSlotOutputGainDb (1, in); // unchanged: no new revision
        // Exactly one step in total: the first call changed the gain, and the second stored the
        // same value again.
        EXPECT_EQ (p.libraryRevision.load(), revision + 1);
    }

    TanvoAudioProcessor p;
    p.setSlotOutputGainDb (10, -10.0f);
    // A NaN compares false with every limit, so it has to be turned away explicitly; the gain
    // stays at 0 dB.
    p.setSlotOutputGainDb (1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (p.slots[1].outputGainDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.getSlotGain (10), 1.0f);
}

TEST (SessionOperations, LeadSlotResolution)
{
    TanvoAudioProcessor p;
    setSlotInputs (p, {});
    p.slots[2].input = 4;
    p.slots[5].input = 1;
    // The search starts at the requested slot, goes upward and wraps after 9. From 9 it reaches
    // slot 2, while from 3 it reaches slot 5 although slot 2 is nearer.
    EXPECT_EQ (p.resolveLeadSlot (9), 2);
    EXPECT_EQ (p.resolveLeadSlot (3), 5);
    EXPECT_EQ (p.resolveLeadSlot (5), 5);
    EXPECT_EQ (p.resolveLeadSlot (42), 2); // limited to 9 first
    p.slots[2].enabled = false;
    EXPECT_EQ (p.resolveLeadSlot (9), 5);
    p.slots[5].enabled = false;
    EXPECT_EQ (p.resolveLeadSlot (7), 7); // no candidate

    // Imported material: candidates come from the imported-slot mask.
    p.captureMode = 1;
    // Bit 8 marks slot 8, which has no live input at all, and that is enough to make it a
    // candidate.
    p.importedSlotMask = 1 << 8;
    EXPECT_EQ (p.resolveLeadSlot (0), 8);

    TanvoAudioProcessor q;
    // Unlike resolveLeadSlot, the setter does not limit the number: 12 is ignored and the lead
    // stays at 0.
    q.setLeadSlot (12);
    EXPECT_EQ (q.leadSlot.load(), 0);
    q.setLeadSlot (3);
    EXPECT_EQ (q.leadSlot.load(), 3);
    EXPECT_EQ (q.activeLeadSlot.load(), 0); // slot 3 has no input, slot 0 has
    // Once the library holds a take the lead can no longer be changed, so the next call leaves it
    // at 3.
    addSamples (q, risingTakes (1));
    q.setLeadSlot (4);
    EXPECT_EQ (q.leadSlot.load(), 3);
}

TEST (SessionOperations, InputChannelMap)
{
    TanvoAudioProcessor p;
    learnAllFloors (p);
    // Active inputs are numbered without gaps in the order of their bits, so inputs 0, 3 and 4
    // become channels 0, 1 and 2, and the others -1. setBit returns a reference to the temporary,
    // but auto copies the value, so bits stays valid.
    const auto bits = juce::BigInteger().setBit (0).setBit (3).setBit (4);
    p.buildInputChannelMap (bits);
    const std::array<int, 6> expected { 0, -1, -1, 1, 2, -1 };

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (p.inputChannelMap[(size_t) i].load(), i < 6 ? expected[(size_t) i] : -1) << i;

    EXPECT_FALSE (p.getNoiseFloor (0).learned); // a changed map forgets the floors
    learnAllFloors (p);
    p.buildInputChannelMap (bits);
    EXPECT_TRUE (p.getNoiseFloor (0).learned); // the same map keeps them
}

TEST (SessionOperations, SourceModeOutsideTheStandaloneApplication)
{
    TanvoAudioProcessor p;
    // Mode 2 needs the standalone wrapper, which this processor was not created with.
    EXPECT_FALSE (p.setSourceMode (2));
    EXPECT_EQ (p.sourceMode.load(), 0);

    p.recordingMode = 1;
    p.captureArmed = true;
    // Changing the source ends Punch and disarms, as both were set up for the previous one.
    EXPECT_TRUE (p.setSourceMode (1));
    EXPECT_EQ (p.sourceMode.load(), 1);
    EXPECT_EQ (p.recordingMode.load(), 0);
    EXPECT_FALSE (p.captureArmed.load());

    // Back to live with samples present keeps their cells for later recording.
    addSamples (p, risingTakes (3));
    EXPECT_TRUE (p.setSourceMode (0));
    EXPECT_TRUE (p.preserveAssignments.load());

    // Under review with samples only live input is allowed.
    p.review = true;
    EXPECT_FALSE (p.setSourceMode (1));
    EXPECT_TRUE (p.setSourceMode (0));

    // Unknown modes are refused.
    p.review = false;
    EXPECT_FALSE (p.setSourceMode (3));
    EXPECT_FALSE (p.setSourceMode (-1));
    EXPECT_EQ (p.sourceMode.load(), 0);
}

TEST (SessionOperations, SourceModeTwoInTheStandaloneApplication)
{
    // JUCE reads this setting in the AudioProcessor constructor, so it must come before the
    // processor is created. It is put back right afterwards, or processors built later on this
    // thread would count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TanvoAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (p.setSourceMode (2));
    EXPECT_EQ (p.sourceMode.load(), 2);
    EXPECT_TRUE (p.setSourceMode (2));
    EXPECT_TRUE (p.setSourceMode (0));
}

TEST (SessionOperations, RetriggerTime)
{
    struct Case
    {
        double rate;
        int ms, storedMs, samples;
    };

    // The time is limited to 20..500 ms and then converted: 5 ms is stored as 20, which at 48000
    // Hz gives 20 * 48 = 960 samples.
    const Case cases[] = {
        { 48000.0, 5, 20, 960 },
        { 48000.0, 900, 500, 24000 },
        { 44100.0, 70, 70, 3087 },
        { 44100.0, 33, 33, 1455 }, // 1455.3
        { 22050.0, 21, 21, 463 },  // 463.05
    };

    for (const auto& c : cases)
    {
        TanvoAudioProcessor p;
        // The rate must be known first, since the sample count is derived from it.
        prepare (p, c.rate, 256);
        p.setRetriggerMs (c.ms);
        EXPECT_EQ (p.retriggerMs, c.storedMs) << c.ms;
        EXPECT_EQ (p.retriggerSamples, c.samples) << c.ms;
    }
}

TEST (SessionOperations, ClearLibraryKeepsSlotsAndFloors)
{
    TanvoAudioProcessor p;
    learnAllFloors (p);
    p.setMatrixSize (4, 3);
    p.review = true;
    addSamples (p, risingTakes (5));
    p.takeUndoStack.push_back ({ 1, nullptr });
    p.setClampRange (1, 2, 1, 2);
    p.offlineNoise[3] = -50.0f;
    // 8 is bit 3, the slot whose offline floor was set just above; clearing drops both.
    p.noiseMask = 8;
    p.droppedHitCount = 2;
    p.setSlotName (1, "Top");
    const auto revision = p.libraryRevision.load();
    p.clearLibrary();
    EXPECT_TRUE (p.samples.empty());
    EXPECT_TRUE (p.takeUndoStack.empty());
    EXPECT_FALSE (p.review.load());
    EXPECT_EQ (p.countFilledCells(), 0);
    EXPECT_EQ (p.nextSourceOrder.load(), 0);
    EXPECT_EQ (p.droppedHitCount.load(), 0);
    EXPECT_EQ (p.noiseMask, 0);
    EXPECT_FLOAT_EQ (p.offlineNoise[3], -80.0f);
    EXPECT_GT (p.libraryRevision.load(), revision);
    // The record range had been narrowed to one column and one row. Clearing opens it to the whole
    // matrix, whose size of 4 by 3 is kept.
    EXPECT_EQ (p.getClampRange().velocityEnd, 4);
    EXPECT_EQ (p.getClampRange().roundRobinStart, 0);
    EXPECT_EQ (p.columns.load(), 4);
    // Learned floors describe the input and not the takes, so they survive, while the offline
    // floors go back to -80 dB.
    EXPECT_TRUE (p.getNoiseFloor (2).learned);
    EXPECT_EQ (p.getSlotName (1), "Top");
}

TEST (SessionOperations, PunchStartAndTargetCell)
{
    TanvoAudioProcessor p;
    addSamples (p, risingTakes (24));
    EXPECT_FALSE (p.startPunch (0, 0)); // the matrix is not full
    EXPECT_EQ (p.captureColumn.load(), -1);

    TanvoAudioProcessor q;
    addSamples (q, risingTakes (25));
    // Columns 1 and 2 and rows 1 to 3. capturePosition counts inside this range, three rows to a
    // column: column 2, row 3 is (2 - 1) * 3 + (3 - 1) = 5, and column 2, row 2 is 4.
    q.setClampRange (1, 3, 1, 4);
    q.review = true;
    EXPECT_FALSE (q.startPunch (1, 1));
    EXPECT_EQ (q.captureColumn.load(), -1);
    q.review = false;

    // A cell outside the record range starts at the range's first cell; a cell inside it at
    // its own position, whether or not the start then finds a model for every column.
    q.startPunch (9, 9);
    EXPECT_EQ (q.captureColumn.load(), 1);
    EXPECT_EQ (q.captureRow.load(), 1);
    EXPECT_EQ (q.capturePosition.load(), 0);
    q.startPunch (2, 3);
    EXPECT_EQ (q.captureColumn.load(), 2);
    EXPECT_EQ (q.captureRow.load(), 3);
    EXPECT_EQ (q.capturePosition.load(), 5);
    q.recordingMode = 0; // a target cell is chosen outside Punch

    EXPECT_FALSE (q.selectTargetCell (0, 0)); // outside the record range
    EXPECT_TRUE (q.selectTargetCell (2, 2));
    EXPECT_EQ (q.capturePosition.load(), 4);
    EXPECT_EQ (q.captureColumn.load(), 2);
    EXPECT_EQ (q.captureRow.load(), 2);
    q.sourceMode = 1;
    // Column 2, row 1 lies inside the range, so the refusal is due to the source no longer being
    // live input.
    EXPECT_FALSE (q.selectTargetCell (2, 1));
}
