#include <gtest/gtest.h>

#include "analysis/OnsetProposal.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int captureFrames = 9600;  // 200 ms
constexpr int centre = 4800;         // search window 3360..6719, noise window 2400..3359

/** A raw capture of one or two channels: faint deterministic noise, and hits added on top. */
struct Capture
{
    explicit Capture (int channelCount = 1, float noise = 1.0e-4f)
        : data ((size_t) channelCount, std::vector<float> ((size_t) captureFrames))
    {
        juce::Random random (42);

        for (auto& channel : data)
            for (auto& sample : channel)
                sample = noise * (random.nextFloat() * 2.0f - 1.0f);
    }

    /** A hit that starts at full level on frame `at` and decays exponentially. */
    Capture& hit (int at, float amplitude, double decayMs = 3.0)
    {
        for (auto& channel : data)
            for (int i = at; i < captureFrames; ++i)
                channel[(size_t) i] += amplitude * (float) std::exp (-(i - at) / (rate * decayMs / 1000.0));

        return *this;
    }

    /** A level that climbs linearly from `from` to `peakAt`, then stops dead. */
    Capture& swell (int from, int peakAt, float amplitude)
    {
        for (auto& channel : data)
            for (int i = from; i <= peakAt; ++i)
                channel[(size_t) i] += amplitude * (float) (i - from) / (float) (peakAt - from);

        return *this;
    }

    OnsetProposal propose (int searchCentre = centre, double sampleRate = rate) const
    {
        std::vector<const float*> pointers;

        for (auto& channel : data)
            pointers.push_back (channel.data());

        return proposeOnset (pointers.data(), (int) pointers.size(), captureFrames, sampleRate, searchCentre);
    }

    std::vector<std::vector<float>> data;
};

// Envelope length, half a millisecond and the quiet run at 48 kHz.
constexpr int u = 12;
constexpr int halfMs = 24;
} // namespace

TEST (OnsetProposal, ProposesHalfAMillisecondBeforeASingleFastAttack)
{
    for (const int channels : { 1, 2 })
    {
        for (const int attack : { 3500, 4000, 5200 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, attack " + juce::String (attack));
            const auto proposal = Capture (channels).hit (attack, 0.8f).propose();
            EXPECT_EQ (proposal.verdict, OnsetVerdict::proposed);
            EXPECT_TRUE (proposal.isProposed());
            EXPECT_EQ (proposal.startFrame, attack - halfMs - u);
        }
    }
}

TEST (OnsetProposal, DeclinesInvalidArgumentsAndShortPreRoll)
{
    Capture capture;
    capture.hit (4000, 0.8f);

    EXPECT_EQ (capture.propose (-1).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (capture.propose (captureFrames).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (capture.propose (centre, 7999.0).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (capture.propose (centre, 768001.0).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (capture.propose (centre, std::numeric_limits<double>::quiet_NaN()).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (proposeOnset (nullptr, 1, captureFrames, rate, centre).verdict, OnsetVerdict::insufficientPreRoll);

    const float* channel = capture.data[0].data();
    EXPECT_EQ (proposeOnset (&channel, 0, captureFrames, rate, centre).verdict, OnsetVerdict::insufficientPreRoll);
    const float* missing[] = { channel, nullptr };
    EXPECT_EQ (proposeOnset (missing, 2, captureFrames, rate, centre).verdict, OnsetVerdict::insufficientPreRoll);

    // The noise window needs 5 ms before a search start of centre - 30 ms, itself after u frames:
    // 1440 + 240 + 12 = 1692 frames is the earliest centre accepted.
    Capture early;
    early.hit (1750, 0.8f);
    EXPECT_EQ (early.propose (1691).verdict, OnsetVerdict::insufficientPreRoll);
    EXPECT_EQ (early.propose (1692).verdict, OnsetVerdict::proposed);

    for (const auto& p : { capture.propose (-1), early.propose (1691) })
        EXPECT_EQ (p.startFrame, -1);
}

TEST (OnsetProposal, NonFiniteAudioIsSeenOnlyUpToTheSearchEnd)
{
    const int searchEnd = centre + 1920;

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Capture longBefore (2);
        longBefore.hit (4000, 0.8f).data[1][10] = bad; // far ahead of the noise window, second channel
        EXPECT_EQ (longBefore.propose().verdict, OnsetVerdict::nonFiniteAudio);
        EXPECT_EQ (longBefore.propose().startFrame, -1);

        Capture lastSeen (1);
        lastSeen.hit (4000, 0.8f).data[0][(size_t) searchEnd - 1] = bad;
        EXPECT_EQ (lastSeen.propose().verdict, OnsetVerdict::nonFiniteAudio);

        Capture afterEnd (1);
        afterEnd.hit (4000, 0.8f).data[0][(size_t) searchEnd] = bad;
        EXPECT_EQ (afterEnd.propose().verdict, OnsetVerdict::proposed);
    }
}

TEST (OnsetProposal, DeclinesWithoutContrastOverTheNoise)
{
    EXPECT_EQ (Capture (1, 0.0f).propose().verdict, OnsetVerdict::insufficientContrast); // digital silence
    EXPECT_EQ (Capture (1, 0.1f).propose().verdict, OnsetVerdict::insufficientContrast); // noise only

    // A hit only about 15 dB above the noise power is not enough.
    EXPECT_EQ (Capture (1, 0.1f).hit (4000, 0.35f).propose().verdict, OnsetVerdict::insufficientContrast);
}

TEST (OnsetProposal, DeclinesAPeakAtTheEndOfTheSearchWindow)
{
    const int searchEnd = centre + 1920;
    EXPECT_EQ (Capture().hit (searchEnd - 6, 0.8f).propose().verdict, OnsetVerdict::attackBeyondWindow);
}

TEST (OnsetProposal, DeclinesSlowOrUnisolatedAttacks)
{
    // A swell that takes 40 ms from quiet to its peak.
    EXPECT_EQ (Capture().swell (3600, 3600 + 1920, 0.8f).propose().verdict, OnsetVerdict::noIsolatedFastAttack);

    // A hit that rings through the whole window, so there is no quiet millisecond before the peak.
    EXPECT_EQ (Capture().hit (centre - 1440, 0.3f, 200.0).hit (4000, 0.8f).propose().verdict,
               OnsetVerdict::noIsolatedFastAttack);
}

TEST (OnsetProposal, DeclinesMultipleAttackCandidates)
{
    // A flam whose first, softer stroke has died away before the main one.
    EXPECT_EQ (Capture().hit (3500, 0.6f, 1.0).hit (4000, 0.8f).propose().verdict, OnsetVerdict::multipleCandidates);

    // A second stroke after the hit has decayed.
    EXPECT_EQ (Capture().hit (4000, 0.8f, 1.0).hit (5000, 0.7f, 1.0).propose().verdict, OnsetVerdict::multipleCandidates);

    // Weak events before or after stay below a quarter of the peak power and are tolerated.
    const auto tolerated = Capture().hit (3500, 0.3f, 1.0).hit (4000, 0.8f, 1.0).hit (5000, 0.3f, 1.0).propose();
    EXPECT_EQ (tolerated.verdict, OnsetVerdict::proposed);
    EXPECT_EQ (tolerated.startFrame, 4000 - halfMs - u);
}

TEST (OnsetProposal, WindowsScaleWithTheSampleRate)
{
    // At 8 kHz the windows shrink to a few frames.
    const double lowRate = 8000.0;
    std::vector<float> samples (2000, 0.0f);
    juce::Random random (3);

    for (auto& s : samples)
        s = 1.0e-4f * (random.nextFloat() * 2.0f - 1.0f);

    for (int i = 300; i < 2000; ++i)
        samples[(size_t) i] += 0.8f * (float) std::exp (-(i - 300) / 24.0);

    const float* channel = samples.data();
    const auto proposal = proposeOnset (&channel, 1, 2000, lowRate, 400);
    EXPECT_EQ (proposal.verdict, OnsetVerdict::proposed);
    EXPECT_GE (proposal.startFrame, 0);
    EXPECT_EQ (proposal.startFrame, 300 - 4 - 2); // win(0.5) = 4 and u = 2 at 8 kHz
}

TEST (RobustStatistics, MedianOf)
{
    struct Case { std::vector<double> values; double expected; };
    const Case cases[] = {
        { {}, 0.0 },
        { { 5.0 }, 5.0 },
        { { 3.0, 1.0, 2.0 }, 2.0 },
        { { 4.0, 1.0, 3.0, 2.0 }, 2.5 },
        { { 10.0, 1.0, 1.0, 10.0 }, 5.5 },
        { { 7.0, 7.0, 1.0 }, 7.0 },
        { { -3.0, 9.0, 0.5, 2.5, 100.0, -50.0 }, 1.5 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (medianOf (c.values), c.expected);
}

TEST (RobustStatistics, RelativeMedianAbsoluteDeviation)
{
    struct Case { std::vector<double> values; double centre; double expected; };
    const Case cases[] = {
        { { 1.0, 2.0, 3.0 }, 2.0, 0.5 },
        { { 1.0, 2.0, 3.0 }, 0.0, 1.0 },
        { { 1.0, 2.0, 3.0 }, -2.0, 1.0 },
        { {}, 2.0, 1.0 },
        { { 10.0, 10.0, 10.0 }, 10.0, 0.0 },
        { { 8.0, 10.0, 12.0, 100.0 }, 10.0, 0.2 }, // deviations 2, 0, 2, 90: no scale factor
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (relativeMedianAbsoluteDeviation (c.values, c.centre), c.expected);
}
