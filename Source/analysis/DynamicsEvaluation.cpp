/*
 * Works out the gain for each cell of a level matrix that moves its columns onto a target curve,
 * and whether that result may be applied. evaluateDynamics resets the evaluation, measures the
 * columns and stops there if the matrix is incomplete. It then settles the range, shapes the
 * columns, marks overlapping cells and composes the status. The order matters because each step
 * reads fields of the evaluation that earlier ones wrote. The worst clip and the worst gap travel
 * from shaping to the status text in the findings.
 */
#include "analysis/DynamicsEvaluation.h"
#include "session/Median.h"

#include <algorithm>
#include <cmath>

namespace tanvo::analysis
{
namespace
{
/** Median of at most a matrix side's worth of values, without allocating (this runs on every drag). */
float medianOfSmall (const float* values, int count) noexcept
{
    // Works on a copy because shapeColumns still looks its spreads up by column after taking their
    // median. count must be at least 1 and fit this array.
    std::array<float, juce::jmax (maxColumns, maxRows)> sorted {};
    std::copy (values, values + count, sorted.begin());
    return sortedMedian (sorted.begin(), sorted.begin() + count);
}

float curvePosition (int curve, int column, int columnCount) noexcept
{
    // Needs two columns or more, or this divides by zero; evaluateDynamics stops earlier for
    // fewer. Any curve other than 1 or 2 stays linear. The middle of three columns lands at 0.5,
    // 0.27 on curve 1 and 0.72 on curve 2.
    auto t = (float) column / (float) (columnCount - 1);

    // The exponential and logarithmic curves are inverse to each other; both run from 0 to 1.
    if (curve == 1)
        t = std::expm1 (2.0f * t) / std::expm1 (2.0f);
    else if (curve == 2)
        t = std::log1p (std::expm1 (2.0f) * t) / 2.0f;

    return t;
}

const DynamicsCellLevels& cellAt (const DynamicsInput& input, int column, int row) noexcept
{
    return input.cells[(size_t) cellIndex (column, row)];
}

/** Measured level of a usable cell: its lead-slot level. */
float measuredLevel (const DynamicsInput& input, const DynamicsCellLevels& cell) noexcept
{
    return cell.slotLevelDb[(size_t) input.leadSlot];
}

/** Whether any slot of the cell would go above 0 dBFS with the gain; the loudest such slot of
    all cells is kept in the findings. */
bool checkClipping (const DynamicsCellLevels& levels, float gain, int column, int row, DynamicsFindings& f) noexcept
{
    auto clipping = false;

    // The cell's gain is derived from the lead slot but raises every slot alike, so a louder slot
    // can clip while the lead does not.
    for (int slot = 0; slot < maxSlots; ++slot)
    {
        if (! levels.hasSlot[(size_t) slot])
            continue;

        const auto level = levels.slotLevelDb[(size_t) slot] + gain;

        if (level > 0.001f)
        {
            clipping = true;

            // A negative clipSlot means that nothing has clipped so far, so the first clip is
            // taken whatever loudestClip holds.
            if (f.clipSlot < 0 || level > f.loudestClip)
            {
                f.loudestClip = level;
                f.clipSlot = slot;
                f.clipColumn = column;
                f.clipRow = row;
            }
        }
    }

    return clipping;
}

juce::String describeOverlap (const DynamicsSettings& s, const DynamicsFindings& f)
{
    juce::String line;
    // gapColumn is the 0-based index of the upper column, which equals the 1-based number of the
    // lower one: 2 prints V2 / V3.
    line << "V" << f.gapColumn << " / V" << (f.gapColumn + 1);

    // largestGap includes the required 0.1 dB distance. A value of 0.35 is a true overlap of 0.25,
    // while 0.06 means the columns are apart but 0.06 too close.
    if (f.largestGap - 0.1f > 0.0f)
        line << ": OVERLAP " << juce::String ((double) (f.largestGap - 0.1f), 2);
    else
        line << ": GAP NEEDED " << juce::String ((double) f.largestGap, 2);

    line << " dB";

    if (f.overlapCount > 1)
        line << " (" << f.overlapCount << " PAIRS)";

    line << (s.tightness < 1.0f ? " - INCREASE RR OR WIDEN CURVE" : " - WIDEN CURVE");
    return line;
}

juce::String describeClipping (const DynamicsInput& input, const DynamicsFindings& f, bool overlap)
{
    juce::String line;

    // Clipping without a slot comes from the other cause in shapeColumns, a gain beyond 120 dB in
    // either direction.
    if (f.clipSlot < 0)
    {
        line = "DYNAMICS GAIN EXCEEDS 120 dB";
    }
    else
    {
        line << "CLIPPING: SL" << (f.clipSlot + 1) << " / " << input.slotNames[(size_t) f.clipSlot].substring (0, 20)
             << " - V" << (f.clipColumn + 1) << " / RR" << (f.clipRow + 1)
             << " - +" << juce::String ((double) f.loudestClip, 2) << " dBFS";
    }

    if (overlap)
        line << " | VV OVERLAP";

    return line;
}
} // namespace

void measureColumns (const DynamicsInput& input, DynamicsEvaluation& e)
{
    e.valid = input.columns >= 2;

    for (int c = 0; c < input.columns; ++c)
    {
        std::array<float, maxRows> levels {}, currents {};
        int count = 0;

        for (int r = 0; r < input.rows; ++r)
        {
            const auto& cell = cellAt (input, c, r);

            // One unusable cell makes the matrix invalid, but the remaining cells are still
            // measured, so the column figures are filled in as far as possible.
            if (! cell.usable)
            {
                e.valid = false;
                continue;
            }

            const auto level = measuredLevel (input, cell);
            // Levels are packed to the front, so the median and extremes below cover count entries
            // and not the unused zeros.
            levels[(size_t) count] = level;
            currents[(size_t) count] = level + cell.storedGainDb;
            ++count;
        }

        if (count == 0)
            continue;

        const auto ci = (size_t) c;
        e.measuredMedianDb[ci] = medianOfSmall (levels.data(), count);
        e.measuredMinDb[ci] = *std::min_element (levels.begin(), levels.begin() + count);
        e.measuredMaxDb[ci] = *std::max_element (levels.begin(), levels.begin() + count);
        e.currentMedianDb[ci] = medianOfSmall (currents.data(), count);
        e.currentMinDb[ci] = *std::min_element (currents.begin(), currents.begin() + count);
        e.currentMaxDb[ci] = *std::max_element (currents.begin(), currents.begin() + count);
    }
}

void resolveRange (DynamicsSettings& s, const DynamicsEvaluation& e)
{
    // Until a range has been set, it spans the medians of the first and last columns, so a linear
    // curve starts from the levels as measured.
    if (! s.initialised)
    {
        s.low = e.measuredMedianDb[0];
        s.high = juce::jmax (e.measuredMedianDb[(size_t) e.velocityColumns - 1], s.low + 0.1f);
    }

    // low is raised before high is checked against it, which keeps the range at least 0.1 dB wide.
    // Measured medians of -70 and -65 become -60 and -59.9.
    s.low = juce::jmax (s.low, -60.0f);
    s.high = juce::jmax (s.high, s.low + 0.1f);
}

DynamicsFindings shapeColumns (const DynamicsInput& input, DynamicsEvaluation& e,
                               std::array<float, maxColumns>& robustSpreads, int& robustCount)
{
    const auto V = input.columns;
    const auto R = input.rows;
    const auto& s = e.settings;
    DynamicsFindings f;
    std::array<float, maxColumns> spreads {};

    for (int c = 0; c < V; ++c)
        spreads[(size_t) c] = e.measuredMaxDb[(size_t) c] - e.measuredMinDb[(size_t) c];

    const auto typicalSpread = medianOfSmall (spreads.data(), V);
    robustCount = 0;

    for (int i = 0; i < V; ++i)
    {
        const auto ci = (size_t) i;
        const auto t = curvePosition (s.curve, i, V);
        e.targetDb[ci] = s.low + (s.high - s.low) * t;
        const auto median = e.measuredMedianDb[ci];
        // amount blends from the measured median to the target: -20 with a target of -10 and an
        // amount of 0.5 gives -15.
        const auto H = median + s.amount * (e.targetDb[ci] - median);
        e.resultMedianDb[ci] = H;

        // A column whose spread is wider than the typical one is tightened more.
        const auto rel = typicalSpread > 0.0f ? juce::jmax (spreads[ci] / typicalSpread - 1.0f, 0.0f) : 0.0f;
        // Factor on each hit's distance from the median. At tightness 0.5 a column of typical
        // spread keeps 0.5 of it, one twice as wide 0.5 / 1.5 = 0.33. At tightness 0 nothing
        // shrinks, however wide the column.
        const auto k = s.tightness >= 1.0f ? 0.0f : (1.0f - s.tightness) / (1.0f + s.tightness * rel);

        // Start values outside the usual level range, so the first row replaces both.
        e.resultMinDb[ci] = 1000.0f;
        e.resultMaxDb[ci] = -1000.0f;
        std::array<float, maxRows> deviations {};

        for (int j = 0; j < R; ++j)
        {
            const auto cell = (size_t) cellIndex (i, j);
            const auto& levels = input.cells[cell];
            const auto L = measuredLevel (input, levels);
            const auto d = L - median;
            const auto dNew = s.adaptiveRr ? d * k : d * (1.0f - s.tightness);
            const auto N = H + dNew;
            const auto gain = N - L;
            e.cellGainDb[cell] = gain;
            e.resultMinDb[ci] = juce::jmin (e.resultMinDb[ci], N);
            e.resultMaxDb[ci] = juce::jmax (e.resultMaxDb[ci], N);
            deviations[(size_t) j] = std::abs (N - H);

            // A stored gain that is not a number always counts as a change.
            if (! (std::abs (gain - levels.storedGainDb) <= 0.001f))
                e.changed = true;

            // checkClipping comes first so that the loudest slot is recorded even when the gain
            // limit is exceeded as well.
            if (checkClipping (levels, gain, i, j, f) || std::abs (gain) > 120.0f)
                e.clipping = true;
        }

        // The factor 1.4826 turns a median absolute deviation into an estimate of the standard
        // deviation for normally distributed values. One row has no deviation to measure.
        if (R >= 2)
            robustSpreads[(size_t) robustCount++] = 1.4826f * medianOfSmall (deviations.data(), R);

        if (i > 0)
        {
            // The previous column is finished by now, so its maximum is final. With -20 there and
            // a minimum of -19.95 here, the gap falls 0.05 dB short.
            const auto g = e.resultMaxDb[ci - 1] + 0.1f - e.resultMinDb[ci];

            if (g > 1.0e-4f)
            {
                e.overlap = true;
                ++f.overlapCount;

                if (g > f.largestGap)
                {
                    f.largestGap = g;
                    f.gapColumn = i;
                }
            }
        }
    }

    return f;
}

void markCellOverlaps (const DynamicsInput& input, DynamicsEvaluation& e)
{
    const auto V = input.columns;

    for (int c = 0; c < V; ++c)
    {
        for (int r = 0; r < input.rows; ++r)
        {
            const auto cell = (size_t) cellIndex (c, r);
            const auto N = measuredLevel (input, input.cells[cell]) + e.cellGainDb[cell];
            // Needs a pass of its own because it reads the next column's minimum, unknown while
            // shaping. It uses the same 0.1 dB distance and tolerance as the column test, so both
            // agree.
            e.cellOverlap[cell] = (c > 0 && N < e.resultMaxDb[(size_t) c - 1] + 0.1f - 1.0e-4f)
                                  || (c + 1 < V && N > e.resultMinDb[(size_t) c + 1] - 0.1f + 1.0e-4f);
        }
    }
}

float neighbourLimit (const std::array<float, maxColumns>& robustSpreads, int count, float fallback) noexcept
{
    if (count <= 0)
        return fallback;

    // Twice the typical spread, held between 1 and 6: 0.8 gives 1.6, and 0.3 gives 1. With a
    // single row there are no spreads and the fallback stays.
    const auto x = 2.0f * medianOfSmall (robustSpreads.data(), count);
    return x < 1.0f ? 1.0f : juce::jmin (x, 6.0f);
}

void composeDynamicsStatus (const DynamicsInput& input, const DynamicsFindings& findings, DynamicsEvaluation& e)
{
    // An unchanged result can still be applied while an edit is pending. Armed capture blocks
    // applying without changing the status text.
    e.canApply = e.valid && ! e.recording && ! input.captureArmed && ! e.overlap && ! e.clipping && (e.changed || e.pending);

    if (e.recording)
        e.status = "PAUSE RECORDING TO EDIT";
    else if (e.overlap)
        e.status = "VV OVERLAP: WIDEN RANGE OR TIGHTEN RR";
    else if (e.clipping)
        e.status = "ABOVE 0 dBFS: LOWER RANGE OR SLOT GAIN";
    else if (e.pending)
        e.status = "APPLY OR CANCEL DYNAMICS CHANGES";
    else
        e.status = "APPLIED / NO GAIN CHANGE";

    // While recording, the request to pause must not be replaced by the detailed messages below.
    if (e.recording)
        return;

    if (e.overlap && findings.gapColumn > 0)
        e.status = describeOverlap (e.settings, findings);

    // Clipping comes last and so replaces the overlap text; the overlap flag is passed along so
    // that the line still mentions it.
    if (e.clipping)
        e.status = describeClipping (input, findings, e.overlap);
}

void evaluateDynamics (const DynamicsInput& input, DynamicsEvaluation& e)
{
    e = DynamicsEvaluation();
    e.velocityColumns = input.columns;
    e.roundRobinRows = input.rows;
    e.settings = input.settings;
    e.pending = input.pending;
    e.leadSlot = input.leadSlot;
    e.recording = input.recording;
    e.undoAvailable = input.undoAvailable;

    measureColumns (input, e);

    if (! e.valid)
    {
        e.status = "COMPLETE MATRIX REQUIRED / SAME LEAD SLOT";
        return;
    }

    resolveRange (e.settings, e);
    std::array<float, maxColumns> robustSpreads {};
    int robustCount = 0;
    const auto findings = shapeColumns (input, e, robustSpreads, robustCount);
    markCellOverlaps (input, e);
    // The value set by the reset above serves as the fallback, so it survives when there are no
    // spreads.
    e.neighbourLimitDb = neighbourLimit (robustSpreads, robustCount, e.neighbourLimitDb);
    composeDynamicsStatus (input, findings, e);
}
} // namespace tanvo::analysis
