/*
 * Checks how stored samples are cut again from their raw audio, along two routes.
 * applyCellProcessing lays edits over the values a sample already carries, for one cell or for all
 * of them, while applyProcessingSettings rebuilds the library with the requested settings, from
 * the raw captures of live samples or from the stem files of an imported library. The tests build
 * a small library, copy its samples and its revision, run one route and compare the result with
 * the copies. Success raises libraryRevision and reports progress in steps; failure returns false
 * with a message and leaves the earlier samples as they were.
 */
#include <gtest/gtest.h>

#include "RawCaptureLibrary.h"
#include "analysis/StemsFixture.h"
#include "analysis/SampleBuilding.h"
#include "processor/CaptureTestSupport.h"

using tanvo::test::addBurst;
using tanvo::test::addSample;
using tanvo::test::CaptureRig;
using tanvo::test::ProgressRecorder;
using tanvo::test::rawHit;
using tanvo::test::sameAudio;
using Edits = TanvoAudioProcessor::CellProcessingEdits;
using Sample = TanvoAudioProcessor::SampleRecord;

namespace
{
// At this rate one millisecond is 48 frames, which is how the frame counts expected below follow
// from settings in milliseconds.
constexpr double rate = 48000.0;

/** Four hits of two mono slots recorded through the audio callback into a 3 x 2 matrix (left in review). */
void recordFourHits (CaptureRig& rig)
{
    // A failed ASSERT in this helper ends the helper but not the calling test, which would go on
    // with an incomplete library.
    rig.useSlots (2);
    rig.processor.setMatrixSize (3, 2);
    rig.processor.setCaptureArmed (true);
    ASSERT_TRUE (rig.processor.isCaptureArmed());

    const float levels[] = { 0.8f, 0.2f, 0.5f, 0.35f };
    juce::AudioBuffer<float> signal (2, (int) (rate * 3.2));
    signal.clear();

    for (int h = 0; h < 4; ++h)
    {
        // Hits start 0.7 s apart, at about 0.3, 1.0, 1.7 and 2.4 s, so the 3.2 s signal still
        // leaves about 0.8 s for the last tail.
        const auto onset = (int) (rate * (0.3 + 0.7 * h));
        addBurst (signal, 0, onset, levels[h], rate, 0.03, (unsigned) (h + 1));
        // Slot 1 hears the same hit 20 frames later at 40 % of the level, with a seed of its own
        // so that the two channels differ.
        addBurst (signal, 1, onset + 20, levels[h] * 0.4f, rate, 0.05, (unsigned) (h + 11));
    }

    rig.play (signal);
    ASSERT_EQ (rig.processor.samples.size(), 4u);
}

/** Three hand-made samples of two mono slots, cut with the default settings, in a 3 x 2 matrix. */
void addThreeSamples (TanvoAudioProcessor& p)
{
    p.setMatrixSize (3, 2);

    // The levels are 0.3, 0.5 and 0.7 with seeds 1 to 3, so the samples differ and a mix-up
    // between them would show in the audio comparisons.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE (addSample (p, rawHit (2, 24000, 4800, 0.3f + 0.2f * (float) k, rate, (unsigned) k + 1), 4800, -1, ProcessingSettings()));
}

// Rebuilds the channel layout from what the sample stored about itself, so that a test can cut its
// raw capture independently of the processor's present slot setup. sourceLeadSlot is used as an
// index and must therefore be a valid slot.
SlotChannelLayout layoutOf (const Sample& sample)
{
    SlotChannelLayout layout;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        layout.channelStart[s] = sample.slotChannelStarts[s];
        layout.channelCount[s] = sample.slotChannelCounts[s];
    }

    layout.totalChannels = sample.rawCapture.getNumChannels();
    layout.leadSlot = sample.sourceLeadSlot;
    layout.leadChannelStart = sample.slotChannelStarts[(size_t) sample.sourceLeadSlot];
    layout.leadChannelCount = sample.slotChannelCounts[(size_t) sample.sourceLeadSlot];
    return layout;
}

/** What a sample's own requested values say, as settings. */
ProcessingSettings requestedOf (const Sample& sample)
{
    // The manual noise floor is not filled in from the sample and keeps its default here; a caller
    // that needs one sets it afterwards.
    ProcessingSettings settings;
    settings.startOffsetMs = sample.requestedOffsetMs;
    settings.autoEndThresholdDb = sample.requestedAutoEndThresholdDb;
    settings.autoEndPadMs = sample.requestedAutoEndPadMs;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        settings.slots[s] = { sample.requestedManualEnd[s], sample.requestedEndMs[s], sample.requestedSlotFadeOutMs[s],
                              sample.requestedSlotFadeCurve[s] };

    return settings;
}

// Compares the library with an earlier copy of it, position by position. The library may have
// grown, because some cases store a new hit during the run; just the samples that existed before
// are compared, and by exact equality, so even a rebuild with slightly different rounding would
// fail.
void expectUnchanged (const std::vector<Sample>& before, const TanvoAudioProcessor& p)
{
    ASSERT_GE (p.samples.size(), before.size());

    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_TRUE (sameAudio (before[i].audio, p.samples[i].audio)) << "sample " << i;
        EXPECT_EQ (before[i].requestedOffsetMs, p.samples[i].requestedOffsetMs) << "sample " << i;
        EXPECT_EQ (before[i].requestedSlotFadeOutMs, p.samples[i].requestedSlotFadeOutMs) << "sample " << i;
        EXPECT_EQ (before[i].sourceZeroStartSample, p.samples[i].sourceZeroStartSample) << "sample " << i;
        EXPECT_EQ (before[i].dynamicsGainDb, p.samples[i].dynamicsGainDb) << "sample " << i;
    }
}
} // namespace

//==============================================================================
TEST (CellProcessing, RecordedCellIsCutAgainWithTheEditsOverItsOwnValues)
{
    CaptureRig rig (rate, 2, 256);
    recordFourHits (rig);
    auto& p = rig.processor;

    // Neither the requested offset nor the global tails may reach the cell; the applied floor does.
    p.requestedSettings.startOffsetMs = 10;
    p.requestedSettings.slots[0].fadeMs = 3000;
    p.appliedSettings.manualNoiseFloorEnabled = true;
    p.appliedSettings.manualNoiseFloorDb = -30.0f;

    const auto index = p.cellTable[tanvo::cellIndex (1, 0)];
    ASSERT_GE (index, 0);
    // A full copy, so the reference taken from it stays valid and keeps the old values while the
    // processor replaces its own samples.
    const auto before = p.samples;
    const auto& old = before[(size_t) index];
    const auto revision = p.libraryRevision.load();

    // An edit value counts when its update flag is set. Slot 0 gets a manual end and a fade; slot
    // 1 gets a fade and a curve but keeps its automatic end, so both kinds of end are covered in
    // one cut.
    Edits edits;
    edits.updateManual[0] = true;
    edits.editManual[0] = true;
    edits.updateEnd[0] = true;
    edits.editEnd[0] = 100;
    edits.updateFade[0] = true;
    edits.editFade[0] = 20;
    edits.updateFade[1] = true;
    edits.editFade[1] = 40;
    edits.updateCurve[1] = true;
    edits.editCurve[1] = 2;

    ProgressRecorder progress;
    juce::String message;
    ASSERT_TRUE (p.applyCellProcessing (1, 0, false, edits, message, progress.callback())) << message;
    EXPECT_EQ (message, "Applied processing changes to selected cell");
    EXPECT_EQ (progress.captions, (juce::StringArray { "APPLYING TO CELL", "APPLYING TO CELL 1/1", "FINALIZING LIBRARY", "COMPLETE" }));
    // Cutting fills the first 0.92 of the progress range, so a single cell reaches 0.92 at once;
    // the two closing steps take the rest.
    EXPECT_EQ (progress.fractions, (std::vector<float> { 0.0f, 0.92f, 0.96f, 1.0f }));
    EXPECT_EQ (p.libraryRevision.load(), revision + 1);
    EXPECT_TRUE (p.unexportedChanges.load());

    const auto& cell = p.samples[(size_t) index];
    EXPECT_TRUE (cell.requestedManualEnd[0]);
    EXPECT_EQ (cell.requestedEndMs[0], 100);
    EXPECT_EQ (cell.requestedSlotFadeOutMs[1], 40);
    EXPECT_EQ (cell.requestedSlotFadeCurve[1], 2);
    // Values without an update flag come from the sample itself: the offset requested globally was
    // 10 ms, yet the old one stays.
    EXPECT_EQ (cell.requestedOffsetMs, old.requestedOffsetMs);
    EXPECT_EQ (cell.requestedAutoEndThresholdDb, old.requestedAutoEndThresholdDb);
    EXPECT_FALSE (cell.requestedManualEnd[1]);

    // Slot 0 ends 100 ms after the attack, counted from the start 5 ms before it, and fades to silence.
    EXPECT_EQ (cell.slotAppliedFadeOutSamples[0], 960);
    EXPECT_EQ (cell.sourceZeroStartSample, old.sourceZeroStartSample);
    // The kept offset of -5 ms is -240 frames. The end is counted from the attack but stored from
    // the start of the cut, so 100 ms gives 4800 + 240 = 5040.
    EXPECT_EQ (cell.appliedOffsetSamples, -240);
    EXPECT_EQ (cell.slotAppliedEndSamples[0], 5040);
    // Frame 5039 is the last one before the end, where the fade must have reached exact silence.
    EXPECT_EQ (cell.audio.getSample (0, 5039), 0.0f);
    // The fade begins at 5040 - 960 = 4080, so frame 1000 is still an unaltered copy of the raw
    // capture, read from 240 frames before the attack.
    EXPECT_EQ (cell.audio.getSample (0, 1000), old.rawCapture.getSample (0, old.sourceZeroStartSample - 240 + 1000));
    EXPECT_EQ (cell.slotAppliedFadeOutSamples[1], 1920);
    EXPECT_LT (cell.slotDetectedEndSamples[1], old.slotDetectedEndSamples[1]) << "the -30 dB applied floor ends the tail earlier";
    // The raw capture must survive unaltered, because later cuts start from it again and not from
    // the audio already cut.
    EXPECT_TRUE (sameAudio (cell.rawCapture, old.rawCapture));

    // The same cut as sample building gives for the sample's values with the edits laid over.
    auto expected = requestedOf (old);
    expected.manualNoiseFloorEnabled = true;
    expected.manualNoiseFloorDb = -30.0f;
    expected.slots[0].manual = true;
    expected.slots[0].endMs = 100;
    expected.slots[0].fadeMs = 20;
    expected.slots[1].fadeMs = 40;
    expected.slots[1].curve = 2;
    tanvo::SliceRequest request (old.rawCapture, old.rawCapture.getNumSamples(), old.liveSourceStartSearchSample, layoutOf (old),
                                 rate, expected);
    // Cell processing keeps the stored attack, so the comparison slice is given the same frame; an
    // attack found elsewhere would shift the whole cut.
    request.attackFrame = old.sourceZeroStartSample;
    const auto slice = p.buildSampleSlice (request);
    EXPECT_TRUE (sameAudio (cell.audio, slice.audio));
    EXPECT_EQ (cell.slotDetectedEndSamples, slice.detectedEnds);
    EXPECT_FLOAT_EQ (cell.peak, slice.peak);

    // Processing one cell must not touch the audio of the others.
    for (size_t i = 0; i < before.size(); ++i)
        if ((int) i != index)
        {
            EXPECT_TRUE (sameAudio (p.samples[i].audio, before[i].audio)) << "sample " << i;
        }

    // Then every cell at once.
    Edits fades;
    fades.updateFade[0] = true;
    fades.editFade[0] = 30;
    // Drops the captions and fractions of the first run, which would otherwise stand before the
    // new ones.
    progress = {};
    ASSERT_TRUE (p.applyCellProcessing (0, 0, true, fades, message, progress.callback())) << message;
    EXPECT_EQ (message, "Applied processing changes to 4 cells");
    EXPECT_EQ (progress.captions, (juce::StringArray { "APPLYING TO ALL CELLS", "APPLYING TO ALL CELLS 1/4", "APPLYING TO ALL CELLS 2/4",
                                                       "APPLYING TO ALL CELLS 3/4", "APPLYING TO ALL CELLS 4/4", "FINALIZING LIBRARY",
                                                       "COMPLETE" }));
    // Entry 2 belongs to caption 2/4: half of the 0.92 given to cutting is 0.46.
    EXPECT_FLOAT_EQ (progress.fractions[2], 0.46f);

    for (size_t i = 0; i < p.samples.size(); ++i)
    {
        const auto& sample = p.samples[i];
        EXPECT_EQ (sample.requestedSlotFadeOutMs[0], 30) << "sample " << i;
        // The sample-wide fade fields follow slot 0 here, so both must show 30 ms, or 30 * 48 =
        // 1440 frames.
        EXPECT_EQ (sample.requestedFadeOutMs, 30) << "sample " << i;
        EXPECT_EQ (sample.slotAppliedFadeOutSamples[0], 1440) << "sample " << i;
        EXPECT_EQ (sample.appliedFadeOutSamples, 1440) << "sample " << i;
        // The manual end set by the first run is still there, and on that one sample alone: a fade
        // edit does not reset it or spread it.
        EXPECT_EQ (sample.requestedManualEnd[0], (int) i == index) << "sample " << i;
        EXPECT_EQ (sample.sourceOrder, before[i].sourceOrder);
    }
}

TEST (CellProcessing, EditValuesAreLimitedToTheirRanges)
{
    // Each case pairs an edit with the stored field that must show the limited value. Together
    // they cover offsets from -50 to 20 ms, ends from 20 to 5000 ms and fades from 10 to 5000 ms.
    // The end cases leave the manual switch alone, so the limit holds for the stored value even
    // when no manual end is switched on.
    struct Case { const char* name; std::function<void (Edits&)> edit; std::function<int (const Sample&)> stored; int expected; };
    const Case cases[] = {
        { "offset -80", [] (Edits& e) { e.updateOffset = true; e.editOffset = -80; }, [] (const Sample& s) { return s.requestedOffsetMs; }, -50 },
        { "offset 35", [] (Edits& e) { e.updateOffset = true; e.editOffset = 35; }, [] (const Sample& s) { return s.requestedOffsetMs; }, 20 },
        { "end 10", [] (Edits& e) { e.updateEnd[1] = true; e.editEnd[1] = 10; }, [] (const Sample& s) { return s.requestedEndMs[1]; }, 20 },
        { "end 9000", [] (Edits& e) { e.updateEnd[1] = true; e.editEnd[1] = 9000; }, [] (const Sample& s) { return s.requestedEndMs[1]; }, 5000 },
        { "fade 6000", [] (Edits& e) { e.updateFade[0] = true; e.editFade[0] = 6000; }, [] (const Sample& s) { return s.requestedSlotFadeOutMs[0]; }, 5000 },
        { "fade 2", [] (Edits& e) { e.updateFade[0] = true; e.editFade[0] = 2; }, [] (const Sample& s) { return s.requestedSlotFadeOutMs[0]; }, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor per case, so that no edit from an earlier case is carried over.
        TanvoAudioProcessor p;
        addThreeSamples (p);
        Edits edits;
        c.edit (edits);
        juce::String message;
        ASSERT_TRUE (p.applyCellProcessing (0, 0, false, edits, message, {})) << message;
        EXPECT_EQ (c.stored (p.samples[(size_t) p.cellTable[0]]), c.expected);
    }
}

TEST (CellProcessing, FailuresLeaveTheLibraryAsItWas)
{
    // An offset of 0 differs from the default of -5 ms, so this edit would alter the samples if a
    // failing call let it through.
    Edits offset;
    offset.updateOffset = true;
    offset.editOffset = 0;

    struct Case
    {
        const char* message;
        Edits edits;
        int column, row;
        bool allCells;
        std::function<void (TanvoAudioProcessor&)> prepare;
        bool changeLibraryWhileRunning;
    };

    // With a 3 x 2 matrix, column 3 and row 2 are the first ones outside, while column 2, row 0 is
    // inside but empty after three samples. The rebuild failure needs both steps of its
    // preparation: a silent capture, in which no attack can be found, and a stored attack of -1,
    // which would otherwise be used as it is. The cases that damage one sample still process all
    // cells, so one bad sample must stop the whole change.
    const Case cases[] = {
        { "No cell processing changes to apply", Edits(), 0, 0, true, {}, false },
        { "Selected matrix cell is not available", offset, 3, 0, false, {}, false },
        { "Selected matrix cell is not available", offset, 0, 2, false, {}, false },
        { "Selected matrix cell is empty", offset, 2, 0, false, {}, false },
        { "Original source audio is not available for this cell", offset, 0, 0, true,
          [] (TanvoAudioProcessor& p) { p.samples[2].rawCapture.setSize (0, 0); }, false },
        { "There are no matrix cells to process", offset, 0, 0, true,
          [] (TanvoAudioProcessor& p) { p.clearLibrary(); }, false },
        { "A matrix cell could not be rebuilt", offset, 0, 0, true,
          [] (TanvoAudioProcessor& p) { p.samples[1].rawCapture.clear(); p.samples[1].sourceZeroStartSample = -1; }, false },
        { "The sample library changed while processing", offset, 0, 0, true, {}, true },
        { "The sample library changed while processing", offset, 1, 0, false, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.message) + " " + juce::String (c.column) + "," + juce::String (c.row));
        TanvoAudioProcessor p;
        addThreeSamples (p);

        // Cases without a preparation hold an empty function, and calling that would throw.
        if (c.prepare)
            c.prepare (p);

        // Copied after the preparation, so that its damage is part of the expected state and is
        // not taken for a change made by the call.
        const auto before = p.samples;
        const auto revision = p.libraryRevision.load();
        bool committed = false;

        // A hit stored while the cells are being cut, as the audio thread would store it.
        auto progress = [&] (float, const juce::String& caption)
        {
            // The opening caption has no slash; captions such as "1/3" do. Waiting for one puts
            // the new hit after cutting has begun, and the flag lets it be stored once only.
            if (c.changeLibraryWhileRunning && ! committed && caption.containsChar ('/'))
                committed = addSample (p, rawHit (2, 24000, 4800, 0.9f, rate, 99), 4800, -1, ProcessingSettings());
        };

        juce::String message;
        EXPECT_FALSE (p.applyCellProcessing (c.column, c.row, c.allCells, c.edits, message, progress));
        EXPECT_EQ (message, c.message);
        EXPECT_EQ (committed, c.changeLibraryWhileRunning);
        // The hit stored in between accounts for the single step; the failed call must add none of
        // its own.
        EXPECT_EQ (p.libraryRevision.load(), revision + (committed ? 1 : 0));
        expectUnchanged (before, p);
    }
}

//==============================================================================
TEST (CellProcessing, LiveLibraryIsRebuiltWithTheRequestedSettings)
{
    TanvoAudioProcessor p;
    addThreeSamples (p);
    const auto before = p.samples;

    // Sample 0 carries an Auto Trim anchor; sample 1 a stale attack, which only the live rebuild finds again.
    p.samples[0].autoTrimZeroStartSample = before[0].sourceZeroStartSample + 24;
    p.samples[1].sourceZeroStartSample = before[1].sourceZeroStartSample + 50;

    auto& requested = p.requestedSettings;
    requested.startOffsetMs = 0;
    // The fields are manual, end, fade and curve. Slot 1 holds values out of range on purpose: its
    // fade of 6000 ms is stored as 5000 and its curve of 7 as 0.
    requested.slots[0] = { true, 80, 20, 1 };
    requested.slots[1] = { false, 1000, 6000, 7 };
    requested.autoEndThresholdDb = 9;

    const auto revision = p.libraryRevision.load();
    ProgressRecorder progress;
    juce::String message;
    ASSERT_TRUE (p.applyProcessingSettings (message, progress.callback())) << message;
    EXPECT_EQ (message, "Rebuilt 3 live samples");
    EXPECT_EQ (progress.captions, (juce::StringArray { "REBUILDING LIVE SAMPLES", "REBUILDING LIVE SAMPLES 1/3", "REBUILDING LIVE SAMPLES 2/3",
                                                       "REBUILDING LIVE SAMPLES 3/3", "FINALIZING LIBRARY", "COMPLETE" }));
    // The values out of range above must not leave the settings looking unapplied once they have
    // been limited.
    EXPECT_FALSE (p.hasPendingProcessingChanges());
    EXPECT_EQ (p.appliedSettings.slots[1].fadeMs, 5000);
    // One step for the whole rebuild, not one per sample.
    EXPECT_EQ (p.libraryRevision.load(), revision + 1);

    EXPECT_EQ (p.samples[0].sourceZeroStartSample, before[0].sourceZeroStartSample + 24);
    EXPECT_EQ (p.samples[1].sourceZeroStartSample, before[1].sourceZeroStartSample);

    for (size_t i = 0; i < p.samples.size(); ++i)
    {
        SCOPED_TRACE ("sample " + std::to_string (i));
        const auto& sample = p.samples[i];
        EXPECT_EQ (sample.appliedOffsetSamples, 0);
        // With an offset of 0 the cut starts at the attack itself, so 80 ms ends at 80 * 48 =
        // 3840. The 960 frames of fade start at 2880, well after frame 100, which is compared with
        // the raw capture below.
        EXPECT_EQ (sample.slotAppliedEndSamples[0], 3840);
        EXPECT_EQ (sample.slotAppliedFadeOutSamples[0], 960);
        EXPECT_EQ (sample.requestedSlotFadeOutMs[1], 5000);
        EXPECT_EQ (sample.requestedSlotFadeCurve[1], 0);
        EXPECT_EQ (sample.requestedFadeCurve, 1);
        EXPECT_EQ (sample.requestedAutoEndThresholdDb, 9);
        EXPECT_EQ (sample.audio.getSample (0, 3839), 0.0f);
        EXPECT_EQ (sample.audio.getSample (0, 100), sample.rawCapture.getSample (0, sample.sourceZeroStartSample + 100));
    }

    // Per-cell processing keeps the last attack, stale or not.
    p.samples[1].sourceZeroStartSample = before[1].sourceZeroStartSample + 50;
    // Looks up which table position holds sample 1 and turns it into a column and a row, so the
    // test does not depend on where the matrix places a sample of that level.
    const auto column = tanvo::cellColumn ((int) (std::find (p.cellTable.entries.begin(), p.cellTable.entries.end(), 1) - p.cellTable.entries.begin()));
    const auto row = tanvo::cellRow ((int) (std::find (p.cellTable.entries.begin(), p.cellTable.entries.end(), 1) - p.cellTable.entries.begin()));
    Edits edits;
    edits.updateOffset = true;
    edits.editOffset = -2;
    ASSERT_TRUE (p.applyCellProcessing (column, row, false, edits, message, {})) << message;
    EXPECT_EQ (p.samples[1].sourceZeroStartSample, before[1].sourceZeroStartSample + 50);
    // -2 ms is -96 frames, counted from the shifted attack, which this route takes as it stands.
    EXPECT_EQ (p.samples[1].appliedOffsetSamples, -96);
}

TEST (CellProcessing, LiveRebuildKeepsTheLayerNormalisationOfImportedSamples)
{
    // An imported library that a Punch take turned live still holds imported samples with their
    // velocity-layer normalisation; rebuilding them must not bring back the unnormalised level.
    TanvoAudioProcessor plain, normalised;
    addThreeSamples (plain);
    addThreeSamples (normalised);
    // The gain is both recorded and applied to the audio, as the two have to agree: the rebuild
    // cuts from the raw capture, which does not contain it, and must apply the recorded gain
    // again.
    normalised.samples[1].layerNormalizationGain = 0.5f;
    normalised.samples[1].audio.applyGain (0.5f);
    // Mode 0 takes the rebuild from raw captures; an imported library in mode 1 would be read
    // again from its stems.
    ASSERT_EQ (normalised.captureMode.load(), 0);

    for (auto* p : { &plain, &normalised })
    {
        p->requestedSettings.startOffsetMs = -3;
        juce::String message;
        ASSERT_TRUE (p->applyProcessingSettings (message, {})) << message;
    }

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("sample " + std::to_string (i));
        // Halving a float is exact here, so the audio can be compared for equality. Sample 1 must
        // come out at half the level of its plain twin and the others at the same level.
        const auto gain = i == 1 ? 0.5f : 1.0f;
        const auto& expected = plain.samples[i];
        const auto& rebuilt = normalised.samples[i];
        ASSERT_EQ (rebuilt.audio.getNumSamples(), expected.audio.getNumSamples());
        // The offset of -3 ms puts the attack at frame 144, so frame 200 lies 56 frames into the
        // hit and not in the quiet lead-in.
        EXPECT_EQ (rebuilt.audio.getSample (0, 200), gain * expected.audio.getSample (0, 200));
        EXPECT_FLOAT_EQ (rebuilt.peak, gain * expected.peak);
        EXPECT_FLOAT_EQ (rebuilt.slotPeaks[0], gain * expected.slotPeaks[0]);
        EXPECT_EQ (rebuilt.layerNormalizationGain, gain);
    }
}

TEST (CellProcessing, LiveRebuildFailuresAndTheEmptyLibrary)
{
    struct Case { const char* message; std::function<void (TanvoAudioProcessor&)> prepare; bool succeeds; };
    // The live rebuild searches for the attack anew and does not fall back on the stored one, so a
    // silent capture without an Auto Trim anchor is enough to make it fail. An empty library is no
    // failure: the settings are applied with nothing to cut.
    const Case cases[] = {
        { "Original live capture is not available", [] (TanvoAudioProcessor& p) { p.samples[2].rawCapture.setSize (0, 0); }, false },
        { "Live sample could not be rebuilt",
          [] (TanvoAudioProcessor& p) { p.samples[1].rawCapture.clear(); p.samples[1].autoTrimZeroStartSample = -1; }, false },
        { "Processing settings applied", [] (TanvoAudioProcessor& p) { p.clearLibrary(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        TanvoAudioProcessor p;
        addThreeSamples (p);
        c.prepare (p);
        p.requestedSettings.startOffsetMs = -12;
        const auto before = p.samples;
        const auto revision = p.libraryRevision.load();

        ProgressRecorder progress;
        juce::String message;
        EXPECT_EQ (p.applyProcessingSettings (message, progress.callback()), c.succeeds);
        EXPECT_EQ (message, c.message);
        // The requested -12 ms becomes the applied offset on success alone; after a failure the
        // default of -5 ms still stands.
        EXPECT_EQ (p.appliedSettings.startOffsetMs, c.succeeds ? -12 : -5);
        // Applying settings to an empty library counts as a change too and raises the revision by
        // one.
        EXPECT_EQ (p.libraryRevision.load(), revision + (c.succeeds ? 1 : 0));
        expectUnchanged (before, p);

        if (c.succeeds)
        {
            // Without samples there are no numbered steps and no finalizing step.
            EXPECT_EQ (progress.captions, (juce::StringArray { "APPLYING SETTINGS", "COMPLETE" }));
        }
    }
}

//==============================================================================
namespace
{
using tanvo::test::Performance;
using tanvo::test::renderStem;
using tanvo::test::ScratchFolder;
using tanvo::test::writeStem;

/** Two microphones of a layered performance written as stems. */
struct TwoStems
{
    explicit TwoStems (int layers, int robins) { write (layers, robins); }

    // Also called later to overwrite the same two files, which changes the hits behind an already
    // imported library. Both stems are rendered from one performance, so their hits belong
    // together.
    void write (int layers, int robins)
    {
        const auto performance = Performance::layered (layers, robins);
        EXPECT_TRUE (writeStem (top, renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1, (int) rate), rate));
        EXPECT_TRUE (writeStem (bottom, renderStem (performance, 1, 96, 0.6f, 3.0e-4f, 2, (int) rate), rate));
    }

    juce::Array<juce::File> files() const { return { top, bottom }; }

    // Must stay declared before the two files: members are initialised in order of declaration,
    // and both paths are made from this folder.
    ScratchFolder scratch;
    juce::File top { scratch.file ("Snare Top.wav") }, bottom { scratch.file ("Snare Bottom.wav") };
};

/** An imported library with Dynamics set up and a gain per sample. */
void importWithDynamics (TanvoAudioProcessor& p, const TwoStems& stems)
{
    juce::String message;
    ASSERT_TRUE (p.importStems (stems.files(), 0, message, {}, nullptr, nullptr)) << message;
    ASSERT_EQ (p.captureMode.load(), 1);

    // Taken after the import has returned and held while the Dynamics state and the sample gains
    // are written together.
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.pendingDynamics.initialised = true;
    p.pendingDynamics.amount = 0.5f;
    p.appliedDynamics = p.pendingDynamics;

    for (auto& sample : p.samples)
        sample.dynamicsGainDb = 0.25f * (float) sample.sourceOrder - 1.0f;
}
} // namespace

TEST (CellProcessing, ImportedRebuildKeepsDynamicsOnlyForTheSameHits)
{
    TwoStems stems (4, 3);
    TanvoAudioProcessor p;
    importWithDynamics (p, stems);
    const auto count = p.samples.size();
    // Four layers of three hits each make 12.
    ASSERT_EQ (count, 12u);

    // A higher end threshold cuts shorter tails from the same hits.
    p.requestedSettings.autoEndThresholdDb = 14;
    p.requestedSettings.slots[0].fadeMs = 6000;
    p.requestedSettings.slots[0].curve = 2;
    const auto before = p.samples;
    const auto revision = p.libraryRevision.load();

    juce::String message;
    ASSERT_TRUE (p.applyProcessingSettings (message, {})) << message;
    EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 12 hits")) << message;
    EXPECT_FALSE (message.contains ("Dynamics reset"));
    EXPECT_FALSE (p.rebuildingImportedSamples.load());
    EXPECT_EQ (p.libraryRevision.load(), revision + 2) << "the import's install, then the restored Dynamics";
    ASSERT_EQ (p.samples.size(), count);
    // The rebuild installs a new import, yet as the hits are the same, the Dynamics state and the
    // gain of each source order must come back.
    EXPECT_TRUE (p.pendingDynamics.initialised);
    EXPECT_FLOAT_EQ (p.appliedDynamics.amount, 0.5f);

    for (const auto& sample : p.samples)
    {
        EXPECT_FLOAT_EQ (sample.dynamicsGainDb, 0.25f * (float) sample.sourceOrder - 1.0f);
        EXPECT_EQ (sample.requestedAutoEndThresholdDb, 14);
    }

    EXPECT_LT (p.samples[0].slotDetectedEndSamples[0], before[0].slotDetectedEndSamples[0]);
    EXPECT_EQ (p.appliedSettings.autoEndThresholdDb, 14);
    // The import's own copy of the settings must follow the applied ones, with the requested 6000
    // ms limited to 5000, or a later import would cut differently.
    EXPECT_EQ (p.importProcessing.fadeMs, 5000);
    EXPECT_EQ (p.importProcessing.curve, 2);
    EXPECT_EQ (p.importProcessing.offsetMs, p.appliedSettings.startOffsetMs);

    // Stems rewritten with fewer hits: a new mapping, so Dynamics start again.
    stems.write (3, 3);
    ASSERT_TRUE (p.applyProcessingSettings (message, {})) << message;
    EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 9 hits")) << message;
    EXPECT_TRUE (message.endsWith ("; Dynamics reset: source hit mapping changed")) << message;
    EXPECT_FALSE (p.pendingDynamics.initialised);

    for (const auto& sample : p.samples)
        EXPECT_EQ (sample.dynamicsGainDb, 0.0f);
}

TEST (CellProcessing, ImportedRebuildFailuresLeaveTheLibraryAsItWas)
{
    struct Case
    {
        const char* message;
        std::function<void (TanvoAudioProcessor&, TwoStems&)> prepare;
        bool changeLibraryWhileRunning;
    };

    // A source has to be an existing file: a folder of the same name counts as missing. A lead of
    // 2 is out of range for two stems, whose indices are 0 and 1, and is reported like an empty
    // stem list.
    const Case cases[] = {
        { "Source file is missing: Snare Bottom.wav", [] (TanvoAudioProcessor&, TwoStems& s) { s.bottom.deleteFile(); }, false },
        { "Source file is missing: Snare Top.wav",
          [] (TanvoAudioProcessor&, TwoStems& s) { s.top.deleteFile(); s.top.createDirectory(); }, false },
        { "Original source files are not available",
          [] (TanvoAudioProcessor& p, TwoStems&) { p.loadedStems.clear(); }, false },
        { "Original source files are not available",
          [] (TanvoAudioProcessor& p, TwoStems&) { p.importProcessing.lead = 2; }, false },
        // The stems import fails on a stem it cannot read, after the library was remembered.
        { "Cannot read Snare Bottom.wav",
          [] (TanvoAudioProcessor&, TwoStems& s) { s.bottom.replaceWithText ("not audio"); }, false },
        { "The sample library changed while processing", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // The cases delete or overwrite stems, so each gets files of its own.
        TwoStems stems (4, 3);
        TanvoAudioProcessor p;
        importWithDynamics (p, stems);
        p.requestedSettings.autoEndThresholdDb = 14;

        if (c.prepare)
            c.prepare (p, stems);

        const auto before = p.samples;
        bool committed = false;

        auto progress = [&] (float, const juce::String&)
        {
            // The new hit goes in at the first progress report, whatever its caption, so the
            // library differs from the one the rebuild started with.
            if (c.changeLibraryWhileRunning && ! committed)
                committed = addSample (p, rawHit (2, 24000, 4800, 0.9f, rate, 99), 4800, -1, ProcessingSettings());
        };

        juce::String message;
        EXPECT_FALSE (p.applyProcessingSettings (message, progress));
        EXPECT_EQ (message, c.message);
        EXPECT_EQ (committed, c.changeLibraryWhileRunning);
        // The flag has to be cleared on failure as well, not just after a finished rebuild.
        EXPECT_FALSE (p.rebuildingImportedSamples.load());
        // The default threshold of 6 must stay applied, as the requested 14 never took effect.
        EXPECT_EQ (p.appliedSettings.autoEndThresholdDb, 6);
        EXPECT_EQ (p.samples.size(), before.size() + (committed ? 1 : 0));
        EXPECT_TRUE (p.pendingDynamics.initialised);
        // This also compares the Dynamics gains, which differ between the samples, so a failed
        // rebuild that cleared them would be noticed.
        expectUnchanged (before, p);
    }
}
