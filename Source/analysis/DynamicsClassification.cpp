/*
 * Turns hits in playing order, with their positions and linear levels, into a proposed grid of
 * columns and rows. The hit count is factorised first, and each factor pair is scored on how gaps
 * and block levels would fit it. The levels are then sorted in dB, cut into contiguous runs by a
 * dynamic programme for each possible layer count, and scored. A confident playing pattern assigns
 * columns by order, though a matching level split may replace them; otherwise the split alone
 * decides. Both the cutting and the scoring read the same running sums, so sorting has to come
 * before them.
 */
#include "DynamicsClassification.h"
#include "OnsetProposal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
double levelToDb (float level) noexcept
{
    return (double) juce::Decibels::gainToDecibels (level, -100.0f);
}

double clamp01 (double x) noexcept
{
    return juce::jlimit (0.0, 1.0, x);
}

// One scored way of cutting the levels into layers. hitColumns is indexed by hit in playing order,
// while layerSizes is indexed by layer, softest first.
struct LayerSplitCandidate
{
    int layerCount = 0;
    int largestLayer = 0;
    float score = 0.0f;
    float separation = 0.0f;
    std::vector<int> hitColumns;
    std::vector<int> layerSizes;
};

/** Timing and level evidence that the hits were played as `blocks` blocks of `perBlock` hits. */
float scorePatternHypothesis (const std::vector<double>& gaps, const std::vector<float>& levels, int n, int blocks,
                              int perBlock, bool& descending)
{
    std::vector<double> within, between;

    // Gap j lies between hits j and j + 1, so it crosses a block border when j + 1 is a multiple
    // of perBlock. With 8 hits in blocks of 4 that is gap 3 alone.
    for (int j = 0; j + 1 < n; ++j)
        ((j + 1) % perBlock == 0 ? between : within).push_back (gaps[(size_t) j]);

    double timing = 0.0;

    // A single block has no gap between blocks and blocks of one hit have none within, so in both
    // cases the timing score stays zero.
    if (! within.empty() && ! between.empty())
    {
        const auto mW = medianOf (within);

        if (mW > 0.0)
        {
            const auto mB = medianOf (between);
            // Contrast is zero when pauses between blocks are no longer than those inside, and
            // full at 2.5 times as long; 1.75 times gives 0.5.
            const auto contrast = juce::jlimit (0.0, 1.0, (mB / mW - 1.0) / 1.5);
            // A relative deviation of 0.25 or more counts as fully uneven and forfeits this share
            // of the timing score.
            const auto evenW = juce::jlimit (0.0, 1.0, 4.0 * relativeMedianAbsoluteDeviation (within, mW));
            const auto evenB = juce::jlimit (0.0, 1.0, 4.0 * relativeMedianAbsoluteDeviation (between, mB));
            timing = 0.2 * (1.0 - evenW) + 0.65 * contrast + 0.15 * (1.0 - evenB);
        }
    }

    double levelScore = 0.0;
    descending = false;

    if ((int) levels.size() == n && blocks > 1)
    {
        std::vector<double> medians ((size_t) blocks, 0.0), deviations, steps;

        for (int b = 0; b < blocks; ++b)
        {
            std::vector<double> values;

            // Near-silent hits are left out so that their very low dB values don't pull the
            // block's median down.
            for (int j = b * perBlock; j < (b + 1) * perBlock; ++j)
                if (levels[(size_t) j] > 1.0e-9f)
                    values.push_back (levelToDb (levels[(size_t) j]));

            medians[(size_t) b] = medianOf (values);

            for (const auto v : values)
                deviations.push_back (std::abs (v - medians[(size_t) b]));
        }

        int up = 0, down = 0;

        for (int b = 1; b < blocks; ++b)
        {
            const auto step = medians[(size_t) b] - medians[(size_t) b - 1];

            // Steps of up to 0.25 dB either way count as neither rising nor falling, yet they
            // still enter the median step size.
            if (step > 0.25) ++up;
            else if (step < -0.25) ++down;

            steps.push_back (std::abs (step));
        }

        descending = down > up;
        // Share of steps going the dominant way: four blocks with two rises and one fall give 2 /
        // 3.
        const auto monotony = (double) juce::jmax (up, down) / (double) juce::jmax (blocks - 1, 1);
        const auto spread = medianOf (deviations);
        const auto step = medianOf (steps);
        // Steps have to stand out from the scatter inside blocks. A 6 dB step with 1 dB scatter
        // earns full marks, with 3 dB scatter 6 / 9.
        levelScore = 0.45 * juce::jlimit (0.0, 1.0, step / juce::jmax (3.0 * spread, 1.0)) + 0.55 * monotony;

        if (! deviations.empty())
        {
            // Hits more than 8 dB from their block's median argue against the blocks: a quarter of
            // them halves the level score, half of them cancels it.
            const auto loud = std::count_if (deviations.begin(), deviations.end(), [] (double d) { return d > 8.0; });
            const auto share = (double) loud / (double) deviations.size();
            levelScore *= 1.0 - juce::jlimit (0.0, 1.0, 2.0 * share);
        }
    }

    auto score = 0.75 * timing + 0.25 * levelScore;

    // These shapes fit any hit count, so they are cut to a fifth. That keeps them below the 0.45
    // that detectPlayingPattern demands.
    if (perBlock == 1 || blocks == 1)
        score *= 0.2;

    return (float) score;
}
} // namespace

// Always gives a size for a non-empty input, but confidence stays zero unless one factorisation
// clearly wins. Levels whose count differs from the hits are ignored, leaving timing as the sole
// evidence.
DynamicsClassification detectPlayingPattern (const std::vector<juce::int64>& hitPositions,
                                             const std::vector<float>& hitLevels,
                                             double sampleRate)
{
    DynamicsClassification result;
    const auto n = (int) hitPositions.size();

    // Written as a negated comparison so that a NaN sample rate is turned away too.
    if (n == 0 || ! (sampleRate > 0.0))
        return result;

    // The most square exact factorisation; of two equally square, fewer columns.
    result.velocityColumns = juce::jmin (n, 12);
    // Fallback for counts with no factor pair inside 12 by 12. Rounding up makes room for the
    // rest: 13 hits give 12 columns and 2 rows. Above 144 hits the clamp wins and the grid is
    // smaller than the hit count.
    result.roundRobinRows = juce::jlimit (1, 12, (n + result.velocityColumns - 1) / result.velocityColumns);
    int bestDistance = std::numeric_limits<int>::max();

    for (int k = 1; k <= 12; ++k)
    {
        if (n % k != 0)
            continue;

        const auto c = n / k;

        // The strict comparison keeps the first of a tie as k rises: 12 hits settle on 3 columns
        // by 4 rows, since 4 by 3 is no closer to square.
        if (c >= 1 && c <= 12 && std::abs (k - c) < bestDistance)
        {
            bestDistance = std::abs (k - c);
            result.velocityColumns = k;
            result.roundRobinRows = c;
        }
    }

    // Up to three hits can only form one block or blocks of one hit, which the scoring damps
    // anyway.
    if (n <= 3)
        return result;

    std::vector<double> gaps;
    gaps.reserve ((size_t) n - 1);

    for (int j = 1; j < n; ++j)
        gaps.push_back ((double) (hitPositions[(size_t) j] - hitPositions[(size_t) j - 1]) / sampleRate);

    float best = 0.0f, second = 0.0f;
    int bestBlocks = 0, bestPerBlock = 0;
    bool bestDescending = false;

    for (int i = 1; i <= 12; ++i)
    {
        if (n % i != 0)
            continue;

        const auto f = n / i;

        if (f < 1 || f > 12)
            continue;

        bool descending = false;
        const auto score = scorePatternHypothesis (gaps, hitLevels, n, i, f, descending);

        // The runner-up is kept for the margin test below. A score equal to the best lands in
        // second, so a tie leaves no margin and no pattern is reported.
        if (score > best)
        {
            second = best;
            best = score;
            bestBlocks = i;
            bestPerBlock = f;
            bestDescending = descending;
        }
        else if (score > second)
        {
            second = score;
        }
    }

    if (bestBlocks > 0 && bestPerBlock > 0 && best >= 0.45f && best - second >= 0.08f)
    {
        result.velocityColumns = bestBlocks;
        result.roundRobinRows = bestPerBlock;
        // Both the score and its lead count: 0.9 against 0.5 gives 0.675 + 0.3 = 0.975, while 0.5
        // against 0.4 gives just 0.45.
        result.confidence = juce::jlimit (0.0f, 1.0f, 0.75f * best + 0.75f * (best - second));
        result.playingPatternFound = true;
        result.descendingPattern = bestDescending;
    }

    return result;
}

namespace
{
/** The hits' levels in dB sorted quietest first (equal levels keep playing order), with running
    sums for the squared error of any run of them. Values and sums are 1-based. */
struct SortedLevels
{
    int n = 0;
    std::vector<int> order;                 // hit index of each sorted position
    // x holds the values, s1 their running sums and s2 the running sums of squares. Entry 0 is
    // zero, so a run starting at the first value needs no special case. x[v] belongs to hit
    // order[v - 1].
    std::vector<double> x, s1, s2;

    /** Squared error of the run (l, v] about its mean. */
    double runError (int l, int v) const noexcept
    {
        // Sum of squares minus squared sum over count, so any run costs constant time. For -20 and
        // -10 that is 500 - 900 / 2 = 50. The run must not be empty, and the clamp absorbs
        // rounding below zero.
        const auto m = (double) (v - l);
        const auto sum = s1[(size_t) v] - s1[(size_t) l];
        return juce::jmax (0.0, (s2[(size_t) v] - s2[(size_t) l]) - sum * sum / m);
    }

    double variance() const noexcept
    {
        return juce::jmax (0.0, s2[(size_t) n] - s1[(size_t) n] * s1[(size_t) n] / n) / n;
    }
};

/** Layers as runs [first, end) of the sorted values, softest first. */
struct LayerRuns
{
    // The same pair of numbers works as [first, end) in the 0-based order and as (first, end] in
    // the 1-based sums, so neither use needs an offset.
    std::vector<int> firsts, ends;
};

SortedLevels sortLevels (const std::vector<float>& hitLevels)
{
    SortedLevels sorted;
    const auto n = (int) hitLevels.size();
    sorted.n = n;
    sorted.order.resize ((size_t) n);
    std::iota (sorted.order.begin(), sorted.order.end(), 0);
    std::vector<double> dB ((size_t) n);

    for (int j = 0; j < n; ++j)
        dB[(size_t) j] = levelToDb (hitLevels[(size_t) j]);

    // Comparing dB values needs them free of NaN, which classifyDynamics ensures before it calls
    // this.
    std::stable_sort (sorted.order.begin(), sorted.order.end(), [&] (int a, int b) { return dB[(size_t) a] < dB[(size_t) b]; });

    sorted.x.assign ((size_t) n + 1, 0.0);
    sorted.s1.assign ((size_t) n + 1, 0.0);
    sorted.s2.assign ((size_t) n + 1, 0.0);

    for (int v = 1; v <= n; ++v)
    {
        const auto value = dB[(size_t) sorted.order[(size_t) v - 1]];
        sorted.x[(size_t) v] = value;
        sorted.s1[(size_t) v] = sorted.s1[(size_t) v - 1] + value;
        sorted.s2[(size_t) v] = sorted.s2[(size_t) v - 1] + value * value;
    }

    return sorted;
}

/** The split of the sorted levels into k runs of at most 12 that minimises their squared error
    plus a penalty on sizes away from n / k (a dynamic programme); false when none exists. */
bool splitIntoLayers (const SortedLevels& sorted, int k, double penalty, LayerRuns& runs)
{
    const auto n = sorted.n;
    const auto infinity = std::numeric_limits<double>::infinity();
    const auto expected = (double) n / (double) k;

    // cost[g][v] is the cheapest way to put the first v values into g runs; boundary[g][v]
    // remembers where the last of those runs starts.
    std::vector<std::vector<double>> cost ((size_t) k + 1, std::vector<double> ((size_t) n + 1, infinity));
    std::vector<std::vector<int>> boundary ((size_t) k + 1, std::vector<int> ((size_t) n + 1, -1));
    cost[0][0] = 0.0;

    for (int g = 1; g <= k; ++g)
    {
        for (int v = g; v <= n; ++v)
        {
            // The lower bound leaves at least one value for each earlier run and caps this one at
            // 12 values.
            for (int l = juce::jmax (g - 1, v - 12); l <= v - 1; ++l)
            {
                const auto previous = cost[(size_t) g - 1][(size_t) l];

                if (previous == infinity)
                    continue;

                const auto m = (double) (v - l);
                // Size deviation is relative: with 4 expected, a run of 6 gives 0.5, which adds a
                // quarter of the penalty.
                const auto sizeTerm = (m - expected) / juce::jmax (expected, 1.0);
                const auto c = previous + sorted.runError (l, v) + penalty * sizeTerm * sizeTerm;

                if (c < cost[(size_t) g][(size_t) v])
                {
                    cost[(size_t) g][(size_t) v] = c;
                    boundary[(size_t) g][(size_t) v] = l;
                }
            }
        }
    }

    // Stays infinite when k runs of 12 cannot hold n values, or when there are more runs than
    // values.
    if (cost[(size_t) k][(size_t) n] == infinity)
        return false;

    runs.firsts.assign ((size_t) k, 0);
    runs.ends.assign ((size_t) k, 0);

    // Walks back from the full set, so the runs are filled in from loudest to softest.
    for (int g = k, v = n; g >= 1; --g)
    {
        const auto l = boundary[(size_t) g][(size_t) v];
        runs.firsts[(size_t) g - 1] = l;
        runs.ends[(size_t) g - 1] = v;
        v = l;
    }

    return true;
}

/** Mean silhouette of the sorted values in their runs (runs of one value count zero). */
double silhouetteSeparation (const SortedLevels& sorted, const LayerRuns& runs)
{
    const auto k = (int) runs.firsts.size();
    const auto infinity = std::numeric_limits<double>::infinity();
    const auto& x = sorted.x;
    double separation = 0.0;

    for (int g = 0; g < k; ++g)
    {
        const auto l = runs.firsts[(size_t) g], v = runs.ends[(size_t) g];

        if (v - l < 2)
            continue;

        for (int p = l + 1; p <= v; ++p)
        {
            const auto value = x[(size_t) p];
            double own = 0.0;

            for (int q = l + 1; q <= v; ++q)
                if (q != p)
                    own += std::abs (value - x[(size_t) q]);

            // Mean distance to the other members of the run; the value itself is excluded, hence
            // one less in the divisor.
            const auto a = own / (double) (v - l - 1);
            auto b = infinity;

            for (int h = 0; h < k; ++h)
            {
                if (h == g)
                    continue;

                double other = 0.0;

                for (int q = runs.firsts[(size_t) h] + 1; q <= runs.ends[(size_t) h]; ++q)
                    other += std::abs (value - x[(size_t) q]);

                // Keeps the mean distance to the nearest other run. A value 1 dB from its own run
                // and 10 dB from the nearest adds (10 - 1) / 10 = 0.9.
                b = juce::jmin (b, other / (double) (runs.ends[(size_t) h] - runs.firsts[(size_t) h]));
            }

            // Skips a split with no other run, and values at zero distance from both, which would
            // divide by zero.
            if (b != infinity && juce::jmax (a, b) > 0.0)
                separation += (b - a) / juce::jmax (a, b);
        }
    }

    return separation / sorted.n;
}

/** A split's columns per hit, sizes and score: distinct, separated and balanced layers score
    high, and the playing pattern's size gets a bonus. */
LayerSplitCandidate scoreLayerSplit (const SortedLevels& sorted, const LayerRuns& runs, const DynamicsClassification& pattern)
{
    const auto k = (int) runs.firsts.size();
    LayerSplitCandidate candidate;
    candidate.layerCount = k;
    candidate.hitColumns.assign ((size_t) sorted.n, 0);
    std::vector<double> means ((size_t) k), sigmas ((size_t) k);
    int largest = 0, smallest = std::numeric_limits<int>::max();

    for (int g = 0; g < k; ++g)
    {
        const auto l = runs.firsts[(size_t) g], v = runs.ends[(size_t) g];
        const auto size = v - l;
        candidate.layerSizes.push_back (size);
        means[(size_t) g] = (sorted.s1[(size_t) v] - sorted.s1[(size_t) l]) / size;
        sigmas[(size_t) g] = std::sqrt (sorted.runError (l, v) / size);
        largest = juce::jmax (largest, size);
        smallest = juce::jmin (smallest, size);

        // Positions in sorted order are mapped back to hits, so hitColumns ends up in playing
        // order.
        for (int p = l; p < v; ++p)
            candidate.hitColumns[(size_t) sorted.order[(size_t) p]] = g;
    }

    candidate.largestLayer = largest;
    const auto separation = k > 1 ? silhouetteSeparation (sorted, runs) : 0.0;
    candidate.separation = (float) separation;

    // A single layer gets this flat score, so a split into more layers has to earn its place
    // against it.
    double score = 0.3;

    if (k >= 2)
    {
        double overlap = 0.0;

        // Spread of two neighbouring layers against the distance of their means: 1 dB each at 10
        // dB apart gives 0.2. The 0.25 dB minimum keeps nearly equal means from blowing up the
        // ratio.
        for (int g = 1; g < k; ++g)
            overlap += (sigmas[(size_t) g - 1] + sigmas[(size_t) g]) / juce::jmax (means[(size_t) g] - means[(size_t) g - 1], 0.25);

        overlap /= (k - 1);
        const auto distinctness = 1.0 - clamp01 (overlap);
        const auto balance = largest >= 1 ? (double) smallest / (double) largest : 0.0;
        // Separation dominates, and each extra layer costs 0.025. Two perfect layers reach 0.975.
        score = 0.18 * distinctness + 0.72 * separation + 0.1 * balance - 0.025 * (k - 1);
    }

    if (pattern.playingPatternFound && k == pattern.velocityColumns)
        score += 0.08 * clamp01 (pattern.confidence + 0.25);

    candidate.score = (float) score;
    return candidate;
}

/** Every layer count from the fewest that can hold the hits up to 12, split and scored. */
std::vector<LayerSplitCandidate> splitCandidates (const SortedLevels& sorted, const DynamicsClassification& pattern)
{
    const auto n = sorted.n;
    const auto variance = sorted.variance();
    std::vector<LayerSplitCandidate> candidates;
    LayerRuns runs;

    // Rounding up gives the fewest layers that hold the hits: 30 hits start at 3. Beyond 144 hits
    // the loop never runs and the list comes back empty.
    for (int k = juce::jmax (1, (n + 11) / 12); k <= juce::jmin (n, 12); ++k)
    {
        auto weight = 0.3;

        // The pattern's own layer count gets up to double the weight on equal sizes, but only when
        // the hits divide evenly by it.
        if (pattern.playingPatternFound && k == pattern.velocityColumns && n % k == 0)
            weight = 0.3 + 0.3 * clamp01 (pattern.confidence + 0.25);

        // Scaling by the variance keeps the size penalty in proportion to the level errors; the
        // minimum of 1 keeps it alive when the levels are almost equal.
        if (splitIntoLayers (sorted, k, juce::jmax (weight * variance, 1.0), runs))
            candidates.push_back (scoreLayerSplit (sorted, runs, pattern));
    }

    return candidates;
}

/** A strong playing pattern gives the columns by block; a clean level split of the same size
    may confirm or correct them. */
DynamicsClassification adoptStrongPattern (DynamicsClassification pattern, const std::vector<LayerSplitCandidate>& candidates, int n)
{
    auto result = std::move (pattern);
    result.hasHitColumns = true;
    result.hitColumns.resize ((size_t) n);

    for (int j = 0; j < n; ++j)
    {
        // The caller has checked that columns times rows equals n, so block stays in range. In a
        // descending pattern of 3 columns, block 0 is the loudest and gets column 2.
        const auto block = j / result.roundRobinRows;
        result.hitColumns[(size_t) j] = result.descendingPattern ? result.velocityColumns - 1 - block : block;
    }

    const auto match = std::find_if (candidates.begin(), candidates.end(),
                                     [&] (const LayerSplitCandidate& c) { return c.layerCount == result.velocityColumns; });

    // A split may speak against the playing order only if it is well separated and each layer has
    // exactly the pattern's row count.
    if (match != candidates.end() && match->largestLayer == result.roundRobinRows && match->separation >= 0.65f
        && std::all_of (match->layerSizes.begin(), match->layerSizes.end(),
                        [&] (int size) { return size == result.roundRobinRows; }))
    {
        int agreement = 0;

        for (int j = 0; j < n; ++j)
            if (match->hitColumns[(size_t) j] == result.hitColumns[(size_t) j])
                ++agreement;

        // Below three quarters agreement the playing order stands. With 12 hits, 9 matches let the
        // level split take over.
        if ((double) agreement / n >= 0.75)
        {
            // Any hit that moved means the columns no longer follow the blocks, so the pattern is
            // then not reported as found.
            result.playingPatternFound = agreement == n;
            result.descendingPattern = false;
            result.hitColumns = match->hitColumns;
        }
    }

    return result;
}

/** The fewest layers scoring within 0.05 of the best, with a confidence from its margin over
    the best split with fewer layers. */
DynamicsClassification pickLayerSplit (const std::vector<LayerSplitCandidate>& candidates)
{
    // The candidates must not be empty; classifyDynamics returns earlier in that case.
    size_t best = 0;

    for (size_t c = 1; c < candidates.size(); ++c)
        if (candidates[c].score > candidates[best].score)
            best = c;

    size_t chosen = best;

    for (size_t c = 0; c < candidates.size(); ++c)
    {
        // Favours simpler layouts: with 0.76 for three layers and 0.80 for four, three are chosen.
        if (candidates[c].score >= candidates[best].score - 0.05f)
        {
            chosen = c;   // listed by increasing layer count: the first is the fewest
            break;
        }
    }

    const auto& pick = candidates[chosen];
    bool hasRival = false;
    float rival = 0.0f;

    for (size_t c = 0; c < candidates.size(); ++c)
    {
        if (candidates[c].layerCount < pick.layerCount && (! hasRival || candidates[c].score > rival))
        {
            rival = candidates[c].score;
            hasRival = true;
        }
    }

    // A lead of 0.15 over the best smaller split counts as full. With no smaller split, the score
    // itself takes the place of the lead.
    const auto margin = hasRival ? (pick.score - rival) / 0.15f : pick.score / 0.15f;

    DynamicsClassification result;
    result.confidence = juce::jlimit (0.0f, 1.0f, 0.2f * juce::jlimit (0.0f, 1.0f, pick.separation)
                                                  + 0.7f * juce::jlimit (0.0f, 1.0f, pick.score)
                                                  + 0.1f * juce::jlimit (0.0f, 1.0f, margin));
    result.velocityColumns = pick.layerCount;
    // Rows follow the largest layer, so with uneven layers the grid has more cells than there are
    // hits.
    result.roundRobinRows = pick.largestLayer;
    result.hasHitColumns = true;
    result.hitColumns = pick.hitColumns;
    return result;
}
} // namespace

DynamicsClassification classifyDynamics (const std::vector<juce::int64>& hitPositions,
                                         const std::vector<float>& hitLevels,
                                         double sampleRate)
{
    auto pattern = detectPlayingPattern (hitPositions, hitLevels, sampleRate);
    const auto n = (int) hitPositions.size();

    if (n == 0 || (int) hitLevels.size() != n)
        return pattern;

    // One silent or non-finite level drops the whole level analysis, leaving the pattern's sizes
    // without hit columns.
    for (const auto level : hitLevels)
        if (! std::isfinite (level) || ! (level > 1.0e-9f))
            return pattern;

    const auto sorted = sortLevels (hitLevels);
    // The product test also rules out the rounded-up fallback sizes, for which blocks would not
    // line up with the hits.
    const auto strong = pattern.playingPatternFound && pattern.confidence >= 0.8f && pattern.velocityColumns >= 2
                        && pattern.roundRobinRows >= 2 && pattern.velocityColumns * pattern.roundRobinRows == n;
    const auto candidates = splitCandidates (sorted, pattern);

    if (candidates.empty())
        return pattern;

    if (strong)
        return adoptStrongPattern (std::move (pattern), candidates, n);

    return pickLayerSplit (candidates);
}
