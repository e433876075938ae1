/*
 * Checks how a list of drum hits is sorted into a grid of velocity columns by round robin rows.
 * The first tests feed positions and linear gains to the pattern detector and the level
 * classifier. The later ones build hit lists from dB levels, let the fitting code write a column,
 * a row and flags into each hit, and then read those fields back. A shared check confirms that the
 * included hits fill the grid. Expected sizes are written out, while random levels are judged by
 * rules that hold for any values.
 */
#include <gtest/gtest.h>

#include "analysis/DynamicsClassification.h"
#include "analysis/LayoutFitting.h"
#include "processor/TanvoAudioProcessor.h"

#include <map>
#include <numeric>
#include <random>
#include <set>

using Analysis = TanvoAudioProcessor::OfflineImportAnalysis;
using Hit = TanvoAudioProcessor::ImportHit;

namespace
{
// The four level fields get the same value, so a test need not know which of them a given step
// reads. A test that cares about the difference overwrites one field afterwards.
Hit makeHit (juce::int64 position, float peakDb)
{
    Hit hit {};
    hit.sourceSample = position;
    // Fixed to the 48 kHz that analysisOf sets, so frame 24000 is 0.5 s. Both rates must change
    // together.
    hit.timeSeconds = (double) position / 48000.0;
    hit.peakDb = peakDb;
    hit.dynamicsDb = peakDb;
    hit.linkedPeakDb = peakDb;
    hit.attackMass80Db = peakDb;
    hit.included = true;
    return hit;
}

/** Hits in time order with the given peak levels, 0.5 s apart. */
Analysis analysisOf (const std::vector<float>& peaksDb)
{
    Analysis a;
    a.sampleRate = 48000.0;

    // Positions start at frame 24000, not 0, and rise strictly, which the row order check relies
    // on.
    for (size_t i = 0; i < peaksDb.size(); ++i)
        a.hits.push_back (makeHit ((juce::int64) (i + 1) * 24000, peaksDb[i]));

    return a;
}

// The seed makes a run repeatable, but the standard leaves the distribution's algorithm open, so
// another library may give other levels. Tests using this should check rules, not particular
// values.
std::vector<float> randomLevels (int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-40.0f, -2.0f);
    std::vector<float> levels;

    for (int i = 0; i < count; ++i)
        levels.push_back (level (random));

    return levels;
}

/** Every cell of the fitted layout holds exactly one included hit, rows follow time. */
void expectEveryCellOnce (const Analysis& a)
{
    // Counts hits per (column, row) cell; a new key starts at 0, so the first hit in a cell brings
    // it to 1.
    std::map<std::pair<int, int>, int> seen;
    std::map<int, juce::int64> lastInColumn;

    std::vector<const Hit*> placed;

    for (const auto& hit : a.hits)
        if (hit.included)
            placed.push_back (&hit);

    // Going through the hits by row means each column is met from its first row to its last,
    // whatever order the columns come in. The position must then rise at every step within a
    // column.
    std::stable_sort (placed.begin(), placed.end(), [] (const Hit* x, const Hit* y) { return x->roundRobinRow < y->roundRobinRow; });

    for (const auto* hit : placed)
    {
        EXPECT_LT (hit->velocityColumn, a.velocityColumns);
        EXPECT_LT (hit->roundRobinRow, a.roundRobinRows);
        EXPECT_EQ (++seen[std::make_pair (hit->velocityColumn, hit->roundRobinRow)], 1);

        if (lastInColumn.count (hit->velocityColumn) != 0)
        {
            EXPECT_GT (hit->sourceSample, lastInColumn[hit->velocityColumn]);
        }

        lastInColumn[hit->velocityColumn] = hit->sourceSample;
    }

    // Catches empty cells, which the per-hit checks above cannot see: a 3 x 4 grid needs 12
    // different keys.
    EXPECT_EQ ((int) seen.size(), a.velocityColumns * a.roundRobinRows);
}
} // namespace

//==============================================================================
TEST (DynamicsClassification, SizeByFactorisationWhenNoPatternIsFound)
{
    // Each entry is hit count, columns, rows. The product need not equal the count: 13 hits get 12
    // x 2 = 24 cells, more than needed, and 150 get 12 x 12 = 144, fewer than needed.
    const std::vector<std::tuple<int, int, int>> cases {
        { 12, 3, 4 }, { 16, 4, 4 }, { 24, 4, 6 }, { 7, 1, 7 }, { 13, 12, 2 }, { 150, 12, 12 },
    };

    for (const auto& [n, columns, rows] : cases)
    {
        // Evenly spaced hits of one level: no timing or level contrast.
        std::vector<juce::int64> positions;

        for (int i = 0; i < n; ++i)
            positions.push_back ((juce::int64) i * 24000);

        const std::vector<float> levels ((size_t) n, 0.1f);
        const auto pattern = detectPlayingPattern (positions, levels, 48000.0);
        // The streamed count names the failing case, since all sizes share one test.
        EXPECT_EQ (pattern.velocityColumns, columns) << n;
        EXPECT_EQ (pattern.roundRobinRows, rows) << n;
        EXPECT_FALSE (pattern.playingPatternFound);
        EXPECT_FLOAT_EQ (pattern.confidence, 0.0f);
    }
}

// Input that lacks something the classifier works with must still give a defined size, and
// hasHitColumns tells whether the per-hit columns may be used.
TEST (DynamicsClassification, DegenerateInputs)
{
    const auto none = classifyDynamics ({}, {}, 48000.0);
    EXPECT_EQ (none.velocityColumns, 0);
    EXPECT_EQ (none.roundRobinRows, 0);
    EXPECT_FALSE (none.hasHitColumns);

    const std::vector<juce::int64> positions { 0, 24000, 48000, 72000, 96000, 120000 };
    // One NaN level drops the columns of all hits, yet the size still has a cell for each of the
    // six.
    const auto withNaN = classifyDynamics (positions, { 0.1f, 0.2f, std::nanf (""), 0.1f, 0.2f, 0.3f }, 48000.0);
    EXPECT_FALSE (withNaN.hasHitColumns);
    EXPECT_EQ (withNaN.velocityColumns * withNaN.roundRobinRows, 6);

    // Without a sample rate there is no timing pattern, but the levels alone still split: about
    // 0.01 (-40 dB) goes to column 0 and about 0.3 (-10 dB) to column 1.
    const auto noRate = classifyDynamics (positions, { 0.01f, 0.011f, 0.3f, 0.31f, 0.01f, 0.3f }, 0.0);
    EXPECT_TRUE (noRate.hasHitColumns);
    EXPECT_FALSE (noRate.playingPatternFound);
    EXPECT_EQ (noRate.velocityColumns, 2);
    EXPECT_EQ (noRate.hitColumns, (std::vector<int> { 0, 0, 1, 1, 0, 1 }));

    std::vector<juce::int64> many;

    // 145 is one more than the 144 cells of 12 x 12, so the size stops there and one hit has no
    // cell.
    for (int i = 0; i < 145; ++i)
        many.push_back ((juce::int64) i * 24000);

    const auto tooMany = classifyDynamics (many, std::vector<float> (145, 0.1f), 48000.0);
    EXPECT_EQ (tooMany.velocityColumns, 12);
    EXPECT_EQ (tooMany.roundRobinRows, 12);
    EXPECT_FLOAT_EQ (tooMany.confidence, 0.0f);
    EXPECT_FALSE (tooMany.hasHitColumns);
}

TEST (DynamicsClassification, DescendingPlayingPatternIsConfirmedByLevels)
{
    // Four blocks of three, loudest first, short gaps inside a block and long ones between.
    std::vector<juce::int64> positions;
    std::vector<float> levels;
    // Steps of 17 dB: two blocks of six would hold deviations above 8 dB, so only four blocks fit.
    const float blockDb[] = { -3.0f, -20.0f, -37.0f, -54.0f };
    // Small offsets that do not run in one direction, so a block varies a little without looking
    // like a trend of its own.
    const float robinDb[] = { 0.0f, -0.3f, 0.2f };
    juce::int64 t = 0;

    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 3; ++r)
        {
            positions.push_back (t);
            levels.push_back (juce::Decibels::decibelsToGain (blockDb[b] + robinDb[r]));
            // 0.5 s after the first two hits of a block and 2 s after the third: the positions run
            // 0, 24000, 48000, 144000 and so on.
            t += r < 2 ? 24000 : 96000;
        }

    const auto pattern = detectPlayingPattern (positions, levels, 48000.0);
    EXPECT_TRUE (pattern.playingPatternFound);
    EXPECT_TRUE (pattern.descendingPattern);
    EXPECT_EQ (pattern.velocityColumns, 4);
    EXPECT_EQ (pattern.roundRobinRows, 3);

    const auto result = classifyDynamics (positions, levels, 48000.0);
    EXPECT_EQ (result.velocityColumns, 4);
    EXPECT_EQ (result.roundRobinRows, 3);
    EXPECT_TRUE (result.playingPatternFound);     // the level split agrees on every hit
    EXPECT_FALSE (result.descendingPattern);      // and its columns replace the pattern's
    // Columns count from soft to loud, so the opening block at -3 dB gets column 3 and the last at
    // -54 dB gets column 0.
    EXPECT_EQ (result.hitColumns, (std::vector<int> { 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0 }));
    EXPECT_TRUE (result.hitRows.empty());
}

//==============================================================================
TEST (LayoutFitting, AssignmentIsOptimalAndResolvesTiesByItsScanOrder)
{
    // Small whole-number costs make ties frequent and keep the sums exact in double.
    std::mt19937 random (5);
    std::uniform_int_distribution<int> cost (0, 9);

    for (int trial = 0; trial < 30; ++trial)
    {
        // Sizes cycle from 1 to 6, which keeps the search through all orders at 720 at most.
        const int n = 1 + trial % 6;
        std::vector<std::vector<double>> costs ((size_t) n, std::vector<double> ((size_t) n));

        for (auto& row : costs)
            for (auto& value : row)
                value = cost (random);

        const auto result = solveAssignment (costs);
        double total = 0.0;

        for (int i = 0; i < n; ++i)
            total += costs[(size_t) i][(size_t) result[(size_t) i]];

        std::vector<int> permutation ((size_t) n);
        // next_permutation reaches all orders only when it starts from the sorted one. The do loop
        // also scores that first order before stepping on.
        std::iota (permutation.begin(), permutation.end(), 0);
        double best = std::numeric_limits<double>::infinity();

        do
        {
            double sum = 0.0;

            for (int i = 0; i < n; ++i)
                sum += costs[(size_t) i][(size_t) permutation[(size_t) i]];

            best = std::min (best, sum);
        }
        while (std::next_permutation (permutation.begin(), permutation.end()));

        // Totals are compared rather than assignments, because several assignments can share the
        // lowest cost.
        EXPECT_DOUBLE_EQ (total, best);
        // A set drops duplicates, so n entries mean that no column was given to two rows.
        EXPECT_EQ (std::set<int> (result.begin(), result.end()).size(), (size_t) n);
    }

    // All costs equal: a slack is only replaced by a strictly smaller one, so no row displaces another.
    EXPECT_EQ (solveAssignment ({ { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } }), (std::vector<int> { 0, 1, 2 }));
}

// Asks for given sizes, with and without surplus hits, and then for one that has too few hits.
TEST (LayoutFitting, FitFillsEveryCellOnceWithRowsInTimeOrder)
{
    for (const auto& [n, V, R] : std::vector<std::tuple<int, int, int>> { { 12, 3, 4 }, { 13, 4, 3 }, { 30, 5, 5 }, { 144, 12, 12 } })
    {
        auto a = analysisOf (randomLevels (n, (unsigned) n));
        // Set beforehand so that the check after the fit shows the flag being cleared.
        a.hits[1].manualAssignment = true;
        ASSERT_TRUE (TanvoAudioProcessor::fitLayoutInRange (a, V, R));
        EXPECT_EQ (a.velocityColumns, V);
        EXPECT_EQ (a.roundRobinRows, R);
        expectEveryCellOnce (a);
        EXPECT_FALSE (a.hits[1].manualAssignment);

        int extras = 0;
        // Both start at the opposite end of the 0 to 100 scale, so the loop has to find a hit at
        // each end.
        float softest = 100.0f, loudest = 0.0f;

        for (const auto& hit : a.hits)
        {
            extras += hit.automaticExtra ? 1 : 0;
            softest = std::min (softest, hit.impactScore);
            loudest = std::max (loudest, hit.impactScore);
        }

        // 30 hits in 5 x 5 leave 5 extras. As the cell check counts exactly V * R included hits,
        // these extras must not be marked included.
        EXPECT_EQ (extras, n - V * R);
        EXPECT_FLOAT_EQ (softest, 0.0f);
        EXPECT_FLOAT_EQ (loudest, 100.0f);

        // Columns climb in level: every hit of a column is at least as loud as the column's centre below.
        std::vector<float> columnMean ((size_t) V, 0.0f);

        // Dividing by R gives the mean because every column holds exactly R included hits. Extras
        // are skipped, as they hold no cell.
        for (const auto& hit : a.hits)
            if (hit.included)
                columnMean[(size_t) hit.velocityColumn] += hit.peakDb / (float) R;

        // The means are what is compared, and equal neighbours pass.
        EXPECT_TRUE (std::is_sorted (columnMean.begin(), columnMean.end()));
    }

    // 3 x 4 needs 12 hits and there are 11. The call must refuse before it writes anything, so the
    // column count and the scores stay as they were.
    auto eleven = analysisOf (randomLevels (11, 3));
    const auto before = eleven.hits[0].impactScore;
    EXPECT_FALSE (TanvoAudioProcessor::fitLayoutInRange (eleven, 3, 4));
    EXPECT_EQ (eleven.velocityColumns, 1);
    EXPECT_FLOAT_EQ (eleven.hits[0].impactScore, before);
}

TEST (LayoutFitting, ExcludedHitsAreNeverPlacedAndKeepTheirFields)
{
    auto a = analysisOf (randomLevels (14, 9));
    auto& excluded = a.hits[4];
    // The hit still has included set from makeHit, so the fit itself has to clear it.
    excluded.excludedByUser = true;
    // Arbitrary marker values: finding them unchanged later shows that the fit did not write to
    // these fields.
    excluded.impactScore = 42.0f;
    excluded.velocityColumn = 7;
    excluded.roundRobinRow = 9;

    ASSERT_TRUE (TanvoAudioProcessor::fitMatrixLayout (a));
    EXPECT_FALSE (a.hits[4].included);
    EXPECT_FALSE (a.hits[4].automaticExtra);
    EXPECT_FLOAT_EQ (a.hits[4].impactScore, 42.0f);
    EXPECT_EQ (a.hits[4].velocityColumn, 7);
    EXPECT_EQ (a.hits[4].roundRobinRow, 9);

    // 13 included hits, which no size fills exactly: the surplus become extras.
    const auto cells = a.velocityColumns * a.roundRobinRows;
    // 13 is prime, so only a single row or a single column could hold all the hits. A size such as
    // 3 x 4 leaves one extra.
    EXPECT_LT (cells, 13);
    EXPECT_GE (a.velocityColumns, 2);
    int extras = 0;

    for (const auto& hit : a.hits)
        extras += hit.automaticExtra ? 1 : 0;

    EXPECT_EQ (extras, 13 - cells);
    expectEveryCellOnce (a);

    for (auto& hit : a.hits)
        hit.excludedByUser = true;

    // With every hit excluded there is nothing to fit: the call returns false and the earlier size
    // remains.
    const auto kept = a.velocityColumns;
    EXPECT_FALSE (TanvoAudioProcessor::fitMatrixLayout (a));
    EXPECT_EQ (a.velocityColumns, kept);
}

TEST (LayoutFitting, ChosenSizesForTwelveAndSixteenHits)
{
    // Sixteen hits in four clear level groups, shuffled in time: the exact 4 x 4 wins.
    const float groups[] = { -30.0f, -20.0f, -10.0f, -3.0f };
    std::vector<float> levels;

    // i * 7 % 4 runs 0, 3, 2, 1 and repeats, so each group gets four hits and neighbours in time
    // differ in level. The added 0 to 0.2 dB keeps levels within a group from being all equal.
    for (int i = 0; i < 16; ++i)
        levels.push_back (groups[(i * 7) % 4] + 0.1f * (float) (i % 3));

    auto sixteen = analysisOf (levels);
    ASSERT_TRUE (TanvoAudioProcessor::fitMatrixLayout (sixteen));
    EXPECT_EQ (sixteen.velocityColumns, 4);
    EXPECT_EQ (sixteen.roundRobinRows, 4);
    expectEveryCellOnce (sixteen);

    // The tolerance of 0.5 dB covers the added offsets but is far below the 7 dB between the
    // closest groups, so a hit in a wrong column fails.
    for (const auto& hit : sixteen.hits)
        EXPECT_NEAR (hit.peakDb, groups[hit.velocityColumn], 0.5f);

    // Twelve hits of one level: every size scores alike, so the first tried (1 x 12) stays.
    auto flat = analysisOf (std::vector<float> (12, -10.0f));
    ASSERT_TRUE (TanvoAudioProcessor::fitMatrixLayout (flat));
    EXPECT_EQ (flat.velocityColumns, 1);
    EXPECT_EQ (flat.roundRobinRows, 12);

    // With no distance between softest and loudest there is no range to scale by, and the score is
    // 0 instead of a division by zero.
    for (const auto& hit : flat.hits)
        EXPECT_FLOAT_EQ (hit.impactScore, 0.0f);

    // Twelve hits in blocks of three falling from block to block: the playing order decides.
    std::vector<float> falling;

    // Integer division gives three hits each at -3, -11, -19 and -27 dB.
    for (int i = 0; i < 12; ++i)
        falling.push_back (-3.0f - 8.0f * (float) (i / 3));

    auto blocks = analysisOf (falling);
    ASSERT_TRUE (TanvoAudioProcessor::fitMatrixLayout (blocks));
    EXPECT_EQ (blocks.velocityColumns, 4);
    EXPECT_EQ (blocks.roundRobinRows, 3);

    for (int k = 0; k < 12; ++k)
    {
        // The loudest block comes first, so hits 0 to 2 take column 3, rows 0 to 2, and hit 11
        // takes column 0, row 2.
        EXPECT_EQ (blocks.hits[(size_t) k].velocityColumn, 3 - k / 3);
        EXPECT_EQ (blocks.hits[(size_t) k].roundRobinRow, k % 3);
    }

    // One single block, or blocks of a single hit, give no evidence of a playing order and score
    // exactly 0.
    EXPECT_EQ (scorePlayingOrder (blocks.hits, 1, 12).score, 0.0f);
    EXPECT_EQ (scorePlayingOrder (blocks.hits, 12, 1).score, 0.0f);

    // Rising in pairs but not hit by hit: one-hit blocks must not sort columns by time.
    auto zigzag = analysisOf ({ -30.0f, -33.0f, -20.0f, -23.0f, -10.0f, -13.0f, -4.0f, -7.0f });
    ASSERT_TRUE (TanvoAudioProcessor::fitMatrixLayout (zigzag));

    // Columns may not overlap in level. Sorting by time would put -30 dB below the later -33 dB
    // and fail here. The chosen size itself is left open.
    for (const auto& a : zigzag.hits)
        for (const auto& b : zigzag.hits)
            if (a.velocityColumn < b.velocityColumn)
            {
                EXPECT_LT (a.peakDb, b.peakDb);
            }
    // Every block is level within itself and 8 dB below the one before, which earns the full
    // score.
    EXPECT_FLOAT_EQ (scorePlayingOrder (blocks.hits, 4, 3).score, 1.0f);
    EXPECT_TRUE (scorePlayingOrder (blocks.hits, 4, 3).descending);
}

// Columns are assigned by hand and no fit runs, so only the gain calculation is tested.
TEST (LayoutFitting, NormalisationGainsFollowEachColumnsLoudestHit)
{
    auto a = analysisOf ({ -20.0f, -12.0f, -6.0f, -3.0f });
    a.velocityColumns = 3;
    a.hits[0].velocityColumn = 0;
    a.hits[1].velocityColumn = 0;
    a.hits[2].velocityColumn = 1;
    a.hits[2].linkedPeakDb = std::nanf ("");   // falls back to the lead peak
    a.hits[3].velocityColumn = 1;
    a.hits[3].included = false;                // not placed: does not count
    a.normalizationTargetDb = -1.0f;
    a.normalizationAmount = 0.5f;
    a.updateNormalizationGains();

    // Column 0 peaks at -12 dB, 11 dB under the target; half of that is 5.5 dB. The softer -20 dB
    // hit has no influence.
    EXPECT_FLOAT_EQ (a.velocityNormalizationGainDb[0], (-1.0f + 12.0f) * 0.5f);
    // 2.5 dB, from the -6 dB hit. Had the hit at -3 dB counted, it would be 1 dB.
    EXPECT_FLOAT_EQ (a.velocityNormalizationGainDb[1], (-1.0f + 6.0f) * 0.5f);
    EXPECT_FLOAT_EQ (a.velocityNormalizationGainDb[2], 0.0f);   // no hit

    // Both settings are out of range. The update writes the limited values, 0 dB and 1, back into
    // the fields and uses them: (0 + 12) * 1 = 12 dB.
    a.normalizationTargetDb = 3.0f;
    a.normalizationAmount = 1.5f;
    a.updateNormalizationGains();
    EXPECT_FLOAT_EQ (a.normalizationTargetDb, 0.0f);
    EXPECT_FLOAT_EQ (a.normalizationAmount, 1.0f);
    EXPECT_FLOAT_EQ (a.velocityNormalizationGainDb[0], 12.0f);
}
