#include "TanvoAudioProcessor.h"
#include "session/NoiseFloorGain.h"
#include "session/Median.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
std::uint64_t packHit (float levelDb, int number) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &levelDb, sizeof (bits));
    return ((std::uint64_t) (std::uint32_t) number << 32) | bits;
}
} // namespace

//============================================================================== medians and trend fits
float TanvoAudioProcessor::punchMedianDb (std::vector<float> values)
{
    return tanvo::sortedMedian (values.begin(), values.end(), -24.0f);
}

TanvoAudioProcessor::PunchFit TanvoAudioProcessor::fitPunchPolynomial (const std::vector<PunchFitPoint>& points, int degree, int lastColumn)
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

        const auto s = juce::jmax (1.4826 * (double) punchMedianDb (residuals), 0.75);

        // Huber weights: points far off the curve count less in the next pass.
        for (size_t i = 0; i < n; ++i)
            weights[i] = juce::jmin (1.0, 1.5 * s / juce::jmax ((double) residuals[i], 1.0e-9));
    }

    PunchFit fit;
    fit.c0 = coefficients[0];
    fit.c1 = coefficients[1];
    fit.c2 = coefficients[2];

    // The curve may not fall by more than 0.05 dB per column at either end of the column range.
    fit.ok = std::isfinite (fit.c0) && std::isfinite (fit.c1) && std::isfinite (fit.c2)
             && fit.c1 >= -0.05 && fit.c1 + 2.0 * fit.c2 * (double) lastColumn >= -0.05;
    return fit;
}

TanvoAudioProcessor::PunchFit TanvoAudioProcessor::fitPunchTrend (const std::vector<PunchFitPoint>& points, int lastColumn)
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

//============================================================================== model
void TanvoAudioProcessor::updatePunchModel()
{
    const int C = columns.load();
    const int R = rows.load();
    const auto range = getClampRange();
    const auto c0 = range.velocityStart, c1 = range.velocityEnd, r0 = range.roundRobinStart, r1 = range.roundRobinEnd;
    const auto pc = captureColumn.load(), pr = captureRow.load();

    for (size_t c = 0; c < (size_t) tanvo::maxColumns; ++c)
    {
        punchModel.valid[c] = false;
        punchModel.suggested[c] = false;
        punchModel.editable[c] = false;
        punchModel.uncertain[c] = false;
    }

    std::array<std::vector<float>, tanvo::maxColumns> all, kept;
    // The lead the takes are measured on is the live layout's, as for Dynamics and for the hits
    // of a Punch pass: with the lead slot switched off, that is the first slot with channels.
    const auto lead = tanvo::clampSlot (buildLiveChannelLayout (false).leadSlot);

    for (int c = 0; c < C; ++c)
    {
        for (int r = 0; r < R; ++r)
        {
            const auto index = sampleAtCell (c, r);

            if (index < 0)
                continue;

            const auto& take = samples[(size_t) index];
            auto slot = lead;

            if (! take.hasSlot (slot))
            {
                slot = -1;

                for (int s = 0; s < tanvo::maxSlots && slot < 0; ++s)
                    if (take.hasSlot (s))
                        slot = s;
            }

            if (slot < 0)
                continue;

            const auto peak = take.slotPeaks[(size_t) slot];

            if (! (peak > 1.0e-9f))
                continue;

            const auto level = tanvo::gainToDecibelsWithFloor (peak) + take.dynamicsGainDb;
            all[(size_t) c].push_back (level);

            // Cells this pass will record again do not speak for the column's kept level.
            const auto recordedAgain = c >= c0 && c < c1 && r >= r0 && r < r1 && (c > pc || (c == pc && r >= pr));

            if (! recordedAgain)
                kept[(size_t) c].push_back (level);
        }
    }

    std::array<float, tanvo::maxColumns> spread {};
    std::vector<float> spreadList;

    for (int c = 0; c < C; ++c)
    {
        const auto& levels = all[(size_t) c];

        if (levels.empty())
            continue;

        const auto current = punchMedianDb (levels);
        punchModel.current[(size_t) c] = current;
        std::vector<float> deviations;

        for (const auto x : levels)
            deviations.push_back (std::abs (x - current));

        spread[(size_t) c] = 1.4826f * punchMedianDb (deviations);

        if (levels.size() >= 2)
            spreadList.push_back (spread[(size_t) c]);
    }

    DynamicsEvaluation dynamics;
    evaluateDynamics (dynamics, &appliedDynamics);
    const auto dynamicsDrives = appliedDynamics.initialised && dynamics.valid;
    const auto dynamicsLeadGainDb = dynamicsDrives ? slots[(size_t) tanvo::clampSlot (dynamics.leadSlot)].outputGainDb.load() : 0.0f;

    float limit;

    if (dynamicsDrives)
        limit = dynamics.neighbourLimitDb;
    else if (spreadList.empty())
        limit = 3.0f;
    else
        limit = juce::jlimit (1.0f, 6.0f, 2.0f * punchMedianDb (spreadList));

    for (int j = 0; j < C; ++j)
    {
        const auto cj = (size_t) j;
        const auto& levels = all[cj];

        if (levels.empty())
            continue;

        const auto editable = r0 == 0 && r1 == R && j >= c0 && j < c1 && (j > pc || (j == pc && pr == 0));
        const auto& keptLevels = kept[cj];
        const auto target = editable ? punchModel.current[cj] : (keptLevels.empty() ? punchModel.current[cj] : punchMedianDb (keptLevels));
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
                points.push_back ({ (double) k, (double) punchModel.current[(size_t) k], (double) spread[(size_t) k] });

        const auto fit = fitPunchTrend (points, C - 1);
        const auto M = dynamicsDrives ? dynamics.resultMedianDb[cj] - dynamicsLeadGainDb : (float) fit.at ((double) j);

        std::vector<float> risingSteps;

        for (size_t l = 1; l < points.size(); ++l)
        {
            const auto step = (points[l].y - points[l - 1].y) / (points[l].x - points[l - 1].x);

            if (step > 0.0)
                risingSteps.push_back ((float) step);
        }

        const auto u = risingSteps.empty() ? 2.0f * limit : punchMedianDb (risingSteps);
        const auto trendUsable = dynamicsDrives || fit.ok;
        const auto W = trendUsable ? M : target;

        // The neighbour columns' takes bound the corridor; the trend only where a neighbour is missing.
        auto lower = (j > 0 && ! all[cj - 1].empty()) ? *std::max_element (all[cj - 1].begin(), all[cj - 1].end()) + 0.1f : W - u;
        auto upper = (j + 1 < C && ! all[cj + 1].empty()) ? *std::min_element (all[cj + 1].begin(), all[cj + 1].end()) - 0.1f : W + u;
        lower = juce::jlimit (-100.0f, 24.0f, lower);
        upper = juce::jlimit (-100.0f, 24.0f, upper);
        punchModel.lowerBound[cj] = lower;
        punchModel.upperBound[cj] = upper;

        const auto valid = upper > lower + 0.01f;
        punchModel.valid[cj] = valid;
        punchModel.halfWidth[cj] = valid ? juce::jmin ((upper - lower) * 0.5f, limit) : 0.0f;
        punchModel.editable[cj] = editable && valid;
        const auto bothNeighbours = j > 0 && ! all[cj - 1].empty() && j + 1 < C && ! all[cj + 1].empty();
        punchModel.uncertain[cj] = ! (! uncertain && valid && bothNeighbours);

        if (! valid)
        {
            punchModel.target[cj] = target;
            punchModel.minimum[cj] = target;
            punchModel.maximum[cj] = target;
            punchModel.suggestion[cj] = target;
            punchModel.suggested[cj] = false;
            continue;
        }

        setPunchColumnTarget (j, target);
        const auto suggested = trendUsable && M >= -100.0f && M <= 24.0f;
        punchModel.suggested[cj] = suggested;
        const auto low = lower + punchModel.halfWidth[cj], high = upper - punchModel.halfWidth[cj];
        punchModel.suggestion[cj] = M < low ? low : juce::jmin (M, high);

        if (editable && suggested)
            setPunchColumnTarget (j, punchModel.suggestion[cj]);
    }

    punchModelValid = true;
}

void TanvoAudioProcessor::refreshPunchModel()
{
    if (! punchModelValid.load())
        return;

    updatePunchModel();
    selectPunchColumn (captureColumn.load());
}

void TanvoAudioProcessor::selectPunchColumn (int column)
{
    if ((unsigned int) column < (unsigned int) columns.load())
    {
        const auto c = (size_t) column;
        selectedTarget = punchModel.target[c];
        selectedMinimum = punchModel.minimum[c];
        selectedMaximum = punchModel.maximum[c];
        selectedValid = punchModel.valid[c];
    }
    else
    {
        selectedValid = false;
    }
}

void TanvoAudioProcessor::setPunchColumnTarget (int column, float dB)
{
    if (column < 0 || column >= tanvo::maxColumns)
        return;

    const auto c = (size_t) column;
    const auto halfWidth = punchModel.halfWidth[c];
    const auto low = punchModel.lowerBound[c] + halfWidth;
    const auto high = punchModel.upperBound[c] - halfWidth;
    const auto target = dB < low ? low : juce::jmin (dB, high);
    punchModel.target[c] = target;
    punchModel.minimum[c] = target - halfWidth;
    punchModel.maximum[c] = target + halfWidth;
}

bool TanvoAudioProcessor::setPunchTargetDb (float dB)
{
    if (captureArmed.load() || hitInProgress.load() || ! std::isfinite (dB))
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);
    const auto column = captureColumn.load();

    if (! punchModelValid.load() || column < 0 || column >= tanvo::maxColumns || ! punchModel.editable[(size_t) column])
        return false;

    // The user sees levels with the lead slot's output gain; the model holds them without it.
    const auto lead = juce::jmax (0, buildLiveChannelLayout (false).leadSlot);
    dB -= tanvo::gainToDecibelsWithFloor (std::abs (getSlotGain (lead)));
    setPunchColumnTarget (column, dB);
    selectPunchColumn (column);
    ++libraryRevision;
    return true;
}

//============================================================================== hit-level monitor
float TanvoAudioProcessor::getLiveNoiseFloorGain (int slot) const
{
    if (! tanvo::isSlotIndex (slot))
        return 0.0001f;

    const auto s = (size_t) slot;

    if (sourceMode.load() == 2 && routeBus[s] >= 0 && routeChannelCount[s] > 0)
        return tanvo::limitFloorGain (instrumentNoiseFloor[s].load());

    const auto applied = getProcessingSettings (true);
    const auto requested = getProcessingSettings (false);

    if (applied.manualNoiseFloorEnabled)
        return tanvo::floorGainOf (tanvo::limitManualFloorDb (applied.manualNoiseFloorDb));

    const auto learned = requested.manualNoiseFloorEnabled ? requested.manualNoiseFloorDb : getNoiseFloor (slot).dB;
    return tanvo::floorGainOf (tanvo::limitLearnedFloorDb (learned));
}

void TanvoAudioProcessor::resetPunchHitMonitor() noexcept
{
    hitWindowSum = 0.0;
    hitWindowPeak = 0.0f;
    hitWindowFill = 0;
    hitReference = 0.0f;
    hitPeak = 0.0f;
    hitRms = 0.0f;
    hitQuietFrames = 0;
    framesSinceHit = (int) sampleRate;
    inHit = false;
    hitReportPending = false;
    monitoredLeadSlot = -1;
}

void TanvoAudioProcessor::monitorPunchHits (const juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    if (! punchModelValid.load() || sourceMode.load() != 0)
    {
        resetPunchHitMonitor();
        return;
    }

    const auto layout = buildLiveChannelLayout (false);
    const auto lead = layout.leadSlot;
    const auto fs = sampleRate;

    if (lead < 0 || lead >= tanvo::maxSlots || layout.channelCount[(size_t) lead] <= 0 || ! (fs > 0.0))
        return;

    if (lead != monitoredLeadSlot)
    {
        resetPunchHitMonitor();
        monitoredLeadSlot = lead;
    }

    // The lead slot's device channels, through the input map.
    const auto& slot = slots[(size_t) lead];
    const auto available = juce::jmin (numInputChannels, buffer.getNumChannels());
    const float* channels[2] = { nullptr, nullptr };
    int channelCount = 0;
    const auto first = slot.input.load();

    for (int k = 0; k < (slot.stereo.load() ? 2 : 1); ++k)
    {
        const auto input = first + k;

        if (input < 0 || input >= tanvo::maxDeviceInputs)
            continue;

        const auto mapped = inputChannelMap[(size_t) input].load();

        if (mapped >= 0 && mapped < available)
            channels[channelCount++] = buffer.getReadPointer (mapped);
    }

    const auto W = juce::jmax (1, (int) std::lround (0.001 * fs));
    const auto H = juce::jmax (1, (int) std::lround (0.05 * fs));
    const auto Q = juce::jmax (1, (int) std::lround (0.08 * fs));
    const auto T = juce::jmax (4.0f * getLiveNoiseFloorGain (lead), 0.00003f);
    const auto decay = (float) std::exp (-(double) W / (0.04 * fs));
    const auto frames = buffer.getNumSamples();

    for (int i = 0; i < frames; ++i)
    {
        float v = 0.0f;

        for (int k = 0; k < channelCount; ++k)
            v = juce::jmax (v, std::abs (channels[k][i]));

        hitWindowSum += (double) v * (double) v;
        hitWindowPeak = juce::jmax (hitWindowPeak, v);

        if (++hitWindowFill < W)
            continue;

        const auto rms = (float) std::sqrt (hitWindowSum / (double) W);
        framesSinceHit = juce::jmin (framesSinceHit + W, H);
        hitQuietFrames = rms < T ? juce::jmin (hitQuietFrames + W, Q) : 0;

        const auto retrigger = rms > 1.25f * hitReference && hitReference < 0.75f * hitRms && hitWindowPeak > 0.03f * hitPeak;
        const auto newHit = rms >= T && framesSinceHit >= H && (! inHit || retrigger);

        if (hitQuietFrames >= Q)
            inHit = false;

        if (newHit)
        {
            const auto current = monitoredHitNumber.load();

            if (hitReportPending)
                postPunchHitLevel (current, hitPeak);

            hitPeak = hitWindowPeak;
            hitRms = rms;
            framesSinceHit = 0;
            inHit = true;
            hitReportPending = false;
            postPunchHitLevel (current + 1, hitPeak);
        }
        else if (inHit && hitWindowPeak > hitPeak)
        {
            hitPeak = hitWindowPeak;
            hitReportPending = true;
        }

        if (inHit)
            hitRms = juce::jmax (hitRms, rms);

        hitReference = juce::jmax (decay * hitReference, rms);
        hitWindowSum = 0.0;
        hitWindowPeak = 0.0f;
        hitWindowFill = 0;
    }

    // At most one update per block: a peak that grew in the unfinished window, or one still owed.
    if (inHit && hitWindowPeak > hitPeak)
    {
        hitPeak = hitWindowPeak;
        hitReportPending = false;
        postPunchHitLevel (monitoredHitNumber.load(), hitPeak);
    }
    else if (hitReportPending)
    {
        hitReportPending = false;
        postPunchHitLevel (monitoredHitNumber.load(), hitPeak);
    }
}

void TanvoAudioProcessor::postPunchHitLevel (int hitNumber, float linearPeak) noexcept
{
    const auto level = tanvo::gainToDecibelsWithFloor (linearPeak);
    monitoredHitLevelDb.exchange (level);
    monitoredHitNumber.exchange (hitNumber);
    lastMonitoredHit.store (packHit (level, hitNumber));

    const auto written = punchHitWriteCount.load (std::memory_order_relaxed);

    // A full queue drops the report; the newest level stays available in lastMonitoredHit.
    if (written - punchHitReadCount.load (std::memory_order_acquire) < (unsigned int) punchHitQueueSize)
    {
        punchHitQueue[written % (unsigned int) punchHitQueueSize] = { hitNumber, level };
        punchHitWriteCount.store (written + 1, std::memory_order_release);
    }
}

bool TanvoAudioProcessor::popPunchHitEvent (PunchHitEvent& event) noexcept
{
    const auto read = punchHitReadCount.load (std::memory_order_relaxed);

    if (read == punchHitWriteCount.load (std::memory_order_acquire))
        return false;

    event = punchHitQueue[read % (unsigned int) punchHitQueueSize];
    punchHitReadCount.store (read + 1, std::memory_order_release);
    return true;
}

TanvoAudioProcessor::PunchHitEvent TanvoAudioProcessor::getLastMonitoredHit() const noexcept
{
    const auto packed = lastMonitoredHit.load();
    const auto bits = (std::uint32_t) (packed & 0xffffffffu);
    PunchHitEvent event;
    std::memcpy (&event.peakDb, &bits, sizeof (bits));
    event.hitNumber = (int) (std::uint32_t) (packed >> 32);
    return event;
}
