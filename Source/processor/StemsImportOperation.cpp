#include "processor/TanvoAudioProcessor.h"
#include "analysis/DynamicsClassification.h"
#include "analysis/FiniteSampleReader.h"
#include "analysis/LeadOverview.h"
#include "analysis/ParallelTasks.h"
#include "analysis/SliceMeasure.h"
#include "analysis/StemScans.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
constexpr int maxStems = 10;
constexpr int maxHits = tanvo::cellCount;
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

float positiveToDb (double value) noexcept
{
    return value > 0.0 ? juce::jmax (-100.0f, (float) (20.0 * std::log10 (value))) : -100.0f;
}

juce::String confidenceWord (float confidence)
{
    return confidence >= 0.7f ? "HIGH" : confidence >= 0.45f ? "MEDIUM" : "LOW";
}

struct Stem
{
    juce::File file;
    std::unique_ptr<FiniteSampleReader> reader;
    int channels = 1;                 // used channels, 1..2
    juce::int64 length = 0;
    juce::AudioBuffer<float> work;    // reused by every pass over the stem
};

/** What AudioFormatManager::createReaderFor (file) opens, the first format taking the file's
    extension that reads it, through a large read buffer: the readers fetch a few kilobytes at a
    time, and each fetch would otherwise be a system call. */
std::unique_ptr<juce::AudioFormatReader> openBufferedReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    constexpr int readBufferBytes = 1 << 20;

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        if (auto in = file.createInputStream())
        {
            auto buffered = std::make_unique<juce::BufferedInputStream> (in.release(), readBufferBytes, true);

            if (auto* reader = format->createReaderFor (buffered.release(), true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}

/** Reads frames [start, start + count) of a stem into the first frames of buffer (which the
    caller has sized; frames past the stem's end come back as silence); false when the reader
    reports an error. */
bool readStem (Stem& stem, juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
{
    if (count <= 0)
        return true;

    return stem.reader->read (&buffer, 0, count, start, true, true);
}

using Progress = tanvo::ProgressReporter;

/** The end of a summary that names the stems whose non-finite samples were read as silence;
    empty when there were none. */
juce::String silencedSamplesNote (const std::vector<Stem>& stems)
{
    juce::StringArray names;

    for (const auto& stem : stems)
        if (stem.reader != nullptr && stem.reader->getReplacedSampleCount() > 0)
            names.add (stem.file.getFileName());

    return names.isEmpty() ? juce::String()
                           : "; non-finite samples read as silence in " + names.joinIntoString (", ");
}
} // namespace

//==============================================================================
bool TanvoAudioProcessor::analyseStems (const juce::Array<juce::File>& files, int leadIndex, OfflineImportAnalysis& analysisOut,
                                        juce::String& message, const ImportProgressCallback& progress)
{
    analysisOut = OfflineImportAnalysis();
    return importStems (files, leadIndex, message, progress, &analysisOut, nullptr);
}

bool TanvoAudioProcessor::importStems (const juce::Array<juce::File>& files, int leadIndex, juce::String& message,
                                       const ImportProgressCallback& progressCallback, OfflineImportAnalysis* analysisOut,
                                       const OfflineImportAnalysis* approved, int expectedRevision)
{
    const Progress report { progressCallback };
    report (0.0, "LOADING FILES");

    const auto n = files.size();

    if (n < 1 || n > maxStems)
    {
        message = "Choose from 1 to " + juce::String (maxStems) + " audio stems";
        return false;
    }

    if ((unsigned int) leadIndex >= (unsigned int) n)
    {
        message = "Choose a lead stem";
        return false;
    }

    //------------------------------------------------------------------ loading
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::vector<Stem> stems ((size_t) n);
    double rate = 0.0;

    for (int i = 0; i < n; ++i)
    {
        auto& stem = stems[(size_t) i];
        stem.file = files[i];
        auto opened = openBufferedReader (formats, stem.file);

        if (opened != nullptr)
            stem.reader = std::make_unique<FiniteSampleReader> (std::move (opened));

        // The rate sizes every window and segment read below, so a header claiming an absurd rate
        // would drive allocations far beyond the file itself; such a stem counts as unreadable.
        if (stem.reader == nullptr || stem.reader->numChannels == 0 || stem.reader->lengthInSamples < 1
            || ! (stem.reader->sampleRate >= 8000.0 && stem.reader->sampleRate <= 768000.0))
        {
            message = "Cannot read " + stem.file.getFileName();
            return false;
        }

        stem.channels = juce::jlimit (1, 2, (int) stem.reader->numChannels);
        stem.length = stem.reader->lengthInSamples;

        if (i == 0)
            rate = stem.reader->sampleRate;
        else if (std::abs (stem.reader->sampleRate - rate) > 0.5)
        {
            message = "All stems must use the same sample rate";
            return false;
        }

        report (0.05 * (i + 1) / n, "LOADING FILES " + juce::String (i + 1) + "/" + juce::String (n));
    }

    setCaptureArmed (false);

    //------------------------------------------------------------------ slot layout: lead first, then the others in order
    std::vector<int> stemOfSlot;
    stemOfSlot.push_back (leadIndex);

    for (int i = 0; i < n; ++i)
        if (i != leadIndex)
            stemOfSlot.push_back (i);

    SlotChannelLayout layout;
    layout.channelStart.fill (-1);

    for (int s = 0; s < n; ++s)
    {
        const auto& stem = stems[(size_t) stemOfSlot[(size_t) s]];
        layout.channelStart[(size_t) s] = layout.totalChannels;
        layout.channelCount[(size_t) s] = stem.channels;
        layout.slotNames[(size_t) s] = stem.file.getFileNameWithoutExtension();
        layout.sourceFormat[(size_t) s] = stem.reader->usesFloatingPointData ? -(int) stem.reader->bitsPerSample
                                                                             : (int) stem.reader->bitsPerSample;
        layout.totalChannels += stem.channels;
    }

    layout.leadSlot = 0;
    layout.leadChannelStart = 0;
    layout.leadChannelCount = layout.channelCount[0];

    auto stemInSlot = [&] (int s) -> Stem& { return stems[(size_t) stemOfSlot[(size_t) s]]; };
    auto& lead = stemInSlot (0);
    const auto leadLength = lead.length;
    const auto C = juce::jlimit (1, 2, layout.leadChannelCount);

    //------------------------------------------------------------------ noise floors and lead scan
    // One pass over every stem, the stems side by side: each stem's floor, and the lead's peak and
    // overview, from the same blocks.
    const auto requested = getProcessingSettings (false);
    const auto manualFloors = requested.manualNoiseFloorEnabled;
    std::array<StemNoiseFloor, tanvo::maxSlots> floors {};
    SlotGains rmsFloors;
    rmsFloors.fill (1.0e-4f);

    if (manualFloors)
    {
        const auto gain = tanvo::decibelsToGainWithFloor (requested.manualNoiseFloorDb);

        for (int s = 0; s < n; ++s)
        {
            floors[(size_t) s].rmsGain = gain;
            floors[(size_t) s].peakGain = gain;
            report (0.05 + 0.25 * (s + 1) / n, "ANALYZING NOISE " + juce::String (s + 1) + "/" + juce::String (n));
        }
    }

    const auto overviewPoints = (int) juce::jlimit (1024.0, 1048576.0, std::ceil ((double) leadLength / rate * 2000.0));
    std::unique_ptr<LeadOverviewBuilder> overview;

    if (analysisOut != nullptr)
        overview = std::make_unique<LeadOverviewBuilder> (leadLength, overviewPoints, C);

    float leadPeak = 0.0f;
    bool leadReadFailed = false;
    {
        const auto scanned = manualFloors ? 1 : n;
        std::atomic<juce::int64> framesScanned { 0 };
        std::atomic<int> stemsScanned { 0 };
        juce::int64 framesToScan = 0;

        for (int s = 0; s < scanned; ++s)
            framesToScan += stemInSlot (s).length;

        runParallelTasks (scanned, [&] (int s)
        {
            auto& stem = stemInSlot (s);
            NoiseFloorMeter meter (rate, stem.channels);
            stem.work.setSize (stem.channels, blockFrames, false, false, true);

            for (juce::int64 position = 0; position < stem.length; position += blockFrames)
            {
                const auto count = (int) juce::jmin ((juce::int64) blockFrames, stem.length - position);

                // A read that fails ends the floor's stem there; for the lead it ends the import.
                if (! readStem (stem, stem.work, position, count))
                {
                    if (s == 0)
                        leadReadFailed = true;

                    break;
                }

                if (! manualFloors)
                    meter.addBlock (stem.work, count);

                if (s == 0)
                {
                    for (int c = 0; c < C; ++c)
                        leadPeak = juce::jmax (leadPeak, stem.work.getMagnitude (c, 0, count));

                    if (overview != nullptr)
                        overview->addBlock (stem.work, count, position);
                }

                framesScanned += count;
            }

            if (! manualFloors)
                floors[(size_t) s] = meter.finish();

            ++stemsScanned;
        },
        [&, reported = 0] () mutable
        {
            if (manualFloors)
                return;

            const auto fraction = 0.05 + 0.25 * (double) framesScanned.load() / (double) juce::jmax (framesToScan, (juce::int64) 1);

            // Every stem's caption in turn, the next one while it is being read.
            for (const auto shown = juce::jmin (n, stemsScanned.load() + 1); reported < shown;)
            {
                ++reported;
                report (fraction, "ANALYZING NOISE " + juce::String (reported) + "/" + juce::String (n));
            }

            report (fraction, "ANALYZING NOISE " + juce::String (reported) + "/" + juce::String (n));
        });
    }

    for (int s = 0; s < n; ++s)
        rmsFloors[(size_t) s] = floors[(size_t) s].rmsGain;

    const auto noiseRms = floors[0].rmsGain;
    const auto noisePeak = floors[0].peakGain;

    if (leadReadFailed)
    {
        message = "Cannot read " + lead.file.getFileName();
        return false;
    }

    report (0.36, "SCANNING LEAD STEM");

    if (leadPeak < 0.0018f)
    {
        message = "No detectable audio in lead stem";
        return false;
    }

    const auto contrast = juce::jmax (noisePeak * std::pow (10.0f, 0.15f), noiseRms * std::pow (10.0f, 0.45f));

    if (contrast >= 0.95f * leadPeak)
    {
        message = "Lead stem signal is too close to its noise floor";
        return false;
    }

    const auto detection = juce::jmax (contrast, 0.001f);
    const auto gate = juce::jmax (noiseRms * std::pow (10.0f, 6.0f / 20.0f), 0.5f * detection);
    const auto window5 = framesOf (0.005, rate);
    const auto hold100 = framesOf (0.1, rate);
    const auto preRoll = framesOf (0.05, rate);
    const auto fiveSeconds = (juce::int64) std::nearbyint (rate * 5.0);

    //------------------------------------------------------------------ hit positions
    std::vector<juce::int64> positions;
    int rawCandidates = 0;

    if (approved == nullptr)
    {
        const auto candidates = scanLeadStemOnsets (*lead.reader, leadLength, blockFrames, C, rate, window5, hold100, detection, gate,
                                                    progressCallback, 0.36f, 0.47f, "ANALYZING STRUCTURE");
        rawCandidates = (int) candidates.size();
        positions = refineAttackStarts (*lead.reader, leadLength, C, rate, detection, noiseRms, candidates, progressCallback,
                                        0.47f, 0.48f, "REFINING ATTACKS");
    }
    else
    {
        const auto& a = *approved;
        auto changed = (int) a.sourceFiles.size() != n || (int) a.sourceSizes.size() != n
                       || (int) a.sourceModificationTimes.size() != n;

        for (int i = 0; i < n && ! changed; ++i)
            changed = files[i] != a.sourceFiles[i] || files[i].getSize() != a.sourceSizes[(size_t) i]
                      || files[i].getLastModificationTime().toMilliseconds() != a.sourceModificationTimes[(size_t) i];

        if (changed || leadIndex != a.leadFileIndex || std::abs (rate - a.sampleRate) > 0.5 || leadLength != a.leadLengthSamples)
        {
            message = "Source files changed after analysis; analyze them again";
            return false;
        }

        const auto V = tanvo::clampColumnCount (a.velocityColumns);
        const auto R = tanvo::clampRowCount (a.roundRobinRows);
        std::vector<bool> taken ((size_t) (V * R), false);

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
    }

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

    //------------------------------------------------------------------ measuring
    // The lead's hits and, for an analysis, every other stem's linked peaks, the stems side by side,
    // each reading its hits' stretches in order into its own buffer.
    const auto h = (int) positions.size();
    const auto measuring = getProcessingSettings (! rebuildingImportedSamples.load());
    const auto window80 = framesOf (0.08, rate), window50 = framesOf (0.05, rate), window10 = framesOf (0.01, rate);

    std::vector<float> impacts ((size_t) h), peaks ((size_t) h), linkedPeaks ((size_t) h), massLevels ((size_t) h);
    std::vector<int> sliceLengths ((size_t) h);
    int longestSlice = 0;

    auto segmentOf = [&] (int k, juce::int64& start, int& length)
    {
        const auto p = positions[(size_t) k];
        const auto q = k + 1 < h ? positions[(size_t) k + 1] : leadLength;
        start = juce::jmax ((juce::int64) 0, p - preRoll);
        const auto end = juce::jmin (p + fiveSeconds, q, leadLength);
        length = (int) (end - start);
    };

    // Each stem's slices as buildSampleSlice would cut them from that stem alone.
    const auto linkedStems = analysisOut != nullptr ? n : 1;
    std::vector<ProcessingSettings> stemSettings ((size_t) linkedStems, measuring);
    std::vector<float> stemFloorGains ((size_t) linkedStems);

    for (int s = 0; s < linkedStems; ++s)
    {
        stemSettings[(size_t) s].slots[0] = measuring.slots[(size_t) s];
        SlotGains stemFloors;
        stemFloors.fill (1.0e-4f);
        stemFloors[0] = rmsFloors[(size_t) s];
        stemFloorGains[(size_t) s] = slotNoiseFloorGain (0, stemSettings[(size_t) s], &stemFloors);
    }

    std::vector<std::vector<float>> slicePeaks ((size_t) linkedStems, std::vector<float> ((size_t) h, 0.0f));
    std::vector<int> failedAt ((size_t) linkedStems, h);   // the hit whose read failed, h for none
    std::atomic<int> leadHitsMeasured { 0 }, hitsMeasured { 0 };

    runParallelTasks (linkedStems, [&] (int s)
    {
        auto& stem = stemInSlot (s);
        const auto& settings = stemSettings[(size_t) s];
        const auto floorGain = stemFloorGains[(size_t) s];
        auto& buffer = stem.work;

        struct Stretch
        {
            juce::int64 start = 0;
            int frames = 0;   // of this stem; < 1 past its end
        };

        std::vector<Stretch> stretches ((size_t) h);

        for (int k = 0; k < h; ++k)
        {
            int N = 0;
            segmentOf (k, stretches[(size_t) k].start, N);
            stretches[(size_t) k].frames = (int) juce::jmin (stem.length - stretches[(size_t) k].start, (juce::int64) N);
        }

        // Up to eight neighbouring hits are read as one stretch of the stem, so that their tails can
        // be walked side by side; a group never spans more than about 20 s unless one hit does.
        constexpr int groupHits = 8;
        constexpr int groupFrames = 1 << 20;
        std::vector<std::pair<int, int>> groups;   // [first, end) hits
        int longestGroup = 1;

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

                if (end - from > groupFrames)
                    break;

                to = end;
            }

            groups.emplace_back (k, g);
            longestGroup = juce::jmax (longestGroup, (int) (to - from));
            k = g;
        }

        // Sized once for the longest group; each group then only narrows it.
        buffer.setSize (stem.channels, longestGroup, false, false, true);
        std::array<tanvo::SliceMeasureRequest, groupHits> requests;
        std::array<tanvo::SliceLevels, groupHits> slices;
        std::array<juce::AudioBuffer<float>, groupHits> views;

        for (const auto& [first, end] : groups)
        {
            const auto from = stretches[(size_t) first].start;
            const auto frames = (int) (stretches[(size_t) end - 1].start + stretches[(size_t) end - 1].frames - from);

            if (frames < 1)
            {
                if (s == 0)
                    ++leadHitsMeasured;

                ++hitsMeasured;
                continue;
            }

            buffer.setSize (stem.channels, frames, false, false, true);

            if (! readStem (stem, buffer, from, frames))
            {
                failedAt[(size_t) s] = first;
                return;
            }

            const auto count = end - first;

            for (int j = 0; j < count; ++j)
            {
                const auto& stretch = stretches[(size_t) (first + j)];
                views[(size_t) j].setDataToReferTo (buffer.getArrayOfWritePointers(), stem.channels, (int) (stretch.start - from),
                                                    stretch.frames);
                requests[(size_t) j] = { &views[(size_t) j], stretch.frames, (int) (positions[(size_t) (first + j)] - stretch.start) };
            }

            tanvo::measureSingleSlotSlices (requests.data(), slices.data(), count, rate, settings, floorGain);

            for (int j = 0; j < count; ++j)
            {
                const auto k = first + j;
                slicePeaks[(size_t) s][(size_t) k] = slices[(size_t) j].peak;
                ++hitsMeasured;

                if (s != 0)
                    continue;

                sliceLengths[(size_t) k] = slices[(size_t) j].length;
                const auto N = stretches[(size_t) k].frames;
                const auto a = (int) juce::jlimit ((juce::int64) 0, (juce::int64) N - 1, positions[(size_t) k] - stretches[(size_t) k].start);
                const auto end80 = juce::jmin (N, a + window80), end50 = juce::jmin (N, a + window50), end10 = juce::jmin (N, a + window10);
                float peak = 0.0f;
                double mass = 0.0, squares50 = 0.0, squares10 = 0.0;
                long long count50 = 0, count10 = 0;

                for (int c = 0; c < C; ++c)
                {
                    const auto* data = views[(size_t) j].getReadPointer (c);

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
                impacts[(size_t) k] = level > -100.0 ? (float) std::pow (10.0, level / 20.0) : 0.0f;
                peaks[(size_t) k] = peak;
                massLevels[(size_t) k] = toDb (mass / juce::jmax (C, 1));
                ++leadHitsMeasured;
            }
        }
    },
    [&, reported = 0] () mutable
    {
        const auto fraction = 0.48 + 0.18 * (double) hitsMeasured.load() / (double) juce::jmax (1, h * linkedStems);

        for (const auto measured = leadHitsMeasured.load(); reported < measured;)
        {
            ++reported;
            report (fraction, "MEASURING TAILS " + juce::String (reported) + "/" + juce::String (h));
        }

        report (fraction, "MEASURING TAILS " + juce::String (juce::jmax (1, reported)) + "/" + juce::String (h));
    });

    // The first failed read in the order the hits are measured in: hit by hit, lead first.
    int failedStem = -1;

    for (int s = 0; s < linkedStems; ++s)
        if (failedAt[(size_t) s] < h && (failedStem < 0 || failedAt[(size_t) s] < failedAt[(size_t) failedStem]))
            failedStem = s;

    if (failedStem >= 0)
    {
        message = "Cannot read " + stemInSlot (failedStem).file.getFileName();
        return false;
    }

    for (int k = 0; k < h; ++k)
    {
        auto linked = slicePeaks[0][(size_t) k];

        for (int s = 1; s < linkedStems; ++s)
            linked = juce::jmax (linked, slicePeaks[(size_t) s][(size_t) k]);

        linkedPeaks[(size_t) k] = linked;

        if (slicePeaks[0][(size_t) k] >= 0.006f)
            longestSlice = juce::jmax (longestSlice, sliceLengths[(size_t) k]);
    }

    if (longestSlice == 0)
    {
        message = "Detected hits could not be measured";
        return false;
    }

    const auto retrigger = juce::jlimit (20, 500, (int) std::ceil ((double) longestSlice * 1000.0 / rate));

    //------------------------------------------------------------------ classification
    auto classification = classifyDynamics (positions, impacts, rate);

    if (approved != nullptr)
    {
        const auto& a = *approved;
        DynamicsClassification fromReview;
        fromReview.velocityColumns = tanvo::clampColumnCount (a.velocityColumns);
        fromReview.roundRobinRows = tanvo::clampRowCount (a.roundRobinRows);
        fromReview.confidence = a.layoutConfidence;
        fromReview.hasHitColumns = true;

        for (const auto p : positions)
        {
            const auto hit = std::find_if (a.hits.begin(), a.hits.end(),
                                           [p] (const ImportHit& candidate) { return candidate.included && candidate.sourceSample == p; });
            fromReview.hitColumns.push_back (juce::jlimit (0, fromReview.velocityColumns - 1, hit->velocityColumn));
            fromReview.hitRows.push_back (juce::jlimit (0, fromReview.roundRobinRows - 1, hit->roundRobinRow));
        }

        classification = std::move (fromReview);
    }

    report (0.76, "CLASSIFYING DYNAMICS");

    //------------------------------------------------------------------ analysis result
    if (analysisOut != nullptr)
    {
        auto& result = *analysisOut;
        result.sourceFiles = files;
        result.sourceSizes.clear();
        result.sourceModificationTimes.clear();

        for (const auto& file : files)
        {
            result.sourceSizes.push_back (file.getSize());
            result.sourceModificationTimes.push_back (file.getLastModificationTime().toMilliseconds());
        }

        result.leadFileIndex = leadIndex;
        result.sampleRate = rate;
        result.leadLengthSamples = leadLength;
        result.leadNoiseFloorGain = noiseRms;
        result.velocityColumns = tanvo::clampColumnCount (classification.velocityColumns);
        result.roundRobinRows = tanvo::clampRowCount (classification.roundRobinRows);
        result.rawCandidateCount = rawCandidates;
        result.automaticRetriggerMs = retrigger;
        result.layoutConfidence = classification.confidence;

        const auto V = result.velocityColumns, R = result.roundRobinRows;
        std::array<int, tanvo::maxColumns> placedInColumn {};
        result.hits.clear();

        for (int k = 0; k < h; ++k)
        {
            ImportHit hit;
            hit.sourceSample = positions[(size_t) k];
            hit.timeSeconds = (double) hit.sourceSample / rate;
            hit.peakDb = positiveToDb (peaks[(size_t) k]);
            hit.dynamicsDb = positiveToDb (impacts[(size_t) k]);
            hit.linkedPeakDb = positiveToDb (linkedPeaks[(size_t) k]);
            hit.attackMass80Db = massLevels[(size_t) k];
            hit.impactScore = 0.0f;
            hit.included = true;
            hit.excludedByUser = false;
            hit.automaticExtra = false;
            hit.manualAssignment = false;
            hit.velocityColumn = classification.hasHitColumns && k < (int) classification.hitColumns.size()
                                     ? juce::jlimit (0, V - 1, classification.hitColumns[(size_t) k])
                                     : juce::jmin (V - 1, k / juce::jmax (R, 1));
            hit.roundRobinRow = placedInColumn[(size_t) hit.velocityColumn]++;
            result.hits.push_back (hit);
        }

        fitMatrixLayout (result);

        // Lead overview, gathered while the floors were measured.
        StemOverview leadOverview;
        leadOverview.name = lead.file.getFileNameWithoutExtension();
        leadOverview.lengthSeconds = (double) leadLength / rate;
        leadOverview.channels = C;
        leadOverview.valid = true;
        leadOverview.minima = std::move (overview->minima);
        leadOverview.maxima = std::move (overview->maxima);
        const auto largest = overview->largest;
        const auto scale = largest > 1.0e-9f ? 1.0f / largest : 1.0f;

        for (size_t i = 0; i < leadOverview.minima.size(); ++i)
        {
            leadOverview.minima[i] *= scale;
            leadOverview.maxima[i] *= scale;

            if (! std::isfinite (leadOverview.minima[i]) || ! std::isfinite (leadOverview.maxima[i]))
                leadOverview.minima[i] = leadOverview.maxima[i] = 0.0f;
        }

        result.stemOverviews.clear();
        result.stemOverviews.push_back (std::move (leadOverview));
        report (0.98, "BUILDING LEAD OVERVIEW");

        message = "Detected " + juce::String (h) + " hits, V" + juce::String (result.velocityColumns) + " x RR"
                  + juce::String (result.roundRobinRows) + ", " + juce::String (h - result.velocityColumns * result.roundRobinRows)
                  + " extra (" + confidenceWord (result.layoutConfidence) + " confidence)" + silencedSamplesNote (stems);
        report (1.0, "ANALYSIS READY");
        return true;
    }

    //------------------------------------------------------------------ building
    // The new library is built apart and installed only when the whole import has succeeded, so
    // that a failed or partial import leaves the user's library, matrix and slots as they were.
    const auto fromApproved = approved != nullptr;
    ImportedLibrary library;
    library.samples.reserve ((size_t) h);

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            library.fallbackSlotNames[s] = slots[s].name;
    }

    std::vector<juce::int64> builtPositions;
    std::vector<float> builtImpacts;

    for (int k = 0; k < h; ++k)
    {
        const auto p = positions[(size_t) k];
        juce::int64 S = 0;
        int N = 0;
        segmentOf (k, S, N);

        juce::AudioBuffer<float> combined (layout.totalChannels, N);
        combined.clear();

        for (int s = 0; s < n; ++s)
        {
            auto& stem = stemInSlot (s);
            const auto R = (int) juce::jmin (stem.length - S, (juce::int64) N);

            if (R < 1)
                continue;

            juce::AudioBuffer<float> part (stem.channels, N);
            part.clear();

            if (! readStem (stem, part, S, R))
            {
                message = "Cannot read " + stem.file.getFileName();
                return false;
            }

            for (int c = 0; c < stem.channels; ++c)
                combined.copyFrom (layout.channelStart[(size_t) s] + c, 0, part, c, 0, N);

            report (0.76 + 0.22 * (k + (double) (s + 1) / n) / h, "BUILDING SAMPLES " + juce::String (k + 1) + "/" + juce::String (h));
        }

        tanvo::SliceRequest hitRequest (combined, N, (int) (p - S), layout, rate, requested);
        hitRequest.floorGains = rmsFloors;

        if (commitImportedHit (hitRequest, fromApproved, library))
        {
            builtPositions.push_back (p);
            builtImpacts.push_back (impacts[(size_t) k]);
        }
    }

    const auto m = (int) library.samples.size();

    if (m == 0)
    {
        message = "Detected hits could not be sliced";
        return false;
    }

    if (fromApproved && m != h)
    {
        message = approved->midiScheduleAuthoritative
                      ? "The instrument returned usable audio for " + juce::String (m) + " / " + juce::String (h) + " MIDI triggers"
                      : "Could only build " + juce::String (m) + " / " + juce::String (h) + " reviewed audio hits";
        return false;
    }

    report (0.98, "FINALIZING LIBRARY");

    //------------------------------------------------------------------ layout of the new library
    if (m != h)
        classification = classifyDynamics (builtPositions, builtImpacts, rate);

    auto V = tanvo::clampColumnCount (classification.velocityColumns);
    auto R = tanvo::clampRowCount (classification.roundRobinRows);

    if (V * R < m)
    {
        V = juce::jmin (m, tanvo::maxColumns);
        R = tanvo::clampRowCount ((m + V - 1) / V);
        classification.confidence = 0.0f;
        classification.playingPatternFound = false;
    }

    // Cells as ordinary recording deals them into a V x R matrix: quietest first, column by column.
    {
        std::vector<int> order ((size_t) m);
        std::iota (order.begin(), order.end(), 0);
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
        {
            const auto ka = loudnessKey (library.samples[(size_t) a]);
            const auto kb = loudnessKey (library.samples[(size_t) b]);
            return ka < kb || (ka == kb && library.samples[(size_t) a].sourceOrder < library.samples[(size_t) b].sourceOrder);
        });

        for (int p = 0; p < juce::jmin (m, V * R); ++p)
            library.cellTable[tanvo::cellIndex (p / R, p % R)] = order[(size_t) p];
    }

    // Placement by the classification; samples were appended in position order.
    if (classification.hasHitColumns && (int) classification.hitColumns.size() == m)
    {
        library.cellTable.clear();
        const auto withRows = (int) classification.hitRows.size() == m;
        std::array<int, tanvo::maxColumns> rowsGiven {};

        for (int j = 0; j < m; ++j)
        {
            const auto column = classification.hitColumns[(size_t) j];
            int row;

            if (withRows)
            {
                row = classification.hitRows[(size_t) j];
            }
            else
            {
                row = (unsigned int) column < (unsigned int) V ? rowsGiven[(size_t) column] : -1;

                if ((unsigned int) column < (unsigned int) V)
                    ++rowsGiven[(size_t) column];
            }

            if ((unsigned int) column < (unsigned int) V && (unsigned int) row < (unsigned int) R
                && library.cellTable[tanvo::cellIndex (column, row)] < 0)
                library.cellTable[tanvo::cellIndex (column, row)] = j;
        }
    }

    // Layer normalisation of a reviewed analysis.
    const auto normalise = fromApproved && approved->normalizeVelocityLayers;

    if (normalise)
    {
        for (int column = 0; column < V; ++column)
        {
            const auto dB = approved->velocityNormalizationGainDb[(size_t) column];
            const auto gain = tanvo::decibelsToGainWithFloor (dB);

            for (int row = 0; row < R; ++row)
            {
                const auto index = library.cellTable[tanvo::cellIndex (column, row)];

                if (index < 0 || index >= m)
                    continue;

                auto& sample = library.samples[(size_t) index];
                sample.layerNormalizationGain = gain;
                sample.audio.applyGain (gain);
                sample.peak *= std::abs (gain);
                sample.rms *= std::abs (gain);
                sample.computeLevelsAndOverview();
            }
        }
    }

    //------------------------------------------------------------------ install
    int placed = 0;

    for (const auto entry : library.cellTable.entries)
        if (entry >= 0)
            ++placed;

    {
        // The matrix size changes with the library, so that no snapshot pairs one with the other's cells.
        const std::lock_guard<std::mutex> guard (libraryLock);

        // A rebuild of the library it replaces must not overwrite a change made meanwhile.
        if (expectedRevision >= 0 && libraryRevision.load() != expectedRevision)
        {
            message = "The sample library changed while processing";
            return false;
        }

        columns = V;
        rows = R;
        setClampRange (0, V, 0, R);
        samples = std::move (library.samples);
        cellTable = library.cellTable;
        forgetLibraryEdits();
        nextSourceOrder = library.nextSourceOrder;
        assignedCellCount = placed;
        matrixFull = placed >= V * R;
        droppedHitCount = 0;
        markLibraryChanged();
    }

    // What clearing the library resets besides the library itself.
    leavePunch();
    stopped.exchange (false);
    stopRequested.exchange (false);
    review.exchange (false);
    clearRetakeState();
    lastRecording.exchange (0);
    preserveAssignments = false;

    stopPreview();
    resetLevelHistory();
    resetCaptureState();

    // Slots and levels of the imported material.
    for (int s = 0; s < n; ++s)
    {
        slots[(size_t) s].enabled = true;
        slots[(size_t) s].stereo = layout.channelCount[(size_t) s] == 2;
    }

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (int s = 0; s < n; ++s)
            slots[(size_t) s].name = layout.slotNames[(size_t) s];
    }

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (s < n)
        {
            const auto floorGain = rmsFloors[(size_t) s];
            offlineNoise[(size_t) s] = floorGain <= 1.0e-9f ? -96.0f
                                                            : juce::jlimit (-96.0f, -6.0f, 20.0f * std::log10 (floorGain));
        }
        else
        {
            offlineNoise[(size_t) s] = -80.0f;
        }
    }

    noiseMask = (1 << n) - 1;
    importedSlotMask = (1 << n) - 1;
    offlineRetrigger = retrigger;
    captureMode = 1;
    sourceMode = 1;
    leadSlot = 0;
    activeLeadSlot = 0;

    {
        const std::lock_guard<std::mutex> guard (importLock);
        loadedStems.clear();

        for (const auto& file : files)
            loadedStems.add (file.getFullPathName());

        importProcessing.lead = leadIndex;
        importProcessing.offsetMs = requested.startOffsetMs;
        importProcessing.fadeMs = requested.slots[0].fadeMs;
        importProcessing.curve = requested.slots[0].curve;
        importProcessing.noiseEnabled = requested.manualNoiseFloorEnabled;
        importProcessing.noiseDb = requested.manualNoiseFloorDb;
        importProcessing.processingValid = true;
        importProcessing.valid = fromApproved;

        if (fromApproved)
        {
            importAnalysis = *approved;
            importAnalysis.stemOverviews.clear();
        }
        else
        {
            importAnalysis = OfflineImportAnalysis();
        }
    }

    juce::String normalisation;

    if (normalise)
        normalisation = ", layers normalized to " + juce::String (approved->normalizationTargetDb, 1) + " dBFS at "
                        + juce::String (juce::roundToInt (approved->normalizationAmount * 100.0f)) + "%";

    message = "Imported " + juce::String (n) + " stems, sliced " + juce::String (m) + " hits into V" + juce::String (V) + " x RR"
              + juce::String (R) + normalisation + " (" + confidenceWord (classification.confidence)
              + " layout confidence, AUTO retrigger " + juce::String (retrigger) + " ms)" + silencedSamplesNote (stems);

    commitProcessingSettings();
    report (1.0, "COMPLETE");
    return true;
}
