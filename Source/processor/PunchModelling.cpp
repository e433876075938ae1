/*
 * Turns the measured levels of each column's takes into a target level and a corridor of allowed
 * levels around it. buildPunchModel first fills in the medians and spreads, because a corridor is
 * fitted from the other columns' medians, and then runs fitColumnCorridor on the columns that have
 * takes. That step predicts the column's level with fitPunchTrend, which picks a robust line or
 * parabola from fitPunchPolynomial, unless Dynamics drives the level. pendingDynamicsCorridor
 * computes a similar corridor from an evaluation of settings alone and touches no model.
 */
#include "PunchModelling.h"
#include "session/Median.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

namespace tanvo
{
float punchMedianDb (std::vector<float> values)
{
    return sortedMedian (values.begin(), values.end(), -24.0f);
}

// Iteratively reweighted least squares: each of five passes solves for the coefficients, measures
// the residuals and lowers the weight of outliers for the next. It needs one point more than it
// has coefficients, three for a line and four for a parabola; otherwise a default fit comes back.
PunchFit fitPunchPolynomial (const std::vector<PunchFitPoint>& points, int degree, int lastColumn)
{
    const auto n = points.size();
    const auto terms = (size_t) degree + 1;

    if (degree < 1 || degree > 2 || n < (size_t) degree + 2)
        return {};

    std::vector<double> weights (n, 1.0);
    std::vector<float> residuals (n);
    std::array<double, 3> coefficients {};

    for (int pass = 0; pass < 5; ++pass)
    {
        // Weighted normal equations, solved by Gauss-Jordan elimination with partial pivoting.
        double a[3][4] = {};

        for (size_t i = 0; i < n; ++i)
        {
            const auto& p = points[i];
            // A column with a 2 dB spread counts a quarter as much as a steady one. The floor of 1
            // keeps a spread of 0 from dividing by zero.
            const auto w = weights[i] / juce::jmax (1.0, p.spread * p.spread);
            const double powers[3] = { 1.0, p.x, p.x * p.x };

            for (size_t r = 0; r < terms; ++r)
            {
                for (size_t c = 0; c < terms; ++c)
                    a[r][c] += w * powers[r] * powers[c];

                a[r][terms] += w * powers[r] * p.y;
            }
        }

        for (size_t col = 0; col < terms; ++col)
        {
            auto pivot = col;

            for (size_t r = col + 1; r < terms; ++r)
                if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                    pivot = r;

            // The negated comparison refuses a NaN pivot too. A pivot near zero means the points
            // do not determine the curve, for example when they all share one x.
            if (! (std::abs (a[pivot][col]) >= 1.0e-9))
                return {};

            if (pivot != col)
                for (size_t c = 0; c <= terms; ++c)
                    std::swap (a[pivot][c], a[col][c]);

            const auto divisor = a[col][col];

            for (size_t c = 0; c <= terms; ++c)
                a[col][c] /= divisor;

            for (size_t r = 0; r < terms; ++r)
            {
                if (r == col)
                    continue;

                const auto factor = a[r][col];

                for (size_t c = 0; c <= terms; ++c)
                    a[r][c] -= factor * a[col][c];
            }
        }

        coefficients = { a[0][terms], a[1][terms], degree == 2 ? a[2][terms] : 0.0 };

        for (size_t i = 0; i < n; ++i)
        {
            const auto& p = points[i];
            residuals[i] = (float) std::abs (p.y - (coefficients[0] + coefficients[1] * p.x + coefficients[2] * p.x * p.x));
        }

        // 1.4826 times the median residual estimates the standard deviation for normal noise
        // without being pulled by outliers. The 0.75 dB floor keeps a near-perfect fit from
        // punishing tiny errors: residuals up to 1.125 dB then keep full weight, and one of 4.5 dB
        // gets 0.25.
        const auto s = juce::jmax (1.4826 * (double) punchMedianDb (residuals), 0.75);

        // Huber weights: points far off the curve count less in the next pass.
        for (size_t i = 0; i < n; ++i)
            weights[i] = juce::jmin (1.0, 1.5 * s / juce::jmax ((double) residuals[i], 1.0e-9));
    }

    // A parabola's slope is linear in x, so testing both ends covers the columns between. With c1
    // = 1 and c2 = -0.1 the slope at column 5 is 0 and passes; at column 6 it is -0.2 and fails.
    PunchFit fit;
    fit.c0 = coefficients[0];
    fit.c1 = coefficients[1];
    fit.c2 = coefficients[2];

    // The curve may not fall by more than 0.05 dB per column at either end of the column range.
    fit.ok = std::isfinite (fit.c0) && std::isfinite (fit.c1) && std::isfinite (fit.c2)
             && fit.c1 >= -0.05 && fit.c1 + 2.0 * fit.c2 * (double) lastColumn >= -0.05;
    return fit;
}

// Chooses between line and parabola by leave-one-out error, and falls back to a median-slope line
// when neither predicts well enough. The minimums of 4 and 6 points leave 3 and 5 for each refit,
// enough for fitPunchPolynomial.
PunchFit fitPunchTrend (const std::vector<PunchFitPoint>& points, int lastColumn)
{
    auto best = 1.0e9;
    PunchFit kept;
    bool haveKept = false;

    for (int degree = 1; degree <= 2; ++degree)
    {
        if (points.size() < (degree == 1 ? 4u : 6u))
            continue;

        const auto fit = fitPunchPolynomial (points, degree, lastColumn);

        if (! fit.ok)
            continue;

        // Leave-one-out: how well does the curve predict each point it did not see?
        std::vector<float> errors;
        errors.reserve (points.size());

        for (size_t i = 0; i < points.size(); ++i)
        {
            auto others = points;
            others.erase (others.begin() + (std::ptrdiff_t) i);
            const auto refit = fitPunchPolynomial (others, degree, lastColumn);
            errors.push_back (refit.ok ? (float) std::abs (refit.at (points[i].x) - points[i].y) : 100.0f);
        }

        // The charge per degree favours the simpler curve: a parabola must beat the line's median
        // error by more than 0.35 dB.
        const auto score = (double) punchMedianDb (errors) + 0.35 * degree;

        if (score < best)
        {
            best = score;
            kept = fit;
            haveKept = true;
        }
    }

    if (haveKept)
    {
        std::vector<float> spreads;

        for (const auto& p : points)
            spreads.push_back ((float) p.spread);

        // best still contains the degree charge, so with the 3 dB floor a line passes with a
        // median error up to 2.65 dB and a parabola up to 2.3 dB.
        if (best <= juce::jmax (2.0 * (double) punchMedianDb (spreads), 3.0))
            return kept;
    }

    // Theil-Sen line: the median of all pairwise slopes.
    std::vector<float> slopes;

    for (size_t i = 0; i < points.size(); ++i)
        for (size_t l = i + 1; l < points.size(); ++l)
            if (points[l].x != points[i].x)
                slopes.push_back ((float) ((points[l].y - points[i].y) / (points[l].x - points[i].x)));

    if (slopes.empty())
        return {};

    // For the points (0, -30), (1, -26) and (2, -24) the slopes are 4, 3 and 2, so m is 3; the
    // intercepts -30, -29 and -30 then give c0 = -30.
    const auto m = (double) punchMedianDb (slopes);

    if (! (m > 0.0))
        return {};

    std::vector<float> intercepts;

    for (const auto& p : points)
        intercepts.push_back ((float) (p.y - m * p.x));

    PunchFit line;
    line.c0 = (double) punchMedianDb (intercepts);
    line.c1 = m;
    line.c2 = 0.0;
    line.ok = true;
    return line;
}

// Reads lowerBound, upperBound and halfWidth, so these have to be set first, with halfWidth no
// more than half the distance between the bounds. For bounds of -20 and -10 and a half-width of 3,
// a wish for -8 gives the target -13 and the range -16 to -10.
void placePunchTarget (PunchModel& model, int column, float dB) noexcept
{
    if (column < 0 || column >= maxColumns)
        return;

    const auto c = (size_t) column;
    const auto halfWidth = model.halfWidth[c];
    const auto low = model.lowerBound[c] + halfWidth;
    const auto high = model.upperBound[c] - halfWidth;
    const auto target = dB < low ? low : juce::jmin (dB, high);
    model.target[c] = target;
    model.minimum[c] = target - halfWidth;
    model.maximum[c] = target + halfWidth;
}

namespace
{
/** Each column's current level (the median of its takes) into the model, and its robust spread;
    the spreads of columns with two takes or more are also listed. */
std::array<float, maxColumns> columnSpreads (const PunchColumnLevels& levels, PunchModel& model, std::vector<float>& spreadList)
{
    std::array<float, maxColumns> spread {};

    for (int c = 0; c < levels.columns; ++c)
    {
        const auto& column = levels.all[(size_t) c];

        if (column.empty())
            continue;

        const auto current = punchMedianDb (column);
        model.current[(size_t) c] = current;
        std::vector<float> deviations;

        for (const auto x : column)
            deviations.push_back (std::abs (x - current));

        // Takes at -20, -19 and -16 have the median -19 and deviations of 1, 0 and 3, so the
        // spread is 1.48. A single take gives 0.
        spread[(size_t) c] = 1.4826f * punchMedianDb (deviations);

        if (column.size() >= 2)
            spreadList.push_back (spread[(size_t) c]);
    }

    return spread;
}

/** How far a column may stand from its neighbours: Dynamics' limit when it drives, else twice the
    typical spread within 1..6 dB (3 dB when no column has two takes). */
float neighbourLimit (const PunchDynamicsGuide& dynamics, const std::vector<float>& spreadList)
{
    if (dynamics.drives)
        return dynamics.neighbourLimitDb;

    if (spreadList.empty())
        return 3.0f;

    return juce::jlimit (1.0f, 6.0f, 2.0f * punchMedianDb (spreadList));
}

struct ColumnContext
{
    const PunchColumnLevels& levels;
    const PunchPass& pass;
    const PunchDynamicsGuide& dynamics;
    const std::array<float, maxColumns>& spread;
    float limit;
};

/** One column's corridor, target and suggestion. */
void fitColumnCorridor (PunchModel& model, int j, const ColumnContext& context)
{
    const auto& all = context.levels.all;
    const auto C = context.levels.columns, R = context.levels.rows;
    const auto& range = context.pass.range;
    const auto c0 = range.velocityStart, c1 = range.velocityEnd, r0 = range.roundRobinStart, r1 = range.roundRobinEnd;
    const auto pc = context.pass.column, pr = context.pass.row;
    const auto limit = context.limit;
    const auto cj = (size_t) j;

    // Only columns the pass has not begun can still be moved, and only when the range spans every
    // row. With the pass at column 3, row 1, column 4 is editable if inside the range, but column
    // 3 is not.
    const auto editable = r0 == 0 && r1 == R && j >= c0 && j < c1 && (j > pc || (j == pc && pr == 0));
    const auto& keptLevels = context.levels.kept[cj];
    const auto target = editable ? model.current[cj] : (keptLevels.empty() ? model.current[cj] : punchMedianDb (keptLevels));
    bool uncertain = false;

    if (! editable)
    {
        uncertain = keptLevels.size() < 2;

        if (! uncertain)
        {
            const auto [lo, hi] = std::minmax_element (keptLevels.begin(), keptLevels.end());
            uncertain = *hi - *lo > 2.0f * limit;
        }
    }

    std::vector<PunchFitPoint> points;

    for (int k = 0; k < C; ++k)
        if (k != j && ! all[(size_t) k].empty())
            points.push_back ({ (double) k, (double) model.current[(size_t) k], (double) context.spread[(size_t) k] });

    const auto fit = fitPunchTrend (points, C - 1);
    // leadGainDb is taken off to bring the Dynamics result back to the scale of the take levels.
    // Without a usable fit M has no meaning, and trendUsable keeps it out of the bounds and the
    // target.
    const auto M = context.dynamics.drives ? context.dynamics.resultMedianDb[cj] - context.dynamics.leadGainDb : (float) fit.at ((double) j);

    std::vector<float> risingSteps;

    for (size_t l = 1; l < points.size(); ++l)
    {
        const auto step = (points[l].y - points[l - 1].y) / (points[l].x - points[l - 1].x);

        if (step > 0.0)
            risingSteps.push_back ((float) step);
    }

    const auto u = risingSteps.empty() ? 2.0f * limit : punchMedianDb (risingSteps);
    const auto trendUsable = context.dynamics.drives || fit.ok;
    const auto W = trendUsable ? M : target;

    // The neighbour columns' takes bound the corridor; the trend only where a neighbour is missing.
    auto lower = (j > 0 && ! all[cj - 1].empty()) ? *std::max_element (all[cj - 1].begin(), all[cj - 1].end()) + 0.1f : W - u;
    // With the left neighbour's loudest take at -21 and the right one's quietest at -12, the
    // corridor runs from -20.9 to -12.1, and the half-width is 4.4 or the limit, whichever is
    // smaller.
    auto upper = (j + 1 < C && ! all[cj + 1].empty()) ? *std::min_element (all[cj + 1].begin(), all[cj + 1].end()) - 0.1f : W + u;
    lower = juce::jlimit (-100.0f, 24.0f, lower);
    upper = juce::jlimit (-100.0f, 24.0f, upper);
    model.lowerBound[cj] = lower;
    model.upperBound[cj] = upper;

    const auto valid = upper > lower + 0.01f;
    model.valid[cj] = valid;
    model.halfWidth[cj] = valid ? juce::jmin ((upper - lower) * 0.5f, limit) : 0.0f;
    model.editable[cj] = editable && valid;
    const auto bothNeighbours = j > 0 && ! all[cj - 1].empty() && j + 1 < C && ! all[cj + 1].empty();
    // The first and last column lack a neighbour, so they stay uncertain however good their takes
    // are.
    model.uncertain[cj] = ! (! uncertain && valid && bothNeighbours);

    if (! valid)
    {
        model.target[cj] = target;
        model.minimum[cj] = target;
        model.maximum[cj] = target;
        model.suggestion[cj] = target;
        model.suggested[cj] = false;
        return;
    }

    placePunchTarget (model, j, target);
    const auto suggested = trendUsable && M >= -100.0f && M <= 24.0f;
    model.suggested[cj] = suggested;
    const auto low = lower + model.halfWidth[cj], high = upper - model.halfWidth[cj];
    model.suggestion[cj] = M < low ? low : juce::jmin (M, high);

    // Only editable columns follow the suggestion; the others keep the target from their takes.
    if (editable && suggested)
        placePunchTarget (model, j, model.suggestion[cj]);
}
} // namespace

PunchModel buildPunchModel (PunchModel model, const PunchColumnLevels& levels, const PunchPass& pass,
                            const PunchDynamicsGuide& dynamics)
{
    // The flags are cleared for all columns, so a column that has lost its takes keeps its old
    // levels but is no longer valid or editable.
    model.valid = {};
    model.suggested = {};
    model.editable = {};
    model.uncertain = {};

    std::vector<float> spreadList;
    const auto spread = columnSpreads (levels, model, spreadList);
    const ColumnContext context { levels, pass, dynamics, spread, neighbourLimit (dynamics, spreadList) };

    for (int j = 0; j < levels.columns; ++j)
        if (! levels.all[(size_t) j].empty())
            fitColumnCorridor (model, j, context);

    return model;
}
PendingCorridor pendingDynamicsCorridor (const DynamicsEvaluation& evaluation, int column, float leadGainDb, float shownTarget)
{
    PendingCorridor corridor;
    const auto m = column;

    if (! evaluation.valid || m < 0 || m >= evaluation.velocityColumns)
        return corridor;

    const auto layers = evaluation.velocityColumns;
    const auto& T = evaluation.targetDb;
    std::array<float, maxColumns> steps {};
    int stepCount = 0;
    int previous = -1;

    for (int i = 0; i < layers; ++i)
    {
        if (i == m)
            continue;

        if (previous >= 0)
        {
            const auto step = (T[(size_t) i] - T[(size_t) previous]) / (float) (i - previous);

            if (step > 0.0f)
                steps[(size_t) stepCount++] = step;
        }

        previous = i;
    }

    float w;

    if (stepCount == 0)
    {
        w = 2.0f * evaluation.neighbourLimitDb;
    }
    else
    {
        std::sort (steps.begin(), steps.begin() + stepCount);
        const auto middle = stepCount / 2;
        w = (stepCount % 2) != 0 ? steps[(size_t) middle] : 0.5f * (steps[(size_t) middle - 1] + steps[(size_t) middle]);
    }

    const auto mi = (size_t) m;
    auto low = m == 0 ? T[mi] - w : evaluation.resultMaxDb[mi - 1] + 0.1f;
    auto high = m + 1 < layers ? evaluation.resultMinDb[mi + 1] - 0.1f : T[mi] + w;
    // The -100 to 24 dB limits apply to levels without the lead gain. With a gain of 6, a high of
    // 32 becomes 26, is cut to 24 and comes back as 30.
    low = leadGainDb + juce::jlimit (-100.0f, 24.0f, low - leadGainDb);
    high = leadGainDb + juce::jlimit (-100.0f, 24.0f, high - leadGainDb);

    corridor.valid = true;
    corridor.open = high > low + 0.01f;

    if (corridor.open)
    {
        corridor.halfWidth = juce::jmin ((high - low) * 0.5f, evaluation.neighbourLimitDb);
        const auto lowest = low + corridor.halfWidth, highest = high - corridor.halfWidth;
        corridor.suggestedTarget = T[mi] < lowest ? lowest : juce::jmin (T[mi], highest);
        corridor.targetOutside = shownTarget < lowest - 0.001f || shownTarget > highest + 0.001f;
    }
    else
    {
        // A closed corridor has no permitted target, so the planned one is passed on unclamped and
        // any shown target counts as outside.
        corridor.halfWidth = 0.0f;
        corridor.suggestedTarget = T[mi];
        corridor.targetOutside = true;
    }

    corridor.low = low;
    corridor.high = high;
    return corridor;
}
} // namespace tanvo
