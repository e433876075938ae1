#include <gtest/gtest.h>

#include "StemsFixture.h"
#include "analysis/StemOnsetLevels.h"
#include "analysis/StemScans.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockFrames = 65536;

/** Synthetic stem: uniform noise of a known peak on every channel, plus hits that start at a
    full cosine crest and ring down exponentially. */
struct StemBuilder
{
    StemBuilder (int channels, int frames, float noisePeak, juce::int64 seed = 11)
        : audio (channels, frames)
    {
        juce::Random random (seed);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, noisePeak * (random.nextFloat() * 2.0f - 1.0f));
    }

    StemBuilder& hit (int at, float amplitude, double decayMs = 30.0, double sampleRate = rate)
    {
        const double decayFrames = sampleRate * decayMs / 1000.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const float channelGain = ch == 0 ? 1.0f : 0.7f;

            for (int i = at; i < audio.getNumSamples(); ++i)
            {
                const double t = i - at;
                const double ring = std::exp (-t / decayFrames);

                if (ring < 1.0e-7)
                    break;

                audio.getWritePointer (ch)[i] += channelGain * amplitude * (float) (ring * std::cos (2.0 * juce::MathConstants<double>::pi * 180.0 * t / sampleRate));
            }
        }

        attacks.push_back (at);
        return *this;
    }

    juce::File write (const juce::String& name, double sampleRate = rate) const
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".wav");
        file.deleteFile();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            ADD_FAILURE() << "could not write " << name;

        return file;
    }

    juce::AudioBuffer<float> audio;
    std::vector<juce::int64> attacks;
};

std::unique_ptr<juce::AudioFormatReader> openStem (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}

/** Records every progress report. */
struct ProgressLog
{
    AnalysisProgressCallback callback()
    {
        return [this] (float value, const juce::String& caption)
        {
            values.push_back (value);
            captions.add (caption);
        };
    }

    bool nonDecreasing() const
    {
        return std::is_sorted (values.begin(), values.end());
    }

    std::vector<float> values;
    juce::StringArray captions;
};

float dB (float gain) { return 20.0f * std::log10 (gain); }

/** Levels the stems analysis derives from the lead stem's floor. */
struct DetectionLevels
{
    explicit DetectionLevels (const StemNoiseFloor& floor)
        : trigger (juce::jmax (std::pow (10.0f, 0.15f) * floor.peakGain, std::pow (10.0f, 0.45f) * floor.rmsGain, 0.001f)),
          reArm (juce::jmax (std::pow (10.0f, 6.0f / 20.0f) * floor.rmsGain, 0.5f * trigger))
    {
    }

    float trigger, reArm;
};

constexpr int windowFrames = 240; // 5 ms
constexpr int holdFrames = 4800;  // 100 ms
constexpr int oneMs = 48;

/** What the attack refinement uses of a scan: frames, channels, rate and trigger. */
OnsetScanSettings attackScan (juce::int64 frames, int channels, float trigger)
{
    OnsetScanSettings scan;
    scan.frames = frames;
    scan.channels = channels;
    scan.rate = rate;
    scan.triggerLevel = trigger;
    return scan;
}

/** Eight hits of very different strength, 1 to 1.3 s apart, over 10 s of noise. */
StemBuilder drumStem (int channels, float noisePeak = 0.001f)
{
    StemBuilder stem (channels, 480000, noisePeak);
    const int positions[] = { 30000, 91234, 150000, 212345, 270001, 340000, 400000, 447777 };
    const float levels[] = { 0.9f, 0.05f, 0.4f, 0.02f, 0.7f, 0.2f, 0.6f, 0.3f };

    for (int i = 0; i < 8; ++i)
        stem.hit (positions[i], levels[i]);

    return stem;
}
} // namespace

TEST (StemNoiseFloorScan, MeasuresTheFloorOfANoisyStemWithHits)
{
    const auto file = drumStem (2).write ("noisy-hits");
    auto reader = openStem (file);
    ASSERT_NE (reader, nullptr);

    ProgressLog progress;
    const auto floor = measureNoiseFloor (rate, blockFrames, progress.callback(), *reader, 2, 1, 3);

    // Uniform noise of peak 0.001 has an RMS of 0.001 / sqrt (3), about -64.8 dB.
    EXPECT_NEAR (dB (floor.rmsGain), dB (0.001f / std::sqrt (3.0f)), 0.5f);
    EXPECT_NEAR (dB (floor.peakGain), dB (0.001f), 0.5f);
    EXPECT_GE (floor.peakGain, floor.rmsGain);

    ASSERT_EQ (progress.values.size(), 8u); // 480000 frames in blocks of 65536
    EXPECT_TRUE (progress.nonDecreasing());
    EXPECT_NEAR (progress.values.back(), 0.05f + 0.25f * 2.0f / 3.0f, 1e-6f);
    for (const auto& caption : progress.captions)
        EXPECT_EQ (caption, "ANALYZING NOISE 2/3");
}

TEST (StemNoiseFloorScan, ReadsOnlyTheChannelsOfTheSlot)
{
    // The second channel is far louder; a mono slot must not hear it.
    auto stem = drumStem (2);
    juce::Random random (5);
    for (int i = 0; i < stem.audio.getNumSamples(); ++i)
        stem.audio.setSample (1, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));

    auto reader = openStem (stem.write ("loud-right"));
    const auto mono = measureNoiseFloor (rate, blockFrames, {}, *reader, 1, 0, 1);
    const auto stereo = measureNoiseFloor (rate, blockFrames, {}, *reader, 2, 0, 1);
    const auto clamped = measureNoiseFloor (rate, blockFrames, {}, *reader, 7, 0, 1);

    EXPECT_NEAR (dB (mono.rmsGain), -64.8f, 0.5f);
    EXPECT_GT (stereo.rmsGain, 10.0f * mono.rmsGain);
    EXPECT_EQ (clamped.rmsGain, stereo.rmsGain);
}

TEST (StemNoiseFloorScan, EdgeCases)
{
    // Ten 50 ms windows of constant level: the quietest three are kept and the floor is the third.
    StemBuilder tenWindows (1, 24000, 0.0f);
    const float windowLevels[] = { 0.5f, 0.01f, 0.2f, 0.02f, 0.3f, 0.03f, 0.4f, 0.05f, 0.6f, 0.7f };
    for (int w = 0; w < 10; ++w)
        for (int i = 0; i < 2400; ++i)
            tenWindows.audio.setSample (0, w * 2400 + i, windowLevels[w]);

    // The quietest window carries one loud click: peaks are ranked on their own, so the peak
    // floor is that click even though the window's RMS stays the lowest.
    tenWindows.audio.setSample (0, 2400 + 1000, 0.25f);

    StemBuilder silent (2, 48000, 0.0f);
    StemBuilder loud (1, 48000, 0.0f);
    for (int i = 0; i < 48000; ++i)
        loud.audio.setSample (0, i, (i / 24) % 2 == 0 ? 0.9f : -0.9f);

    StemBuilder tooShort (1, 599, 0.0f), quarterWindow (1, 600, 0.0f);
    for (auto* stem : { &tooShort, &quarterWindow })
        for (int i = 0; i < stem->audio.getNumSamples(); ++i)
            stem->audio.setSample (0, i, 0.01f);

    struct Case { const char* name; const StemBuilder* stem; float rms, peak; };
    const float minus96 = std::pow (10.0f, -96.0f / 20.0f);
    const float minus6 = std::pow (10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        { "ten-windows", &tenWindows, 0.03f, 0.25f },
        { "silent", &silent, minus96, minus96 },
        { "loud", &loud, minus6, minus6 },
        { "too-short", &tooShort, 1.0e-4f, 1.0e-4f },
        { "quarter-window", &quarterWindow, 0.01f, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = openStem (c.stem->write (c.name));
        ASSERT_NE (reader, nullptr);
        const auto floor = measureNoiseFloor (rate, blockFrames, {}, *reader, c.stem->audio.getNumChannels(), 0, 1);
        EXPECT_NEAR (floor.rmsGain, c.rms, c.rms * 0.01f);
        EXPECT_NEAR (floor.peakGain, c.peak, c.peak * 0.01f);
    }

    EXPECT_NEAR (minus96, 1.585e-5f, 1e-8f);
}

TEST (StemOnsetScan, FindsEveryHitOnceAndRefinesItToTheAttack)
{
    // With a quiet floor (-68 dB peak) the quiet level of the refinement lies above every noise
    // sample, so the attack is found to the frame. With louder noise the quiet level, held at
    // half the trigger, sits below the noise peaks: the start may then land in the noise up to
    // 20 ms early, but never inside the attack.
    struct Case { int channels; float noisePeak; int allowedEarly; };
    const Case cases[] = { { 1, 0.0004f, oneMs }, { 2, 0.0004f, oneMs }, { 1, 0.001f, 960 }, { 2, 0.001f, 960 } };

    for (const auto& c : cases)
    {
        const int channels = c.channels;
        SCOPED_TRACE (juce::String (channels) + " channels, noise " + juce::String (c.noisePeak));
        const auto stem = drumStem (channels, c.noisePeak);
        auto reader = openStem (stem.write ("lead-" + juce::String (channels)));
        ASSERT_NE (reader, nullptr);

        const auto floor = measureNoiseFloor (rate, blockFrames, {}, *reader, channels, 0, 1);
        const DetectionLevels levels (floor);
        const auto frames = reader->lengthInSamples;

        ProgressLog scanProgress;
        const auto onsets = scanLeadStemOnsets (*reader, { frames, blockFrames, channels, rate, windowFrames, holdFrames, levels.trigger, levels.reArm },
                                                { scanProgress.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" });

        ASSERT_EQ (onsets.size(), stem.attacks.size());

        for (size_t i = 0; i < onsets.size(); ++i)
        {
            // The scan reports the first frame of the 5 ms window that crossed the trigger.
            EXPECT_GE (onsets[i], stem.attacks[i] - windowFrames);
            EXPECT_LE (onsets[i], stem.attacks[i] + oneMs);
        }

        EXPECT_TRUE (scanProgress.nonDecreasing());
        EXPECT_FLOAT_EQ (scanProgress.values.back(), 0.47f);
        EXPECT_GE (scanProgress.values.front(), 0.36f);
        EXPECT_EQ (scanProgress.captions[0], "ANALYZING STRUCTURE");

        ProgressLog refineProgress;
        const auto attacks = refineAttackStarts (*reader, attackScan (frames, channels, levels.trigger), floor.rmsGain, onsets,
                                                 { refineProgress.callback(), 0.47f, 0.48f, "REFINING ATTACKS" });

        ASSERT_EQ (attacks.size(), stem.attacks.size());

        for (size_t i = 0; i < attacks.size(); ++i)
        {
            EXPECT_GE (attacks[i], stem.attacks[i] - c.allowedEarly) << "hit " << i;
            EXPECT_LE (attacks[i], stem.attacks[i] + oneMs) << "hit " << i;
        }

        ASSERT_EQ (refineProgress.values.size(), onsets.size());
        EXPECT_FLOAT_EQ (refineProgress.values.back(), 0.48f);
        EXPECT_TRUE (refineProgress.nonDecreasing());
    }
}

TEST (StemOnsetScan, SpacingAndReArmRules)
{
    // Fixed levels well above the noise; the second hit lands some time after the first.
    const float trigger = 0.0016f, reArm = 0.00115f;

    struct Case { double secondAfterMs; double decayMs; int hold; size_t expected; };
    const Case cases[] = {
        { 150.0, 30.0, holdFrames, 1 }, // tail still above the re-arm level: not listed
        { 400.0, 30.0, holdFrames, 2 }, // tail quiet for 100 ms before the second hit
        { 10.0, 0.5, 1, 1 },            // re-armed, but closer than 20 ms to the previous onset
        { 25.0, 0.5, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondAfterMs);
        StemBuilder stem (1, 96000, 0.001f);
        const int second = 24000 + (int) std::lround (c.secondAfterMs * 48.0);
        stem.hit (24000, 0.5f, c.decayMs).hit (second, 0.5f, c.decayMs);
        auto reader = openStem (stem.write ("spacing"));

        const auto onsets = scanLeadStemOnsets (*reader, { reader->lengthInSamples, blockFrames, 1, rate, windowFrames, c.hold, trigger, reArm },
                                                { {}, 0.0f, 1.0f, "X" });
        EXPECT_EQ (onsets.size(), c.expected);

        for (auto onset : onsets)
            EXPECT_TRUE (std::abs (onset - (24000 - windowFrames + 1)) <= oneMs
                         || std::abs (onset - (second - windowFrames + 1)) <= oneMs) << onset;
    }
}

TEST (StemOnsetScan, AHitOnTheFirstFrameGivesOnsetZero)
{
    StemBuilder stem (2, 48000, 0.0004f);
    stem.hit (0, 0.8f).hit (30000, 0.8f);
    auto reader = openStem (stem.write ("first-frame"));

    const auto onsets = scanLeadStemOnsets (*reader, { reader->lengthInSamples, blockFrames, 2, rate, windowFrames, holdFrames, 0.001f, 0.0005f },
                                            { {}, 0.0f, 1.0f, "X" });
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_EQ (onsets[0], 0);

    const auto attacks = refineAttackStarts (*reader, attackScan (reader->lengthInSamples, 2, 0.001f), 0.00023f, onsets, { {}, 0.0f, 1.0f, "X" });
    ASSERT_EQ (attacks.size(), 2u);
    EXPECT_EQ (attacks[0], 0);
    EXPECT_LE (std::abs (attacks[1] - 30000), oneMs);
}

TEST (StemOnsetScan, StopsAfter145Onsets)
{
    // 160 hits, 0.2 s apart, at 8 kHz.
    const double lowRate = 8000.0;
    StemBuilder stem (1, 160 * 1600 + 1600, 0.001f);
    for (int i = 0; i < 160; ++i)
        stem.hit (800 + i * 1600, 0.5f, 10.0, lowRate);

    auto reader = openStem (stem.write ("many-hits", lowRate));
    ProgressLog progress;
    const auto onsets = scanLeadStemOnsets (*reader, { reader->lengthInSamples, blockFrames, 1, lowRate, 40, 800, 0.0016f, 0.00115f },
                                            { progress.callback(), 0.2f, 0.6f, "ANALYZING STRUCTURE" });

    ASSERT_EQ (onsets.size(), 145u);
    EXPECT_TRUE (std::is_sorted (onsets.begin(), onsets.end()));
    EXPECT_LE (std::abs (onsets.back() - stem.attacks[144]), 40);
    EXPECT_FLOAT_EQ (progress.values.back(), 0.6f);
}

TEST (StemOnsetScan, FramesInMemoryGiveWhatTheFileGives)
{
    // The scan and the refinement of a lead already decoded: the same onsets, attacks and progress
    // as reading the file, including a scan that stops at its onset limit inside a block.
    const double lowRate = 8000.0;
    StemBuilder many (1, 160 * 1600 + 1600, 0.001f);

    for (int i = 0; i < 160; ++i)
        many.hit (800 + i * 1600, 0.5f, 10.0, lowRate);

    struct Case
    {
        const char* name;
        StemBuilder stem;
        double rate;
        int window, hold;
    };

    Case cases[] = { { "mono", drumStem (1), rate, windowFrames, holdFrames },
                     { "stereo", drumStem (2), rate, windowFrames, holdFrames },
                     { "onset limit", many, lowRate, 40, 800 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = openStem (c.stem.write (juce::String ("in-memory-") + c.name, c.rate));
        ASSERT_NE (reader, nullptr);
        const auto channels = c.stem.audio.getNumChannels();
        const auto frames = reader->lengthInSamples;

        juce::AudioBuffer<float> decoded (channels, (int) frames);
        ASSERT_TRUE (reader->read (&decoded, 0, (int) frames, 0, true, true));

        const OnsetScanSettings scan { frames, blockFrames, channels, c.rate, c.window, c.hold, 0.0016f, 0.00115f };
        ProgressLog fromFile, fromMemory;
        const auto expected = scanLeadStemOnsets (*reader, scan, { fromFile.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" });
        const auto onsets = scanLeadStemOnsets (decoded, scan, { fromMemory.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" });
        ASSERT_GE (expected.size(), 8u);
        EXPECT_EQ (onsets, expected);

        const auto expectedAttacks = refineAttackStarts (*reader, scan, 0.0002f, expected, { fromFile.callback(), 0.47f, 0.48f, "REFINING ATTACKS" });
        const auto attacks = refineAttackStarts (decoded, scan, 0.0002f, expected, { fromMemory.callback(), 0.47f, 0.48f, "REFINING ATTACKS" });
        EXPECT_EQ (attacks, expectedAttacks);
        EXPECT_EQ (fromMemory.values, fromFile.values);
        EXPECT_EQ (fromMemory.captions, fromFile.captions);
    }
}

TEST (StemAttackRefinement, DropsSilentCandidatesAndMergesDuplicates)
{
    StemBuilder stem (1, 96000, 0.0004f);
    stem.hit (30000, 0.6f);
    auto reader = openStem (stem.write ("refine"));
    const auto frames = reader->lengthInSamples;
    const float trigger = 0.001f, noiseRms = 0.00023f;

    EXPECT_TRUE (refineAttackStarts (*reader, attackScan (frames, 1, trigger), noiseRms, {}, { {}, 0.0f, 1.0f, "X" }).empty());

    // One candidate in plain noise, two that both lead to the one hit.
    ProgressLog progress;
    const std::vector<juce::int64> candidates { 5000, 30000 - 100, 30000 + 5 };
    const auto attacks = refineAttackStarts (*reader, attackScan (frames, 1, trigger), noiseRms, candidates,
                                             { progress.callback(), 0.47f, 0.48f, "REFINING ATTACKS" });

    ASSERT_EQ (attacks.size(), 1u);
    EXPECT_LE (std::abs (attacks[0] - 30000), oneMs) << attacks[0];

    // The noise-only candidate reports nothing; the other two report their own step.
    ASSERT_EQ (progress.values.size(), 2u);
    EXPECT_NEAR (progress.values[0], 0.47f + 0.01f * 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR (progress.values[1], 0.48f, 1e-6f);
    EXPECT_EQ (progress.captions[1], "REFINING ATTACKS");

    // A candidate past the end of the stem finds nothing to refine.
    EXPECT_TRUE (refineAttackStarts (*reader, attackScan (frames, 1, trigger), noiseRms, { frames + 10 }, { {}, 0.0f, 1.0f, "X" }).empty());
}

using tanvo::test::FailingReader;

TEST (StemScansReadFailure, AFailedReadEndsTheScanInsteadOfUsingUndefinedAudio)
{
    // Hits at 30000, 91234 and 150000 lie in the first three blocks; everything from frame
    // 196608 on (the fourth block) fails to read, and is loud noise that must not be measured.
    auto stem = drumStem (1);
    juce::Random random (9);
    for (int i = 196608; i < stem.audio.getNumSamples(); ++i)
        stem.audio.setSample (0, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    FailingReader reader (stem.audio, 200000);

    ProgressLog progress;
    const auto floor = measureNoiseFloor (rate, blockFrames, progress.callback(), reader, 1, 0, 1);
    EXPECT_NEAR (dB (floor.rmsGain), dB (0.001f / std::sqrt (3.0f)), 0.5f);
    EXPECT_EQ (progress.values.size(), 3u);

    const auto onsets = scanLeadStemOnsets (reader, { reader.lengthInSamples, blockFrames, 1, rate, windowFrames, holdFrames, 0.0016f, 0.00115f },
                                            { {}, 0.0f, 1.0f, "X" });
    ASSERT_EQ (onsets.size(), 3u);

    const auto attacks = refineAttackStarts (reader, attackScan (reader.lengthInSamples, 1, 0.0016f), 0.00058f, { onsets[0], 300000 },
                                             { {}, 0.0f, 1.0f, "X" });
    ASSERT_EQ (attacks.size(), 1u);
    EXPECT_LE (attacks[0], 30000 + oneMs);
    EXPECT_GE (attacks[0], 30000 - 960);
}

TEST (StemOnsetScan, ASummaryOfTheLevelsGivesTheFrameByFrameScan)
{
    // The scan of a lead in memory walks a summary of its running sum and revisits only the
    // stretches that cross a level; it must find what the frame-by-frame scan of the same audio
    // finds, with the same progress, whatever the levels, window, hold and blocks. So must the
    // scan of a lead not kept in memory, which reads those stretches from its file.
    const double lowRate = 8000.0;
    StemBuilder many (1, 160 * 1600 + 1600, 0.001f);

    for (int i = 0; i < 160; ++i)
        many.hit (800 + i * 1600, 0.5f, 10.0, lowRate);

    // Noise whose RMS hovers at the re-arm level, with hits of every strength in it.
    StemBuilder hovering (2, 300000, 0.002f, 23);
    for (int i = 0; i < 12; ++i)
        hovering.hit (10000 + i * 24000, 0.003f + 0.02f * (float) (i % 4), 3.0 + i);

    // A click before the window is full (only the first frames' shorter average reaches the
    // trigger), digital silence, then noise and hits, and loud audio that drives the sum high.
    StemBuilder silentStart (1, 200000, 0.0f);
    silentStart.audio.setSample (0, 5, 0.01f);
    juce::Random random (3);
    for (int i = 100000; i < 200000; ++i)
        silentStart.audio.setSample (0, i, 0.001f * (random.nextFloat() * 2.0f - 1.0f));
    for (int i = 150000; i < 160000; ++i)
        silentStart.audio.setSample (0, i, i % 2 == 0 ? 0.99f : -0.99f);
    silentStart.hit (120000, 0.4f).hit (170000, 0.4f);

    // Bursts of every strength at random spacings around the hold, over noise whose RMS hovers at
    // the re-arm level: which bursts fire depends on every quiet frame being counted.
    StemBuilder bursts (1, 480000, 0.001f, 31);
    juce::Random spacing (17);
    for (int at = 1000; at < 470000; at += 2000 + spacing.nextInt (8000))
        bursts.hit (at, 0.001f + 0.05f * spacing.nextFloat(), 1.0 + 40.0 * std::pow (spacing.nextFloat(), 2.0f));

    // Loud and quiet runs that begin exactly on stretch boundaries (window 240): a stretch all
    // above the re-arm level must reset the quiet count that the quiet stretch before it left.
    StemBuilder boundaries (1, 12000, 0.0f);
    for (const auto& [from, to] : { std::pair<int, int> { 100, 400 }, { 2048, 3857 }, { 8000, 8100 } })
        for (int i = from; i < to; ++i)
            boundaries.audio.setSample (0, i, 0.5f);

    auto nonFinite = drumStem (1);
    nonFinite.audio.setSample (0, 100000, std::numeric_limits<float>::quiet_NaN());

    auto huge = drumStem (2);
    huge.audio.setSample (1, 200000, 3.0e38f);

    const auto mono = drumStem (1), stereo = drumStem (2);

    struct Case
    {
        const char* name;
        const StemBuilder& stem;
        double rate;
        int block, window, hold;
        float trigger, reArm;
    };

    const Case cases[] = {
        { "mono", mono, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
        { "stereo", stereo, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
        { "hovering at the re-arm level", hovering, rate, blockFrames, windowFrames, holdFrames, 0.004f, 0.0016f },
        { "bursts", bursts, rate, blockFrames, windowFrames, holdFrames, 0.002f, 0.00064f },
        { "bursts, short hold", bursts, rate, blockFrames, windowFrames, 700, 0.002f, 0.00059f },
        { "re-arm level above the trigger", hovering, rate, blockFrames, windowFrames, 1, 0.003f, 0.01f },
        { "re-arm level above the trigger, held", hovering, rate, blockFrames, windowFrames, 300, 0.003f, 0.01f },
        { "window longer than a stretch", stereo, rate, blockFrames, 3000, 50, 0.0016f, 0.00115f },
        { "blocks not on stretches", hovering, rate, 1000, windowFrames, 4801, 0.004f, 0.0016f },
        { "runs on stretch boundaries", boundaries, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
        { "no hold", mono, rate, 4097, windowFrames, 0, 0.0016f, 0.00115f },
        { "silence, then a loud stretch", silentStart, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
        { "onset limit", many, lowRate, blockFrames, 40, 800, 0.0016f, 0.00115f },
        { "not a number", nonFinite, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
        { "overflowing square", huge, rate, blockFrames, windowFrames, holdFrames, 0.0016f, 0.00115f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& audio = c.stem.audio;
        const auto channels = audio.getNumChannels();
        FailingReader reader (audio, std::numeric_limits<juce::int64>::max());
        const OnsetScanSettings scan { reader.lengthInSamples, c.block, channels, c.rate, c.window, c.hold, c.trigger, c.reArm };

        ProgressLog fromFile, fromMemory, fromPieces;
        const auto expected = scanLeadStemOnsets (reader, scan, { fromFile.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" });
        EXPECT_EQ (scanLeadStemOnsets (audio, scan, { fromMemory.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" }), expected);
        EXPECT_EQ (fromMemory.values, fromFile.values);
        EXPECT_EQ (fromMemory.captions, fromFile.captions);

        // The summary taken in the uneven pieces a decoder hands over.
        OnsetLevelSummary summary (scan);
        for (juce::int64 end = 777; summary.framesAdded() < scan.frames; end += 65536 + 777)
            summary.addFrames (audio, juce::jmin (end, scan.frames));

        EXPECT_EQ (scanLeadStemOnsets (audio, scan, summary, { fromPieces.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" }), expected);
        EXPECT_EQ (fromPieces.values, fromFile.values);

        // The summary taken block by block by a pass that keeps no frames (blocks shorter than the
        // window among them), and the scan reading from the file only the stretches it walks.
        OnsetLevelSummary streamed (scan);
        const int blockSizes[] = { 777, 65536, 100, 4099, 1 };

        for (size_t k = 0; streamed.framesAdded() < scan.frames; ++k)
        {
            const auto position = streamed.framesAdded();
            const auto count = (int) juce::jmin ((juce::int64) blockSizes[k % std::size (blockSizes)], scan.frames - position);
            juce::AudioBuffer<float> block (channels, count);

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, audio, ch, (int) position, count);

            streamed.addBlock (block, count, position);
        }

        ProgressLog fromReads;
        EXPECT_EQ (scanLeadStemOnsets (reader, scan, streamed, { fromReads.callback(), 0.36f, 0.47f, "ANALYZING STRUCTURE" }), expected);
        EXPECT_EQ (fromReads.values, fromFile.values);
        EXPECT_EQ (fromReads.captions, fromFile.captions);
    }
}

TEST (StemOnsetScan, AnOnsetSummaryPastItsMostStretchesIsGivenUpAndLetGo)
{
    // A lead longer than the summary may hold: nothing is kept of it, and it stays short of the
    // lead, so that the scan reads the lead itself.
    const auto frames = (juce::int64) OnsetLevelSummary::stretchFrames * 10;
    juce::AudioBuffer<float> audio (1, (int) frames);
    juce::Random random (7);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, random.nextFloat() - 0.5f);

    const OnsetScanSettings scan { frames, 1024, 1, 48000.0, 480, 2400, 0.0016f, 0.00115f };

    OnsetLevelSummary whole (scan, 10), given (scan, 4);
    whole.addFrames (audio, frames);
    EXPECT_EQ (whole.framesAdded(), frames);
    EXPECT_EQ (whole.stretchCount(), (size_t) 10);

    for (juce::int64 at = 0; at < frames; at += 1000)
    {
        const auto count = (int) juce::jmin ((juce::int64) 1000, frames - at);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 1, (int) at, count);
        given.addBlock (block, count, at);
    }

    EXPECT_EQ (given.framesAdded(), (juce::int64) OnsetLevelSummary::stretchFrames * 4);
    EXPECT_EQ (given.stretchCount(), (size_t) 0);
}
