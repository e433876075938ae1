/*
 * Holds block-wise, side-by-side and measure-only calculations to the results of plain loops over
 * single frames. Seeded synthetic audio goes through a reference and through the code under test,
 * and the two results are compared for exact equality, with no tolerance. The references here are
 * hand-written loops, except for slices, where buildSampleSlice itself sets the expected values.
 * Because equality is exact, the float and double types and the order of arithmetic in the
 * references matter as much as the formulas. The last test checks how parallel tasks are run and
 * how their failures are passed on.
 */
#include <gtest/gtest.h>

#include "analysis/LeadOverview.h"
#include "analysis/ParallelTasks.h"
#include "analysis/SliceMeasure.h"
#include "analysis/StemScans.h"
#include "processor/TanvoAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** Noise with hits ringing down at random places, different on every channel. */
juce::AudioBuffer<float> ringingHits (int channels, int frames, int hits, float noise, juce::int64 seed)
{
    juce::AudioBuffer<float> audio (channels, frames);
    // A fixed seed gives the same audio on each run, so a failing case can be repeated. The
    // channels draw from this one sequence in turn, which makes their noise and hits differ.
    juce::Random random (seed);

    for (int c = 0; c < channels; ++c)
    {
        auto* data = audio.getWritePointer (c);

        for (int i = 0; i < frames; ++i)
            data[i] = noise * (random.nextFloat() * 2.0f - 1.0f);

        for (int h = 0; h < hits; ++h)
        {
            // A hit may start anywhere up to the last frame. Its level lies between 0.05 and 0.95,
            // and its decay constant between 200 and 8200 frames, about 4 to 171 ms at 48 kHz.
            const auto at = random.nextInt (frames);
            const auto level = 0.05f + 0.9f * random.nextFloat();
            const auto decay = 200.0 + 8000.0 * random.nextDouble();

            // The sine is 0 at the hit's first frame, so a hit starts without a jump. Channel 0
            // rings at 0.05 radians per frame, about 382 Hz at 48 kHz, channel 1 at twice that.
            // Overlapping hits add up and may exceed 1.
            for (int i = at; i < frames; ++i)
                data[i] += level * (float) (std::exp (-(i - at) / decay) * std::sin (0.05 * (i - at) * (c + 1)));
        }
    }

    return audio;
}

/** The automatic tail end as it was computed frame by frame, before the walks ran side by side. */
int referenceTailEnd (const juce::AudioBuffer<float>& source, int first, int count, int length, int start, float floorGain,
                      float ratio, float coefficient)
{
    const auto channels = source.getNumChannels();
    // The envelope starts at 0 on the last frame and follows the audio backwards, so it depends
    // only on frames later than or equal to k.
    float envelope = 0.0f;
    int k = length - 1;
    // The answer when the threshold is never reached: one frame after the start, so a slot is not
    // empty.
    auto end = start + 1;

    for (;;)
    {
        double sum = 0.0;
        int counted = 0;

        for (int c = first; c < first + count; ++c)
        {
            // Channels the source lacks are left out of the mean as well as the sum. A slot of
            // channels 1 and 2 on a stereo source is therefore measured on channel 1 alone,
            // divided by 1.
            if (c >= channels)
                continue;

            const auto x = (double) source.getSample (c, k);
            sum += x * x;
            ++counted;
        }

        // The level is a multiple of the noise floor. With no channel counted it is 0, which
        // avoids a division by zero.
        const auto level = counted > 0 ? (float) std::sqrt (sum / counted) / floorGain : 0.0f;
        // Smooths power, not amplitude. With the 18 ms coefficient used below (about 0.99884), a
        // single frame of level L lifts an envelope of 0 only to about 0.034 L, so a lone click
        // near the end rarely holds the tail open.
        envelope = std::sqrt (level * level * (1.0f - coefficient) + envelope * envelope * coefficient);

        if (envelope >= ratio)
        {
            // The end is exclusive: reaching the ratio at frame k keeps that frame.
            end = k + 1;
            break;
        }

        // The walk stops after frame start + 1 without testing the start itself. With length 2 and
        // start 0, only frame 1 is tested and the result is 2 or 1.
        if (k - 1 > start)
            --k;
        else
            break;
    }

    return end;
}

/** The noise floor as it was measured frame by frame. */
StemNoiseFloor referenceNoiseFloor (const juce::AudioBuffer<float>& audio, int channels)
{
    struct Window { float rms, peak; };
    std::vector<Window> windows;
    // 50 ms at 48 kHz, matching the rate the meter is given in the test.
    const juce::int64 windowFrames = 2400;
    double sum = 0.0;
    juce::int64 counted = 0, inWindow = 0;
    float peak = 0.0f;

    // Counted holds samples over all channels and inWindow holds frames, so the RMS is a mean over
    // channels while the window length does not depend on their number.
    auto close = [&]
    {
        windows.push_back ({ (float) std::sqrt (sum / (double) counted), peak });
        sum = 0.0;
        counted = inWindow = 0;
        peak = 0.0f;
    };

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto x = audio.getSample (c, i);
            sum += (double) x * (double) x;
            peak = juce::jmax (peak, std::abs (x));
        }

        counted += channels;

        if (++inWindow >= windowFrames)
            close();
    }

    // A remainder counts as a window from 600 frames on. Of 100001 frames, 41 windows leave 1601,
    // which become a 42nd; 599 would be dropped.
    if (inWindow > 0 && inWindow >= windowFrames / 4)
        close();

    // Limits a gain to between -96 and -6 dB: 1.0 comes back as about 0.501. Tiny values take the
    // -96 dB path, which keeps 0 away from the logarithm.
    auto limit = [] (float value)
    {
        const float dB = value <= 1.0e-9f ? -96.0f : juce::jmax (-100.0f, 20.0f * std::log10 (value));
        return std::pow (10.0f, juce::jlimit (-96.0f, -6.0f, dB) / 20.0f);
    };

    StemNoiseFloor result;

    // Audio of fewer than 600 frames closes no window and gives the default floor.
    if (windows.empty())
        return result;

    std::sort (windows.begin(), windows.end(), [] (const Window& a, const Window& b) { return a.rms < b.rms; });
    const int count = (int) windows.size();
    // Only the quietest 30 percent of windows count, so hits do not raise the floor, and the value
    // is taken 80 percent of the way up them. 40 windows keep 12, and 0.8 x 11 = 8.8 gives index
    // 9.
    const int kept = juce::jlimit (1, count, (int) std::ceil (0.3 * (double) count));
    const int index = juce::jlimit (0, kept - 1, (int) std::nearbyint (0.8f * (float) (kept - 1)));
    std::vector<float> peaks;

    for (int i = 0; i < kept; ++i)
        peaks.push_back (windows[(size_t) i].peak);

    // Peaks are ranked on their own, so the chosen peak may come from another window than the
    // chosen RMS.
    std::sort (peaks.begin(), peaks.end());
    result.rmsGain = limit (windows[(size_t) index].rms);
    // Keeps the peak floor from falling below the RMS floor.
    result.peakGain = juce::jmax (limit (peaks[(size_t) index]), result.rmsGain);
    return result;
}

/** What buildSampleSlice cuts from a one-slot source: its peak and length. */
tanvo::SliceLevels builtSlice (const juce::AudioBuffer<float>& source, int available, int searchStart,
                               const ProcessingSettings& settings, float floorGain)
{
    TanvoAudioProcessor processor;
    const auto layout = tanvo::singleSlotLayout (source.getNumChannels());
    TanvoAudioProcessor::SlotGains gains;
    gains.fill (1.0e-4f);
    // Passing the floor as a caller's gain puts it in slot 0 directly, so the result does not rest
    // on a learned floor.
    gains[0] = floorGain;
    tanvo::SliceRequest request (source, available, searchStart, layout, rate, settings);
    request.floorGains = gains;
    const auto slice = processor.buildSampleSlice (request);
    return { slice.peak, slice.audio.getNumSamples() };
}
} // namespace

TEST (SliceMeasure, TailWalksSideBySideEndWhereTheFrameByFrameWalkEnds)
{
    const auto mono = ringingHits (1, 30000, 6, 2.0e-4f, 1);
    const auto stereo = ringingHits (2, 30000, 6, 2.0e-4f, 2);
    // Smoothing coefficient for a time constant of 18 ms, which is 864 frames at 48 kHz.
    const auto coefficient = std::exp (-1.0f / (0.018f * 48000.0f));

    struct Case { const char* name; const juce::AudioBuffer<float>* source; int first, count, length, start; float floor, ratio; };
    // The odd cases pin the fallback: a floor of 1 with ratio 63 is out of reach of six hits below
    // 1 each, and a slot without channels has level 0, so both end at start + 1.
    const Case cases[] = {
        { "mono", &mono, 0, 1, 30000, 100, 1.0e-4f, 2.0f },
        { "mono, never reaches", &mono, 0, 1, 30000, 0, 1.0f, 63.0f },
        { "mono, two frames", &mono, 0, 1, 2, 0, 1.0e-4f, 1.0f },
        { "stereo", &stereo, 0, 2, 29000, 5000, 3.0e-4f, 4.0f },
        { "right channel only", &stereo, 1, 1, 30000, 0, 1.0e-4f, 1.5f },
        { "slot past the channels", &stereo, 1, 2, 30000, 10, 1.0e-4f, 2.0f },
        { "no channel", &mono, 1, 1, 500, 0, 1.0e-4f, 1.0f },
    };

    std::vector<tanvo::TailWalk> walks;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = referenceTailEnd (*c.source, c.first, c.count, c.length, c.start, c.floor, c.ratio, coefficient);
        EXPECT_EQ (tanvo::automaticTailEnd (*c.source, c.first, c.count, c.length, c.start, c.floor, c.ratio, coefficient), expected);
        // The -1 marks an end not yet computed. The reference returns at least 1 for these starts,
        // so a walk left unfilled shows up as a mismatch.
        walks.push_back ({ c.source, c.first, c.count, c.length, c.start, c.floor, c.ratio, coefficient, -1 });
    }

    // Many walks of every length at once, so that lanes finish at different frames and take new walks.
    juce::Random random (3);

    for (int i = 0; i < 40; ++i)
    {
        // Length runs from 2 to 29999 and start from 0 to length - 2, so there is at least one
        // frame after the start.
        const auto length = 2 + random.nextInt (29998);
        walks.push_back ({ i % 2 == 0 ? &mono : &stereo, 0, 2, length, random.nextInt (length - 1), 1.0e-4f * (1.0f + (float) i),
                           1.0f + 0.2f * (float) i, coefficient, -1 });
    }

    // The walks are solved in place, so a copy keeps the inputs apart for the reference.
    auto together = walks;
    tanvo::automaticTailEnds (together.data(), (int) together.size());

    for (size_t i = 0; i < walks.size(); ++i)
    {
        const auto& w = walks[i];
        EXPECT_EQ (together[i].end, referenceTailEnd (*w.source, w.firstChannel, w.channelCount, w.length, w.start, w.floorGain,
                                                      w.ratio, w.coefficient))
            << "walk " << i;
    }
}

TEST (SliceMeasure, PeakAndLengthAreThoseOfTheBuiltSlice)
{
    const auto mono = ringingHits (1, 60000, 3, 3.0e-4f, 4);
    const auto stereo = ringingHits (2, 60000, 3, 3.0e-4f, 5);
    juce::AudioBuffer<float> silent (1, 4000);
    silent.clear();

    auto with = [] (auto change)
    {
        ProcessingSettings settings;
        change (settings);
        return settings;
    };

    struct Case { const char* name; ProcessingSettings settings; };
    // The settings reach the limits as well as the usual path: a manual end of 5000 ms is 240000
    // frames, four times the longest source here.
    const Case cases[] = {
        { "defaults", {} },
        { "manual tail", with ([] (auto& s) { s.slots[0].manual = true; s.slots[0].endMs = 300; }) },
        { "manual tail past the end", with ([] (auto& s) { s.slots[0].manual = true; s.slots[0].endMs = 5000; }) },
        { "late start, smooth fade", with ([] (auto& s) { s.startOffsetMs = 40; s.slots[0].curve = 1; s.slots[0].fadeMs = 900; }) },
        { "early start, exponential", with ([] (auto& s) { s.startOffsetMs = -200; s.slots[0].curve = 2; }) },
        { "high threshold, no pad", with ([] (auto& s) { s.autoEndThresholdDb = 36; s.autoEndPadMs = 0; }) },
        { "low threshold, long pad", with ([] (auto& s) { s.autoEndThresholdDb = 0; s.autoEndPadMs = 1000; s.slots[0].fadeMs = 10; }) },
    };

    struct Source { const char* name; const juce::AudioBuffer<float>* audio; int available, searchStart; float floor; };
    // Available may be smaller than the buffer, so frames past it must not affect the result. The
    // silent source covers the case without an attack.
    const Source sources[] = {
        { "mono", &mono, 60000, 0, 3.0e-4f },
        { "mono, shorter and later", &mono, 41000, 20000, 1.0e-3f },
        { "stereo", &stereo, 60000, 100, 3.0e-4f },
        { "stereo, tiny", &stereo, 3, 0, 1.0e-6f },
        { "silent", &silent, 4000, 0, 1.0e-4f },
    };

    for (const auto& c : cases)
    {
        std::vector<tanvo::SliceMeasureRequest> requests;
        std::vector<tanvo::SliceLevels> expected;

        for (const auto& source : sources)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + source.name);
            const auto built = builtSlice (*source.audio, source.available, source.searchStart, c.settings, source.floor);
            const auto measured = tanvo::measureSingleSlotSlice (*source.audio, source.available, source.searchStart, rate,
                                                                 c.settings, source.floor);
            EXPECT_EQ (measured.peak, built.peak);
            EXPECT_EQ (measured.length, built.length);

            // A joint call takes one floor for all its stretches, so only sources with this floor
            // can join. That leaves one mono and one stereo source, which also mixes channel
            // counts in a call.
            if (source.floor == 3.0e-4f)
            {
                requests.push_back ({ source.audio, source.available, source.searchStart });
                expected.push_back (built);
            }
        }

        // Several stretches measured together come out as each alone.
        std::vector<tanvo::SliceLevels> together (requests.size());
        tanvo::measureSingleSlotSlices (requests.data(), together.data(), (int) requests.size(), rate, c.settings, 3.0e-4f);

        for (size_t i = 0; i < requests.size(); ++i)
        {
            EXPECT_EQ (together[i].peak, expected[i].peak) << c.name;
            EXPECT_EQ (together[i].length, expected[i].length) << c.name;
        }
    }
}

TEST (NoiseFloorMeter, AnyBlockSizeGivesTheFrameByFrameFloor)
{
    // Lengths that end on a whole window, mid-window, and below a quarter window.
    for (const auto channels : { 1, 2 })
    {
        for (const auto frames : { 96000, 100001, 24500 + 2400 * 7 + 300 })
        {
            const auto audio = ringingHits (channels, frames, 5, 1.0e-3f, frames + channels);
            const auto expected = referenceNoiseFloor (audio, channels);

            // The sizes cover one frame at a time, blocks that straddle window borders (777),
            // exactly one window, several windows at once, and the whole audio in one block.
            for (const auto block : { 1, 777, 2400, 9600, 65536, frames })
            {
                SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (frames) + " frames, blocks of " + juce::String (block));
                NoiseFloorMeter meter (rate, channels);
                juce::AudioBuffer<float> piece (channels, block);

                for (int at = 0; at < frames; at += block)
                {
                    const auto count = juce::jmin (block, frames - at);

                    for (int c = 0; c < channels; ++c)
                        piece.copyFrom (c, 0, audio, c, at, count);

                    // The last block may be only partly refilled and still hold older samples
                    // after count, so the meter must stop at count.
                    meter.addBlock (piece, count);
                }

                float largest = 0.0f;

                for (int c = 0; c < channels; ++c)
                    largest = juce::jmax (largest, audio.getMagnitude (c, 0, frames));

                EXPECT_EQ (meter.largestMagnitude(), largest);
                const auto floor = meter.finish();
                EXPECT_EQ (floor.rmsGain, expected.rmsGain);
                EXPECT_EQ (floor.peakGain, expected.peakGain);
            }
        }
    }
}

TEST (LeadOverview, SpansAreFilledFromBlocksAsFromSingleFrames)
{
    // With more points than frames some spans get no frame: 3 frames over 7 points fill only
    // points 0, 2 and 4. Blocks of 999 frames split spans: frames 998 and 999 of 12345 both fall
    // in point 80.
    struct Case { int channels, frames, points, block; bool zeros; };

    for (const auto& c : { Case { 1, 10000, 1024, 4096, false }, Case { 2, 12345, 1000, 999, false }, Case { 1, 500, 1024, 64, false },
                           Case { 2, 3, 7, 1, false }, Case { 2, 480000, 9973, 65536, false }, Case { 2, 20000, 250, 4096, true } })
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, " + juce::String (c.points) + " points");
        auto audio = ringingHits (c.channels, c.frames, 2, 0.01f, c.frames);

        // Spans of +0 and -0 (the mean of the smallest negative number and 0 rounds to -0) with
        // values of one sign only: which zero a span keeps depends on the order they are taken in.
        if (c.zeros)
        {
            juce::Random random (8);
            const auto tiny = std::numeric_limits<float>::denorm_min();

            for (int f = 0; f < c.frames; ++f)
            {
                const auto span = (int) ((juce::int64) f * c.points / c.frames);
                const auto pick = random.nextInt (3);
                // By span number, the values other than zeros are all positive, all negative or
                // themselves zero. In a positive span the minimum is then a zero, in a negative
                // span the maximum.
                const auto sign = span % 3 == 0 ? 1.0f : span % 3 == 1 ? -1.0f : 0.0f;
                audio.setSample (0, f, pick == 0 ? -tiny : pick == 1 ? 0.0f : sign * random.nextFloat());
                audio.setSample (1, f, 0.0f);
            }
        }
        // Spans without a frame keep these start values, and the builder has to leave the same
        // ones.
        std::vector<float> minima ((size_t) c.points, std::numeric_limits<float>::max());
        std::vector<float> maxima ((size_t) c.points, -std::numeric_limits<float>::max());
        float largest = 0.0f;

        for (int f = 0; f < c.frames; ++f)
        {
            float mono = 0.0f;

            for (int ch = 0; ch < c.channels; ++ch)
                mono += audio.getSample (ch, f);

            mono /= (float) c.channels;
            // The product needs 64 bits: 479999 x 9973 is about 4.8 billion, beyond the range of
            // int.
            const auto point = (size_t) ((juce::int64) f * c.points / c.frames);
            // On a tie jmin and jmax keep their first argument, so the zero met first in a span
            // stays, with its sign.
            minima[point] = juce::jmin (minima[point], mono);
            maxima[point] = juce::jmax (maxima[point], mono);
            // The largest value is that of the channel mean, so opposite signals on two channels
            // cancel here.
            largest = juce::jmax (largest, std::abs (mono));
        }

        LeadOverviewBuilder overview (c.frames, c.points, c.channels);
        juce::AudioBuffer<float> piece (c.channels, c.block);

        for (int at = 0; at < c.frames; at += c.block)
        {
            const auto count = juce::jmin (c.block, c.frames - at);

            for (int ch = 0; ch < c.channels; ++ch)
                piece.copyFrom (ch, 0, audio, ch, at, count);

            // The position tells the builder which spans the block belongs to.
            overview.addBlock (piece, count, at);
        }

        // To the bit: +0 and -0 compare equal.
        EXPECT_EQ (std::memcmp (overview.minima.data(), minima.data(), minima.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (overview.maxima.data(), maxima.data(), maxima.size() * sizeof (float)), 0);
        // Unlike the byte comparison, this also compares the number of points.
        EXPECT_EQ (overview.minima, minima);
        EXPECT_EQ (overview.largest, largest);
    }
}

TEST (ParallelTasks, EveryTaskRunsOnceAndAFailureReachesTheCaller)
{
    // The counters are atomic because tasks may run on several threads at once.
    std::vector<std::atomic<int>> runs (37);
    int polls = 0;
    runParallelTasks (37, [&] (int i) { ++runs[(size_t) i]; }, [&] { ++polls; });

    for (const auto& count : runs)
        EXPECT_EQ (count.load(), 1);

    EXPECT_GE (polls, 1);   // at least the one after the last task

    // With no tasks the body must not be called at all; FAIL reports it if it is.
    runParallelTasks (0, [] (int) { FAIL(); }, [&] { ++polls; });

    // One failing task among 100 is enough for the call to throw, and the exception must keep its
    // type. The empty last argument shows that a poll function is optional.
    EXPECT_THROW (runParallelTasks (100, [] (int i)
                                    {
                                        if (i == 3)
                                            throw std::runtime_error ("read failed");
                                    }, {}),
                  std::runtime_error);
}
