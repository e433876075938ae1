/*
 * Turns Dynamics settings into one gain per recorded cell, in two stages with undo. An edit is
 * clamped and parked as pending; applying it evaluates a snapshot of the library, writes the gains
 * and pushes an undo level, and undo or reset writes gains back. The operations that change state
 * take libraryLock themselves, while the snapshot, the evaluation and the undo check run inside
 * the lock their caller took.
 */
#include "processor/TanvoAudioProcessor.h"
#include "analysis/DynamicsEvaluation.h"
#include "platform/ThreadChecks.h"
#include "session/Median.h"

#include <algorithm>
#include <cmath>

namespace
{
using Settings = TanvoAudioProcessor::DynamicsSettings;

// Small float differences count as equal, so a low of -30 against -30.00005 is no edit. The
// initialised flag is not compared.
bool settingsDiffer (const Settings& a, const Settings& b) noexcept
{
    return a.adaptiveRr != b.adaptiveRr || a.curve != b.curve
           || std::abs (a.low - b.low) > 1.0e-4f || std::abs (a.high - b.high) > 1.0e-4f
           || std::abs (a.amount - b.amount) > 1.0e-5f || std::abs (a.tightness - b.tightness) > 1.0e-5f;
}
} // namespace

float TanvoAudioProcessor::medianOfFloats (std::vector<float> values)
{
    return tanvo::sortedMedian (values.begin(), values.end());
}

// Without requested settings the pending ones are used. Reads samples and slots directly, so
// libraryLock must be held.
void TanvoAudioProcessor::snapshotDynamicsInput (tanvo::analysis::DynamicsInput& input, const DynamicsSettings* requested) const
{
    input.columns = columns.load();
    input.rows = rows.load();
    input.settings = requested != nullptr ? *requested : pendingDynamics;
    input.pending = dynamicsPending.load();
    input.leadSlot = tanvo::clampSlot (buildLiveChannelLayout (false).leadSlot);
    input.captureArmed = captureArmed.load();
    // Armed capture counts as recording except in mode 1, which lets settings change while that
    // mode waits between hits.
    input.recording = (input.captureArmed && recordingMode.load() != 1) || hitInProgress.load() || review.load()
                      || rebuildingImportedSamples.load();
    input.undoAvailable = canUndoDynamics();

    std::array<float, tanvo::maxSlots> outputGainDb {};

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        outputGainDb[s] = slots[s].outputGainDb.load();
        input.slotNames[s] = slots[s].name;
    }

    const auto lead = (size_t) input.leadSlot;

    for (int c = 0; c < input.columns; ++c)
    {
        for (int r = 0; r < input.rows; ++r)
        {
            auto& cell = input.cells[(size_t) tanvo::cellIndex (c, r)];
            const auto index = sampleAtCell (c, r);
            cell = {};

            if (index < 0)
                continue;

            const auto& sample = samples[(size_t) index];
            // The peak must exceed -180 dB in the lead slot; a silent cell keeps the default
            // values set above.
            cell.usable = sample.hasSlot (input.leadSlot) && sample.slotPeaks[lead] > 1.0e-9f;

            if (! cell.usable)
                continue;

            cell.storedGainDb = sample.dynamicsGainDb;

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            {
                cell.hasSlot[s] = sample.hasSlot ((int) s);

                // Level as heard before Dynamics: a peak of 0.5 (about -6 dB) with +3 dB of output
                // gain gives about -3 dB. The stored Dynamics gain stays separate.
                if (cell.hasSlot[s])
                    cell.slotLevelDb[s] = tanvo::gainToDecibelsWithFloor (sample.slotPeaks[s]) + outputGainDb[s];
            }
        }
    }
}

void TanvoAudioProcessor::evaluateDynamics (DynamicsEvaluation& e, const DynamicsSettings* requested) const
{
    TANVO_ASSERT_HOLDS (libraryLock);
    tanvo::analysis::DynamicsInput input;
    snapshotDynamicsInput (input, requested);
    tanvo::analysis::evaluateDynamics (input, e);
}

// Locks a non-recursive mutex, so a caller that already holds libraryLock must use
// evaluateDynamics instead.
TanvoAudioProcessor::DynamicsEvaluation TanvoAudioProcessor::getDynamicsEvaluation() const
{
    DynamicsEvaluation evaluation;
    const std::lock_guard<std::mutex> guard (libraryLock);
    evaluateDynamics (evaluation);
    return evaluation;
}

// The clamped values are written back into the caller's settings; a refusal leaves them as they
// came.
bool TanvoAudioProcessor::setDynamicsSettings (DynamicsSettings& settings)
{
    // NaN compares false with both limits and would pass straight through the clamps below.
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
    // Keeps high at least 0.1 above low, which is why low stops at 23.9. A request of low 30 and
    // high 10 becomes 23.9 and 24; low -20 with high -25 gives a high of -19.9.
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
        // Returning to the applied values cancels the pending edit. Copying appliedDynamics drops
        // differences below the tolerance.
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

    // Starts with old and new gain equal, so samples that no cell refers to are recorded as
    // unchanged. The level runs parallel to samples, which lets the loop below use the same index
    // for both.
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
    // Must come before appliedDynamics is overwritten. Both stacks grow together, so one undo
    // restores gains and settings of the same step.
    dynamicsSettingsUndoStack.push_back (appliedDynamics);
    appliedDynamics = pendingDynamics;
    dynamicsPending = false;
    dynamicsAudition = false;
    refreshPunchModel();
    markLibraryChanged();
    return true;
}

// True only while the library still matches the top level exactly: same sample count, order and
// gains. If a level wrote -3 dB and a sample now holds -2 dB, undo is refused, but the level stays
// on the stack.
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

// Stricter than the recording test in the snapshot: armed capture blocks undo in every mode. An
// edit not yet applied is discarded, since pending falls back to the restored settings.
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

// Zeroes the gain of every sample, placed in a cell or not, and returns both pending and applied
// settings to their defaults.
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

    // Gains of -2 and 0 dB push a level; if all were already 0, nothing is pushed and the settings
    // reset cannot be undone.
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
