#include <gtest/gtest.h>

#include "StemsFixture.h"
#include "analysis/StemMeasurement.h"
#include "session/NoiseFloorGain.h"

#include <cstring>

using namespace tanvo::analysis;
using tanvo::test::Performance;
using tanvo::test::renderStem;
using tanvo::test::ScratchFolder;
using tanvo::test::writeStem;

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** A lead and stems that take the measurement's harder roads: a stereo pair, a noisy stem whose
    quiet runs lie far back, a stem whose hits ring on past the next one, a late one, a nearly
    silent one, and one that ends early in digital silence. */
struct LinkedStems
{
    LinkedStems()
    {
        performance = Performance::layered (4, 3);
        const auto rate = performance.rate;
        const auto write = [&] (const char* name, const juce::AudioBuffer<float>& audio)
        {
            const auto file = scratch.file (name);
            EXPECT_TRUE (writeStem (file, audio, rate));
            files.add (file);
        };

        write ("lead.wav", renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1));
        write ("pair.wav", renderStem (performance, 2, 240, 0.4f, 3.0e-4f, 2));
        write ("noisy.wav", renderStem (performance, 1, 30, 0.8f, 0.03f, 3));
        write ("ringing.wav", renderStem (performance, 1, 60, 0.5f, 3.0e-4f, 4, 0, 2.0));
        write ("late.wav", renderStem (performance, 1, 4000, 0.7f, 3.0e-4f, 5));
        write ("faint.wav", renderStem (performance, 1, 10, 0.002f, 1.0e-5f, 6));
        write ("cut.wav", renderStem (performance, 1, 20, 0.6f, 3.0e-4f, 7, performance.frames / 2));
    }

    ScratchFolder scratch;
    Performance performance;
    juce::Array<juce::File> files;
};
} // namespace

TEST (StemMeasurement, FloorsMeasuredInTheHitsPassGiveTheLinkedPeaksOfTheFullMeasurement)
{
    LinkedStems session;
    StemSet stems;
    juce::String message;
    tanvo::ProgressCallback none;
    ASSERT_TRUE (openStems (session.files, 0, stems, message, tanvo::ProgressReporter (none))) << message;

    // Every floor measured first, as an import does; the lead's hits from them.
    const auto floors = measureStemFloors (stems, {}, tanvo::ProgressReporter (none));
    DetectionLevels levels;
    ASSERT_TRUE (checkLeadContrast (floors, levels, message)) << message;
    const auto positions = detectHitPositions (stems, levels, none).positions;
    ASSERT_EQ (positions.size(), 12u);

    struct Case
    {
        const char* name;
        int startOffsetMs;
        bool manualEnd;
        int endMs;
        int fadeMs;
        int thresholdDb;
    };

    const Case cases[] = {
        { "default tails", -5, false, 0, 150, 6 },
        { "start after the attack", 20, false, 0, 150, 6 },
        { "fade over the whole slice", -5, false, 0, 5000, 6 },
        { "short manual ends", -5, true, 30, 10, 6 },
        { "high end threshold", -40, false, 0, 400, 36 },
        { "no end threshold", 0, false, 0, 10, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tanvo::ProcessingSettings settings;
        settings.startOffsetMs = c.startOffsetMs;
        settings.autoEndThresholdDb = c.thresholdDb;

        for (auto& tail : settings.slots)
        {
            tail.manual = c.manualEnd;
            tail.endMs = c.endMs;
            tail.fadeMs = c.fadeMs;
        }

        HitMeasureSettings known;
        known.noiseRms = levels.noiseRms;

        for (int s = 0; s < stems.size(); ++s)
        {
            known.stemSettings.push_back (settings);
            known.stemFloorGains.push_back (tanvo::limitFloorGain (floors.rmsFloors[(size_t) s]));
        }

        auto inPass = known;
        inPass.floorGainFor = [] (int, float rmsFloor) { return tanvo::limitFloorGain (rmsFloor); };

        HitMeasurements expected, measured;
        ASSERT_TRUE (measureHits (stems, positions, known, tanvo::ProgressReporter (none), expected, message)) << message;
        ASSERT_TRUE (measureHits (stems, positions, inPass, tanvo::ProgressReporter (none), measured, message)) << message;

        for (size_t k = 0; k < positions.size(); ++k)
        {
            EXPECT_TRUE (sameBits (measured.linkedPeaks[k], expected.linkedPeaks[k]))
                << "hit " << k << ": " << measured.linkedPeaks[k] << " vs " << expected.linkedPeaks[k];
            EXPECT_TRUE (sameBits (measured.impacts[k], expected.impacts[k])) << "hit " << k;
        }

        EXPECT_EQ (measured.longestSlice, expected.longestSlice);
    }
}
