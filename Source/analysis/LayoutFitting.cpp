/*
 * Sorts the detected hits of an import into a grid of velocity columns and round-robin rows.
 * fitMatrixLayout tries several grid sizes, each on its own copy of the analysis, and keeps the
 * copy that scores best. For one size, fitLayoutInRange turns peak levels into robust z values,
 * clusters them into columns of equal size through a minimum-cost assignment, then numbers the
 * rows by time. If the hits were played in regular blocks of stepping level, their playing order
 * replaces that clustering. Hits are referred to by their index in analysis.hits throughout, so
 * that vector must not be reordered during a fit.
 */
#include "LayoutFitting.h"
#include "OnsetProposal.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>

//==============================================================================
std::vector<int> solveAssignment (const std::vector<std::vector<double>>& costs)
{
    // Adds one row at a time and keeps the assignment of the rows so far optimal, in about n^3
    // steps. The matrix must be square and its costs finite, since each search step needs a
    // smallest slack to move on.
    const auto n = (int) costs.size();
    const auto infinity = std::numeric_limits<double>::infinity();

    // Row and column potentials, 1-based; column 0 is the virtual start of each augmenting path.
    std::vector<double> u ((size_t) n + 1, 0.0), v ((size_t) n + 1, 0.0);
    // rowOfColumn holds the row matched to a column, 0 while it is free. way holds the column from
    // which a column was reached at its smallest slack, which is the trail followed back when the
    // path ends.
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

                // The reduced cost is what this pairing costs beyond the two potentials. It is 0
                // for matched pairs, so moving along existing matches costs nothing.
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

            // Shifting the potentials by delta keeps matched pairs at reduced cost 0 and brings
            // column next down to 0 as well. The slacks of unvisited columns shrink by the same
            // amount, so they need not be computed again.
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

        // A free column was reached: each column on the path takes over the row of the one before
        // it, and column 0 hands in the new row i. With costs {1, 2} and {1, 3}, row 1 first takes
        // column 1. Row 2 then pushes it to column 2, for a total of 3 instead of 4, and the
        // result is {1, 0}.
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

// Scores how much of the level variance the blocks explain, plus how steadily the block means move
// one way. For peaks -20, -18, -10, -8 as two blocks of two, sst is 104 and sse 4, so fit is
// 0.962, or 0.942 once corrected for the block count. The means only rise, so share is 1 and the
// score 0.8 * 0.942 + 0.2 = 0.95.
LayoutFitScore scorePlayingOrder (const std::vector<tanvo::ImportHit>& hits, int velocityColumns, int roundRobinRows)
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

    // Hits of equal level have no steps to find, and the division by sst below needs a spread. The
    // negated test also turns away NaN.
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

    // Corrects for the number of blocks, as adjusted R squared does: more and shorter blocks
    // explain more variance by chance alone.
    if (n > velocityColumns)
        fit = juce::jlimit (0.0, 1.0, 1.0 - (double) (n - 1) * (1.0 - fit) / (double) (n - velocityColumns));

    double up = 0.0, down = 0.0;

    for (int b = 1; b < velocityColumns; ++b)
    {
        up += juce::jmax (blockMeans[(size_t) b] - blockMeans[(size_t) b - 1], 0.0);
        down += juce::jmax (blockMeans[(size_t) b - 1] - blockMeans[(size_t) b], 0.0);
    }

    // 1 when the means step in one direction only, 0.5 when rises and falls cancel out, 0 when all
    // means are equal.
    const auto share = up + down > 1.0e-9 ? juce::jmax (up, down) / (up + down) : 0.0;
    result.score = (float) juce::jlimit (0.0, 1.0, 0.8 * fit + 0.2 * share);
    result.descending = down > up;
    return result;
}

//==============================================================================
namespace tanvo::analysis
{
namespace
{
// Goes by the user's exclusion, not by hit.included, which is the outcome of a placement. The
// result therefore stays the same after clearPlacement.
std::vector<int> includedHitIndexes (const OfflineImportAnalysis& analysis)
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

/** Takes every hit out of the layout before a new placement; hits the user kept become extras. */
void clearPlacement (std::vector<ImportHit>& hits)
{
    for (auto& hit : hits)
    {
        hit.included = false;
        hit.automaticExtra = ! hit.excludedByUser;
        hit.manualAssignment = false;
    }
}

void place (ImportHit& hit, int column)
{
    hit.included = true;
    hit.automaticExtra = false;
    hit.velocityColumn = column;
}

/** How clearly the placed hits sit in their columns: per hit, the silhouette of its z between
    its own column's centre and the nearest other one; summed. */
double placementMargins (const std::vector<double>& z, const std::vector<int>& assignment, int cells, int rows,
                         const std::vector<double>& centres)
{
    const auto columns = (int) centres.size();
    double marginSum = 0.0;

    if (columns <= 1)
        return marginSum;

    for (size_t i = 0; i < z.size(); ++i)
    {
        const auto cell = assignment[i];

        if (cell < 0 || cell >= cells)
            continue;

        // Cells are numbered column by column, so dividing by rows gives the column. The margin
        // runs from 1 at the own centre down to -1 at another one: z 0.1 with centres 0 and 1
        // gives (0.9 - 0.1) / 0.9 = 0.89.
        const auto column = cell / rows;
        const auto a = std::abs (z[i] - centres[(size_t) column]);
        auto b = std::numeric_limits<double>::infinity();

        for (int g = 0; g < columns; ++g)
            if (g != column)
                b = juce::jmin (b, std::abs (z[i] - centres[(size_t) g]));

        marginSum += (b - a) / juce::jmax (a, b, 1.0e-6);
    }

    return marginSum;
}

/** Share of the placed hits whose column matches the one their attack mass ranks them into. */
int attackMassAgreement (const std::vector<ImportHit>& hits, const std::vector<std::vector<int>>& columnHits, int rows)
{
    std::vector<int> placed;

    for (const auto& members : columnHits)
        placed.insert (placed.end(), members.begin(), members.end());

    // Ranks softest first, so that rank k belongs in column k / rows. Equal masses keep the order
    // of their columns.
    stableSortBy (placed, [&] (int index) { return (double) hits[(size_t) index].attackMass80Db; });
    int agreement = 0;

    for (int k = 0; k < (int) placed.size(); ++k)
        if (hits[(size_t) placed[(size_t) k]].velocityColumn == k / rows)
            ++agreement;

    // This is a count of hits; fitLayoutInRange divides it by the number of cells.
    return agreement;
}

/** The best size by fill, fit confidence and playing order; its fitted analysis and order score. */
struct LayoutChoice
{
    std::unique_ptr<OfflineImportAnalysis> fitted;
    LayoutFitScore order;
    bool exact = false;
};

LayoutChoice chooseLayoutSize (const OfflineImportAnalysis& original, const std::vector<ImportHit>& inTime)
{
    const auto n = (int) inTime.size();
    bool exactPossible = false;

    // Looks for a grid of at most 12 by 12 that uses up all hits. If there is one, the search
    // below skips sizes that leave hits over: 12 hits allow 3 x 4 but not 3 x 3, while 13 hits
    // have no exact grid and must leave some out.
    for (int j = 1; j <= juce::jmin (n, 12); ++j)
        if (n % j == 0 && n / j >= 1 && n / j <= 12)
            exactPossible = true;

    LayoutChoice best;
    auto bestScore = -std::numeric_limits<double>::infinity();

    // Starts at the fewest columns that can hold n hits in rows of 12. Above 144 hits that is more
    // than 12, so no size is tried and fitted stays null.
    for (int V = juce::jmax (1, (n + 11) / 12); V <= juce::jmin (n, 12); ++V)
    {
        const auto top = juce::jmin (n / V, 12);

        for (int R = juce::jmax (1, top - 2); R <= top; ++R)
        {
            const auto exact = V * R == n;

            if (exactPossible && ! exact)
                continue;

            // Each size starts from the original analysis, so no trial sees the placement of
            // another.
            auto trial = std::make_unique<OfflineImportAnalysis> (original);

            if (! fitLayoutInRange (*trial, V, R))
                continue;

            const auto fill = (double) (V * R) / n;
            const auto order = scorePlayingOrder (inTime, V, R);
            // Each column beyond the first costs 0.018, because narrower clusters look tidier by
            // themselves. A convincing playing order lifts most of that from an exact size: 4
            // columns with order 0.9 lose 0.0054 instead of 0.054.
            const auto score = 0.42 * fill + trial->layoutConfidence + 0.35 * order.score
                               - 0.018 * (V - 1) * (exact ? 1.0 - order.score : 1.0);

            // On a tie the earlier size stays, the one with fewer columns.
            if (score > bestScore)
            {
                bestScore = score;
                best.fitted = std::move (trial);
                best.order = order;
                best.exact = exact;
            }
        }
    }

    return best;
}

/** A perfectly regular performance: its playing order decides the columns. */
void placeByPlayingOrder (OfflineImportAnalysis& analysis, const std::vector<int>& timeOrder, const LayoutFitScore& order)
{
    const auto V = analysis.velocityColumns, R = analysis.roundRobinRows;
    clearPlacement (analysis.hits);

    for (int k = 0; k < (int) timeOrder.size(); ++k)
    {
        auto& hit = analysis.hits[(size_t) timeOrder[(size_t) k]];
        // Column 0 is the softest, so a descending performance fills the columns from the last one
        // back: with V = 3 and R = 2, hits 0 and 1 go to column 2, hits 4 and 5 to column 0.
        place (hit, order.descending ? V - 1 - k / R : k / R);
        hit.roundRobinRow = k % R;
    }

    // Reads the new columns and the impact scores left by the fit, so it must follow the
    // placement.
    columnImpactRanges (analysis);
    analysis.layoutConfidence = juce::jlimit (0.0f, 1.0f, 0.75f * analysis.layoutConfidence + 0.25f * order.score);
    analysis.updateNormalizationGains();
}
} // namespace

std::vector<double> rankIncludedHits (OfflineImportAnalysis& analysis, const std::vector<int>& included)
{
    auto& hits = analysis.hits;
    const auto n = (int) included.size();
    std::vector<double> levels;

    for (const auto index : included)
        levels.push_back (hits[(size_t) index].peakDb);

    // The included list must not be empty: the range below is taken from its smallest and largest
    // z. Median and median deviation keep a few stray hits from stretching the scale.
    const auto median = medianOf (levels);
    std::vector<double> deviations;

    for (const auto level : levels)
        deviations.push_back (std::abs (level - median));

    // The factor 1.4826 makes the median deviation comparable to a standard deviation for normally
    // distributed levels. The floor of 0.25 dB avoids dividing by zero when levels are equal.
    // Levels -30, -20, -10 give a scale of 14.8, z of -0.67, 0, 0.67 and impact scores 0, 50, 100.
    const auto scale = juce::jmax (1.4826 * medianOf (deviations), 0.25);
    std::vector<double> z ((size_t) n);

    for (int i = 0; i < n; ++i)
        z[(size_t) i] = juce::jlimit (-4.0, 4.0, (levels[(size_t) i] - median) / scale);

    const auto [minIt, maxIt] = std::minmax_element (z.begin(), z.end());
    const auto minZ = *minIt, maxZ = *maxIt;

    for (int i = 0; i < n; ++i)
        hits[(size_t) included[(size_t) i]].impactScore = (float) ((z[(size_t) i] - minZ) * 100.0 / juce::jmax (maxZ - minZ, 1.0e-6));

    return z;
}

// Works like k-means with medians and a fixed column size: assign the hits to the centres, move
// each centre to its members' median, repeat until nothing changes or 12 rounds are done.
std::vector<int> assignColumns (const std::vector<double>& z, int V, int R, std::vector<double>& centres)
{
    const auto n = (int) z.size();
    const auto cells = V * R;
    std::vector<int> impactOrder ((size_t) n);
    std::iota (impactOrder.begin(), impactOrder.end(), 0);
    stableSortBy (impactOrder, [&] (int i) { return z[(size_t) i]; });

    centres.assign ((size_t) V, 0.0);

    // Starts each centre in the middle of its share of the sorted hits: 12 hits in 3 columns start
    // from ranks 2, 6 and 10.
    for (int g = 0; g < V; ++g)
    {
        const auto position = juce::jlimit (0, n - 1, (int) std::floor ((double) n * (2 * g + 1) / (2.0 * V)));
        centres[(size_t) g] = z[(size_t) impactOrder[(size_t) position]];
    }

    std::vector<int> assignment, previous;

    for (int round = 0; round < 12; ++round)
    {
        // The matrix is padded to a square: columns from cells upwards mean unplaced. Each
        // assignment fills all of them, so their flat cost adds the same total whichever hits are
        // left out, and the squared distances alone decide.
        std::vector<std::vector<double>> costs ((size_t) n, std::vector<double> ((size_t) n, 9.0));

        for (int i = 0; i < n; ++i)
            for (int s = 0; s < cells; ++s)
            {
                // All cells of one column cost the same, so the row the solver picks means
                // nothing; assignRows sets the real one.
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

            // With cells no greater than n each column has exactly R members, so the median has
            // values to work on. The centres returned belong to the last assignment.
            centres[(size_t) g] = medianOf (members);
        }
    }

    return assignment;
}

void assignRows (std::vector<ImportHit>& hits, std::vector<std::vector<int>>& columnHits)
{
    for (auto& members : columnHits)
    {
        // Also leaves the members themselves sorted by time for the caller.
        stableSortBy (members, [&] (int index) { return (double) hits[(size_t) index].sourceSample; });

        for (int row = 0; row < (int) members.size(); ++row)
            hits[(size_t) members[(size_t) row]].roundRobinRow = row;
    }
}

void columnImpactRanges (OfflineImportAnalysis& analysis)
{
    // Starting from an inverted range lets the first hit set both ends.
    analysis.velocityImpactMinimum.fill (100.0f);
    analysis.velocityImpactMaximum.fill (0.0f);

    for (const auto& hit : analysis.hits)
    {
        if (! hit.included)
            continue;

        const auto column = (size_t) hit.velocityColumn;
        analysis.velocityImpactMinimum[column] = juce::jmin (analysis.velocityImpactMinimum[column], hit.impactScore);
        analysis.velocityImpactMaximum[column] = juce::jmax (analysis.velocityImpactMaximum[column], hit.impactScore);
    }
}

bool fitLayoutInRange (OfflineImportAnalysis& analysis, int velocityColumns, int roundRobinRows)
{
    const auto V = clampColumnCount (velocityColumns);
    const auto R = clampRowCount (roundRobinRows);
    const auto cells = V * R;
    const auto included = includedHitIndexes (analysis);
    const auto n = (int) included.size();

    // Must come before rankIncludedHits, the first call that writes to the analysis, so that a
    // failed fit changes nothing.
    if (n == 0 || cells > n)
        return false;

    const auto z = rankIncludedHits (analysis, included);
    std::vector<double> centres;
    const auto assignment = assignColumns (z, V, R, centres);

    analysis.velocityColumns = V;
    analysis.roundRobinRows = R;
    auto& hits = analysis.hits;
    // Clears old placements first, so hits that get no cell below remain as extras.
    clearPlacement (hits);
    std::vector<std::vector<int>> columnHits ((size_t) V);

    for (int i = 0; i < n; ++i)
    {
        const auto cell = assignment[(size_t) i];

        if (cell < 0 || cell >= cells)
            continue;

        place (hits[(size_t) included[(size_t) i]], cell / R);
        columnHits[(size_t) (cell / R)].push_back (included[(size_t) i]);
    }

    columnImpactRanges (analysis);
    assignRows (hits, columnHits);

    const auto marginSum = placementMargins (z, assignment, cells, R, centres);
    const auto agreement = attackMassAgreement (hits, columnHits, R);
    // Weighs agreement with attack mass, separation of the columns and share of hits used. For 12
    // cells from 13 hits, 9 agreeing and a mean margin of 0.6, that is 0.21 + 0.496 + 0.092 =
    // 0.80. A single column has margin 0, so its middle term is 0.31.
    const auto confidence = 0.28 * agreement / cells
                            + 0.62 * juce::jlimit (0.0, 1.0, (marginSum / cells + 1.0) * 0.5)
                            + 0.1 * cells / n;
    analysis.layoutConfidence = (float) juce::jlimit (0.0, 1.0, confidence);
    analysis.updateNormalizationGains();
    return true;
}

bool fitMatrixLayout (OfflineImportAnalysis& analysis)
{
    auto timeOrder = includedHitIndexes (analysis);

    if (timeOrder.empty())
        return false;

    stableSortBy (timeOrder, [&] (int index) { return (double) analysis.hits[(size_t) index].sourceSample; });
    std::vector<ImportHit> inTime;

    for (const auto index : timeOrder)
        inTime.push_back (analysis.hits[(size_t) index]);

    auto best = chooseLayoutSize (analysis, inTime);

    if (best.fitted == nullptr)
        return false;

    // The fitted copy keeps the hits in their original order, so the indexes in timeOrder still
    // apply.
    analysis = std::move (*best.fitted);

    // Only an exact grid gives each hit in timeOrder a cell of its own.
    if (best.exact && best.order.score >= 0.9f)
        placeByPlayingOrder (analysis, timeOrder, best.order);

    return true;
}
} // namespace tanvo::analysis
