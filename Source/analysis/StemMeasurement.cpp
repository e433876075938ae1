#include "analysis/StemMeasurement.h"
#include "analysis/ParallelTasks.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemLeadPass.h"
#include "analysis/SampleBuilding.h"
#include "analysis/SliceMeasure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace tanvo::analysis
{
namespace
{
constexpr int blockFrames = 65536;

/** Frames of a duration, rounded to the nearest frame with halves to even, at least 1. */
int framesOf (double seconds, double rate) noexcept
{
    return juce::jmax (1, (int) std::nearbyint (rate * seconds));
}

float toDb (double value) noexcept
{
    return (float) juce::jmax (-100.0, 20.0 * std::log10 (juce::jmax (value, 1.0e-9)));
}

/** Keeps every frame of the lead from its first pass when they fit in keptBytes: the onset scan,
    the attack refinement and the hits then read them from memory instead of decoding the file
    again. The memory is mapped by the pass, just ahead of its decoder. A lead whose length is not
    known yet (a compressed one) gets room for the most keptBytes allows, its memory taken only as
    its frames come. */
bool keepLeadFrames (Stem& stem, size_t keptBytes)
{
    const auto frameBytes = (juce::int64) stem.channels * (juce::int64) sizeof (float);
    const auto frames = stem.lengthKnown() ? stem.length : (juce::int64) keptBytes / frameBytes;

    if (! (frames > 0 && frames <= std::numeric_limits<int>::max() && frames * frameBytes <= (juce::int64) keptBytes))
        return false;

    return stem.lengthKnown() ? stem.decoded.tryAllocate (stem.channels, (int) frames, false)
                              : stem.decoded.tryReserve (stem.channels, (int) frames);
}

/** The overview's points for a lead of this many frames. */
int overviewPoints (juce::int64 frames, double rate)
{
    return (int) juce::jlimit (1024.0, 1048576.0, std::ceil ((double) frames / rate * 2000.0));
}

/** One stem's pass of measureStemFloors, in order from its start: where its length was not known,
    it is when the pass ends (unless a read failed). Sets done to the part of the stem it has read. */
void scanStem (StemSet& stems, int slot, const FloorScanRequest& request, StemFloors& out, std::atomic<float>& done)
{
    auto& stem = stems.inSlot (slot);
    stem.whole = false;   // read from the file in this pass, even when a pass before kept it

    // The lead's onset levels are summarised as it is read, kept in memory or not: the onset scan
    // then reads only the few stretches around its onsets, not the whole lead again.
    if (slot == 0 && request.withOnsetLevels)
        out.onsetLevels = std::make_unique<OnsetLevelSummary> (leadOnsetScan (stems, {}));

    if (slot == 0 && keepLeadFrames (stem, request.keptLeadBytes))
    {
        scanKeptLead (stems, request, blockFrames, out, done);
        done = 1.0f;
        return;
    }

    const auto C = stems.leadChannels();
    const auto measureFloor = ! request.manualFloors;
    NoiseFloorMeter meter (stems.rate, stem.channels);

    const auto measure = [&] (const juce::AudioBuffer<float>& block, int frames, juce::int64 position) {
        if (measureFloor)
            meter.addBlock (block, frames);

        if (slot == 0)
        {
            for (int c = 0; c < C; ++c)
                out.leadPeak = juce::jmax (out.leadPeak, block.getMagnitude (c, 0, frames));

            if (out.overview != nullptr)
                out.overview->addBlock (block, frames, position);

            if (out.onsetLevels != nullptr)
                out.onsetLevels->addBlock (block, frames, position);
        }
    };

    // A read that fails ends the floor's stem there; for the lead it ends the import.
    if (! readRestInOrder (stem, 0, blockFrames, measure, done) && slot == 0)
        out.leadReadFailed = true;

    done = 1.0f;

    if (measureFloor)
        out.floors[(size_t) slot] = meter.finish();
}
} // namespace

StemFloors measureStemFloors (StemSet& stems, const FloorScanRequest& request, const ProgressReporter& report)
{
    const auto n = stems.size();
    const auto rate = stems.rate;
    auto& lead = stems.lead();
    StemFloors out;
    out.rmsFloors.fill (1.0e-4f);

    if (request.manualFloors)
    {
        const auto gain = decibelsToGainWithFloor (request.manualFloorDb);

        for (int s = 0; s < n; ++s)
        {
            out.floors[(size_t) s].rmsGain = gain;
            out.floors[(size_t) s].peakGain = gain;
            report (0.05 + 0.25 * (s + 1) / n, "ANALYZING NOISE " + juce::String (s + 1) + "/" + juce::String (n));
        }
    }

    if (request.withOverview)
        out.overview = lead.lengthKnown() ? std::make_unique<LeadOverviewBuilder> (lead.length, overviewPoints (lead.length, rate), stems.leadChannels())
                                          : std::make_unique<LeadOverviewBuilder> (rate, stems.leadChannels());

    // The lead, and every stem whose floor is measured here. With a manual floor a stem whose end
    // is not known yet is read too: each stem is read in order to its end once before it is cut.
    // (With leadOnly the other stems are read in order with their hits.)
    std::vector<int> scannedSlots;

    for (int s = 0; s < n; ++s)
        if (s == 0 || (! request.leadOnly && (! request.manualFloors || ! stems.inSlot (s).lengthKnown())))
            scannedSlots.push_back (s);

    const auto scanned = (int) scannedSlots.size();
    std::array<std::atomic<float>, maxSlots> done {};
    std::atomic<int> stemsScanned { 0 };

    // The part of the stems read: each stem's own share, which a length its file claims cannot
    // mislead (a compressed stem counts the bytes its decoder went through).
    const auto partRead = [&] {
        auto sum = 0.0;

        for (const auto s : scannedSlots)
            sum += (double) done[(size_t) s].load();

        return sum / (double) scanned;
    };

    runParallelTasks (
        scanned, [&] (int task) {
        const auto s = scannedSlots[(size_t) task];
        scanStem (stems, s, request, out, done[(size_t) s]);
        ++stemsScanned; },
        [&, reported = 0]() mutable {
            if (request.manualFloors)
                return;

            const auto part = partRead();
            const auto fraction = 0.05 + 0.25 * part;

            // Every stem's caption in turn, the next one while it is being read; when only the lead
            // is read, in step with it.
            const auto shown = ! request.leadOnly        ? juce::jmin (n, stemsScanned.load() + 1)
                               : stemsScanned.load() > 0 ? n
                                                         : juce::jlimit (1, n, 1 + (int) ((double) n * part));

            while (reported < shown)
            {
                ++reported;
                report (fraction, "ANALYZING NOISE " + juce::String (reported) + "/" + juce::String (n));
            }

            report (fraction, "ANALYZING NOISE " + juce::String (reported) + "/" + juce::String (n));
        });

    // An overview gathered while the lead's length was not known is spread over it now.
    if (out.overview != nullptr && out.overview->awaitsLength() && lead.lengthKnown())
        out.overview->finish (lead.length, overviewPoints (lead.length, rate));

    // A stem whose reading in order stopped before its end was found cannot be cut.
    for (const auto s : scannedSlots)
    {
        if (s > 0 && ! stems.inSlot (s).lengthKnown())
        {
            out.unreadableSlot = s;
            break;
        }
    }

    for (int s = 0; s < n; ++s)
        out.rmsFloors[(size_t) s] = out.floors[(size_t) s].rmsGain;

    return out;
}

bool checkLeadContrast (const StemFloors& floors, DetectionLevels& levels, juce::String& message)
{
    levels.noiseRms = floors.floors[0].rmsGain;
    levels.noisePeak = floors.floors[0].peakGain;

    if (floors.leadPeak < 0.0018f)
    {
        message = "No detectable audio in lead stem";
        return false;
    }

    const auto contrast = juce::jmax (levels.noisePeak * std::pow (10.0f, 0.15f), levels.noiseRms * std::pow (10.0f, 0.45f));

    if (contrast >= 0.95f * floors.leadPeak)
    {
        message = "Lead stem signal is too close to its noise floor";
        return false;
    }

    levels.detection = juce::jmax (contrast, 0.001f);
    levels.gate = juce::jmax (levels.noiseRms * std::pow (10.0f, 6.0f / 20.0f), 0.5f * levels.detection);
    return true;
}

OnsetScanSettings leadOnsetScan (const StemSet& stems, const DetectionLevels& levels)
{
    const auto rate = stems.rate;
    OnsetScanSettings scan;
    scan.frames = stems.lead().length;
    scan.blockFrames = blockFrames;
    scan.channels = stems.leadChannels();
    scan.rate = rate;
    scan.windowFrames = framesOf (0.005, rate);
    scan.holdFrames = framesOf (0.1, rate);
    scan.triggerLevel = levels.detection;
    scan.reArmLevel = levels.gate;
    return scan;
}

HitPositions detectHitPositions (StemSet& stems, const DetectionLevels& levels, const ProgressCallback& progress,
                                 const OnsetLevelSummary* onsetLevels)
{
    auto& lead = stems.lead();
    HitPositions out;
    const auto scan = leadOnsetScan (stems, levels);
    const ProgressSpan scanning { progress, 0.36f, 0.47f, "ANALYZING STRUCTURE" }, refining { progress, 0.47f, 0.48f, "REFINING ATTACKS" };
    const auto* kept = lead.keptAudio();

    if (onsetLevels != nullptr && onsetLevels->framesAdded() != scan.frames)
        onsetLevels = nullptr;

    const auto candidates = kept != nullptr ? (onsetLevels != nullptr ? scanLeadStemOnsets (*kept, scan, *onsetLevels, scanning)
                                                                      : scanLeadStemOnsets (*kept, scan, scanning))
                            : onsetLevels != nullptr ? scanLeadStemOnsets (*lead.reader, scan, *onsetLevels, scanning)
                                                     : scanLeadStemOnsets (*lead.reader, scan, scanning);
    out.rawCandidates = (int) candidates.size();
    out.positions = kept != nullptr ? refineAttackStarts (*kept, scan, levels.noiseRms, candidates, refining)
                                    : refineAttackStarts (*lead.reader, scan, levels.noiseRms, candidates, refining);
    return out;
}

bool positionsFromAnalysis (const juce::Array<juce::File>& files, int leadIndex, const StemSet& stems,
                            const OfflineImportAnalysis& a, HitPositions& hits, juce::String& message)
{
    auto& positions = hits.positions;
    const auto n = files.size();
    const auto leadLength = stems.lead().length;
    auto changed = (int) a.sourceFiles.size() != n || (int) a.sourceSizes.size() != n
                   || (int) a.sourceModificationTimes.size() != n;

    for (int i = 0; i < n && ! changed; ++i)
        changed = files[i] != a.sourceFiles[i] || a.sourceChangedSinceAnalysis (i);

    if (changed || leadIndex != a.leadFileIndex || std::abs (stems.rate - a.sampleRate) > 0.5 || leadLength != a.leadLengthSamples)
    {
        message = "Source files changed after analysis; analyze them again";
        return false;
    }

    const auto V = clampColumnCount (a.velocityColumns);
    const auto R = clampRowCount (a.roundRobinRows);
    std::vector<bool> taken ((size_t) (V * R), false);
    positions.clear();

    for (const auto& hit : a.hits)
    {
        if (! hit.included)
            continue;

        if ((juce::uint64) hit.sourceSample >= (juce::uint64) leadLength || (unsigned int) hit.velocityColumn >= (unsigned int) V
            || (unsigned int) hit.roundRobinRow >= (unsigned int) R)
        {
            message = "Import analysis contains an invalid hit assignment; analyze again";
            return false;
        }

        const auto cell = (size_t) (hit.velocityColumn + V * hit.roundRobinRow);

        if (taken[cell])
        {
            message = "Import analysis assigns multiple hits to one cell";
            return false;
        }

        taken[cell] = true;
        positions.push_back (hit.sourceSample);
    }

    if (std::find (taken.begin(), taken.end(), false) != taken.end())
    {
        message = "Import analysis matrix is incomplete; choose a smaller matrix or refit";
        return false;
    }

    std::stable_sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());

    // The hits the review left out still end the segments before them: a sample never takes in
    // the audio of a hit that is not imported.
    hits.cuts.clear();

    for (const auto& hit : a.hits)
        hits.cuts.push_back (hit.sourceSample);

    std::sort (hits.cuts.begin(), hits.cuts.end());
    hits.cuts.erase (std::unique (hits.cuts.begin(), hits.cuts.end()), hits.cuts.end());
    return true;
}

bool checkHitCount (const std::vector<juce::int64>& positions, juce::String& message)
{
    constexpr int maxHits = cellCount;

    if (positions.empty())
    {
        message = "No hits detected in lead stem";
        return false;
    }

    if ((int) positions.size() > maxHits)
    {
        message = "Detected more than " + juce::String (maxHits) + " hits; reduce the source or import a selected range";
        return false;
    }

    return true;
}

HitSegment hitSegment (const HitPositions& hits, int k, juce::int64 leadLength, double rate)
{
    const auto preRoll = framesOf (0.05, rate);
    const auto fiveSeconds = (juce::int64) std::nearbyint (rate * 5.0);
    const auto& cuts = hits.cuts.empty() ? hits.positions : hits.cuts;
    const auto p = hits.positions[(size_t) k];
    const auto next = std::upper_bound (cuts.begin(), cuts.end(), p);
    const auto q = next != cuts.end() ? *next : leadLength;
    HitSegment segment;
    segment.start = juce::jmax ((juce::int64) 0, p - preRoll);
    const auto end = juce::jmin (p + fiveSeconds, q, leadLength);
    segment.length = (int) (end - segment.start);
    return segment;
}

namespace
{
/** A hit's stretch of one stem. */
struct Stretch
{
    juce::int64 start = 0;
    int frames = 0;   // of this stem; < 1 past its end
};

constexpr int groupHits = 8;

/** Each hit's stretch of a stem. */
std::vector<Stretch> stemStretches (const Stem& stem, const HitPositions& hits, juce::int64 leadLength, double rate)
{
    std::vector<Stretch> stretches (hits.positions.size());

    // A stem whose end is not known yet is read to the segments' ends: past its end it reads as silence.
    const auto end = stem.lengthKnown() ? stem.length : std::numeric_limits<juce::int64>::max();

    for (size_t k = 0; k < stretches.size(); ++k)
    {
        const auto segment = hitSegment (hits, (int) k, leadLength, rate);
        stretches[k].start = segment.start;
        stretches[k].frames = (int) juce::jmin (end - segment.start, (juce::int64) segment.length);
    }

    return stretches;
}

/** Frames from the first hit's stretch to the end of the last one's, hits [first, end). */
int groupLength (const std::vector<Stretch>& stretches, int first, int end)
{
    return (int) (stretches[(size_t) end - 1].start + stretches[(size_t) end - 1].frames - stretches[(size_t) first].start);
}

/** Up to eight neighbouring hits of the stem are read as one stretch, so that their tails can be
    walked side by side; a group read from the file never spans more than about 20 s unless one
    hit does, nor a gap between hits longer than a compressed stem decodes to reach a read
    (reading it would decode more than starting the next read afresh, and hold more memory). Of a
    stem kept in memory nothing is read: any eight neighbours make a group. Returns [first, end)
    hits per group and sets the longest group's frames. */
std::vector<std::pair<int, int>> groupStretches (const Stem& stem, const std::vector<Stretch>& stretches, int& longestGroup)
{
    constexpr int groupFrames = 1 << 20;
    const auto inMemory = stem.keptAudio() != nullptr;
    const auto h = (int) stretches.size();
    std::vector<std::pair<int, int>> groups;
    longestGroup = 1;

    for (int k = 0; k < h;)
    {
        if (stretches[(size_t) k].frames < 1)
        {
            groups.emplace_back (k, k + 1);
            ++k;
            continue;
        }

        const auto from = stretches[(size_t) k].start;
        auto to = from + stretches[(size_t) k].frames;
        auto g = k + 1;

        for (; g < h && g - k < groupHits && stretches[(size_t) g].frames >= 1; ++g)
        {
            const auto end = juce::jmax (to, stretches[(size_t) g].start + stretches[(size_t) g].frames);

            if (! inMemory && (end - from > groupFrames || stretches[(size_t) g].start - to > DecodingStemReader::placeSpacing))
                break;

            to = end;
        }

        groups.emplace_back (k, g);
        longestGroup = juce::jmax (longestGroup, (int) (to - from));
        k = g;
    }

    return groups;
}

/** The lead's levels over the first 80 ms from a hit's attack: its impact (a blend of the 10 ms
    RMS, the peak and the 50 ms RMS), peak and attack mass over the floor. */
struct LeadHitLevels
{
    float impact = 0.0f, peak = 0.0f, mass = 0.0f;
};

LeadHitLevels measureLeadHit (const juce::AudioBuffer<float>& view, int frames, int attack, int channels, double rate, float noiseRms)
{
    const auto window80 = framesOf (0.08, rate), window50 = framesOf (0.05, rate), window10 = framesOf (0.01, rate);
    const auto a = attack;
    const auto end80 = juce::jmin (frames, a + window80), end50 = juce::jmin (frames, a + window50), end10 = juce::jmin (frames, a + window10);
    float peak = 0.0f;
    double mass = 0.0, squares50 = 0.0, squares10 = 0.0;
    long long count50 = 0, count10 = 0;

    for (int c = 0; c < channels; ++c)
    {
        const auto* data = view.getReadPointer (c);

        for (int f = a; f < end80; ++f)
        {
            const auto magnitude = std::abs (data[f]);
            peak = juce::jmax (peak, magnitude);
            mass += juce::jmax (0.0, (double) magnitude - (double) noiseRms);

            if (f < end50) { squares50 += (double) data[f] * data[f]; ++count50; }
            if (f < end10) { squares10 += (double) data[f] * data[f]; ++count10; }
        }
    }

    const auto rms50 = count50 > 0 ? std::sqrt (squares50 / (double) count50) : 0.0;
    const auto rms10 = count10 > 0 ? std::sqrt (squares10 / (double) count10) : 0.0;
    const auto level = 0.30 * toDb (rms10) + 0.55 * toDb (peak) + 0.15 * toDb (rms50);
    LeadHitLevels levels;
    levels.impact = level > -100.0 ? (float) std::pow (10.0, level / 20.0) : 0.0f;
    levels.peak = peak;
    levels.mass = toDb (mass / juce::jmax (channels, 1));
    return levels;
}

/** What the slice measurement of one hit of a stem needs, recorded while the hit's stretch is in
    memory and before the stem's floor is known. The floor decides only where the attack's quiet
    run lies and where the tail ends; both are answered from these records when they settle the
    slice's peak, and otherwise the stretch is read again and measured in full. Levels are the
    loudest channel's magnitude at a frame (as the attack search and the peak use them), and the
    tail's the channels' RMS (as the tail walk uses it). */
struct LinkedHitRecord
{
    bool silent = false;        // no attack: the slice is empty, its peak 0
    bool exactOnly = false;     // measure it in full
    float threshold = 0.0f;     // the attack search's level
    int crossing = 0;           // first frame from the search start at the threshold
    std::vector<std::pair<int, float>> quietRuns;   // descending j: new minima of the loudest of frames j .. j + hold - 1
    bool quietRunsComplete = false;                 // every quiet level the floor can give is answered
    std::vector<std::pair<int, float>> loudestBefore;   // descending j: new maxima of the levels in [j, crossing)
    bool loudestBeforeComplete = false;                 // reaches frame 0
    float loudestFrom = 0.0f;   // the loudest level in [crossing, frames) ...
    int loudestFromAt = 0;      // ... first found at this frame
    std::vector<std::pair<int, float>> tailSteps;   // descending t: RMS levels rising by at least 2^(1/8) from the end
};

constexpr size_t maxRecordSteps = 256;

/** The loudest channel's magnitude at a frame. */
inline float loudestAt (const float* const* channels, int count, int frame) noexcept
{
    auto level = std::abs (channels[0][frame]);

    for (int c = 1; c < count; ++c)
        level = juce::jmax (level, std::abs (channels[c][frame]));

    return level;
}

/** The largest magnitude of count samples, in one pass. */
inline float largestMagnitude (const float* samples, int count) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
    return juce::jmax (range.getEnd(), -range.getStart());
}

/** The channels' RMS at a frame, as the tail walk computes it before dividing by the floor. */
inline float rmsAt (const float* const* channels, int count, int frame) noexcept
{
    if (count == 1)
        return std::abs (channels[0][frame]);

    double sum = 0.0;

    for (int c = 0; c < count; ++c)
    {
        const auto x = (double) channels[c][frame];
        sum += x * x;
    }

    return (float) std::sqrt (sum / count);
}

/** The quiet runs the attack search may stop at, walking back from the crossing. */
void recordQuietRuns (const float* const* data, int channels, double rate, LinkedHitRecord& record, std::vector<float>& scratch)
{
    // The quiet run: no floor gives a quiet level below this one.
    const auto lowestQuiet = juce::jmin (std::pow (10.0f, -4.8f), 0.5f * record.threshold);
    const auto hold = juce::jmax (1, (int) std::nearbyint (juce::jmax (rate, 1.0) * 0.0005));
    // The loudest of each hold frames, walking back from the crossing, over at most quietSpan
    // frames: the attack's quiet run lies just before it, and a run further back is measured in full.
    constexpr int quietSpan = 4096;
    const auto lowest = juce::jmax (0, record.crossing - hold - quietSpan);
    record.quietRunsComplete = lowest == 0;
    auto& levels = scratch;
    levels.resize ((size_t) juce::jmax (0, record.crossing - lowest));

    for (int i = lowest; i < record.crossing; ++i)
        levels[(size_t) (i - lowest)] = loudestAt (data, channels, i);

    for (int j = record.crossing - hold; j >= lowest; --j)
    {
        auto loudest = 0.0f;
        const auto* run = levels.data() + (j - lowest);

        for (int k = 0; k < hold; ++k)
            loudest = juce::jmax (loudest, run[k]);

        if (record.quietRuns.empty() || loudest < record.quietRuns.back().second)
        {
            if (record.quietRuns.size() == maxRecordSteps)
            {
                record.quietRunsComplete = false;
                break;
            }

            record.quietRuns.emplace_back (j, loudest);

            if (loudest < lowestQuiet)
            {
                record.quietRunsComplete = true;
                break;
            }
        }
    }
}

/** The loudest levels before the crossing, walking back from it. */
void recordLoudestBefore (const float* const* data, int channels, LinkedHitRecord& record)
{
    record.loudestBeforeComplete = true;

    for (int j = record.crossing - 1; j >= 0; --j)
    {
        const auto level = loudestAt (data, channels, j);

        if (record.loudestBefore.empty() || level > record.loudestBefore.back().second)
        {
            if (record.loudestBefore.size() == maxRecordSteps)
            {
                record.loudestBeforeComplete = false;
                break;
            }

            record.loudestBefore.emplace_back (j, level);
        }
    }
}

/** The loudest level from the crossing on. */
void recordLoudestFrom (const float* const* data, int channels, int length, LinkedHitRecord& record)
{
    // The loudest level from the crossing on, first found where: chunk by chunk, looking into a
    // chunk only when it holds a louder level.
    constexpr int chunk = 256;
    record.loudestFrom = -1.0f;

    for (int from = record.crossing; from < length; from += chunk)
    {
        const auto count = juce::jmin (chunk, length - from);
        auto loudest = 0.0f;

        for (int c = 0; c < channels; ++c)
            loudest = juce::jmax (loudest, largestMagnitude (data[c] + from, count));

        if (loudest <= record.loudestFrom)
            continue;

        for (int i = from; i < from + count; ++i)
        {
            const auto level = loudestAt (data, channels, i);

            if (level > record.loudestFrom)
            {
                record.loudestFrom = level;
                record.loudestFromAt = i;
            }
        }
    }
}

/** The tail's RMS levels rising from the end. */
void recordTailSteps (const float* const* data, int channels, int length, LinkedHitRecord& record)
{
    constexpr int chunk = 256;
    // The tail's rising steps from the end, chunk by chunk likewise: a chunk whose loudest channel
    // stays below the next step holds no step (a frame's RMS never exceeds its loudest channel).
    const auto step = std::pow (2.0f, 0.125f);
    auto next = 1.0e-12f;

    for (int to = length; to > 1; to -= chunk)
    {
        const auto from = juce::jmax (1, to - chunk);
        auto loudest = 0.0f;

        for (int c = 0; c < channels; ++c)
            loudest = juce::jmax (loudest, largestMagnitude (data[c] + from, to - from));

        if (loudest < next)
            continue;

        for (int t = to - 1; t >= from; --t)
        {
            const auto level = rmsAt (data, channels, t);

            if (level >= next)
            {
                record.tailSteps.emplace_back (t, level);
                next = level * step;
            }
        }
    }
}

/** Records what measureSingleSlotSlices needs of one hit's stretch (frames from its start, the
    attack searched from searchStart) that does not depend on the stem's floor. scratch is the
    caller's, reused from hit to hit. */
LinkedHitRecord recordLinkedHit (const juce::AudioBuffer<float>& view, int frames, int searchStart, double rate,
                                 std::vector<float>& scratch)
{
    LinkedHitRecord record;
    const auto channels = view.getNumChannels();
    const auto* const* data = view.getArrayOfReadPointers();
    const auto length = juce::jmin (juce::jmax (0, frames), view.getNumSamples());

    if (channels == 0 || length == 0)
    {
        record.silent = true;
        return record;
    }

    float peak = 0.0f;

    for (int c = 0; c < channels; ++c)
        peak = juce::jmax (peak, view.getMagnitude (c, 0, length));

    if (peak <= 1.0e-6f)
    {
        record.silent = true;
        return record;
    }

    record.threshold = juce::jmax (0.018f * peak, 0.0018f);
    record.crossing = -1;

    for (int i = juce::jlimit (0, length - 1, searchStart); i < length; ++i)
    {
        if (loudestAt (data, channels, i) >= record.threshold)
        {
            record.crossing = i;
            break;
        }
    }

    if (record.crossing < 0)
    {
        record.silent = true;
        return record;
    }

    recordQuietRuns (data, channels, rate, record, scratch);
    recordLoudestBefore (data, channels, record);
    recordLoudestFrom (data, channels, length, record);
    recordTailSteps (data, channels, length, record);
    return record;
}

/** The attack from the records: the first quiet run of hold frames below the quiet level,
    walking back, else frame 0 when the runs were recorded down to it. -1 when the records do not
    settle it. */
int attackFromRecord (const LinkedHitRecord& record, double rate, float floorGain)
{
    const auto quiet = juce::jmin (juce::jmax (std::pow (10.0f, 0.3f) * floorGain, std::pow (10.0f, -4.8f)), 0.5f * record.threshold);
    const auto hold = juce::jmax (1, (int) std::nearbyint (juce::jmax (rate, 1.0) * 0.0005));

    for (const auto& [j, loudest] : record.quietRuns)
        if (loudest < quiet)
            return j + hold;

    return record.quietRunsComplete ? 0 : -1;
}

/** The loudest frame from start (at or before the crossing), and where; false when the records
    do not settle it. */
bool loudestFromStart (const LinkedHitRecord& record, int start, float& loudest, int& loudestAtFrame)
{
    loudest = record.loudestFrom;
    loudestAtFrame = record.loudestFromAt;

    if (start >= record.crossing)
        return true;

    auto before = -1.0f;
    auto beforeAt = -1;

    for (const auto& [j, level] : record.loudestBefore)
    {
        if (j < start)
            break;

        before = level;
        beforeAt = j;
    }

    if (! record.loudestBeforeComplete && (record.loudestBefore.empty() || record.loudestBefore.back().first >= start))
        return false;

    if (beforeAt >= 0 && before >= loudest)
    {
        loudest = before;
        loudestAtFrame = beforeAt;
    }

    return true;
}

/** The slice's end with its pad, at least: a frame whose RMS alone lifts the tail walk's
    envelope past the ratio ends the walk there or later. */
int leastSliceEnd (const LinkedHitRecord& record, int length, int start, int attack, double rate, const ProcessingSettings& settings,
                   float floorGain)
{
    const auto& tail = settings.slots[0];
    const auto pad = millisecondsToFrames (juce::jlimit (0, 1000, settings.autoEndPadMs), rate);

    if (tail.manual)
        return attack + millisecondsToFrames (tail.endMs, rate);

    if (length - 1 <= start)
        return length + pad;

    const auto ratio = std::pow (10.0f, (float) juce::jlimit (0, 36, settings.autoEndThresholdDb) / 20.0f);
    const auto coefficient = std::exp (-1.0f / (0.018f * (float) juce::jmax (rate, 1.0)));
    const auto keep = (double) (1.0f - coefficient);
    const auto enough = (double) floorGain * (double) ratio * 1.01 / std::sqrt (keep);
    auto walkEnd = start + 1;

    for (const auto& [t, level] : record.tailSteps)
    {
        if (t <= start)
            break;

        if ((double) level >= enough)
        {
            walkEnd = t + 1;
            break;
        }
    }

    return walkEnd + pad;
}

/** The peak of the slice of a recorded hit now that the stem's floor is known; false when the
    records do not settle it. */
bool peakFromRecord (const LinkedHitRecord& record, int frames, double rate, const ProcessingSettings& settings, float floorGain,
                     float& peak)
{
    peak = 0.0f;

    if (record.silent)
        return true;

    if (record.exactOnly)
        return false;

    const auto attack = attackFromRecord (record, rate, floorGain);

    if (attack < 0)
        return false;

    const auto length = frames;
    const auto start = juce::jlimit (0, length - 1, attack + millisecondsToFrames (settings.startOffsetMs, rate));

    if (start > record.crossing)
        return false;

    float loudest = 0.0f;
    int loudestAtFrame = 0;

    if (! loudestFromStart (record, start, loudest, loudestAtFrame))
        return false;

    const auto leastEnd = leastSliceEnd (record, length, start, attack, rate, settings, floorGain);
    const auto leastLength = juce::jlimit (start + 1, length, leastEnd) - start;
    const auto unfaded = leastLength - juce::jlimit (1, leastLength, millisecondsToFrames (settings.slots[0].fadeMs, rate));

    if (loudestAtFrame - start >= unfaded)
        return false;

    peak = loudest;
    return true;
}

/** Feeds a stem's frames to its floor meter in order, as one pass over the stem would: the
    stretches read for the hits, and the gaps between them read through the stem's work buffer.
    A read that fails between hits ends the floor there. */
class StemFloorFeed
{
public:
    StemFloorFeed (Stem& stemToFeed, double rate) : stem (stemToFeed), meter (rate, stemToFeed.channels) {}

    /** Feeds the frames not fed yet below 'to' from the work buffer, which holds the stem from 'from'. */
    void feed (juce::int64 from, juce::int64 to)
    {
        const auto first = juce::jmax (fed, from);

        if (floorEnded || to <= first)
            return;

        auto& buffer = stem.work.audio();
        float* pointers[2] = { buffer.getWritePointer (0) + (first - from), buffer.getWritePointer (stem.channels > 1 ? 1 : 0) + (first - from) };
        view.setDataToReferTo (pointers, stem.channels, (int) (to - first));
        meter.addBlock (view, (int) (to - first));
        fed = to;
    }

    /** Reads and feeds the frames from the last one fed up to 'to', or to the stem's end when it
        comes first. */
    void feedGap (juce::int64 to)
    {
        auto& buffer = stem.work.audio();

        while (! floorEnded && fed < to)
        {
            const auto count = (int) juce::jmin ((juce::int64) stem.nextBlockFrames (fed, buffer.getNumSamples()), to - fed);
            const auto got = count > 0 ? readStemInOrder (stem, buffer, fed, count) : 0;

            if (got <= 0)
            {
                floorEnded = true;
                return;
            }

            feed (fed, fed + got);
        }
    }

    /** Reads and feeds the rest of the stem: the pass in order that finds its end. */
    void feedToEnd() { feedGap (std::numeric_limits<juce::int64>::max()); }

    float finishRmsGain() { return meter.finish().rmsGain; }

private:
    Stem& stem;
    NoiseFloorMeter meter;
    juce::int64 fed = 0;
    bool floorEnded = false;
    juce::AudioBuffer<float> view;
};

/** Shared by the stems' tasks of measureHits. */
struct HitMeasureJob
{
    StemSet& stems;
    const HitPositions& hitPositions;
    const std::vector<juce::int64>& positions;
    const HitMeasureSettings& settings;
    HitMeasurements& out;
    std::vector<std::vector<float>> slicePeaks;   // per measured stem, per hit
    std::vector<int> sliceLengths;                // the lead's, per hit
    std::vector<int> failedAt;                    // per measured stem: the hit whose read failed, h for none
    std::atomic<int> leadHitsMeasured { 0 }, hitsMeasured { 0 };
    std::atomic<int> reread { 0 };   // hits the records left open

    void countMeasured (int slot)
    {
        if (slot == 0)
            ++leadHitsMeasured;

        ++hitsMeasured;
    }

    /** One stem after the lead, with its floor not yet known: a single pass feeds the floor with
        every frame in order and records each hit from its stretch; once the floor is known the
        records give each peak, and the few hits they leave open are read again and measured. */
    void measureLinkedStem (int s)
    {
        auto& stem = stems.inSlot (s);
        const auto h = (int) positions.size();
        const auto stretches = stemStretches (stem, hitPositions, stems.lead().length, stems.rate);

        int longestGroup = 1;
        const auto groups = groupStretches (stem, stretches, longestGroup);
        stem.work.setSize (stem.channels, juce::jmax (longestGroup, blockFrames));

        StemFloorFeed floor (stem, stems.rate);
        std::vector<LinkedHitRecord> records ((size_t) h);

        if (! recordLinkedHits (s, stretches, groups, floor, records))
            return;

        floor.feedToEnd();

        // A stem whose reading in order stopped before its end was found cannot be cut.
        if (! stem.lengthKnown())
        {
            failedAt[(size_t) s] = h - 1;
            return;
        }

        const auto floorGain = settings.floorGainFor (s, floor.finishRmsGain());
        peaksFromRecords (s, stretches, records, floorGain);
    }

    /** Reads each group of stretches once, feeding the floor on the way, and records its hits;
        false when a read failed (failedAt is set). */
    bool recordLinkedHits (int s, const std::vector<Stretch>& stretches, const std::vector<std::pair<int, int>>& groups,
                           StemFloorFeed& floor, std::vector<LinkedHitRecord>& records)
    {
        auto& stem = stems.inSlot (s);
        auto& buffer = stem.work.audio();
        std::vector<float> scratch;
        juce::AudioBuffer<float> view;

        for (const auto& [first, end] : groups)
        {
            const auto from = stretches[(size_t) first].start;
            const auto frames = groupLength (stretches, first, end);

            if (frames < 1)
            {
                countMeasured (s);
                continue;
            }

            floor.feedGap (from);

            if (! readStem (stem, buffer, from, frames))
            {
                failedAt[(size_t) s] = first;
                return false;
            }

            floor.feed (from, stem.lengthKnown() ? juce::jmin (from + frames, stem.length) : from + frames);

            for (int k = first; k < end; ++k)
            {
                const auto& stretch = stretches[(size_t) k];
                view.setDataToReferTo (buffer.getArrayOfWritePointers(), stem.channels, (int) (stretch.start - from), stretch.frames);
                records[(size_t) k] = recordLinkedHit (view, stretch.frames, (int) (positions[(size_t) k] - stretch.start), stems.rate, scratch);
                countMeasured (s);
            }
        }

        return true;
    }

    /** Each hit's peak from its records, or, where they leave it open, from its stretch read again. */
    void peaksFromRecords (int s, const std::vector<Stretch>& stretches, const std::vector<LinkedHitRecord>& records, float floorGain)
    {
        auto& stem = stems.inSlot (s);
        auto& buffer = stem.work.audio();
        const auto rate = stems.rate;
        const auto& stemSettings = settings.stemSettings[(size_t) s];
        juce::AudioBuffer<float> view;

        for (int k = 0; k < (int) positions.size(); ++k)
        {
            const auto& stretch = stretches[(size_t) k];

            if (stretch.frames < 1)
                continue;

            auto& peak = slicePeaks[(size_t) s][(size_t) k];

            if (peakFromRecord (records[(size_t) k], stretch.frames, rate, stemSettings, floorGain, peak))
                continue;

            if (! readStem (stem, buffer, stretch.start, stretch.frames))
            {
                failedAt[(size_t) s] = k;
                return;
            }

            view.setDataToReferTo (buffer.getArrayOfWritePointers(), stem.channels, 0, stretch.frames);
            const SliceMeasureRequest request { &view, stretch.frames, (int) (positions[(size_t) k] - stretch.start) };
            SliceLevels levels;
            measureSingleSlotSlices (&request, &levels, 1, rate, stemSettings, floorGain);
            peak = levels.peak;
            ++reread;
        }
    }

    /** One stem's hits, each group of stretches read once into the stem's buffer. A stem whose
        frames were kept is measured where they are, its groups side by side. */
    void measureStem (int s)
    {
        auto& stem = stems.inSlot (s);
        const auto leadLength = stems.lead().length;
        const auto stretches = stemStretches (stem, hitPositions, leadLength, stems.rate);

        int longestGroup = 1;
        const auto groups = groupStretches (stem, stretches, longestGroup);

        if (stem.keptAudio() != nullptr)
        {
            auto* const* kept = stem.decoded.audio().getArrayOfWritePointers();
            runParallelTasks ((int) groups.size(), [&] (int g) { measureGroup (s, stretches, groups[(size_t) g], kept); }, {});
            return;
        }

        // Sized once for the longest group; each group then only narrows it.
        stem.work.setSize (stem.channels, longestGroup);

        for (const auto& group : groups)
            if (! measureGroup (s, stretches, group, nullptr))
                return;
    }

    /** The hits [first, end) of a group, from the stem's kept frames or read into its buffer;
        false when the read failed (failedAt is set). */
    bool measureGroup (int s, const std::vector<Stretch>& stretches, std::pair<int, int> hits, float* const* kept)
    {
        auto& stem = stems.inSlot (s);
        const auto [first, end] = hits;
        const auto from = stretches[(size_t) first].start;
        const auto frames = groupLength (stretches, first, end);

        if (frames < 1)
        {
            countMeasured (s);
            return true;
        }

        juce::AudioBuffer<float> keptGroup;

        if (kept != nullptr)
        {
            keptGroup.setDataToReferTo (kept, stem.channels, (int) from, frames);
        }
        else
        {
            stem.work.setSize (stem.channels, frames);

            if (! readStem (stem, stem.work.audio(), from, frames))
            {
                failedAt[(size_t) s] = first;
                return false;
            }
        }

        auto& group = kept != nullptr ? keptGroup : stem.work.audio();
        const auto count = end - first;
        std::array<SliceMeasureRequest, groupHits> requests;
        std::array<SliceLevels, groupHits> slices;
        std::array<juce::AudioBuffer<float>, groupHits> views;

        for (int j = 0; j < count; ++j)
        {
            const auto& stretch = stretches[(size_t) (first + j)];
            views[(size_t) j].setDataToReferTo (group.getArrayOfWritePointers(), stem.channels, (int) (stretch.start - from), stretch.frames);
            requests[(size_t) j] = { &views[(size_t) j], stretch.frames, (int) (positions[(size_t) (first + j)] - stretch.start) };
        }

        measureSingleSlotSlices (requests.data(), slices.data(), count, stems.rate, settings.stemSettings[(size_t) s],
                                 settings.stemFloorGains[(size_t) s]);

        for (int j = 0; j < count; ++j)
        {
            const auto k = first + j;
            slicePeaks[(size_t) s][(size_t) k] = slices[(size_t) j].peak;

            if (s == 0)
            {
                sliceLengths[(size_t) k] = slices[(size_t) j].length;
                const auto N = stretches[(size_t) k].frames;
                const auto a = (int) juce::jlimit ((juce::int64) 0, (juce::int64) N - 1, positions[(size_t) k] - stretches[(size_t) k].start);
                const auto levels = measureLeadHit (views[(size_t) j], N, a, stems.leadChannels(), stems.rate, settings.noiseRms);
                out.impacts[(size_t) k] = levels.impact;
                out.peaks[(size_t) k] = levels.peak;
                out.massLevels[(size_t) k] = levels.mass;
            }

            countMeasured (s);
        }

        return true;
    }
};
} // namespace

bool measureHits (StemSet& stems, const HitPositions& hits, const HitMeasureSettings& settings,
                  const ProgressReporter& report, HitMeasurements& out, juce::String& message)
{
    const auto& positions = hits.positions;
    const auto h = (int) positions.size();
    const auto linkedStems = (int) settings.stemSettings.size();
    out.impacts.assign ((size_t) h, 0.0f);
    out.peaks.assign ((size_t) h, 0.0f);
    out.linkedPeaks.assign ((size_t) h, 0.0f);
    out.massLevels.assign ((size_t) h, 0.0f);
    out.longestSlice = 0;

    HitMeasureJob job { stems, hits, positions, settings, out, {}, {}, {} };
    job.slicePeaks.assign ((size_t) linkedStems, std::vector<float> ((size_t) h, 0.0f));
    job.sliceLengths.assign ((size_t) h, 0);
    job.failedAt.assign ((size_t) linkedStems, h);

    runParallelTasks (linkedStems, [&] (int s)
    {
        if (s > 0 && settings.floorGainFor)
            job.measureLinkedStem (s);
        else
            job.measureStem (s);
    },
    [&, reported = 0] () mutable
    {
        const auto fraction = 0.48 + 0.18 * (double) job.hitsMeasured.load() / (double) juce::jmax (1, h * linkedStems);

        for (const auto measured = job.leadHitsMeasured.load(); reported < measured;)
        {
            ++reported;
            report (fraction, "MEASURING TAILS " + juce::String (reported) + "/" + juce::String (h));
        }

        report (fraction, "MEASURING TAILS " + juce::String (juce::jmax (1, reported)) + "/" + juce::String (h));
    });

    // The first failed read in the order the hits are measured in: hit by hit, lead first.
    int failedStem = -1;

    for (int s = 0; s < linkedStems; ++s)
        if (job.failedAt[(size_t) s] < h && (failedStem < 0 || job.failedAt[(size_t) s] < job.failedAt[(size_t) failedStem]))
            failedStem = s;

    if (failedStem >= 0)
    {
        message = cannotReadMessage (stems.inSlot (failedStem).file);
        return false;
    }

    for (int k = 0; k < h; ++k)
    {
        auto linked = job.slicePeaks[0][(size_t) k];

        for (int s = 1; s < linkedStems; ++s)
            linked = juce::jmax (linked, job.slicePeaks[(size_t) s][(size_t) k]);

        out.linkedPeaks[(size_t) k] = linked;

        if (job.slicePeaks[0][(size_t) k] >= 0.006f)
            out.longestSlice = juce::jmax (out.longestSlice, job.sliceLengths[(size_t) k]);
    }

    if (out.longestSlice == 0)
    {
        message = "Detected hits could not be measured";
        return false;
    }

    out.retriggerMs = juce::jlimit (20, 500, (int) std::ceil ((double) out.longestSlice * 1000.0 / stems.rate));
    return true;
}
} // namespace tanvo::analysis
