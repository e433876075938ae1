#include <gtest/gtest.h>

#include "analysis/SampleBuilding.h"
#include "processor/TanvoAudioProcessor.h"

namespace
{
SlotChannelLayout monoLayout()
{
    SlotChannelLayout layout;
    layout.channelStart.fill (-1);
    layout.channelStart[0] = 0;
    layout.channelCount[0] = 1;
    layout.totalChannels = 1;
    return layout;
}

/** Silence, then a hit whose first frame is the attack, decaying slowly. */
juce::AudioBuffer<float> hitAt (int attack, int length, float level = 0.5f, float noise = 0.0f)
{
    juce::AudioBuffer<float> buffer (1, length);

    for (int i = 0; i < length; ++i)
    {
        const auto n = noise * ((i * 7919) % 13 - 6) / 6.0f;
        buffer.setSample (0, i, i < attack ? n : level * std::exp (-(float) (i - attack) / 20000.0f) * ((i % 2) ? 1.0f : -1.0f));
    }

    return buffer;
}

struct Slice
{
    juce::AudioBuffer<float> audio;
    float peak = 0, rms = 0;
    int offset = 0, attack = -1;
    TanvoAudioProcessor::SlotFrames ends {}, detected {}, fades {};
};

Slice slice (const TanvoAudioProcessor& p, const juce::AudioBuffer<float>& source, const ProcessingSettings& settings, int searchStart = 0,
             bool lowThreshold = false)
{
    tanvo::SliceRequest request (source, source.getNumSamples(), searchStart, monoLayout(), 48000.0, settings);
    request.lowThreshold = lowThreshold;
    auto cut = p.buildSampleSlice (request);
    Slice s;
    s.audio = std::move (cut.audio);
    s.peak = cut.peak;
    s.rms = cut.rms;
    s.offset = cut.appliedOffset;
    s.attack = cut.attack;
    s.ends = cut.appliedEnds;
    s.detected = cut.detectedEnds;
    s.fades = cut.fadeOuts;
    return s;
}
} // namespace

TEST (SampleBuilding, AttackStartRules)
{
    const auto layout = monoLayout();

    // Crossing directly after a quiet run: the attack is the crossing frame itself.
    EXPECT_EQ (tanvo::findAttackStart (hitAt (1000, 4000), 4000, 0, layout, 48000.0, 1.0e-4f, false), 1000);
    // A search start beyond the audio is limited to the last frame; the backward scan still finds the attack.
    EXPECT_EQ (tanvo::findAttackStart (hitAt (1000, 4000), 4000, 999999, layout, 48000.0, 1.0e-4f, false), 1000);
    EXPECT_EQ (tanvo::findAttackStart (hitAt (1000, 4000), 4000, -50, layout, 48000.0, 1.0e-4f, false), 1000);
    // No quiet run of 0.5 ms before the crossing: frame 0.
    EXPECT_EQ (tanvo::findAttackStart (hitAt (1000, 4000, 0.5f, 0.05f), 4000, 0, layout, 48000.0, 1.0e-4f, false), 0);
    // Nothing above 1e-6: no attack.
    juce::AudioBuffer<float> silent (1, 1000);
    silent.clear();
    EXPECT_EQ (tanvo::findAttackStart (silent, 1000, 0, layout, 48000.0, 1.0e-4f, false), -1);
    // A hit of peak 1e-4 is found only with the low threshold (0.018 x peak instead of 0.0018).
    EXPECT_EQ (tanvo::findAttackStart (hitAt (500, 3000, 1.0e-4f), 3000, 0, layout, 48000.0, 1.0e-6f, false), -1);
    EXPECT_EQ (tanvo::findAttackStart (hitAt (500, 3000, 1.0e-4f), 3000, 0, layout, 48000.0, 1.0e-6f, true), 500);
}

TEST (SampleBuilding, StartOffsetAndManualEnds)
{
    TanvoAudioProcessor p;
    ProcessingSettings settings;
    settings.slots[0].manual = true;
    settings.slots[0].endMs = 1000;

    auto s = slice (p, hitAt (5000, 96000), settings);
    EXPECT_EQ (s.attack, 5000);
    EXPECT_EQ (s.offset, -240) << "-5 ms at 48 kHz";
    EXPECT_EQ (s.ends[0], 48240) << "the manual end counts from the attack";
    EXPECT_EQ (s.audio.getNumSamples(), 48240);

    // An attack at frame 100: the start cannot go below 0.
    s = slice (p, hitAt (100, 96000), settings);
    EXPECT_EQ (s.attack, 100);
    EXPECT_EQ (s.offset, -100);

    // 2.5 frames of offset round to even: -0.0520833 ms x 48 = -2.5 -> -2.
    settings.startOffsetMs = 0;
    EXPECT_EQ (tanvo::millisecondsToFrames (-0.0520833333333333, 48000.0), -2);
    EXPECT_EQ (tanvo::millisecondsToFrames (5.0, 44100.0), 220) << "220.5 frames, ties to even";
}

TEST (SampleBuilding, AutomaticEndsAndFades)
{
    TanvoAudioProcessor p;
    ProcessingSettings settings;
    settings.autoEndPadMs = 100;

    // Never above the threshold ratio after the start (a silent tail after a one-frame click):
    // detected end 1, applied end 1 + pad.
    juce::AudioBuffer<float> click (1, 48000);
    click.clear();
    click.setSample (0, 1000, 0.5f);
    settings.startOffsetMs = 1; // the start lies after the click: nothing above the floor
    auto s = slice (p, click, settings);
    EXPECT_EQ (s.detected[0], 1);
    EXPECT_EQ (s.ends[0], 1 + 4800);

    // Every curve ends at 0; the smooth curve is 0.5 in the middle of the fade.
    for (int curve = 0; curve < 3; ++curve)
    {
        EXPECT_FLOAT_EQ (tanvo::fadeGainAt (99, 100, 11, curve), 0.0f);
        EXPECT_FLOAT_EQ (tanvo::fadeGainAt (89, 100, 11, curve), 1.0f);
    }

    EXPECT_FLOAT_EQ (tanvo::fadeGainAt (94, 100, 11, 1), 0.5f);
    EXPECT_FLOAT_EQ (tanvo::fadeGainAt (94, 100, 11, 0), 0.5f);
    EXPECT_FLOAT_EQ (tanvo::fadeGainAt (94, 100, 11, 2), 0.25f);

    // A sliced hit: last frame of the slot is 0 and the fade is cut to the slot's length.
    settings = ProcessingSettings();
    settings.slots[0].manual = true;
    settings.slots[0].endMs = 20;
    settings.slots[0].fadeMs = 5000;
    s = slice (p, hitAt (2000, 48000), settings);
    ASSERT_GT (s.ends[0], 0);
    EXPECT_EQ (s.fades[0], s.ends[0]);
    EXPECT_EQ (s.audio.getSample (0, s.ends[0] - 1), 0.0f);
}

TEST (SampleBuilding, LevelsAndOverviewDropSilentSlots)
{
    TanvoAudioProcessor::SampleRecord record;
    record.audio.setSize (2, 1024);
    record.audio.clear();

    for (int i = 0; i < 1024; ++i)
        record.audio.setSample (0, i, i == 600 ? -0.75f : 0.25f);

    record.slotChannelStarts[0] = 0;
    record.slotChannelCounts[0] = 1;
    record.slotChannelStarts[1] = 1;
    record.slotChannelCounts[1] = 1;
    record.slotAppliedEndSamples[1] = 100;
    record.computeLevelsAndOverview();

    EXPECT_FLOAT_EQ (record.slotPeaks[0], 0.75f);
    EXPECT_EQ (record.slotChannelCounts[1], 0) << "a silent slot is dropped";
    EXPECT_EQ (record.slotAppliedEndSamples[1], 0);
    EXPECT_FLOAT_EQ (record.slotWaveformMinimum[0][300], -0.75f); // frame 600 lies in part 300 of 512
    EXPECT_FLOAT_EQ (record.slotWaveformMaximum[0][0], 0.25f);
    EXPECT_FLOAT_EQ (record.slotWaveformMinimum[0][0], 0.0f) << "a minimum is never above 0";
}

TEST (SampleBuilding, NoiseFloorRuleOrder)
{
    TanvoAudioProcessor p;
    p.setNoiseFloor (2, { -20.0f, true }); // learned above the limit
    p.setNoiseFloor (3, { -120.0f, true });
    TanvoAudioProcessor::SlotGains gains;
    gains.fill (0.0f);
    gains[1] = 0.002f;

    ProcessingSettings manual;
    manual.manualNoiseFloorEnabled = true;
    ProcessingSettings learned;

    struct Case { const char* what; ProcessingSettings settings; float manualDb; const TanvoAudioProcessor::SlotGains* gains; int slot; float expected; };
    const Case cases[] = {
        { "manual beats the caller's gains", manual, -40.0f, &gains, 1, 0.01f },
        { "manual is limited to -10 dB", manual, 0.0f, nullptr, 0, std::pow (10.0f, -0.5f) },
        { "manual below -96 dB counts as -96", manual, -150.0f, nullptr, 0, std::pow (10.0f, -96.0f / 20.0f) },
        { "manual NaN gives the smallest gain", manual, std::numeric_limits<float>::quiet_NaN(), nullptr, 0, 1.0e-6f },
        { "caller gain, at least 1e-6", learned, 0.0f, &gains, 1, 0.002f },
        { "caller gain of 0 is raised", learned, 0.0f, &gains, 0, 1.0e-6f },
        { "never learned reads -80 dB", learned, 0.0f, nullptr, 0, 1.0e-4f },
        { "learned floor limited to -30 dB", learned, 0.0f, nullptr, 2, std::pow (10.0f, -1.5f) },
        { "learned floor below -96 dB counts as -96", learned, 0.0f, nullptr, 3, std::pow (10.0f, -96.0f / 20.0f) },
    };

    for (auto c : cases)
    {
        c.settings.manualNoiseFloorDb = c.manualDb;
        EXPECT_NEAR (p.slotNoiseFloorGain (c.slot, c.settings, c.gains), c.expected, c.expected * 1.0e-4f) << c.what;
    }
}

TEST (SampleBuilding, TailSearchThresholdIsLimitedTo36Decibels)
{
    TanvoAudioProcessor p;
    TanvoAudioProcessor::SlotGains gains;
    gains.fill (0.001f);

    // A loud hit, then a long tail at 38 dB over the floor, then silence.
    juce::AudioBuffer<float> source (1, 48000);
    source.clear();
    const auto tailLevel = 0.001f * std::pow (10.0f, 38.0f / 20.0f);

    for (int i = 1000; i < 3000; ++i)
        source.setSample (0, i, (i % 2) ? 0.5f : -0.5f);

    for (int i = 3000; i < 30000; ++i)
        source.setSample (0, i, (i % 2) ? tailLevel : -tailLevel);

    auto detectedEnd = [&] (int thresholdDb)
    {
        ProcessingSettings settings;
        settings.autoEndThresholdDb = thresholdDb;
        settings.autoEndPadMs = 0;
        tanvo::SliceRequest request (source, source.getNumSamples(), 0, monoLayout(), 48000.0, settings);
        request.floorGains = gains;
        const auto cut = p.buildSampleSlice (request);
        return cut.detectedEnds[0] - cut.appliedOffset; // frames after the attack
    };

    const auto at36 = detectedEnd (36);
    EXPECT_GT (at36, 25000) << "a tail 38 dB over the floor lasts past a 36 dB threshold";
    EXPECT_LE (at36, 29000);
    EXPECT_EQ (detectedEnd (40), at36) << "40 dB acts as 36 dB";
    EXPECT_GT (detectedEnd (0), 28000) << "0 dB: the tail ends where the level last reaches the floor";
}
