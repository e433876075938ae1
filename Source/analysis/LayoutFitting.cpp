#include "LayoutFitting.h"
#include "OnsetProposal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

//==============================================================================
std::vector<int> solveAssignment (const std::vector<std::vector<double>>& costs)
{
    const auto n = (int) costs.size();
    const auto infinity = std::numeric_limits<double>::infinity();

    // Row and column potentials, 1-based; column 0 is the virtual start of each augmenting path.
    std::vector<double> u ((size_t) n + 1, 0.0), v ((size_t) n + 1, 0.0);
    std::vector<int> rowOfColumn ((size_t) n + 1, 0), way ((size_t) n + 1, 0);

    for (int i = 1; i <= n; ++i)
    {
        rowOfColumn[0] = i;
        int column = 0;
        std::vector<double> slack ((size_t) n + 1, infinity);
        std::vector<bool> used ((size_t) n + 1, false);

        do
        {
            used[(size_t) column] = true;
            const auto row = rowOfColumn[(size_t) column];
            auto delta = infinity;
            int next = 0;

            for (int j = 1; j <= n; ++j)
            {
                if (used[(size_t) j])
                    continue;

                const auto reduced = costs[(size_t) row - 1][(size_t) j - 1] - u[(size_t) row] - v[(size_t) j];

                if (reduced < slack[(size_t) j])
                {
                    slack[(size_t) j] = reduced;
                    way[(size_t) j] = column;
                }

                if (slack[(size_t) j] < delta)
                {
                    delta = slack[(size_t) j];
                    next = j;
                }
            }

            for (int j = 0; j <= n; ++j)
            {
                if (used[(size_t) j])
                {
                    u[(size_t) rowOfColumn[(size_t) j]] += delta;
                    v[(size_t) j] -= delta;
                }
                else
                {
                    slack[(size_t) j] -= delta;
                }
            }

            column = next;
        }
        while (rowOfColumn[(size_t) column] != 0);

        do
        {
            const auto previous = way[(size_t) column];
            rowOfColumn[(size_t) column] = rowOfColumn[(size_t) previous];
            column = previous;
        }
        while (column != 0);
    }

    std::vector<int> result ((size_t) n, -1);

    for (int j = 1; j <= n; ++j)
        if (rowOfColumn[(size_t) j] > 0)
            result[(size_t) rowOfColumn[(size_t) j] - 1] = j - 1;

    return result;
}

LayoutFitScore scorePlayingOrder (const std::vector<TanvoAudioProcessor::ImportHit>& hits, int velocityColumns, int roundRobinRows)
{
    LayoutFitScore result;
    const auto n = (int) hits.size();

    // Blocks of one hit fit any sequence perfectly and would always pass the override in
    // fitMatrixLayout, putting hits into columns by time whatever their level: they prove nothing.
    if (velocityColumns <= 1 || roundRobinRows <= 1 || n != velocityColumns * roundRobinRows)
        return result;

    double mean = 0.0;

    for (const auto& hit : hits)
        mean += hit.peakDb;

    mean /= n;
    double sst = 0.0;

    for (const auto& hit : hits)
        sst += (hit.peakDb - mean) * (hit.peakDb - mean);

    if (! (sst > 1.0e-9))
        return result;

    std::vector<double> blockMeans ((size_t) velocityColumns, 0.0);
    double sse = 0.0;

    for (int b = 0; b < velocityColumns; ++b)
    {
        double sum = 0.0;

        for (int k = b * roundRobinRows; k < (b + 1) * roundRobinRows; ++k)
            sum += hits[(size_t) k].peakDb;

        const auto m = sum / roundRobinRows;
        blockMeans[(size_t) b] = m;

        for (int k = b * roundRobinRows; k < (b + 1) * roundRobinRows; ++k)
            sse += (hits[(size_t) k].peakDb - m) * (hits[(size_t) k].peakDb - m);
    }

    auto fit = juce::jlimit (0.0, 1.0, 1.0 - sse / sst);

    if (n > velocityColumns)
        fit = juce::jlimit (0.0, 1.0, 1.0 - (double) (n - 1) * (1.0 - fit) / (double) (n - velocityColumns));

    double up = 0.0, down = 0.0;

    for (int b = 1; b < velocityColumns; ++b)
    {
        up += juce::jmax (blockMeans[(size_t) b] - blockMeans[(size_t) b - 1], 0.0);
        down += juce::jmax (blockMeans[(size_t) b - 1] - blockMeans[(size_t) b], 0.0);
    }

    const auto share = up + down > 1.0e-9 ? juce::jmax (up, down) / (up + down) : 0.0;
    result.score = (float) juce::jlimit (0.0, 1.0, 0.8 * fit + 0.2 * share);
    result.descending = down > up;
    return result;
}

//==============================================================================
namespace
{
std::vector<int> includedHitIndexes (const TanvoAudioProcessor::OfflineImportAnalysis& analysis)
{
    std::vector<int> included;

    for (int i = 0; i < (int) analysis.hits.size(); ++i)
        if (! analysis.hits[(size_t) i].excludedByUser)
            included.push_back (i);

    return included;
}

void stableSortBy (std::vector<int>& indexes, const std::function<double (int)>& key)
{
    std::stable_sort (indexes.begin(), indexes.end(), [&] (int a, int b) { return key (a) < key (b); });
}
} // namespace

bool TanvoAudioProcessor::fitLayoutInRange (OfflineImportAnalysis& analysis, int velocityColumns, int roundRobinRows)
{
    const auto V = tanvo::clampColumnCount (velocityColumns);
    const auto R = tanvo::clampRowCount (roundRobinRows);
    const auto cells = V * R;
    const auto included = includedHitIndexes (analysis);
    const auto n = (int) included.size();

    if (n == 0 || cells > n)
        return false;

    auto& hits = analysis.hits;

    // Impact: robust z of each included hit's peak level.
    std::vector<double> levels;

    for (const auto index : included)
        levels.push_back (hits[(size_t) index].peakDb);

    const auto median = medianOf (levels);
    std::vector<double> deviations;

    for (const auto level : levels)
        deviations.push_back (std::abs (level - median));

    const auto scale = juce::jmax (1.4826 * medianOf (deviations), 0.25);
    std::vector<double> z ((size_t) n);

    for (int i = 0; i < n; ++i)
        z[(size_t) i] = juce::jlimit (-4.0, 4.0, (levels[(size_t) i] - median) / scale);

    const auto [minIt, maxIt] = std::minmax_element (z.begin(), z.end());
    const auto minZ = *minIt, maxZ = *maxIt;

    for (int i = 0; i < n; ++i)
        hits[(size_t) included[(size_t) i]].impactScore = (float) ((z[(size_t) i] - minZ) * 100.0 / juce::jmax (maxZ - minZ, 1.0e-6));

    std::vector<int> impactOrder ((size_t) n);
    std::iota (impactOrder.begin(), impactOrder.end(), 0);
    stableSortBy (impactOrder, [&] (int i) { return z[(size_t) i]; });

    std::vector<double> centres ((size_t) V);

    for (int g = 0; g < V; ++g)
    {
        const auto position = juce::jlimit (0, n - 1, (int) std::floor ((double) n * (2 * g + 1) / (2.0 * V)));
        centres[(size_t) g] = z[(size_t) impactOrder[(size_t) position]];
    }

    std::vector<int> assignment, previous;

    for (int round = 0; round < 12; ++round)
    {
        std::vector<std::vector<double>> costs ((size_t) n, std::vector<double> ((size_t) n, 9.0));

        for (int i = 0; i < n; ++i)
            for (int s = 0; s < cells; ++s)
            {
                const auto d = z[(size_t) i] - centres[(size_t) (s / R)];
                costs[(size_t) i][(size_t) s] = d * d;
            }

        assignment = solveAssignment (costs);

        if (assignment == previous)
            break;

        previous = assignment;

        for (int g = 0; g < V; ++g)
        {
            std::vector<double> members;

            for (int i = 0; i < n; ++i)
                if (assignment[(size_t) i] < cells && assignment[(size_t) i] / R == g)
                    members.push_back (z[(size_t) i]);

            centres[(size_t) g] = medianOf (members);
        }
    }

    analysis.velocityColumns = V;
    analysis.roundRobinRows = R;
    analysis.velocityImpactMinimum.fill (100.0f);
    analysis.velocityImpactMaximum.fill (0.0f);

    for (auto& hit : hits)
    {
        hit.included = false;
        hit.automaticExtra = ! hit.excludedByUser;
        hit.manualAssignment = false;
    }

    double marginSum = 0.0;
    std::vector<std::vector<int>> columnHits ((size_t) V);

    for (int i = 0; i < n; ++i)
    {
        const auto slot = assignment[(size_t) i];

        if (slot < 0 || slot >= cells)
            continue;

        auto& hit = hits[(size_t) included[(size_t) i]];
        const auto column = slot / R;
        hit.included = true;
        hit.automaticExtra = false;
        hit.velocityColumn = column;
        analysis.velocityImpactMinimum[(size_t) column] = juce::jmin (analysis.velocityImpactMinimum[(size_t) column], hit.impactScore);
        analysis.velocityImpactMaximum[(size_t) column] = juce::jmax (analysis.velocityImpactMaximum[(size_t) column], hit.impactScore);
        columnHits[(size_t) column].push_back (included[(size_t) i]);

        if (V > 1)
        {
            const auto a = std::abs (z[(size_t) i] - centres[(size_t) column]);
            auto b = std::numeric_limits<double>::infinity();

            for (int g = 0; g < V; ++g)
                if (g != column)
                    b = juce::jmin (b, std::abs (z[(size_t) i] - centres[(size_t) g]));

            marginSum += (b - a) / juce::jmax (a, b, 1.0e-6);
        }
    }

    // Round robins in time order; then the placed hits column by column for the cross-check.
    std::vector<int> placed;

    for (auto& members : columnHits)
    {
        stableSortBy (members, [&] (int index) { return (double) hits[(size_t) index].sourceSample; });

        for (int row = 0; row < (int) members.size(); ++row)
        {
            hits[(size_t) members[(size_t) row]].roundRobinRow = row;
            placed.push_back (members[(size_t) row]);
        }
    }

    stableSortBy (placed, [&] (int index) { return (double) hits[(size_t) index].attackMass80Db; });
    int agreement = 0;

    for (int k = 0; k < (int) placed.size(); ++k)
        if (hits[(size_t) placed[(size_t) k]].velocityColumn == k / R)
            ++agreement;

    const auto confidence = 0.28 * agreement / cells
                            + 0.62 * juce::jlimit (0.0, 1.0, (marginSum / cells + 1.0) * 0.5)
                            + 0.1 * cells / n;
    analysis.layoutConfidence = (float) juce::jlimit (0.0, 1.0, confidence);
    analysis.updateNormalizationGains();
    return true;
}

bool TanvoAudioProcessor::fitMatrixLayout (OfflineImportAnalysis& analysis)
{
    auto timeOrder = includedHitIndexes (analysis);
    const auto n = (int) timeOrder.size();

    if (n == 0)
        return false;

    stableSortBy (timeOrder, [&] (int index) { return (double) analysis.hits[(size_t) index].sourceSample; });
    std::vector<ImportHit> inTime;

    for (const auto index : timeOrder)
        inTime.push_back (analysis.hits[(size_t) index]);

    bool exactPossible = false;

    for (int j = 1; j <= juce::jmin (n, 12); ++j)
        if (n % j == 0 && n / j >= 1 && n / j <= 12)
            exactPossible = true;

    const OfflineImportAnalysis original (analysis);
    std::unique_ptr<OfflineImportAnalysis> best;
    auto bestScore = -std::numeric_limits<double>::infinity();
    LayoutFitScore bestOrder;
    bool bestExact = false;

    for (int V = juce::jmax (1, (n + 11) / 12); V <= juce::jmin (n, 12); ++V)
    {
        const auto top = juce::jmin (n / V, 12);

        for (int R = juce::jmax (1, top - 2); R <= top; ++R)
        {
            const auto exact = V * R == n;

            if (exactPossible && ! exact)
                continue;

            auto trial = std::make_unique<OfflineImportAnalysis> (original);

            if (! fitLayoutInRange (*trial, V, R))
                continue;

            const auto fill = (double) (V * R) / n;
            const auto order = scorePlayingOrder (inTime, V, R);
            const auto score = 0.42 * fill + trial->layoutConfidence + 0.35 * order.score
                               - 0.018 * (V - 1) * (exact ? 1.0 - order.score : 1.0);

            if (score > bestScore)
            {
                bestScore = score;
                best = std::move (trial);
                bestOrder = order;
                bestExact = exact;
            }
        }
    }

    if (best == nullptr)
        return false;

    analysis = std::move (*best);

    if (bestExact && bestOrder.score >= 0.9f)
    {
        // A perfectly regular performance: its playing order decides the columns.
        const auto V = analysis.velocityColumns, R = analysis.roundRobinRows;
        analysis.velocityImpactMinimum.fill (100.0f);
        analysis.velocityImpactMaximum.fill (0.0f);

        for (auto& hit : analysis.hits)
        {
            hit.included = false;
            hit.automaticExtra = ! hit.excludedByUser;
            hit.manualAssignment = false;
        }

        for (int k = 0; k < n; ++k)
        {
            auto& hit = analysis.hits[(size_t) timeOrder[(size_t) k]];
            const auto column = bestOrder.descending ? V - 1 - k / R : k / R;
            hit.included = true;
            hit.automaticExtra = false;
            hit.velocityColumn = column;
            hit.roundRobinRow = k % R;
            analysis.velocityImpactMinimum[(size_t) column] = juce::jmin (analysis.velocityImpactMinimum[(size_t) column], hit.impactScore);
            analysis.velocityImpactMaximum[(size_t) column] = juce::jmax (analysis.velocityImpactMaximum[(size_t) column], hit.impactScore);
        }

        analysis.layoutConfidence = juce::jlimit (0.0f, 1.0f, 0.75f * analysis.layoutConfidence + 0.25f * bestOrder.score);
        analysis.updateNormalizationGains();
    }

    return true;
}
