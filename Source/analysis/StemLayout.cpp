/*
 * Turns measured hits and a dynamics classification into a velocity-by-round-robin layout, in two
 * stages. For analysis, makeAnalysisResult records sources, levels and a provisional place for
 * each hit, and describeAnalysis sums that up. For import, placeImportedSamples settles the matrix
 * size and fills the library's cell table; normaliseImportedLayers then walks that table, so it
 * must run after placement and with the matrix returned by it. A reviewed analysis joins the
 * import path through classificationFromReview, which turns its hits back into a classification.
 */
#include "analysis/StemLayout.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tanvo::analysis
{
namespace
{
// Zero, negative and NaN values fail the comparison and give -100 dB, so log10 never sees them.
// Smaller positive values stop at the same floor: 0.5 gives about -6 dB, while 0.000001 would be
// -120 and becomes -100.
float positiveToDb (double value) noexcept
{
    return value > 0.0 ? juce::jmax (-100.0f, (float) (20.0 * std::log10 (value))) : -100.0f;
}
} // namespace

juce::String confidenceWord (float confidence)
{
    // Both thresholds are inclusive: exactly 0.7f is HIGH and exactly 0.45f is MEDIUM.
    return confidence >= 0.7f ? "HIGH" : confidence >= 0.45f ? "MEDIUM" : "LOW";
}

DynamicsClassification classificationFromReview (const std::vector<juce::int64>& positions, const OfflineImportAnalysis& a)
{
    DynamicsClassification fromReview;
    fromReview.velocityColumns = clampColumnCount (a.velocityColumns);
    fromReview.roundRobinRows = clampRowCount (a.roundRobinRows);
    fromReview.confidence = a.layoutConfidence;
    // Makes placeImportedSamples follow the reviewed columns, provided there is one per sample.
    fromReview.hasHitColumns = true;

    for (const auto p : positions)
    {
        const auto hit = std::find_if (a.hits.begin(), a.hits.end(),
                                       [p] (const ImportHit& candidate) { return candidate.included && candidate.sourceSample == p; });
        // Columns and rows are pushed once per position, in the order of positions, so entry j
        // describes sample j when the samples were appended in that order. Clamping keeps each
        // place inside the matrix set above.
        fromReview.hitColumns.push_back (juce::jlimit (0, fromReview.velocityColumns - 1, hit->velocityColumn));
        fromReview.hitRows.push_back (juce::jlimit (0, fromReview.roundRobinRows - 1, hit->roundRobinRow));
    }

    return fromReview;
}

void makeAnalysisResult (const AnalysisFacts& facts, OfflineImportAnalysis& result)
{
    const auto rate = facts.stems.rate;
    const auto& classification = facts.classification;
    const auto& measured = facts.measurements;
    result.sourceFiles = facts.files;
    // Cleared first, so a result that is used again doesn't keep the sizes and times of earlier
    // files.
    result.sourceSizes.clear();
    result.sourceModificationTimes.clear();

    for (const auto& file : facts.files)
    {
        result.sourceSizes.push_back (file.getSize());
        result.sourceModificationTimes.push_back (file.getLastModificationTime().toMilliseconds());
    }

    result.leadFileIndex = facts.leadIndex;
    result.sampleRate = rate;
    result.leadLengthSamples = facts.stems.lead().length;
    result.leadDecodeIndex = facts.stems.lead().decodeIndex();
    result.leadNoiseFloorGain = facts.leadNoiseFloorGain;
    result.velocityColumns = clampColumnCount (classification.velocityColumns);
    result.roundRobinRows = clampRowCount (classification.roundRobinRows);
    result.rawCandidateCount = facts.rawCandidates;
    result.automaticRetriggerMs = measured.retriggerMs;
    result.layoutConfidence = classification.confidence;

    const auto V = result.velocityColumns, R = result.roundRobinRows;
    const auto h = (int) facts.positions.size();
    // Counts the hits given to each column so far; the count is the next hit's row.
    std::array<int, maxColumns> placedInColumn {};
    result.hits.clear();

    for (int k = 0; k < h; ++k)
    {
        ImportHit hit;
        hit.sourceSample = facts.positions[(size_t) k];
        hit.timeSeconds = (double) hit.sourceSample / rate;
        hit.peakDb = positiveToDb (measured.peaks[(size_t) k]);
        hit.dynamicsDb = positiveToDb (measured.impacts[(size_t) k]);
        hit.linkedPeakDb = positiveToDb (measured.linkedPeaks[(size_t) k]);
        // Taken over without conversion, unlike the three levels above, which are linear until
        // positiveToDb.
        hit.attackMass80Db = measured.massLevels[(size_t) k];
        hit.impactScore = 0.0f;
        hit.included = true;
        hit.excludedByUser = false;
        hit.automaticExtra = false;
        hit.manualAssignment = false;
        // Without a column from the classification, hits fill columns in position order, R to a
        // column, and the last column takes the surplus. With V = 3 and R = 4, hit 5 goes to
        // column 1, and hit 13 would go to column 3 but is held at 2.
        hit.velocityColumn = classification.hasHitColumns && k < (int) classification.hitColumns.size()
                                 ? juce::jlimit (0, V - 1, classification.hitColumns[(size_t) k])
                                 : juce::jmin (V - 1, k / juce::jmax (R, 1));
        // Rows follow position order within the column and are not limited to R: in the same
        // example, hit 13 gets row 5 of column 2.
        hit.roundRobinRow = placedInColumn[(size_t) hit.velocityColumn]++;
        result.hits.push_back (hit);
    }
}

StemOverview buildLeadOverview (const StemSet& stems, LeadOverviewBuilder& overview)
{
    const auto& lead = stems.lead();
    StemOverview leadOverview;
    leadOverview.name = tanvo::platform::displayFileNameWithoutExtension (lead.file);
    leadOverview.lengthSeconds = (double) lead.length / stems.rate;
    leadOverview.channels = stems.leadChannels();
    leadOverview.valid = true;
    // The vectors are moved out, so the builder's minima and maxima can't be relied on after this
    // call.
    leadOverview.minima = std::move (overview.minima);
    leadOverview.maxima = std::move (overview.maxima);
    const auto largest = overview.largest;
    // A silent or nearly silent lead keeps its scale of 1, which avoids dividing by almost
    // nothing. A largest value of 0.5 gives a scale of 2.
    const auto scale = largest > 1.0e-9f ? 1.0f / largest : 1.0f;

    for (size_t i = 0; i < leadOverview.minima.size(); ++i)
    {
        leadOverview.minima[i] *= scale;
        leadOverview.maxima[i] *= scale;

        // One non-finite side zeroes both, so the pair stays consistent for drawing.
        if (! std::isfinite (leadOverview.minima[i]) || ! std::isfinite (leadOverview.maxima[i]))
            leadOverview.minima[i] = leadOverview.maxima[i] = 0.0f;
    }

    return leadOverview;
}

juce::String describeAnalysis (const OfflineImportAnalysis& result, int h, const StemSet& stems)
{
    // Extra hits are those beyond a full matrix: 26 hits in V5 x RR5 leave 1.
    return "Detected " + juce::String (h) + " hits, V" + juce::String (result.velocityColumns) + " x RR"
           + juce::String (result.roundRobinRows) + ", " + juce::String (h - result.velocityColumns * result.roundRobinRows)
           + " extra (" + confidenceWord (result.layoutConfidence) + " confidence)" + silencedSamplesNote (stems);
}

ImportedMatrix placeImportedSamples (ImportedLibrary& library, DynamicsClassification& classification,
                                     const std::vector<float>& loudness)
{
    const auto m = (int) library.samples.size();
    auto V = clampColumnCount (classification.velocityColumns);
    auto R = clampRowCount (classification.roundRobinRows);

    // The replacement size goes back only through the return value: classification loses its
    // confidence and pattern flag but keeps its old counts. Rows are rounded up so that the
    // samples fit, for example 20 samples over 8 columns give (20 + 7) / 8 = 3.
    if (V * R < m)
    {
        V = juce::jmin (m, maxColumns);
        R = clampRowCount ((m + V - 1) / V);
        classification.confidence = 0.0f;
        classification.playingPatternFound = false;
    }

    // Cells as ordinary recording deals them into a V x R matrix: quietest first, column by column.
    {
        std::vector<int> order ((size_t) m);
        std::iota (order.begin(), order.end(), 0);
        // Equal loudness falls back to source order, which keeps the deal repeatable.
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
        {
            const auto ka = loudness[(size_t) a];
            const auto kb = loudness[(size_t) b];
            return ka < kb || (ka == kb && library.samples[(size_t) a].sourceOrder < library.samples[(size_t) b].sourceOrder);
        });

        for (int p = 0; p < juce::jmin (m, V * R); ++p)
            library.cellTable[cellIndex (p / R, p % R)] = order[(size_t) p];
    }

    // Placement by the classification; samples were appended in position order.
    if (classification.hasHitColumns && (int) classification.hitColumns.size() == m)
    {
        // Drops the loudness deal above, so that none of its cells mix with the classified ones.
        library.cellTable.clear();
        const auto withRows = (int) classification.hitRows.size() == m;
        std::array<int, maxColumns> rowsGiven {};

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
                // Without rows, samples take the next row of their column in sample order. A
                // column out of range gets row -1, which the check below rejects.
                row = (unsigned int) column < (unsigned int) V ? rowsGiven[(size_t) column] : -1;

                if ((unsigned int) column < (unsigned int) V)
                    ++rowsGiven[(size_t) column];
            }

            // The unsigned casts turn negative values into huge ones, so one comparison tests both
            // ends, and it runs before the table is indexed. The first sample to claim a cell
            // keeps it; later claimants and out-of-range samples stay in the library without a
            // cell.
            if ((unsigned int) column < (unsigned int) V && (unsigned int) row < (unsigned int) R
                && library.cellTable[cellIndex (column, row)] < 0)
                library.cellTable[cellIndex (column, row)] = j;
        }
    }

    return { V, R };
}

void normaliseImportedLayers (ImportedLibrary& library, const OfflineImportAnalysis& approved, ImportedMatrix matrix)
{
    const auto m = (int) library.samples.size();

    for (int column = 0; column < matrix.columns; ++column)
    {
        const auto dB = approved.velocityNormalizationGainDb[(size_t) column];
        const auto gain = decibelsToGainWithFloor (dB);

        for (int row = 0; row < matrix.rows; ++row)
        {
            const auto index = library.cellTable[cellIndex (column, row)];

            // Skips empty cells, which hold a negative index.
            if (index < 0 || index >= m)
                continue;

            auto& sample = library.samples[(size_t) index];
            sample.layerNormalizationGain = gain;
            // Scales the audio in place, so a second call would apply the gain again. Samples
            // without a cell are not touched.
            sample.audio.applyGain (gain);
            // Levels are magnitudes, so they scale by the gain's absolute value: a gain of 0.5
            // takes a peak of 0.8 to 0.4.
            sample.peak *= std::abs (gain);
            sample.rms *= std::abs (gain);
            sample.computeLevelsAndOverview();
        }
    }
}

juce::String describeImport (const ImportFacts& facts, const StemSet& stems)
{
    juce::String normalisation;

    // Without a normalising analysis the text stays empty and the summary omits that part. An
    // amount of 0.85 reads as 85%.
    if (facts.normalisedBy != nullptr)
        normalisation = ", layers normalized to " + juce::String (facts.normalisedBy->normalizationTargetDb, 1) + " dBFS at "
                        + juce::String (juce::roundToInt (facts.normalisedBy->normalizationAmount * 100.0f)) + "%";

    return "Imported " + juce::String (facts.stemCount) + " stems, sliced " + juce::String (facts.samples) + " hits into V"
           + juce::String (facts.matrix.columns) + " x RR" + juce::String (facts.matrix.rows) + normalisation + " ("
           + confidenceWord (facts.confidence) + " layout confidence, AUTO retrigger " + juce::String (facts.retriggerMs) + " ms)"
           + silencedSamplesNote (stems);
}
} // namespace tanvo::analysis
