#include <gtest/gtest.h>

#include "StemsFixture.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemMeasurement.h"
#include "session/NoiseFloorGain.h"

#include <cstring>

#include <sched.h>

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
    const auto hits = detectHitPositions (stems, levels, none);
    const auto& positions = hits.positions;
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
        ASSERT_TRUE (measureHits (stems, hits, known, tanvo::ProgressReporter (none), expected, message)) << message;
        ASSERT_TRUE (measureHits (stems, hits, inPass, tanvo::ProgressReporter (none), measured, message)) << message;

        for (size_t k = 0; k < positions.size(); ++k)
        {
            EXPECT_TRUE (sameBits (measured.linkedPeaks[k], expected.linkedPeaks[k]))
                << "hit " << k << ": " << measured.linkedPeaks[k] << " vs " << expected.linkedPeaks[k];
            EXPECT_TRUE (sameBits (measured.impacts[k], expected.impacts[k])) << "hit " << k;
        }

        EXPECT_EQ (measured.longestSlice, expected.longestSlice);
    }
}

TEST (StemMeasurement, ALeadKeptInMemoryMeasuresAsReadingItsFile)
{
    LinkedStems session;
    tanvo::ProgressCallback none;
    const tanvo::ProgressReporter quiet (none);

    struct Run
    {
        StemFloors floors;
        DetectionLevels levels;
        HitPositions hits;
        HitMeasurements measured;
    };

    // An analysis as the import runs it: the lead's floor pass, its hits, every stem's peaks.
    auto analyse = [&] (StemSet& stems, size_t keptLeadBytes, bool withOnsetLevels, Run& run)
    {
        juce::String message;
        FloorScanRequest request;
        request.withOverview = true;
        request.leadOnly = true;
        request.keptLeadBytes = keptLeadBytes;
        request.withOnsetLevels = withOnsetLevels;
        run.floors = measureStemFloors (stems, request, quiet);
        ASSERT_TRUE (checkLeadContrast (run.floors, run.levels, message)) << message;
        run.hits = detectHitPositions (stems, run.levels, none, run.floors.onsetLevels.get());

        HitMeasureSettings settings;
        settings.noiseRms = run.levels.noiseRms;
        settings.floorGainFor = [] (int, float rmsFloor) { return tanvo::limitFloorGain (rmsFloor); };

        for (int s = 0; s < stems.size(); ++s)
        {
            settings.stemSettings.emplace_back();
            settings.stemFloorGains.push_back (tanvo::limitFloorGain (run.floors.rmsFloors[(size_t) s]));
        }

        ASSERT_TRUE (measureHits (stems, run.hits, settings, quiet, run.measured, message)) << message;
    };

    auto sameFloats = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    };

    for (const auto lead : { 0, 1 })   // a mono lead and a stereo one
    {
        SCOPED_TRACE (lead);
        StemSet fromFile, summarised, fromMemory;
        juce::String message;
        ASSERT_TRUE (openStems (session.files, lead, fromFile, message, quiet)) << message;
        ASSERT_TRUE (openStems (session.files, lead, summarised, message, quiet)) << message;
        ASSERT_TRUE (openStems (session.files, lead, fromMemory, message, quiet)) << message;

        // Read from the file throughout; read from it about the onsets its summarised levels
        // point to; kept in memory.
        Run expected, walked, run;
        analyse (fromFile, 0, false, expected);
        analyse (summarised, 0, true, walked);
        analyse (fromMemory, defaultKeptLeadBytes, true, run);
        EXPECT_EQ (fromFile.lead().keptAudio(), nullptr);
        EXPECT_EQ (summarised.lead().keptAudio(), nullptr);
        ASSERT_NE (fromMemory.lead().keptAudio(), nullptr);
        EXPECT_EQ (expected.floors.onsetLevels, nullptr);
        ASSERT_NE (walked.floors.onsetLevels, nullptr);
        ASSERT_NE (run.floors.onsetLevels, nullptr);   // the onsets from levels summarised while the lead was decoded

        for (const auto* r : { &walked, &run })
        {
            EXPECT_TRUE (sameBits (r->floors.leadPeak, expected.floors.leadPeak));
            EXPECT_TRUE (sameBits (r->floors.floors[0].rmsGain, expected.floors.floors[0].rmsGain));
            EXPECT_TRUE (sameFloats (r->floors.overview->minima, expected.floors.overview->minima));
            EXPECT_TRUE (sameFloats (r->floors.overview->maxima, expected.floors.overview->maxima));
            EXPECT_EQ (r->hits.rawCandidates, expected.hits.rawCandidates);
            EXPECT_EQ (r->hits.positions, expected.hits.positions);
            EXPECT_TRUE (sameFloats (r->measured.impacts, expected.measured.impacts));
            EXPECT_TRUE (sameFloats (r->measured.peaks, expected.measured.peaks));
            EXPECT_TRUE (sameFloats (r->measured.linkedPeaks, expected.measured.linkedPeaks));
            EXPECT_TRUE (sameFloats (r->measured.massLevels, expected.measured.massLevels));
            EXPECT_EQ (r->measured.longestSlice, expected.measured.longestSlice);
        }

        // Reads of the kept lead, also across its ends, give the file's frames and silence past them.
        auto& kept = fromMemory.lead();
        auto& file = fromFile.lead();
        const auto length = (int) kept.length;
        const std::pair<juce::int64, int> reads[] = { { 0, 1000 }, { 12345, 4096 }, { length - 300, 1000 }, { length + 10, 64 } };

        for (const auto& [start, count] : reads)
        {
            juce::AudioBuffer<float> a (kept.channels, count), b (kept.channels, count);

            for (int c = 0; c < kept.channels; ++c)   // what a read must overwrite
            {
                juce::FloatVectorOperations::fill (a.getWritePointer (c), 0.5f, count);
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, count);
            }

            ASSERT_TRUE (readStem (kept, a, start, count));
            ASSERT_TRUE (readStem (file, b, start, count));

            for (int c = 0; c < kept.channels; ++c)
                EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t) count * sizeof (float)), 0)
                    << "read from " << start << ", channel " << c;
        }
    }
}

TEST (StemMeasurement, AFailedReadEndsTheLeadsPassAsReadingItsFileWould)
{
    // The lead's pass kept in memory decodes on one thread while others follow it; a read that
    // fails must end every part where reading the file block by block ends it, and wait for
    // nothing that will not come.
    const auto performance = Performance::layered (4, 3);
    const auto audio = renderStem (performance, 2, 0, 1.0f, 3.0e-4f, 1);
    const auto length = (juce::int64) audio.getNumSamples();
    tanvo::ProgressCallback none;
    const tanvo::ProgressReporter quiet (none);

    auto leadOf = [&] (StemSet& set, juce::int64 failFrom)
    {
        set.stems.resize (1);
        auto& stem = set.stems[0];
        stem.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("failing.wav");
        stem.reader = std::make_unique<FiniteSampleReader> (
            std::make_unique<tanvo::test::FailingReader> (audio, failFrom, performance.rate));
        stem.channels = 2;
        stem.length = length;
        set.stemOfSlot = { 0 };
        set.layout.channelCount[0] = 2;
        set.layout.leadChannelCount = 2;
        set.rate = performance.rate;
    };

    for (const auto failFrom : { (juce::int64) 0, (juce::int64) 200000, length })
    {
        SCOPED_TRACE (failFrom);
        StemSet fromFile, fromMemory;
        leadOf (fromFile, failFrom);
        leadOf (fromMemory, failFrom);

        FloorScanRequest request;
        request.withOverview = true;
        request.withOnsetLevels = true;
        const auto kept = measureStemFloors (fromMemory, request, quiet);
        request.keptLeadBytes = 0;
        const auto read = measureStemFloors (fromFile, request, quiet);

        EXPECT_EQ (kept.leadReadFailed, failFrom < length);
        EXPECT_EQ (kept.leadReadFailed, read.leadReadFailed);
        EXPECT_TRUE (sameBits (kept.leadPeak, read.leadPeak));
        EXPECT_TRUE (sameBits (kept.floors[0].rmsGain, read.floors[0].rmsGain));
        EXPECT_TRUE (sameBits (kept.floors[0].peakGain, read.floors[0].peakGain));
        EXPECT_EQ (kept.overview->minima, read.overview->minima);
        EXPECT_EQ (kept.overview->maxima, read.overview->maxima);
        EXPECT_EQ (fromMemory.lead().keptAudio() != nullptr, failFrom == length);
    }
}

/** What work gives when this thread, and the threads it starts, may run on one processor only,
    as in a container given one. */
template <typename Work>
auto onOneProcessor (Work&& work)
{
    struct Restore
    {
        cpu_set_t allowed;
        ~Restore() { sched_setaffinity (0, sizeof (allowed), &allowed); }
    } restore;

    CPU_ZERO (&restore.allowed);
    EXPECT_EQ (sched_getaffinity (0, sizeof (restore.allowed), &restore.allowed), 0);
    cpu_set_t one;
    CPU_ZERO (&one);
    const auto processor = (size_t) juce::jmax (0, sched_getcpu());
    CPU_SET (processor, &one);
    EXPECT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    return work();
}

TEST (StemMeasurement, ACompressedLeadIsDecodedOnceWhateverMemoryItIsKeptIn)
{
    // A compressed lead's length is not known before its first pass. Its frames are kept in
    // memory taken as they come, up to the most that may be kept; a lead longer than that is
    // let go where the memory ends, or as soon as its file's bytes show it longer (its file
    // claiming as much), and read on block by block from there, not again from its start; one
    // kept in none is read block by block. The floor pass decodes the lead once in each case and
    // finds the same floor, peak, overview and hits; the onset scan of a lead not kept decodes
    // only about its hits.
    ScratchFolder scratch;
    const auto performance = Performance::steady (6, 8.0, 0.5f);
    const auto audio = renderStem (performance, 2, 0, 1.0f, 3.0e-4f, 1);
    tanvo::ProgressCallback none;
    const tanvo::ProgressReporter quiet (none);

    struct Run
    {
        StemFloors floors;
        HitPositions hits;
        bool kept = false;
        juce::int64 length = 0, decoded = 0, decodedToHits = 0;
    };

    const auto run = [&] (const juce::File& file, size_t keptLeadBytes) {
        Run r;
        StemSet stems;
        juce::String message;
        EXPECT_TRUE (openStems ({ file }, 0, stems, message, quiet)) << message;
        EXPECT_FALSE (stems.lead().lengthKnown());

        FloorScanRequest request;
        request.withOverview = true;
        request.leadOnly = true;
        request.keptLeadBytes = keptLeadBytes;
        request.withOnsetLevels = true;
        const auto before = framesDecodedByStemDecoders();
        r.floors = measureStemFloors (stems, request, quiet);
        r.decoded = framesDecodedByStemDecoders() - before;
        r.kept = stems.lead().keptAudio() != nullptr;
        EXPECT_TRUE (stems.lead().lengthKnown());
        r.length = stems.lead().length;

        DetectionLevels levels;
        EXPECT_TRUE (checkLeadContrast (r.floors, levels, message)) << message;
        r.hits = detectHitPositions (stems, levels, none, r.floors.onsetLevels.get());
        r.decodedToHits = framesDecodedByStemDecoders() - before;
        return r;
    };

    const auto leadBytes = (size_t) performance.frames * 2 * sizeof (float);

    for (const auto* name : { "lead.flac", "lead.ogg" })
    {
        SCOPED_TRACE (name);
        const auto file = scratch.file (name);
        ASSERT_TRUE (writeStem (file, audio, performance.rate));

        // All of it; a quarter of it (which its file claims to pass); one block of it (the floor
        // pass reads blocks of 65536 frames: full before the bytes read say much); none of it.
        const auto all = run (file, defaultKeptLeadBytes), quarter = run (file, leadBytes / 4),
                   part = run (file, (size_t) 65536 * 2 * sizeof (float)), noMemory = run (file, 0);
        // On one processor the pass's threads take their turns: none may wait for one not started.
        const auto allOnOne = onOneProcessor ([&] { return run (file, defaultKeptLeadBytes); }),
                   partOnOne = onOneProcessor ([&] { return run (file, (size_t) 65536 * 2 * sizeof (float)); });
        EXPECT_TRUE (all.kept);
        EXPECT_TRUE (allOnOne.kept);
        ASSERT_EQ (all.hits.positions.size(), performance.attacks.size());

        for (const auto* r : { &all, &quarter, &part, &noMemory, &allOnOne, &partOnOne })
        {
            EXPECT_EQ (r->length, all.length);
            EXPECT_LE (r->decoded, r->length + 8192);
            EXPECT_TRUE (sameBits (r->floors.leadPeak, all.floors.leadPeak));
            EXPECT_TRUE (sameBits (r->floors.floors[0].rmsGain, all.floors.floors[0].rmsGain));
            EXPECT_TRUE (sameBits (r->floors.floors[0].peakGain, all.floors.floors[0].peakGain));
            EXPECT_EQ (r->floors.overview->minima, all.floors.overview->minima);
            EXPECT_EQ (r->floors.overview->maxima, all.floors.overview->maxima);
            EXPECT_EQ (r->hits.rawCandidates, all.hits.rawCandidates);
            EXPECT_EQ (r->hits.positions, all.hits.positions);
        }

        // A kept lead's hits are found in memory; one not kept is decoded again only about each
        // of its hits (where the scan walks and the attack is refined, each from a place before it).
        EXPECT_EQ (all.decodedToHits, all.decoded);

        for (const auto* r : { &quarter, &part, &noMemory, &partOnOne })
        {
            EXPECT_FALSE (r->kept);
            EXPECT_LE (r->decodedToHits - r->decoded, (juce::int64) performance.attacks.size() * 5 * DecodingStemReader::placeSpacing)
                << r->decodedToHits - r->decoded << " of " << r->length;
        }

        // The overview's spans cover the lead as one built for its length from the start does.
        EXPECT_EQ (all.floors.overview->minima.size(), (size_t) std::ceil ((double) all.length / performance.rate * 2000.0));
    }
}
