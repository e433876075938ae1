#include <gtest/gtest.h>

#include "analysis/Resampler.h"
#include "analysis/ResamplerReference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
juce::AudioBuffer<float> noiseBuffer (int channels, int frames, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

juce::AudioBuffer<float> sineBuffer (int frames, double frequency, double rate, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, frames);

    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));

    return buffer;
}

bool buffersEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}

std::vector<ResamplerInstructionSet> supportedInstructionSets()
{
    std::vector<ResamplerInstructionSet> sets;

    for (const auto set : { ResamplerInstructionSet::scalar, ResamplerInstructionSet::sse2,
                            ResamplerInstructionSet::avx2, ResamplerInstructionSet::avx512 })
        if (isResamplerInstructionSetSupported (set))
            sets.push_back (set);

    return sets;
}

/** Equal bit for bit, any NaN matching any NaN; names the first difference. */
::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        return ::testing::AssertionFailure() << "shape " << actual.getNumChannels() << " x " << actual.getNumSamples()
                                             << ", expected " << expected.getNumChannels() << " x " << expected.getNumSamples();

    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
    {
        for (int i = 0; i < actual.getNumSamples(); ++i)
        {
            const float a = actual.getSample (ch, i), e = expected.getSample (ch, i);

            if ((std::isnan (a) && std::isnan (e)) || std::memcmp (&a, &e, sizeof (float)) == 0)
                continue;

            return ::testing::AssertionFailure() << "channel " << ch << " frame " << i << ": " << a << ", expected " << e;
        }
    }

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (Resampler, RejectsRatesOutsideTheAcceptedRange)
{
    const auto source = noiseBuffer (2, 256);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double from, to; bool accepted; };
    const Case cases[] = {
        { 7999.0, 48000.0, false },   { 48000.0, 7999.0, false },
        { 48000.0, 768001.0, false }, { 768001.0, 48000.0, false },
        { nan, 48000.0, false },      { 48000.0, inf, false },
        { 0.0, 48000.0, false },      { -44100.0, 48000.0, false },
        { 8000.0, 48000.0, true },    { 48000.0, 8000.0, true },
        { 768000.0, 44100.0, true },  { 44100.0, 768000.0, true },
    };

    for (const auto& c : cases)
    {
        const auto out = resampleBuffer (source, c.from, c.to);
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        EXPECT_EQ (out.getNumChannels() > 0 && out.getNumSamples() > 0, c.accepted);

        if (! c.accepted)
        {
            EXPECT_EQ (out.getNumChannels(), 0);
            EXPECT_EQ (out.getNumSamples(), 0);
        }
    }

    EXPECT_EQ (resampleBuffer (juce::AudioBuffer<float>(), 44100.0, 48000.0).getNumSamples(), 0);
    EXPECT_EQ (resampleBuffer (juce::AudioBuffer<float> (2, 0), 44100.0, 48000.0).getNumChannels(), 0);
}

TEST (Resampler, OutputLengthIsRoundedHalfAwayFromZeroAndAtLeastOne)
{
    struct Case { int frames; double from, to; int expected; };
    const Case cases[] = {
        { 1, 22050.0, 44100.0, 2 },     // upsampled single frame
        { 3, 32000.0, 8000.0, 1 },      // 0.75 rounds to 1
        { 1, 96000.0, 8000.0, 1 },      // 0.083 still gives one frame
        { 5, 16000.0, 8000.0, 3 },      // 2.5 rounds away from zero
        { 3, 16000.0, 8000.0, 2 },      // 1.5
        { 1000, 48000.0, 44100.0, 919 }, // 918.75
        { 441, 44100.0, 48000.0, 480 },
        { 48000, 48000.0, 96000.0, 96000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames " + juce::String (c.from) + " -> " + juce::String (c.to));
        const auto out = resampleBuffer (noiseBuffer (3, c.frames), c.from, c.to);
        EXPECT_EQ (out.getNumSamples(), c.expected);
        EXPECT_EQ (out.getNumChannels(), 3);
        EXPECT_EQ (resampledLength (c.frames, c.from, c.to), c.expected);
    }

    // A length past the largest int is refused rather than wrapped.
    EXPECT_EQ (resampledLength (std::numeric_limits<int>::max(), 8000.0, 768000.0), -1);
}

TEST (Resampler, FilterGeometryFollowsTheRates)
{
    struct Case { double from, to; double cutoff; int halfWidth; };
    const Case cases[] = {
        { 44100.0, 48000.0, 0.95, 34 },
        { 8000.0, 768000.0, 0.95, 34 },
        { 48000.0, 44100.0, 0.95 * 44100.0 / 48000.0, 37 },
        { 96000.0, 44100.0, 0.95 * 44100.0 / 96000.0, 74 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (resamplerCutoff (c.from, c.to), c.cutoff, 1e-12);
        EXPECT_EQ (resamplerHalfWidth (c.from, c.to), c.halfWidth);
    }

    EXPECT_NEAR (resamplerCutoff (96000.0, 44100.0), 0.436, 0.001);
    EXPECT_EQ (2 * resamplerHalfWidth (44100.0, 88200.0) + 1, 69);
    EXPECT_EQ (2 * resamplerHalfWidth (96000.0, 44100.0) + 1, 149);
}

TEST (Resampler, RatesWithinHalfAHertzGiveAnExactCopy)
{
    const auto source = noiseBuffer (2, 1000, 7);

    EXPECT_TRUE (buffersEqual (resampleBuffer (source, 44100.0, 44100.3), source));
    EXPECT_TRUE (buffersEqual (resampleBuffer (source, 44100.0, 44100.0), source));

    const auto converted = resampleBuffer (source, 44100.0, 44100.5);
    EXPECT_EQ (converted.getNumSamples(), 1000);
    EXPECT_FALSE (buffersEqual (converted, source));
}

TEST (Resampler, ConstantInputKeepsItsLevelAwayFromTheEdges)
{
    struct Case { double from, to; };
    const Case cases[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 96000.0, 44100.0 }, { 44100.0, 88200.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const int frames = 4000;
        juce::AudioBuffer<float> source (2, frames);
        source.clear();
        for (int i = 0; i < frames; ++i)
        {
            source.setSample (0, i, 0.5f);
            source.setSample (1, i, -0.25f);
        }

        const auto out = resampleBuffer (source, c.from, c.to);
        const int halfWidth = resamplerHalfWidth (c.from, c.to);
        const double step = c.from / c.to;
        float worst = 0.0f;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double t = i * step;

            if (t > halfWidth + 1 && t < frames - halfWidth - 2)
            {
                worst = juce::jmax (worst, std::abs (out.getSample (0, i) - 0.5f));
                worst = juce::jmax (worst, std::abs (out.getSample (1, i) + 0.25f));
            }
        }

        EXPECT_LT (worst, 1.0e-5f);

        // Where the kernel reaches past an end, part of it is missing, so the level drops.
        // The centre tap carries most of the weight, so the loss is a few per cent, not half.
        EXPECT_LT (out.getSample (0, 0), 0.499f);
        EXPECT_GT (out.getSample (0, 0), 0.3f);
        EXPECT_LT (out.getSample (0, out.getNumSamples() - 1), 0.499f);
    }
}

TEST (Resampler, SineSurvivesARoundTripThroughAnotherRate)
{
    // 1 s at 44.1 kHz to 48 kHz and back: the passband must come through nearly untouched.
    // Measured: about -117 dB of error at 1 and 5 kHz, -87 dB at 15 kHz, where the kernel's
    // passband ripple starts to show.
    struct Case { double frequency; double maxErrorDb; float maxError; };
    const Case cases[] = { { 997.0, -105.0, 1.0e-5f }, { 5000.0, -105.0, 1.0e-5f }, { 15000.0, -80.0, 1.0e-4f } };

    for (const auto& c : cases)
    {
        const double frequency = c.frequency;
        SCOPED_TRACE (frequency);
        const int frames = 44100;
        const auto source = sineBuffer (frames, frequency, 44100.0, 0.5f);
        const auto up = resampleBuffer (source, 44100.0, 48000.0);
        ASSERT_EQ (up.getNumSamples(), 48000);
        const auto back = resampleBuffer (up, 48000.0, 44100.0);
        ASSERT_EQ (back.getNumSamples(), frames);

        double errorSquares = 0.0, signalSquares = 0.0;
        float worst = 0.0f;

        for (int i = 200; i < frames - 200; ++i)
        {
            const float error = back.getSample (0, i) - source.getSample (0, i);
            errorSquares += (double) error * error;
            signalSquares += (double) source.getSample (0, i) * source.getSample (0, i);
            worst = juce::jmax (worst, std::abs (error));
        }

        const double errorDb = 10.0 * std::log10 (errorSquares / signalSquares);
        EXPECT_LT (errorDb, c.maxErrorDb);
        EXPECT_LT (worst, c.maxError);
    }
}

TEST (Resampler, DownsamplingRejectsContentAboveTheNewNyquist)
{
    // 23.5 kHz at 48 kHz cannot exist at 44.1 kHz; it must not fold back as a 20.6 kHz alias.
    const auto source = sineBuffer (48000, 23500.0, 48000.0, 0.5f);
    const auto out = resampleBuffer (source, 48000.0, 44100.0);
    double squares = 0.0;
    int counted = 0;

    for (int i = 200; i < out.getNumSamples() - 200; ++i, ++counted)
        squares += (double) out.getSample (0, i) * out.getSample (0, i);

    const double levelDb = 10.0 * std::log10 (squares / counted / 0.125);
    EXPECT_LT (levelDb, -70.0); // measured about -75 dB
}

TEST (Resampler, ResampleIfNeededConvertsStereoAndCompanionTogether)
{
    auto stereo = noiseBuffer (2, 960, 3);
    auto mono = noiseBuffer (1, 960, 4);
    const auto stereoBefore = stereo;
    const auto monoBefore = mono;

    // Nearly equal rates: untouched.
    EXPECT_TRUE (resampleIfNeeded (stereo, mono, 48000.0, 48000.4));
    EXPECT_TRUE (buffersEqual (stereo, stereoBefore));
    EXPECT_TRUE (buffersEqual (mono, monoBefore));

    // A rejected rate: false and untouched.
    EXPECT_FALSE (resampleIfNeeded (stereo, mono, 48000.0, 7999.0));
    EXPECT_TRUE (buffersEqual (stereo, stereoBefore));
    EXPECT_TRUE (buffersEqual (mono, monoBefore));

    // A real conversion matches converting the three channels as one buffer.
    juce::AudioBuffer<float> packed (3, 960);
    packed.copyFrom (0, 0, stereoBefore, 0, 0, 960);
    packed.copyFrom (1, 0, stereoBefore, 1, 0, 960);
    packed.copyFrom (2, 0, monoBefore, 0, 0, 960);
    const auto expected = resampleBuffer (packed, 48000.0, 44100.0);

    ASSERT_TRUE (resampleIfNeeded (stereo, mono, 48000.0, 44100.0));
    ASSERT_EQ (stereo.getNumChannels(), 2);
    ASSERT_EQ (mono.getNumChannels(), 1);
    ASSERT_EQ (stereo.getNumSamples(), 882);
    ASSERT_EQ (mono.getNumSamples(), 882);

    for (int i = 0; i < 882; ++i)
    {
        EXPECT_EQ (stereo.getSample (0, i), expected.getSample (0, i));
        EXPECT_EQ (stereo.getSample (1, i), expected.getSample (1, i));
        EXPECT_EQ (mono.getSample (0, i), expected.getSample (2, i));
    }
}

TEST (Resampler, ResampleIfNeededTreatsASilentFlaggedBufferAsZeros)
{
    auto stereo = noiseBuffer (2, 480, 5);
    juce::AudioBuffer<float> mono (1, 480);
    mono.clear(); // flagged silent; its memory is not read

    ASSERT_TRUE (resampleIfNeeded (stereo, mono, 48000.0, 96000.0));
    ASSERT_EQ (mono.getNumSamples(), 960);
    EXPECT_EQ (mono.getMagnitude (0, 0, 960), 0.0f);
    EXPECT_GT (stereo.getMagnitude (0, 0, 960), 0.1f);
}

TEST (Resampler, OutputMatchesTheOneFrameAtATimeConversionBitForBit)
{
    // Every instruction set this processor has must give the same bits; report which are missing,
    // so that a run on an older processor does not pass silently with fewer paths checked.
    for (const auto set : { ResamplerInstructionSet::avx2, ResamplerInstructionSet::avx512 })
        if (! isResamplerInstructionSetSupported (set))
            std::printf ("This processor lacks %s: that path is not compared here.\n", resamplerInstructionSetName (set));

    // Rates that up- and downsample by small and large factors, lengths shorter than the kernel
    // and lengths that do not fill whole groups of frames or whole blocks of them, channel counts
    // that do not fill whole groups of channels, on either side of the count from which the
    // channels share vectors.
    const std::pair<double, double> rates[] = {
        { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 96000.0, 44100.0 }, { 44100.0, 96000.0 },
        { 44100.0, 44100.5 }, { 8000.0, 48000.0 },  { 192000.0, 22050.0 }, { 37800.0, 32000.0 },
    };
    const int channelCounts[] = { 1, 3, 4, 9, 20 };
    const int lengths[] = { 1, 2, 7, 80, 331, 4801 };

    for (const auto& [from, to] : rates)
    {
        for (const int channels : channelCounts)
        {
            for (const int frames : lengths)
            {
                SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to) + ", " + juce::String (channels)
                              + " channels, " + juce::String (frames) + " frames");
                const auto source = noiseBuffer (channels, frames, frames + channels);
                const auto expected = referenceResample (source, from, to);
                EXPECT_TRUE (sameBits (resampleBuffer (source, from, to), expected));

                for (const auto set : supportedInstructionSets())
                    EXPECT_TRUE (sameBits (resampleBuffer (source, from, to, set), expected)) << resamplerInstructionSetName (set);
            }
        }
    }
}

TEST (Resampler, NonFiniteInputReachesOnlyTheFramesWhoseKernelCoversIt)
{
    // A NaN and an infinity in the middle, and a NaN at each end of a channel; the other channel
    // stays finite. The output must poison exactly the frames it did before, no neighbours.
    struct Case { double from, to; };
    const Case cases[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 96000.0, 32000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        auto source = noiseBuffer (2, 3000, 9);
        source.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
        source.setSample (0, 1200, std::numeric_limits<float>::quiet_NaN());
        source.setSample (0, 1900, std::numeric_limits<float>::infinity());
        source.setSample (0, 2999, std::numeric_limits<float>::quiet_NaN());

        const auto out = resampleBuffer (source, c.from, c.to);
        const auto expected = referenceResample (source, c.from, c.to);
        EXPECT_TRUE (sameBits (out, expected));

        for (const auto set : supportedInstructionSets())
            EXPECT_TRUE (sameBits (resampleBuffer (source, c.from, c.to, set), expected)) << resamplerInstructionSetName (set);

        int nonFinite[2] = { 0, 0 };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                nonFinite[ch] += std::isfinite (out.getSample (ch, i)) ? 0 : 1;

        EXPECT_GT (nonFinite[0], 0);
        EXPECT_LT (nonFinite[0], out.getNumSamples() / 2);
        EXPECT_EQ (nonFinite[1], 0);
    }
}

TEST (Resampler, EachFiltersTableIsBuiltOnceAndSharedBetweenThreads)
{
    // A filter no other test uses, asked for by several threads at once.
    const auto source = noiseBuffer (2, 2000, 11);
    const auto builtBefore = resamplerKernelTablesBuilt();
    std::vector<juce::AudioBuffer<float>> results (8);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back ([&results, &source, i] { results[i] = resampleBuffer (source, 44100.0, 31250.0); });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (resamplerKernelTablesBuilt() - builtBefore, 1);

    const auto expected = referenceResample (source, 44100.0, 31250.0);
    for (const auto& result : results)
        EXPECT_TRUE (sameBits (result, expected));

    // Later calls, and another rate pair with the same ratio (the same filter), reuse it.
    resampleBuffer (source, 44100.0, 31250.0);
    EXPECT_TRUE (sameBits (resampleBuffer (source, 88200.0, 62500.0), referenceResample (source, 88200.0, 62500.0)));
    EXPECT_EQ (resamplerKernelTablesBuilt() - builtBefore, 1);
}

TEST (Resampler, OnlyTheRecentlyUsedTablesAreKept)
{
    const auto source = noiseBuffer (1, 300, 12);
    const auto convertTo = [&source] (int rate) { return resampleBuffer (source, 48000.0, (double) rate); };
    const auto builtBefore = resamplerKernelTablesBuilt();

    // Twenty filters, each used once, then the last and the first again: the last is still
    // kept, the first was dropped to bound the memory and is built anew.
    for (int rate = 46000; rate > 46000 - 20 * 7; rate -= 7)
        convertTo (rate);

    EXPECT_EQ (resamplerKernelTablesBuilt() - builtBefore, 20);
    convertTo (46000 - 19 * 7);
    EXPECT_EQ (resamplerKernelTablesBuilt() - builtBefore, 20);
    convertTo (46000);
    EXPECT_EQ (resamplerKernelTablesBuilt() - builtBefore, 21);
}
