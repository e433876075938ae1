#include "processor/TanvoAudioProcessor.h"
#include "session/Median.h"

#include <algorithm>
#include <cmath>

namespace
{
using Settings = TanvoAudioProcessor::DynamicsSettings;

/** Median of at most a matrix side's worth of values, without allocating (this runs on every drag). */
float medianOfSmall (const float* values, int count) noexcept
{
    std::array<float, juce::jmax (tanvo::maxColumns, tanvo::maxRows)> sorted {};
    std::copy (values, values + count, sorted.begin());
    return tanvo::sortedMedian (sorted.begin(), sorted.begin() + count);
}

bool settingsDiffer (const Settings& a, const Settings& b) noexcept
{
    return a.adaptiveRr != b.adaptiveRr || a.curve != b.curve
           || std::abs (a.low - b.low) > 1.0e-4f || std::abs (a.high - b.high) > 1.0e-4f
           || std::abs (a.amount - b.amount) > 1.0e-5f || std::abs (a.tightness - b.tightness) > 1.0e-5f;
}

float curvePosition (int curve, int column, int columnCount) noexcept
{
    auto t = (float) column / (float) (columnCount - 1);

    // The exponential and logarithmic curves are inverse to each other; both run from 0 to 1.
    if (curve == 1)
        t = std::expm1 (2.0f * t) / std::expm1 (2.0f);
    else if (curve == 2)
        t = std::log1p (std::expm1 (2.0f) * t) / 2.0f;

    return t;
}
} // namespace

float TanvoAudioProcessor::medianOfFloats (std::vector<float> values)
{
    return tanvo::sortedMedian (values.begin(), values.end());
}

void TanvoAudioProcessor::evaluateDynamics (DynamicsEvaluation& e, const DynamicsSettings* requested) const
{
    e = DynamicsEvaluation();
    const int V = columns.load();
    const int R = rows.load();
    e.velocityColumns = V;
    e.roundRobinRows = R;
    e.settings = requested != nullptr ? *requested : pendingDynamics;
    e.pending = dynamicsPending.load();

    const auto lead = tanvo::clampSlot (buildLiveChannelLayout (false).leadSlot);
    e.leadSlot = lead;
    e.recording = (captureArmed.load() && recordingMode.load() != 1) || hitInProgress.load() || review.load()
                  || rebuildingImportedSamples.load();
    e.undoAvailable = canUndoDynamics();
    const auto leadGainDb = slots[(size_t) lead].outputGainDb.load();

    // Measured level (lead-slot peak plus the lead slot's output gain) of every good cell.
    std::array<float, tanvo::cellCount> measured {};
    std::array<const SampleRecord*, tanvo::cellCount> cellSample {};
    e.valid = V >= 2;

    for (int c = 0; c < V; ++c)
    {
        std::array<float, tanvo::maxRows> levels {}, currents {};
        int count = 0;

        for (int r = 0; r < R; ++r)
        {
            const auto cell = tanvo::cellIndex (c, r);
            const auto index = sampleAtCell (c, r);

            if (index < 0 || ! samples[(size_t) index].hasSlot (lead) || ! (samples[(size_t) index].slotPeaks[(size_t) lead] > 1.0e-9f))
            {
                e.valid = false;
                continue;
            }

            const auto& sample = samples[(size_t) index];
            cellSample[(size_t) cell] = &sample;
            const auto level = tanvo::gainToDecibelsWithFloor (sample.slotPeaks[(size_t) lead]) + leadGainDb;
            measured[(size_t) cell] = level;
            levels[(size_t) count] = level;
            currents[(size_t) count] = level + sample.dynamicsGainDb;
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

    if (! e.valid)
    {
        e.status = "COMPLETE MATRIX REQUIRED / SAME LEAD SLOT";
        return;
    }

    auto& s = e.settings;

    if (! s.initialised)
    {
        s.low = e.measuredMedianDb[0];
        s.high = juce::jmax (e.measuredMedianDb[(size_t) V - 1], s.low + 0.1f);
    }

    s.low = juce::jmax (s.low, -60.0f);
    s.high = juce::jmax (s.high, s.low + 0.1f);

    std::array<float, tanvo::maxColumns> spreads {};

    for (int c = 0; c < V; ++c)
        spreads[(size_t) c] = e.measuredMaxDb[(size_t) c] - e.measuredMinDb[(size_t) c];

    const auto typicalSpread = medianOfSmall (spreads.data(), V);

    std::array<float, tanvo::maxColumns> robustSpreads {};
    int robustCount = 0;
    int overlapCount = 0;
    float largestGap = 0.0f;
    int gapColumn = -1;
    float loudestClip = 0.0f;
    int clipSlot = -1, clipColumn = -1, clipRow = -1;

    for (int i = 0; i < V; ++i)
    {
        const auto ci = (size_t) i;
        const auto t = curvePosition (s.curve, i, V);
        e.targetDb[ci] = s.low + (s.high - s.low) * t;
        const auto median = e.measuredMedianDb[ci];
        const auto H = median + s.amount * (e.targetDb[ci] - median);
        e.resultMedianDb[ci] = H;

        // A column whose spread is wider than the typical one is tightened more.
        const auto rel = typicalSpread > 0.0f ? juce::jmax (spreads[ci] / typicalSpread - 1.0f, 0.0f) : 0.0f;
        const auto k = s.tightness >= 1.0f ? 0.0f : (1.0f - s.tightness) / (1.0f + s.tightness * rel);

        e.resultMinDb[ci] = 1000.0f;
        e.resultMaxDb[ci] = -1000.0f;
        std::array<float, tanvo::maxRows> deviations {};

        for (int j = 0; j < R; ++j)
        {
            const auto cell = (size_t) tanvo::cellIndex (i, j);
            const auto& sample = *cellSample[cell];
            const auto L = measured[cell];
            const auto d = L - median;
            const auto dNew = s.adaptiveRr ? d * k : d * (1.0f - s.tightness);
            const auto N = H + dNew;
            const auto gain = N - L;
            e.cellGainDb[cell] = gain;
            e.resultMinDb[ci] = juce::jmin (e.resultMinDb[ci], N);
            e.resultMaxDb[ci] = juce::jmax (e.resultMaxDb[ci], N);
            deviations[(size_t) j] = std::abs (N - H);

            // A stored gain that is not a number always counts as a change.
            if (! (std::abs (gain - sample.dynamicsGainDb) <= 0.001f))
                e.changed = true;

            for (int slot = 0; slot < tanvo::maxSlots; ++slot)
            {
                if (! sample.hasSlot (slot))
                    continue;

                const auto level = tanvo::gainToDecibelsWithFloor (sample.slotPeaks[(size_t) slot]) + slots[(size_t) slot].outputGainDb.load() + gain;

                if (level > 0.001f)
                {
                    e.clipping = true;

                    if (clipSlot < 0 || level > loudestClip)
                    {
                        loudestClip = level;
                        clipSlot = slot;
                        clipColumn = i;
                        clipRow = j;
                    }
                }
            }

            if (std::abs (gain) > 120.0f)
                e.clipping = true;
        }

        if (R >= 2)
            robustSpreads[(size_t) robustCount++] = 1.4826f * medianOfSmall (deviations.data(), R);

        if (i > 0)
        {
            const auto g = e.resultMaxDb[ci - 1] + 0.1f - e.resultMinDb[ci];

            if (g > 1.0e-4f)
            {
                e.overlap = true;
                ++overlapCount;

                if (g > largestGap)
                {
                    largestGap = g;
                    gapColumn = i;
                }
            }
        }
    }

    for (int c = 0; c < V; ++c)
    {
        for (int r = 0; r < R; ++r)
        {
            const auto cell = (size_t) tanvo::cellIndex (c, r);
            const auto N = measured[cell] + e.cellGainDb[cell];
            e.cellOverlap[cell] = (c > 0 && N < e.resultMaxDb[(size_t) c - 1] + 0.1f - 1.0e-4f)
                                  || (c + 1 < V && N > e.resultMinDb[(size_t) c + 1] - 0.1f + 1.0e-4f);
        }
    }

    if (robustCount > 0)
    {
        const auto x = 2.0f * medianOfSmall (robustSpreads.data(), robustCount);
        e.neighbourLimitDb = x < 1.0f ? 1.0f : juce::jmin (x, 6.0f);
    }

    e.canApply = e.valid && ! e.recording && ! captureArmed.load() && ! e.overlap && ! e.clipping && (e.changed || e.pending);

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

    if (e.recording)
        return;

    if (e.overlap && gapColumn > 0)
    {
        juce::String line;
        line << "V" << gapColumn << " / V" << (gapColumn + 1);

        if (largestGap - 0.1f > 0.0f)
            line << ": OVERLAP " << juce::String ((double) (largestGap - 0.1f), 2);
        else
            line << ": GAP NEEDED " << juce::String ((double) largestGap, 2);

        line << " dB";

        if (overlapCount > 1)
            line << " (" << overlapCount << " PAIRS)";

        line << (s.tightness < 1.0f ? " - INCREASE RR OR WIDEN CURVE" : " - WIDEN CURVE");
        e.status = line;
    }

    if (e.clipping)
    {
        juce::String line;

        if (clipSlot < 0)
        {
            line = "DYNAMICS GAIN EXCEEDS 120 dB";
        }
        else
        {
            line << "CLIPPING: SL" << (clipSlot + 1) << " / " << slots[(size_t) clipSlot].name.substring (0, 20)
                 << " - V" << (clipColumn + 1) << " / RR" << (clipRow + 1)
                 << " - +" << juce::String ((double) loudestClip, 2) << " dBFS";
        }

        if (e.overlap)
            line << " | VV OVERLAP";

        e.status = line;
    }
}

TanvoAudioProcessor::DynamicsEvaluation TanvoAudioProcessor::getDynamicsEvaluation() const
{
    DynamicsEvaluation evaluation;
    const std::lock_guard<std::mutex> guard (libraryLock);
    evaluateDynamics (evaluation);
    return evaluation;
}

bool TanvoAudioProcessor::setDynamicsSettings (DynamicsSettings& settings)
{
    if (! std::isfinite (settings.low) || ! std::isfinite (settings.high)
        || ! std::isfinite (settings.amount) || ! std::isfinite (settings.tightness))
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);

    {
        DynamicsEvaluation current;
        evaluateDynamics (current);

        if (! current.valid || current.recording)
            return false;
    }

    settings.curve = juce::jlimit (0, 2, settings.curve);
    settings.low = juce::jlimit (-60.0f, 23.9f, settings.low);
    settings.high = settings.high < settings.low + 0.1f ? settings.low + 0.1f : juce::jmin (settings.high, 24.0f);
    settings.amount = juce::jlimit (0.0f, 1.0f, settings.amount);
    settings.tightness = juce::jlimit (0.0f, 1.0f, settings.tightness);
    settings.initialised = true;

    DynamicsEvaluation applied;
    evaluateDynamics (applied, &appliedDynamics);
    const auto differ = settingsDiffer (settings, applied.settings);

    if (differ)
    {
        dynamicsPending = true;
        pendingDynamics = settings;

        // Punch is the only armed state that gets here: stop it once the running hit is stored.
        if (captureArmed.load())
            requestPauseAfterCurrentHit();
    }
    else
    {
        dynamicsPending = false;
        pendingDynamics = appliedDynamics;
    }

    markLibraryChanged();
    return true;
}

bool TanvoAudioProcessor::applyDynamics()
{
    const std::lock_guard<std::mutex> guard (libraryLock);
    DynamicsEvaluation evaluation;
    evaluateDynamics (evaluation);

    if (! evaluation.canApply)
        return false;

    std::vector<DynamicsGainUndo> level;
    level.reserve (samples.size());

    for (const auto& sample : samples)
        level.push_back ({ sample.sourceOrder, sample.dynamicsGainDb, sample.dynamicsGainDb });

    for (int c = 0; c < evaluation.velocityColumns; ++c)
    {
        for (int r = 0; r < evaluation.roundRobinRows; ++r)
        {
            const auto cell = tanvo::cellIndex (c, r);
            const auto index = sampleAtCell (c, r);

            if (index < 0)
                continue;

            samples[(size_t) index].dynamicsGainDb = evaluation.cellGainDb[(size_t) cell];
            level[(size_t) index].newGainDb = evaluation.cellGainDb[(size_t) cell];
        }
    }

    dynamicsGainUndoStack.push_back (std::move (level));
    dynamicsSettingsUndoStack.push_back (appliedDynamics);
    appliedDynamics = pendingDynamics;
    dynamicsPending = false;
    dynamicsAudition = false;
    refreshPunchModel();
    markLibraryChanged();
    return true;
}

bool TanvoAudioProcessor::canUndoDynamics() const
{
    if (dynamicsGainUndoStack.empty())
        return false;

    const auto& top = dynamicsGainUndoStack.back();

    if (top.size() != samples.size())
        return false;

    for (size_t i = 0; i < samples.size(); ++i)
        if (top[i].sourceOrder != samples[i].sourceOrder || ! (top[i].newGainDb == samples[i].dynamicsGainDb))
            return false;

    return true;
}

bool TanvoAudioProcessor::undoDynamics()
{
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (captureArmed.load() || hitInProgress.load() || review.load() || rebuildingImportedSamples.load() || ! canUndoDynamics())
        return false;

    const auto& top = dynamicsGainUndoStack.back();

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].dynamicsGainDb = top[i].previousGainDb;

    dynamicsGainUndoStack.pop_back();

    if (! dynamicsSettingsUndoStack.empty())
    {
        appliedDynamics = dynamicsSettingsUndoStack.back();
        dynamicsSettingsUndoStack.pop_back();
    }

    pendingDynamics = appliedDynamics;
    dynamicsPending = false;
    dynamicsAudition = false;
    refreshPunchModel();
    markLibraryChanged();
    return true;
}

bool TanvoAudioProcessor::resetDynamics()
{
    const std::lock_guard<std::mutex> guard (libraryLock);

    {
        DynamicsEvaluation evaluation;
        evaluateDynamics (evaluation);

        if (! evaluation.valid || evaluation.recording)
            return false;
    }

    std::vector<DynamicsGainUndo> level;
    level.reserve (samples.size());
    bool anyGain = false;

    for (auto& sample : samples)
    {
        const auto previous = sample.dynamicsGainDb;
        anyGain = anyGain || ! (previous == 0.0f);
        level.push_back ({ sample.sourceOrder, previous, 0.0f });
        sample.dynamicsGainDb = 0.0f;
    }

    if (anyGain)
    {
        dynamicsGainUndoStack.push_back (std::move (level));
        dynamicsSettingsUndoStack.push_back (appliedDynamics);
    }

    pendingDynamics = DynamicsSettings();
    appliedDynamics = DynamicsSettings();
    dynamicsPending = false;
    dynamicsAudition = false;
    refreshPunchModel();
    markLibraryChanged();
    return true;
}
