/*
 * Exercises the stem import of TanvoAudioProcessor end to end, on synthetic drum recordings
 * rendered to audio files in a scratch folder. The usual path has two steps: analyseStems fills an
 * analysis record from the files, a test may edit that record as a reviewer would, and importStems
 * then takes a pointer to it as the approved layout. Passing a null pointer instead makes
 * importStems find and place the hits by itself. The rendered performance serves as ground truth,
 * so attacks, peaks and cells can be compared with what went in. Status text, progress captions
 * and the state left behind by refused imports are checked as closely as the successful results.
 */
#include <gtest/gtest.h>

#include "analysis/StemsFixture.h"
#include "processor/TanvoAudioProcessor.h"

#include <algorithm>
#include <limits>
#include <set>

using tanvo::test::Performance;
using tanvo::test::renderStem;
using tanvo::test::ScratchFolder;
using tanvo::test::writeStem;
using Analysis = TanvoAudioProcessor::OfflineImportAnalysis;

namespace
{
// About -70.5 dBFS (20 * log10 (0.0003)), well below the hits of the main sessions.
constexpr float noisePeak = 3.0e-4f;

/** Three microphones of a 4 x 3 performance: a mono 24-bit WAV close mic (the lead), a mono
    FLAC with delay and bleed, and a stereo WAV room pair further away. Each ends in a second
    of digital silence. */
struct ThreeMicSession
{
    // EXPECT and not ASSERT is used in the body: a fatal assertion returns from the function,
    // which a constructor does not allow.
    explicit ThreeMicSession (int layers = 4, int robins = 3)
    {
        // The performance comes first, since its rate sizes the silence and its hits are rendered
        // into all three files.
        performance = Performance::layered (layers, robins);
        const auto silence = (int) performance.rate;
        EXPECT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1, silence), performance.rate));
        EXPECT_TRUE (writeStem (second, renderStem (performance, 1, 96, 0.6f, noisePeak, 2, silence), performance.rate));
        EXPECT_TRUE (writeStem (room, renderStem (performance, 2, 240, 0.4f, noisePeak, 3, silence), performance.rate));
        // This order is the stem index that the tests pass as lead: 0 is the lead, 1 the mono
        // FLAC, 2 the stereo room.
        files.add (lead);
        files.add (second);
        files.add (room);
    }

    // Must stay above the files: members are initialised in the order of declaration, and the
    // initialisers of lead, second and room call scratch.file.
    ScratchFolder scratch;
    Performance performance;
    juce::File lead { scratch.file ("Snare Top.wav") }, second { scratch.file ("Snare Bottom.flac") },
               room { scratch.file ("Room.wav") };
    juce::Array<juce::File> files;
};

// Records what an import reports through its progress callback, so that a test can compare the
// whole run afterwards.
struct ProgressLog
{
    TanvoAudioProcessor::ImportProgressCallback callback()
    {
        // The lambda holds a pointer to this log, so the log has to stay in place and outlive the
        // call that reports to it.
        return [this] (float fraction, const juce::String& caption)
        {
            // Stored on each call, even when the caption repeats, so a step backwards within one
            // stage is caught too.
            fractions.push_back (fraction);

            // Drops a caption only when it equals the one just before it. One that returns after a
            // different caption is listed again, which keeps the order of stages visible.
            if (captions.isEmpty() || captions[captions.size() - 1] != caption)
                captions.add (caption);
        };
    }

    juce::StringArray captions;
    std::vector<float> fractions;
};

/** A 16-bit mono WAV written byte by byte, so that its header can claim any sample rate. */
juce::File writeWavClaimingRate (const juce::File& file, juce::uint32 claimedRate)
{
    // 48000 frames whatever rate the header claims: one second at 48 kHz, but six seconds at a
    // claimed 8000 Hz.
    juce::AudioBuffer<float> audio (1, 48000);
    audio.clear();

    // Hits start at frames 4000, 14000, 24000 and 34000. Each lasts 2000 frames and decays from
    // 0.5 to about 0.009, so they neither overlap nor reach the end of the buffer.
    for (int hit = 0; hit < 4; ++hit)
        for (int i = 0; i < 2000; ++i)
            audio.setSample (0, 4000 + 10000 * hit + i, 0.5f * std::exp (-0.002f * (float) i));

    juce::MemoryOutputStream out;
    // Two bytes for each mono 16-bit frame: 48000 * 2 = 96000.
    const auto dataBytes = (juce::uint32) audio.getNumSamples() * 2;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk header make 36, so 96036 in all.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    // Length of a plain PCM format chunk. The two shorts after it say PCM and one channel.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt ((int) claimedRate);
    // Bytes per second. The largest rate used here gives 4000000000, which still fits an unsigned
    // 32-bit value; the cast to int is there for writeInt and keeps the same bits.
    out.writeInt ((int) (claimedRate * 2));
    // Bytes per frame, then bits per sample. Both must agree with the two bytes counted per frame
    // in dataBytes.
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        out.writeShort ((short) juce::roundToInt (audio.getSample (0, i) * 32767.0f));

    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// Captions of a counted stage: "LOADING FILES" with 3 gives "LOADING FILES 1/3", "LOADING FILES
// 2/3" and "LOADING FILES 3/3".
juce::StringArray numbered (const juce::String& caption, int count)
{
    juce::StringArray out;

    for (int i = 1; i <= count; ++i)
        out.add (caption + " " + juce::String (i) + "/" + juce::String (count));

    return out;
}
} // namespace

//==============================================================================
TEST (StemsImport, AnalysisFindsEveryHitAndProposesTheTrueLayout)
{
    ThreeMicSession session;
    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ProgressLog log;

    ASSERT_TRUE (processor.analyseStems (session.files, 0, analysis, message, log.callback())) << message;

    // Fatal on purpose, because the loop below uses the index of a hit to read the true attacks
    // and peaks.
    ASSERT_EQ (analysis.hits.size(), session.performance.attacks.size());

    for (size_t k = 0; k < analysis.hits.size(); ++k)
    {
        const auto& hit = analysis.hits[k];
        // 48 samples are 1 ms at 48 kHz.
        EXPECT_LE (std::abs (hit.sourceSample - session.performance.attacks[k]), 48) << "hit " << k;
        EXPECT_TRUE (hit.included);
        // The performance plays all three repeats of a layer before the next layer, so hit 7
        // belongs to column 7 / 3 = 2 and row 7 % 3 = 1.
        EXPECT_EQ (hit.velocityColumn, (int) k / 3) << "hit " << k;
        EXPECT_EQ (hit.roundRobinRow, (int) k % 3) << "hit " << k;
        EXPECT_NEAR (hit.peakDb, juce::Decibels::gainToDecibels (session.performance.peaks[k]), 0.5f);
        // The peak across linked stems may not fall below the peak of the lead itself; 0.01 dB
        // leaves room for rounding.
        EXPECT_GE (hit.linkedPeakDb, hit.peakDb - 0.01f);
    }

    EXPECT_EQ (analysis.velocityColumns, 4);
    EXPECT_EQ (analysis.roundRobinRows, 3);
    EXPECT_EQ (analysis.rawCandidateCount, 12);
    EXPECT_EQ (analysis.sourceFiles, session.files);
    EXPECT_EQ (analysis.sourceSizes[1], session.second.getSize());
    // The second of silence lies within performance.frames and is not added to it, so the length
    // of the lead equals that count.
    EXPECT_EQ (analysis.leadLengthSamples, session.performance.frames);
    EXPECT_DOUBLE_EQ (analysis.sampleRate, 48000.0);
    // Three stems went in, yet one overview comes out: the waveform is drawn for the lead alone.
    ASSERT_EQ (analysis.stemOverviews.size(), 1u);
    EXPECT_EQ (analysis.stemOverviews[0].name, "Snare Top");
    // 2000 points per second means 24 samples per point at 48 kHz. The result is rounded up so
    // that a last, partly filled point counts: 100 frames would need 5.
    EXPECT_EQ (analysis.stemOverviews[0].minima.size(), (size_t) std::ceil (session.performance.frames / 48000.0 * 2000.0));
    EXPECT_GE (analysis.automaticRetriggerMs, 20);
    EXPECT_LE (analysis.automaticRetriggerMs, 500);
    // Compared up to the open bracket, as the details that follow depend on the measurements.
    EXPECT_TRUE (message.startsWith ("Detected 12 hits, V4 x RR3, 0 extra (")) << message;

    // The bare caption comes before the first file. Loading and noise are then counted per stem
    // (3), tails per detected hit (12).
    juce::StringArray expected { "LOADING FILES" };
    expected.addArray (numbered ("LOADING FILES", 3));
    expected.addArray (numbered ("ANALYZING NOISE", 3));
    expected.addArray ({ "SCANNING LEAD STEM", "ANALYZING STRUCTURE", "REFINING ATTACKS" });
    expected.addArray (numbered ("MEASURING TAILS", 12));
    expected.addArray ({ "CLASSIFYING DYNAMICS", "BUILDING LEAD OVERVIEW", "ANALYSIS READY" });
    EXPECT_EQ (log.captions, expected);
    // Equal neighbours pass, so progress may stand still between two reports but may not go back.
    EXPECT_TRUE (std::is_sorted (log.fractions.begin(), log.fractions.end()));
    EXPECT_FLOAT_EQ (log.fractions.back(), 1.0f);
}

TEST (StemsImport, ApprovedImportPutsEveryHitInItsTrueCell)
{
    ThreeMicSession session;
    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems (session.files, 0, analysis, message, {})) << message;

    // The review moves nothing but turns normalisation on.
    analysis.normalizeVelocityLayers = true;
    analysis.normalizationTargetDb = -1.0f;
    analysis.normalizationAmount = 0.75f;
    // Called after the target and the amount are set, because the gains per layer follow from them
    // and are compared with the imported samples below.
    analysis.updateNormalizationGains();

    ProgressLog log;
    ASSERT_TRUE (processor.importStems (session.files, 0, message, log.callback(), nullptr, &analysis)) << message;

    EXPECT_EQ (processor.columns.load(), 4);
    EXPECT_EQ (processor.rows.load(), 3);
    // Fatal, since the loop below looks samples up by index.
    ASSERT_EQ (processor.samples.size(), 12u);
    EXPECT_EQ (processor.assignedCellCount.load(), 12);
    EXPECT_TRUE (processor.matrixFull.load());

    for (int k = 0; k < 12; ++k)
    {
        // The table maps a cell to an index into samples; a negative entry means that the cell
        // holds none.
        const auto index = processor.cellTable[tanvo::cellIndex (k / 3, k % 3)];
        ASSERT_GE (index, 0);
        const auto& sample = processor.samples[(size_t) index];
        // Position of the hit in the recording, which ties the cell back to the k-th attack.
        EXPECT_EQ (sample.sourceOrder, k);
        EXPECT_EQ (sample.rawCapture.getNumChannels(), 4);   // 1 + 1 + 2 channels
        // Channels of all stems lie side by side in one capture: lead on 0, second on 1, room on 2
        // and 3.
        EXPECT_EQ (sample.slotChannelStarts[2], 2);
        EXPECT_EQ (sample.slotChannelCounts[2], 2);
        // The analysis keeps decibels and the sample a linear factor, so -6 dB becomes 10^(-6/20),
        // about 0.501.
        EXPECT_FLOAT_EQ (sample.layerNormalizationGain,
                         std::pow (10.0f, analysis.velocityNormalizationGainDb[(size_t) (k / 3)] / 20.0f));
    }

    EXPECT_EQ (processor.slots[0].name, "Snare Top");
    EXPECT_EQ (processor.slots[1].name, "Snare Bottom");
    EXPECT_TRUE (processor.slots[2].stereo.load());
    // One bit per slot: 7 is binary 111, for slots 0, 1 and 2.
    EXPECT_EQ (processor.importedSlotMask, 7);
    EXPECT_EQ (processor.noiseMask, 7);
    EXPECT_EQ (processor.sourceMode.load(), 1);
    EXPECT_EQ (processor.captureMode.load(), 1);
    // The wide tolerance covers -90 to -70 dB, which takes in the rendered noise with its peak
    // near -70.5 dB.
    EXPECT_NEAR (processor.offlineNoise[0], -80.0f, 10.0f);
    // No stem went to slot 5, so it holds exactly -80 dB and not a measurement.
    EXPECT_FLOAT_EQ (processor.offlineNoise[5], -80.0f);
    EXPECT_TRUE (processor.importProcessing.valid);
    EXPECT_TRUE (processor.importProcessing.processingValid);
    // The processor keeps the hits of the approved analysis but drops the waveform overviews.
    EXPECT_TRUE (processor.importAnalysis.stemOverviews.empty());
    EXPECT_EQ (processor.importAnalysis.hits.size(), 12u);
    EXPECT_EQ (processor.loadedStems.size(), 3);
    // The settings just imported count as applied, so nothing is left waiting to be rebuilt.
    EXPECT_FALSE (processor.hasPendingProcessingChanges());
    EXPECT_TRUE (message.startsWith ("Imported 3 stems, sliced 12 hits into V4 x RR3, layers normalized to -1.0 dBFS at 75% ("))
        << message;

    // Unlike the analysis run, there is no structure or attack refinement stage: the hit positions
    // come from the approved record. Samples are built once per hit instead.
    juce::StringArray expected { "LOADING FILES" };
    expected.addArray (numbered ("LOADING FILES", 3));
    expected.addArray (numbered ("ANALYZING NOISE", 3));
    expected.addArray ({ "SCANNING LEAD STEM" });
    expected.addArray (numbered ("MEASURING TAILS", 12));
    expected.add ("CLASSIFYING DYNAMICS");
    expected.addArray (numbered ("BUILDING SAMPLES", 12));
    expected.addArray ({ "FINALIZING LIBRARY", "COMPLETE" });
    EXPECT_EQ (log.captions, expected);
    EXPECT_TRUE (std::is_sorted (log.fractions.begin(), log.fractions.end()));
}

TEST (StemsImport, ApprovedSamplesEndWhereTheNextDetectedHitBegins)
{
    // Soft and loud hits in turn; the review keeps the soft ones and leaves the loud ones out,
    // either as extras of the layout or excluded by hand.
    const float soft = 0.1f, loud = 0.8f;
    // Two rounds of soft then loud, 0.6 s apart, so hits 0 and 2 are soft while 1 and 3 are loud.
    const auto performance = Performance::rounds ({ soft, loud }, 2, 0.6);
    ScratchFolder scratch;
    const auto lead = scratch.file ("Tom.wav");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));

    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems ({ lead }, 0, analysis, message, {})) << message;
    ASSERT_EQ (analysis.hits.size(), 4u);

    for (const auto excludedByUser : { false, true })
    {
        SCOPED_TRACE (excludedByUser ? "excluded by the user" : "left over by the layout");
        // A new copy on each pass, so the flags set for one kind of exclusion do not carry over
        // into the other.
        auto approved = analysis;
        approved.velocityColumns = 1;
        approved.roundRobinRows = 2;

        for (int k = 0; k < 4; ++k)
        {
            auto& hit = approved.hits[(size_t) k];
            // Hits 0 and 2 stay in and take rows 0 and 1. Hits 1 and 3 are given the same rows,
            // but being left out they do not claim the cells.
            hit.included = k % 2 == 0;
            hit.excludedByUser = ! hit.included && excludedByUser;
            hit.automaticExtra = ! hit.included && ! excludedByUser;
            hit.velocityColumn = 0;
            hit.roundRobinRow = k / 2;
        }

        ASSERT_TRUE (processor.importStems ({ lead }, 0, message, {}, nullptr, &approved)) << message;
        ASSERT_EQ (processor.samples.size(), 2u);

        for (int row = 0; row < 2; ++row)
        {
            const auto index = processor.cellTable[tanvo::cellIndex (0, row)];
            ASSERT_GE (index, 0);
            const auto& sample = processor.samples[(size_t) index];
            // A slice that ran on to the next included hit would contain the loud one and peak
            // near 0.8 instead of 0.1.
            EXPECT_NEAR (sample.peak, soft, 0.01f) << "row " << row << ": the loud hit after it stays out";
            // The next detected hit begins after 0.6 s, so 0.65 s leaves 50 ms of tolerance.
            // Cutting at the next included hit would allow up to 1.2 s for the first row.
            EXPECT_LE (sample.rawCapture.getNumSamples(), (int) std::llround (0.65 * performance.rate)) << "row " << row;
        }
    }
}

TEST (StemsImport, AutomaticImportPlacesHitsByPlayingPatternAndLeadGoesToSlotZero)
{
    // Three layers of four: only three blocks explain the long gaps, so the pattern decides.
    ThreeMicSession session (3, 4);
    TanvoAudioProcessor processor;
    juce::String message;

    // Lead given as the third stem: it takes slot 0, the others follow in their order.
    juce::Array<juce::File> files { session.room, session.second, session.lead };
    ASSERT_TRUE (processor.importStems (files, 2, message, {}, nullptr, nullptr)) << message;

    EXPECT_EQ (processor.slots[0].name, "Snare Top");
    EXPECT_EQ (processor.slots[1].name, "Room");
    EXPECT_EQ (processor.slots[2].name, "Snare Bottom");
    // Without an approved analysis there are no reviewed settings to keep, so the record stays
    // marked as not valid.
    EXPECT_FALSE (processor.importProcessing.valid);
    // The index refers to the list as it was passed in, not to the slot: the lead plays from slot
    // 0 but was file 2.
    EXPECT_EQ (processor.importProcessing.lead, 2);
    ASSERT_EQ (processor.samples.size(), 12u);
    EXPECT_EQ (processor.columns.load(), 3);
    EXPECT_EQ (processor.rows.load(), 4);
    EXPECT_TRUE (message.startsWith ("Imported 3 stems, sliced 12 hits into V3 x RR4 (HIGH layout confidence, AUTO retrigger "))
        << message;

    for (int k = 0; k < 12; ++k)
    {
        // Four repeats per layer here, so hit 5 belongs in column 1, row 1.
        const auto index = processor.cellTable[tanvo::cellIndex (k / 4, k % 4)];
        ASSERT_GE (index, 0);
        EXPECT_EQ (processor.samples[(size_t) index].sourceOrder, k);
    }
}

TEST (StemsImport, EveryFailureHasItsMessage)
{
    ThreeMicSession session;
    const auto rate = session.performance.rate;

    // The extension promises audio and the contents do not, so the failure has to come from
    // opening the file.
    const auto notAudio = session.scratch.file ("notes.wav");
    notAudio.replaceWithText ("not audio");

    const auto other = Performance::layered (2, 2);
    const auto at1Hz = session.scratch.file ("off1.wav");
    // The same audio as same.wav below, with a rate only 1 Hz higher: rates must match exactly,
    // not roughly.
    writeStem (at1Hz, renderStem (other, 1, 0, 1.0f, noisePeak, 5), rate + 1.0);
    const auto sameRate = session.scratch.file ("same.wav");
    writeStem (sameRate, renderStem (other, 1, 0, 1.0f, noisePeak, 5), rate);

    // Writes a second-long silent stem with one non-zero sample in the middle. The level is then
    // known exactly, while a single sample does not make a detectable hit.
    auto spike = [&] (const juce::String& name, float peak)
    {
        juce::AudioBuffer<float> audio (1, 48000);
        audio.clear();
        audio.setSample (0, 24000, peak);
        const auto file = session.scratch.file (name);
        // 32 bits keep peaks this close to a limit from being shifted by coarser sample steps.
        writeStem (file, audio, rate, 32);
        return file;
    };

    // These two straddle the lowest usable peak: 0.0017 is about -55.4 dBFS and is refused as
    // inaudible, 0.0018 is about -54.9 dBFS and gets as far as the search for hits.
    const auto quiet = spike ("quiet.wav", 0.0017f);
    const auto justAudible = spike ("audible.wav", 0.0018f);
    // This pair straddles the distance required from the noise floor. With the manual floor of -60
    // dB, a gain of 0.001, the peaks are 2.9 and 3 times the floor, and only the first is refused
    // as too close.
    const auto nearFloor = spike ("near.wav", 0.0029f);
    const auto aboveFloor = spike ("above.wav", 0.003f);

    // Hits loud enough to detect but whose slices stay below the level a sample needs.
    const auto faintPerformance = Performance::steady (3, 0.5, 0.004f);
    const auto faint = session.scratch.file ("faint.wav");
    writeStem (faint, renderStem (faintPerformance, 1, 0, 1.0f, 0.0f, 9), rate, 32);

    // Headers whose rate would size the analysis windows far beyond the file, or below any use.
    const auto absurdRate = writeWavClaimingRate (session.scratch.file ("absurd.wav"), 2000000000u);
    const auto tooSlow = writeWavClaimingRate (session.scratch.file ("slow.wav"), 4000u);
    // Accepted, where 4000 Hz is not, so the lowest usable rate lies above 4000 and no higher than
    // 8000.
    const auto slowest = writeWavClaimingRate (session.scratch.file ("slowest.wav"), 8000u);

    // One more than the limit of ten. The same readable file is repeated, so the number of stems
    // is what gets refused.
    juce::Array<juce::File> eleven;

    for (int i = 0; i < 11; ++i)
        eleven.add (session.lead);

    // One call of analyseStems with the message it must give. An empty message marks a case that
    // has to succeed.
    struct Case
    {
        juce::Array<juce::File> files;
        int lead;
        bool manualFloor;
        juce::String message;
    };

    const std::vector<Case> cases {
        { {}, 0, false, "Choose from 1 to 10 audio stems" },
        { eleven, 0, false, "Choose from 1 to 10 audio stems" },
        { session.files, 3, false, "Choose a lead stem" },
        { session.files, -1, false, "Choose a lead stem" },
        { { session.lead, notAudio }, 0, false, "Cannot read notes.wav" },
        { { session.lead, session.scratch.file ("missing.flac") }, 0, false, "Cannot read missing.flac" },
        { { sameRate, at1Hz }, 0, false, "All stems must use the same sample rate" },
        { { quiet }, 0, false, "No detectable audio in lead stem" },
        { { justAudible }, 0, false, "No hits detected in lead stem" },
        { { nearFloor }, 0, true, "Lead stem signal is too close to its noise floor" },
        { { aboveFloor }, 0, true, "No hits detected in lead stem" },
        { { faint }, 0, false, "Detected hits could not be measured" },
        { { absurdRate }, 0, false, "Cannot read absurd.wav" },
        { { tooSlow }, 0, false, "Cannot read slow.wav" },
        { { slowest }, 0, false, "" },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so neither settings nor results of an earlier one can
        // affect it.
        TanvoAudioProcessor processor;
        processor.requestedSettings.manualNoiseFloorEnabled = c.manualFloor;
        processor.requestedSettings.manualNoiseFloorDb = -60.0f;
        Analysis analysis;
        juce::String message;
        const auto ok = processor.analyseStems (c.files, c.lead, analysis, message, {});

        if (c.message.isEmpty())
        {
            EXPECT_TRUE (ok) << message;
        }
        else
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (message, c.message);
            // A refused analysis leaves the record with its default values: no hits and a single
            // column.
            EXPECT_TRUE (analysis.hits.empty());
            EXPECT_EQ (analysis.velocityColumns, 1);
        }
    }
}

TEST (StemsImport, ApprovedAnalysisIsCheckedAgainstStemsAndAssignments)
{
    ThreeMicSession session;
    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems (session.files, 0, analysis, message, {})) << message;

    // Builds a reviewed record: hit i is included and placed in cells[i], and hits beyond the list
    // are excluded. The analysis holds 12 hits, so six cells leave hits 6 to 11 out.
    auto withLayout = [&] (int V, int R, std::vector<std::pair<int, int>> cells)
    {
        auto a = analysis;
        a.velocityColumns = V;
        a.roundRobinRows = R;

        for (size_t i = 0; i < a.hits.size(); ++i)
        {
            auto& hit = a.hits[i];
            hit.included = i < cells.size();

            // Excluded hits never count, even where their cells collide.
            hit.velocityColumn = i < cells.size() ? cells[i].first : 0;
            hit.roundRobinRow = i < cells.size() ? cells[i].second : 0;
        }

        return a;
    };

    const std::vector<std::pair<int, int>> fiveOfSix { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 } };
    // A 3 x 2 matrix has six cells; (2, 1) is left without a hit.
    auto incomplete = withLayout (3, 2, fiveOfSix);
    // Six hits for six cells, so the count alone looks right. Cell (1, 1) is used twice and (2, 1)
    // stays empty, and the duplicate is what must be reported.
    auto duplicate = withLayout (3, 2, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 1, 1 } });
    // Columns run from 0 to 2, so 3 is the first one outside. The matrix is incomplete as well,
    // but the invalid position takes precedence in the message.
    auto columnOutside = withLayout (3, 2, { { 0, 0 }, { 1, 0 }, { 3, 0 } });
    auto negativeRow = withLayout (3, 2, { { 0, 0 }, { 1, -1 } });
    auto pastTheEnd = analysis;
    // A position equal to the length is one past the last sample, the smallest value that is out
    // of range.
    pastTheEnd.hits[4].sourceSample = analysis.leadLengthSamples;
    auto otherLead = analysis;
    otherLead.leadFileIndex = 1;
    auto otherLength = analysis;
    otherLength.leadLengthSamples += 1;
    auto fewerFiles = analysis;
    fewerFiles.sourceSizes.pop_back();
    auto sixOfSix = withLayout (3, 2, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } });

    const juce::String changed = "Source files changed after analysis; analyze them again";
    const juce::String invalid = "Import analysis contains an invalid hit assignment; analyze again";

    // Holds pointers to the records above, which must outlive the loop. The case that succeeds
    // stays last, as the checks after the loop read the library it installs.
    const std::vector<std::pair<const Analysis*, juce::String>> cases {
        { &incomplete, "Import analysis matrix is incomplete; choose a smaller matrix or refit" },
        { &duplicate, "Import analysis assigns multiple hits to one cell" },
        { &columnOutside, invalid },
        { &negativeRow, invalid },
        { &pastTheEnd, invalid },
        { &otherLead, changed },
        { &otherLength, changed },
        { &fewerFiles, changed },
        { &sixOfSix, "" },
    };

    for (const auto& [approved, expected] : cases)
    {
        const auto ok = processor.importStems (session.files, 0, message, {}, nullptr, approved);
        EXPECT_EQ (ok, expected.isEmpty()) << message;

        if (! expected.isEmpty())
        {
            EXPECT_EQ (message, expected);
        }
    }

    EXPECT_EQ (processor.columns.load(), 3);
    EXPECT_EQ (processor.rows.load(), 2);
    EXPECT_EQ (processor.samples.size(), 6u);

    // The same bytes saved again: only the modification time moves.
    session.second.setLastModificationTime (session.second.getLastModificationTime() + juce::RelativeTime::seconds (5.0));
    // This record was accepted a moment ago, so the changed time is the one thing that can refuse
    // it now.
    EXPECT_FALSE (processor.importStems (session.files, 0, message, {}, nullptr, &sixOfSix));
    EXPECT_EQ (message, changed);
}

TEST (StemsImport, FailedBuildLeavesThePreviousSessionAsItWas)
{
    ThreeMicSession session;
    TanvoAudioProcessor processor;
    juce::String message;

    // The previous session: the lead stem alone, imported automatically, then resized.
    ASSERT_TRUE (processor.importStems ({ session.lead }, 0, message, {}, nullptr, nullptr)) << message;
    // Twelve cells again, but 6 x 2 instead of the 4 x 3 of the new analysis, so a layout that
    // slipped through from the failed import would show.
    processor.setMatrixSize (6, 2);

    Analysis analysis;
    ASSERT_TRUE (processor.analyseStems (session.files, 0, analysis, message, {})) << message;

    // A reviewed hit moved into the digital silence at the end cannot be sliced.
    analysis.hits[5].sourceSample = analysis.leadLengthSamples - 24000;

    // Taken before the failing imports and compared after each of them. A new library must not
    // replace any of this until all of its samples are built.
    const auto before = processor.samples.size();
    const auto cells = processor.cellTable.entries;
    const auto revision = processor.libraryRevision.load();
    const auto stems = processor.loadedStems;
    const auto slotName = processor.slots[1].name;

    for (const auto fromInstrument : { false, true })
    {
        // Changes the wording of the failure, not its effect: 11 of 12 hits is refused in both
        // cases.
        analysis.midiScheduleAuthoritative = fromInstrument;
        EXPECT_FALSE (processor.importStems (session.files, 0, message, {}, nullptr, &analysis));
        EXPECT_EQ (message, fromInstrument ? "The instrument returned usable audio for 11 / 12 MIDI triggers"
                                           : "Could only build 11 / 12 reviewed audio hits");

        EXPECT_EQ (processor.samples.size(), before);
        EXPECT_EQ (processor.cellTable.entries, cells);
        EXPECT_EQ (processor.columns.load(), 6);
        EXPECT_EQ (processor.rows.load(), 2);
        EXPECT_EQ (processor.libraryRevision.load(), revision);
        EXPECT_EQ (processor.loadedStems, stems);
        EXPECT_EQ (processor.slots[1].name, slotName);
        // Bit 0 alone, for the single stem of the previous session. The failed import brought
        // three, which would have given 7.
        EXPECT_EQ (processor.importedSlotMask, 1);
        EXPECT_FALSE (processor.importProcessing.valid);
    }
}

TEST (StemsImport, AnImportExpectingAnOlderLibraryReplacesNothing)
{
    ThreeMicSession session;
    TanvoAudioProcessor processor;
    juce::String message;
    ASSERT_TRUE (processor.importStems ({ session.lead }, 0, message, {}, nullptr, nullptr)) << message;

    // A rebuild started on revision r must not install over a library that moved on to r + 1.
    const auto revision = processor.libraryRevision.load();
    const auto cells = processor.cellTable.entries;
    // The last argument is the revision the caller believes is current. A mismatch refuses the
    // import even though the stems themselves are fine.
    EXPECT_FALSE (processor.importStems (session.files, 0, message, {}, nullptr, nullptr, revision - 1));
    EXPECT_EQ (message, "The sample library changed while processing");
    EXPECT_EQ (processor.libraryRevision.load(), revision);
    EXPECT_EQ (processor.cellTable.entries, cells);

    EXPECT_TRUE (processor.importStems (session.files, 0, message, {}, nullptr, nullptr, revision)) << message;
    // A successful import moves the revision on by exactly one, while the refused one above left
    // it alone.
    EXPECT_EQ (processor.libraryRevision.load(), revision + 1);
}

TEST (StemsImport, MoreThan144HitsAreRefused)
{
    ScratchFolder scratch;

    // Both sides of the limit: 144 hits are the most that is accepted, 145 the first count
    // refused.
    for (const auto count : { 144, 145 })
    {
        // A hit each 0.25 s at one constant level, so the two files differ in the number of hits
        // and not in how hard they are to detect.
        const auto performance = Performance::steady (count, 0.25, 0.5f);
        const auto file = scratch.file ("steady" + juce::String (count) + ".flac");
        ASSERT_TRUE (writeStem (file, renderStem (performance, 1, 0, 1.0f, noisePeak, 7, 0, 0.01), performance.rate));

        TanvoAudioProcessor processor;
        Analysis analysis;
        juce::String message;
        const auto ok = processor.analyseStems ({ file }, 0, analysis, message, {});

        if (count == 144)
        {
            EXPECT_TRUE (ok) << message;
            EXPECT_EQ (analysis.hits.size(), 144u);
        }
        else
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (message, "Detected more than 144 hits; reduce the source or import a selected range");
        }
    }
}

TEST (StemsImport, AnalysisRecordDefaultsAndCopies)
{
    // A failed analysis is recognised by these values elsewhere in the tests, so a changed default
    // shows up here first.
    const Analysis fresh;
    EXPECT_EQ (fresh.velocityColumns, 1);
    EXPECT_EQ (fresh.roundRobinRows, 1);
    EXPECT_EQ (fresh.automaticRetriggerMs, 70);
    EXPECT_FLOAT_EQ (fresh.normalizationTargetDb, -1.0f);
    EXPECT_FLOAT_EQ (fresh.normalizationAmount, 1.0f);
    EXPECT_FLOAT_EQ (fresh.leadNoiseFloorGain, 1.0e-4f);
    EXPECT_EQ (fresh.sampleRate, 0.0);
    EXPECT_TRUE (fresh.sourceFiles.isEmpty());
    EXPECT_TRUE (fresh.hits.empty());

    Analysis a;
    TanvoAudioProcessor::StemOverview overview;
    overview.minima = { -1.0f, -0.5f };
    overview.maxima = { 1.0f, 0.5f };
    a.stemOverviews.push_back (overview);
    a.sourceFiles.add (juce::File ("/x/a.wav"));

    // Copies must own their overview data: writing to the copy may not reach the record it came
    // from.
    Analysis copy (a);
    copy.stemOverviews[0].minima[0] = 0.0f;
    EXPECT_FLOAT_EQ (a.stemOverviews[0].minima[0], -1.0f);

    // The copy is not read again after this, as a moved-from record has no contents to rely on.
    Analysis moved (std::move (copy));
    EXPECT_EQ (moved.stemOverviews[0].maxima.size(), 2u);
    EXPECT_EQ (moved.sourceFiles.size(), 1);
}

TEST (StemsImport, WideAndShortStemsInTheLayout)
{
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 4);
    const auto lead = scratch.file ("Kick In.wav");
    const auto wide = scratch.file ("Surround.wav");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));

    // Three channels, and it stops a second before the last hit.
    auto shortWide = renderStem (performance, 3, 48, 0.5f, noisePeak, 2);
    // The last argument keeps the existing audio, so the stem is trimmed and not cleared.
    shortWide.setSize (3, (int) performance.attacks.back() - (int) performance.rate, true);
    ASSERT_TRUE (writeStem (wide, shortWide, performance.rate));

    TanvoAudioProcessor processor;
    juce::String message;
    ASSERT_TRUE (processor.importStems ({ lead, wide }, 0, message, {}, nullptr, nullptr)) << message;
    ASSERT_EQ (processor.samples.size(), 12u);

    const auto& first = processor.samples.front();
    EXPECT_EQ (first.rawCapture.getNumChannels(), 3);   // 1 + the first two of three
    EXPECT_EQ (first.slotChannelStarts[1], 1);
    EXPECT_EQ (first.slotChannelCounts[1], 2);
    // A slot carries at most two channels, so the three-channel stem counts as stereo.
    EXPECT_TRUE (processor.slots[1].stereo.load());

    // The last hit lies past the end of the short stem: its slot is silent, so it holds no audio.
    const auto& last = processor.samples.back();
    // The capture keeps the channels of the short stem, filled with zeros, so the layout is the
    // same for all samples. The channel count of 0 below is what tells that the slot has no audio.
    EXPECT_EQ (last.rawCapture.getMagnitude (1, 0, last.rawCapture.getNumSamples()), 0.0f);
    EXPECT_EQ (last.slotChannelCounts[1], 0);
    EXPECT_GT (last.slotChannelCounts[0], 0);
}

TEST (StemsImport, StemFormatsIncludeCompressedOnes)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Whether Ogg and MP3 can be read depends on how JUCE is built and on the platform's codecs. A
    // build without them fails here, by extension, and not later when a stem cannot be read.
    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
}

TEST (StemsImport, NonFiniteSamplesOfAFloatStemAreReadAsSilence)
{
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    auto lead = renderStem (performance, 1, 0, 1.0f, noisePeak, 1);
    const auto hit = (int) performance.attacks[1];
    // The three bad values cover the places where they could spread: the attack that is measured,
    // the tail 3000 samples (62.5 ms) later and the stretch used to judge noise.
    lead.setSample (0, hit + 40, std::numeric_limits<float>::quiet_NaN()); // inside a hit
    lead.setSample (0, hit + 3000, std::numeric_limits<float>::infinity());
    lead.setSample (0, 100, -std::numeric_limits<float>::infinity()); // in the noise before the first hit

    const auto leadFile = scratch.file ("Lead.wav"), otherFile = scratch.file ("Other.wav");
    // 32-bit floating point is needed to carry these values, as integer samples have no way to
    // store NaN or infinity.
    ASSERT_TRUE (writeStem (leadFile, lead, performance.rate, 32));
    ASSERT_TRUE (writeStem (otherFile, renderStem (performance, 1, 48, 0.5f, noisePeak, 2), performance.rate, 32));

    // The fixture really holds them: a plain reader hands them out.
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // createReaderFor hands over ownership of the reader, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (leadFile));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> raw (1, performance.frames);
        reader->read (&raw, 0, performance.frames, 0, true, false);
        int nonFinite = 0;

        for (int i = 0; i < performance.frames; ++i)
            nonFinite += std::isfinite (raw.getSample (0, i)) ? 0 : 1;

        ASSERT_EQ (nonFinite, 3);
    }

    // Names just the lead, because the other stem holds finite samples throughout. It is appended
    // to the normal success message, as the import goes on.
    const juce::String note = "; non-finite samples read as silence in Lead.wav";
    const juce::Array<juce::File> files { leadFile, otherFile };
    TanvoAudioProcessor processor;
    juce::String message;
    Analysis analysis;

    ASSERT_TRUE (processor.analyseStems (files, 0, analysis, message, {})) << message;
    EXPECT_TRUE (message.startsWith ("Detected 6 hits") && message.endsWith (note)) << message;

    // One NaN in a sum makes the whole sum NaN, so finite levels for each hit show that the
    // samples were replaced before anything was measured.
    for (const auto& h : analysis.hits)
        EXPECT_TRUE (std::isfinite (h.peakDb) && std::isfinite (h.dynamicsDb) && std::isfinite (h.linkedPeakDb)
                     && std::isfinite (h.attackMass80Db));

    ASSERT_TRUE (processor.importStems (files, 0, message, {}, nullptr, nullptr)) << message;
    EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 6 hits") && message.endsWith (note)) << message;
    ASSERT_EQ (processor.samples.size(), 6u);

    const auto finite = [] (const auto& values)
    {
        return std::all_of (std::begin (values), std::end (values), [] (float v) { return std::isfinite (v); });
    };

    // Peaks, levels, the waveforms to draw and the audio itself are checked apart, since each is
    // stored separately in the sample.
    for (const auto& sample : processor.samples)
    {
        EXPECT_TRUE (std::isfinite (sample.peak) && std::isfinite (sample.rms));
        EXPECT_TRUE (finite (sample.slotPeaks) && finite (sample.slotRms));

        for (size_t s = 0; s < sample.slotWaveformMinimum.size(); ++s)
            EXPECT_TRUE (finite (sample.slotWaveformMinimum[s]) && finite (sample.slotWaveformMaximum[s]));

        for (int c = 0; c < sample.audio.getNumChannels(); ++c)
            EXPECT_TRUE (finite (std::vector<float> (sample.audio.getReadPointer (c),
                                                     sample.audio.getReadPointer (c) + sample.audio.getNumSamples())));
    }

    // What was imported is saved and opens again.
    const auto project = scratch.file ("nan.tanvo");
    ASSERT_TRUE (processor.saveProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    // A second processor, so that what it holds comes from the saved project and not from the
    // import above.
    TanvoAudioProcessor reopened;
    ASSERT_TRUE (reopened.loadProject (project, message, {})) << message;
    EXPECT_EQ (reopened.samples.size(), 6u);

    // A stem without them is imported without the note.
    ASSERT_TRUE (processor.importStems ({ otherFile }, 0, message, {}, nullptr, nullptr)) << message;
    EXPECT_FALSE (message.contains ("non-finite")) << message;
}
