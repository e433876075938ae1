/*
 * Reads the snapshots that the processor hands out for display: capture status, cell and slot
 * audio, cell details, noise floors and slot details. Each test writes the state behind a snapshot
 * directly, requests it and compares the returned values, mostly worked out from round gains, such
 * as -6.0206 dB for a factor of one half. Queries accept cells and slots out of range and answer
 * with a neutral value. Reading the capture status is the exception to plain reading, since by
 * default it also resets the input peak.
 */
#include "ProcessorTestSupport.h"

using namespace tanvo::test;

namespace
{
/** A processor with channels and floors ready, holding n takes placed in recording order. */
void readyWithTakes (TanvoAudioProcessor& p, int n)
{
    prepare (p, 48000.0, 256);
    learnAllFloors (p);
    addSamples (p, risingTakes (n));
}
} // namespace

TEST (Snapshots, CaptureStatusNextCell)
{
    struct Case
    {
        const char* name;
        int takes;
        std::function<void (TanvoAudioProcessor&)> setup;
        bool canRecord;
        int column, row;
    };

    // The next cell is -1, -1 whenever recording is impossible. Otherwise it comes from the take
    // count, so seven takes lead to position 7, which is column 1, row 2, unless preserved cells,
    // a retake or Punch choose another one.
    const Case cases[] = {
        { "not armed", 7, [] (TanvoAudioProcessor&) {}, false, -1, -1 },
        { "armed, 7 of 25 in recording order", 7, [] (TanvoAudioProcessor& p) { p.captureArmed = true; }, true, 1, 2 },
        { "armed, matrix full", 25, [] (TanvoAudioProcessor& p) { p.captureArmed = true; }, false, -1, -1 },
        { "armed, hit in progress", 7, [] (TanvoAudioProcessor& p) { p.captureArmed = true; p.hitInProgress = true; }, false, -1, -1 },
        { "armed, no floors", 7, [] (TanvoAudioProcessor& p) { p.captureArmed = true; p.setNoiseFloor (0, { p.getNoiseFloor (0).dB, false }); }, false, -1, -1 },
        { "armed with preserved cells: first empty cell", 7,
          [] (TanvoAudioProcessor& p)
          {
              p.captureArmed = true;
              p.preserveAssignments = true;
              // The cell table is shared state guarded by libraryLock, so it is changed only while
              // the lock is held.
              const std::lock_guard<std::mutex> guard (p.libraryLock);
              // Empties a cell in the middle of the filled ones. With preserved cells the first
              // gap counts and not the number of takes, so recording continues here instead of at
              // position 7.
              p.cellTable[tanvo::cellIndex (0, 3)] = -1;
          }, true, 0, 3 },
        { "armed under review with a retake of take 4", 7,
          [] (TanvoAudioProcessor& p)
          {
              p.captureArmed = true;
              p.review = true;
              // Take 4 lies at column 0, row 4, and the retake goes back to that cell.
              p.retakeSourceOrder = 4;
          }, true, 0, 4 },
        { "armed under review, preserved cells, retake position", 7,
          [] (TanvoAudioProcessor& p)
          {
              p.captureArmed = true;
              p.review = true;
              p.preserveAssignments = true;
              // Position 11 is column 2, row 1, since 11 = 2 * 5 + 1. It wins over position 7, the
              // first empty cell.
              p.retakeNext = 11;
          }, true, 2, 1 },
        { "Punch target", 25,
          [] (TanvoAudioProcessor& p)
          {
              p.captureArmed = true;
              // Punch records over filled cells, so a full matrix is no obstacle and the target is
              // taken straight from captureColumn and captureRow.
              p.recordingMode = 1;
              p.captureColumn = 3;
              p.captureRow = 2;
          }, true, 3, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        readyWithTakes (p, c.takes);
        c.setup (p);
        const auto status = p.getCaptureStatus();
        EXPECT_EQ (status.canRecord, c.canRecord);
        EXPECT_EQ (status.nextColumn, c.column);
        EXPECT_EQ (status.nextRow, c.row);
        EXPECT_EQ (status.sampleCount, c.takes);
        EXPECT_EQ (status.cellCount, 25);
    }
}

TEST (Snapshots, PeakIsResetBetweenPolls)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    juce::AudioBuffer<float> buffer (8, 256);
    buffer.clear();
    // Only slot 0 has an input by default, so channel 6 belongs to no slot; the status peak still
    // includes it. A sample of -0.5 counts by magnitude, about -6.02 dB.
    buffer.setSample (6, 100, -0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // A reader that leaves the peak sees it and keeps it for the one that takes it.
    EXPECT_NEAR (p.getCaptureStatus (TanvoAudioProcessor::InputPeakRead::leave).peakDb, 20.0f * std::log10 (0.5f), 1.0e-4);
    EXPECT_NEAR (p.getCaptureStatus().peakDb, 20.0f * std::log10 (0.5f), 1.0e-4);
    // The read before this one took the peak, and no block has been processed since, so the value
    // is back at its lowest, -100 dB.
    EXPECT_EQ (p.getCaptureStatus().peakDb, -100.0f);
}

TEST (Snapshots, CellSlotAudioSearchesFromTheLastColumn)
{
    TanvoAudioProcessor p;
    auto takes = risingTakes (12); // positions 0..11: columns 0..2
    takes[11] = makeTake ({ 11, 0.12f, 0.0f, 0.0f, 3 }); // slot 3 only, at column 2, row 1
    takes[6] = makeTake ({ 6, 0.07f, 0.0f, 0.0f, 3 });  // column 1, row 1
    // Take 10 is the one at column 2, row 0, whose offset is checked at the end.
    takes[10].appliedOffsetSamples = -48;
    addSamples (p, std::move (takes));

    struct Case
    {
        const char* name;
        int slot, column, row;
        int foundColumn, foundRow;
    };

    // Columns are searched from the last to the first and rows upward from 0. For slot 0, columns
    // 4 and 3 are empty, so column 2, row 0 is found. For slot 3 that cell has no audio and row 1
    // follows. Slot 12 is treated as slot 9, which no take uses.
    const Case cases[] = {
        { "a column of -1 searches from the last column, rows from 0", 0, -1, 0, 2, 0 },
        { "the search skips cells without the slot", 3, -1, -1, 2, 1 },
        { "a cell inside the matrix is the only one looked at", 3, 0, 0, -1, -1 },
        { "a cell inside the matrix", 3, 1, 1, 1, 1 },
        { "a row outside the matrix searches", 0, 0, 7, 2, 0 },
        { "a slot outside 0..9 is limited", 12, -1, -1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = p.getCellSlotAudio (c.slot, c.column, c.row);
        EXPECT_EQ (audio.column, c.foundColumn);
        EXPECT_EQ (audio.row, c.foundRow);
        EXPECT_EQ (audio.hasAudio, c.foundColumn >= 0);
    }

    // No raw capture: the processed audio, with the applied offset as the start.
    const auto processed = p.getCellSlotAudio (0, 2, 0);
    EXPECT_FALSE (processed.raw);
    EXPECT_EQ (processed.startOffsetSamples, -48);
    EXPECT_EQ (processed.endSamples, 480);
    EXPECT_EQ (processed.detectedEndSamples, 480);
}

TEST (Snapshots, CellSlotAudioUsesTheRawCaptureAndGains)
{
    TanvoAudioProcessor p;
    auto take = makeTake ({ 0, 0.5f, 0.0f, -6.0206f });
    take.rawCapture.setSize (1, 1000);
    take.rawCapture.clear();
    take.rawCapture.setSample (0, 300, 0.8f);
    take.layerNormalizationGain = 0.5f;
    // The time zero lies 250 samples into the raw capture, so the start of the audio is reported
    // as -250 relative to it.
    take.sourceZeroStartSample = 250;
    addSamples (p, { take });

    const auto audio = p.getCellSlotAudio (0, 0, 0);
    EXPECT_TRUE (audio.raw);
    EXPECT_EQ (audio.audio.getNumSamples(), 1000);
    // The dynamics gain of -6.0206 dB and the layer gain each halve the raw sample: 0.8 * 0.5 *
    // 0.5 = 0.2.
    EXPECT_NEAR (audio.audio.getSample (0, 300), 0.8f * 0.5f * 0.5f, 1.0e-5);
    EXPECT_EQ (audio.startOffsetSamples, -250);
}

TEST (Snapshots, CellInfoAppliesTheDynamicsGain)
{
    struct Case
    {
        float dynamicsGainDb;
        float gain;
    };

    // The factor is 10^(dB / 20), except that -100 dB and below count as silence and give exactly
    // 0.
    const Case cases[] = { { 0.0f, 1.0f }, { -6.0206f, 0.5f }, { -100.0f, 0.0f }, { -120.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dynamicsGainDb);
        TanvoAudioProcessor p;
        auto take = makeTake ({ 4, 0.6f, 0.2f, c.dynamicsGainDb });
        take.punchRecorded = true;
        addSamples (p, { take });

        const auto info = p.getCellInfo (0, 0);
        EXPECT_TRUE (info.inMatrix);
        EXPECT_TRUE (info.hasSample);
        EXPECT_TRUE (info.punchRecorded);
        // Take numbers start at 1, so source order 4 is shown as take 5.
        EXPECT_EQ (info.takeNumber, 5);
        EXPECT_NEAR (info.peak, 0.6f * c.gain, 1.0e-5);
        EXPECT_NEAR (info.rms, 0.2f * c.gain, 1.0e-5);
        EXPECT_EQ (info.lengthSamples, 480);
        // 480 samples at 48000 Hz last 0.01 s.
        EXPECT_DOUBLE_EQ (info.lengthSeconds, 0.01);

        const auto audio = p.getCellSlotAudio (0, 0, 0);
        EXPECT_NEAR (audio.audio.getMagnitude (0, 0, 480), 0.6f * c.gain, 1.0e-5);

        // Per slot: the slot's output gain counts too, as an absolute value.
        p.setSlotOutputGainDb (0, -6.0206f);
        // Inverted polarity makes the slot's factor negative, yet a peak must stay positive.
        p.slots[0].polarityInverted = true;
        const auto slotInfo = p.getCellSlotInfo (0, 0, 0);
        EXPECT_NEAR (slotInfo.peak, 0.6f * c.gain * 0.5f, 1.0e-5);
        const auto otherSlot = p.getCellSlotInfo (1, 0, 0);
        EXPECT_FALSE (otherSlot.hasSample);
        // The cell holds a take even though slot 1 has no audio in it, so the take number is still
        // reported.
        EXPECT_EQ (otherSlot.takeNumber, 5);
    }

    TanvoAudioProcessor p;
    EXPECT_FALSE (p.getCellInfo (5, 0).inMatrix);
    EXPECT_TRUE (p.getCellInfo (4, 4).inMatrix);
    EXPECT_FALSE (p.getCellInfo (4, 4).hasSample);
}

TEST (Snapshots, NoiseFloorQueries)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);

    // Pairs of linear amplitude and expected level. The level is 20 * log10 of the amplitude,
    // limited to -96..0 dB, so 0 does not give minus infinity and 4 does not exceed full scale.
    const std::array<std::pair<float, float>, 5> amplitudes { { { 0.0f, -96.0f }, { 1.0f, 0.0f }, { 4.0f, 0.0f },
                                                                { 0.001f, -60.0f }, { 1.0e-4f, -80.0f } } };

    for (const auto& [amplitude, expected] : amplitudes)
    {
        p.instrumentNoiseFloor[2] = amplitude;
        EXPECT_NEAR (p.getInstrumentNoiseFloorDb (2), expected, 1.0e-3) << amplitude;
    }

    EXPECT_FLOAT_EQ (p.getInstrumentNoiseFloorDb (10), -80.0f);
    EXPECT_NEAR (p.getInstrumentNoiseFloorDb (3), -96.0f, 0.01); // default amplitude 10^-4.8

    // hasNoiseFloorForActiveSlots with the manual floor.
    setSlotInputs (p, { { 0, false }, { 1, false } });
    EXPECT_FALSE (p.hasNoiseFloorForActiveSlots());
    // Slot 0 has a floor now but slot 1 is active as well, and every active slot needs one.
    p.setNoiseFloor (0, { p.getNoiseFloor (0).dB, true });
    EXPECT_FALSE (p.hasNoiseFloorForActiveSlots());
    p.requestedSettings.manualNoiseFloorEnabled = true;
    EXPECT_TRUE (p.hasNoiseFloorForActiveSlots());
    setSlotInputs (p, {});
    EXPECT_FALSE (p.hasNoiseFloorForActiveSlots()); // no active slot at all

    p.offlineNoise[4] = -52.0f;
    // While the manual floor is enabled it replaces the offline floor of a slot; the stored -52 dB
    // is kept and returns once it is switched off.
    EXPECT_FLOAT_EQ (p.getOfflineNoiseFloorDb (4), p.requestedSettings.manualNoiseFloorDb);
    p.requestedSettings.manualNoiseFloorEnabled = false;
    EXPECT_FLOAT_EQ (p.getOfflineNoiseFloorDb (4), -52.0f);
    EXPECT_FLOAT_EQ (p.getOfflineNoiseFloorDb (11), -80.0f);
}

TEST (Snapshots, ConnectedSlotMask)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256, 4, 2);
    // Slot 1 is stereo and needs inputs 2 and 3, slot 2 needs 3 and 4. Slot 3 would be connected
    // through input 3 but is disabled below, and input 40 is beyond the device.
    setSlotInputs (p, { { 0, false }, { 2, true }, { 3, true }, { 3, false }, { 40, false } });
    p.slots[3].enabled = false;
    EXPECT_EQ (p.getConnectedSlotMask(), 0b11u); // slot 2 needs input 4, which the device lacks
    p.buildInputChannelMap (juce::BigInteger().setBit (0).setBit (2));
    // Slot 1 drops out because a stereo slot needs both its inputs, and only input 2 is left.
    EXPECT_EQ (p.getConnectedSlotMask(), 0b1u); // input 3 is no longer active
}

TEST (Snapshots, SlotInfo)
{
    TanvoAudioProcessor p;
    setSlotInputs (p, { { 0, false }, { 2, true } });
    p.importedSlotMask = 1 << 4;
    addSamples (p, { makeTake ({ 0, 0.3f, 0.1f, 0.0f, 6 }) });
    p.slots[1].enabled = false;
    p.slots[1].solo = true;
    p.setSlotName (1, "Overheads");
    p.setSlotOutputGainDb (1, -3.0f);
    p.meters.slotInputPeaks[1] = 0.5f;

    struct Case
    {
        int slot;
        bool active, enabled, ready, stereo, isLead;
        int input;
    };

    // A slot is active when it has an input, an imported stem or a sample, and ready when it is
    // also enabled. So slot 1 is active but not ready, and slot 3 is enabled but has nothing to
    // offer.
    const Case cases[] = {
        { 0, true, true, true, false, true, 0 },
        { 1, true, false, false, true, false, 2 },
        { 3, false, true, false, false, false, -1 },
        { 4, true, true, true, false, false, -1 }, // imported stem
        { 6, true, true, true, false, false, -1 }, // used by a sample
    };

    // The poll reads every slot at once; each slot reads the same alone.
    const auto all = p.getSlotInfos();

    for (const auto& c : cases)
    {
        for (const auto& info : { p.getSlotInfo (c.slot), all.slots[(size_t) c.slot] })
        {
            SCOPED_TRACE (c.slot);
            EXPECT_EQ (info.active, c.active);
            EXPECT_EQ (info.enabled, c.enabled);
            EXPECT_EQ (info.ready, c.ready);
            EXPECT_EQ (info.stereo, c.stereo);
            EXPECT_EQ (info.isLead, c.isLead);
            EXPECT_EQ (info.input, c.input);
        }
    }

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        // An imported stem does not count as use by a sample, so slot 4 is false here although it
        // is active.
        EXPECT_EQ (all.usedBySamples[(size_t) slot], slot == 6) << slot;
        EXPECT_EQ (p.isSlotUsedBySamples (slot), slot == 6) << slot;
        EXPECT_EQ (all.slots[(size_t) slot].name, p.getSlotInfo (slot).name);
    }

    const auto info = p.getSlotInfo (1);
    EXPECT_TRUE (info.solo);
    EXPECT_EQ (info.name, "Overheads");
    EXPECT_FLOAT_EQ (info.outputGainDb, -3.0f);
    EXPECT_NEAR (info.peakDb, -6.0206f, 1.0e-3);
    // A slot outside 0..9 gives an empty, inactive entry instead of the nearest valid slot.
    EXPECT_EQ (p.getSlotInfo (10).name, "");
    EXPECT_FALSE (p.getSlotInfo (-1).active);
}
