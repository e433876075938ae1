/*
 * Keeps the Punch model, which holds a target level and a window around it for each column, and
 * feeds the live hit monitor. Rebuilding gathers the levels of the recorded takes by column, adds
 * guidance from the applied dynamics, and replaces the model; one column is then copied into the
 * selected values. Rebuilding requires libraryLock, and a target set by the user is placed under
 * it too. The monitor takes a separate path, from the input buffer through the lead slot's
 * channels, and runs only while a model is valid.
 */
#include "TanvoAudioProcessor.h"
#include "session/NoiseFloorGain.h"

#include <cmath>

//============================================================================== medians and trend fits
float TanvoAudioProcessor::punchMedianDb (std::vector<float> values)
{
    return tanvo::punchMedianDb (std::move (values));
}

TanvoAudioProcessor::PunchFit TanvoAudioProcessor::fitPunchPolynomial (const std::vector<PunchFitPoint>& points, int degree, int lastColumn)
{
    return tanvo::fitPunchPolynomial (points, degree, lastColumn);
}

TanvoAudioProcessor::PunchFit TanvoAudioProcessor::fitPunchTrend (const std::vector<PunchFitPoint>& points, int lastColumn)
{
    return tanvo::fitPunchTrend (points, lastColumn);
}

//============================================================================== model
void TanvoAudioProcessor::updatePunchModel()
{
    TANVO_ASSERT_HOLDS (libraryLock);

    const auto levels = collectColumnLevels();
    const tanvo::PunchPass pass { getClampRange(), captureColumn.load(), captureRow.load() };

    tanvo::PunchDynamicsGuide guide;
    DynamicsEvaluation dynamics;
    evaluateDynamics (dynamics, &appliedDynamics);
    // Dynamics guide the model only if they were applied and their evaluation is valid; otherwise
    // the guide values below are left at their defaults.
    guide.drives = appliedDynamics.initialised && dynamics.valid;

    if (guide.drives)
    {
        guide.neighbourLimitDb = dynamics.neighbourLimitDb;
        guide.resultMedianDb = dynamics.resultMedianDb;
        guide.leadGainDb = slots[(size_t) tanvo::clampSlot (dynamics.leadSlot)].outputGainDb.load();
    }

    // The current model is also an input, so the builder sees the earlier values before they are
    // overwritten.
    punchModel = tanvo::buildPunchModel (punchModel, levels, pass, guide);
    punchModelValid = true;
}

// Gathers two lists for each column: `all` holds every measurable take, `kept` leaves out those
// the current pass will record again. Empty cells, takes without slots and silent takes add to
// neither. It reads samples, so libraryLock is needed, as in updatePunchModel.
tanvo::PunchColumnLevels TanvoAudioProcessor::collectColumnLevels() const
{
    tanvo::PunchColumnLevels levels;
    levels.columns = columns.load();
    levels.rows = rows.load();
    const auto range = getClampRange();
    const auto c0 = range.velocityStart, c1 = range.velocityEnd, r0 = range.roundRobinStart, r1 = range.roundRobinEnd;
    const auto pc = captureColumn.load(), pr = captureRow.load();

    // The lead the takes are measured on is the live layout's, as for Dynamics and for the hits
    // of a Punch pass: with the lead slot switched off, that is the first slot with channels.
    const auto lead = tanvo::clampSlot (buildLiveChannelLayout (false).leadSlot);

    for (int c = 0; c < levels.columns; ++c)
    {
        for (int r = 0; r < levels.rows; ++r)
        {
            const auto index = sampleAtCell (c, r);

            if (index < 0)
                continue;

            const auto& take = samples[(size_t) index];
            auto slot = lead;

            // A take without the lead slot is measured on its lowest-numbered slot: with slots 2
            // and 5 present, slot 2 is used.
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

            // The negated comparison also skips a NaN peak, which `peak <= 1.0e-9f` would let
            // through.
            if (! (peak > 1.0e-9f))
                continue;

            // The dynamics gain is added in decibels: a peak of 0.5, about -6 dB, with a gain of 2
            // dB counts as about -4 dB.
            const auto level = tanvo::gainToDecibelsWithFloor (peak) + take.dynamicsGainDb;
            levels.all[(size_t) c].push_back (level);

            // Cells this pass will record again do not speak for the column's kept level.
            const auto recordedAgain = c >= c0 && c < c1 && r >= r0 && r < r1 && (c > pc || (c == pc && r >= pr));

            // The range ends are exclusive and the pass runs down each column. For columns 2 to 5
            // and rows 0 to 4 with the capture at column 3, row 1, cell (3, 0) is already done and
            // kept, while (3, 1) and (4, 0) are left out.
            if (! recordedAgain)
                levels.kept[(size_t) c].push_back (level);
        }
    }

    return levels;
}

// Does nothing until a model exists. The caller must hold libraryLock for updatePunchModel, and
// the column is selected again because a rebuild leaves the selected values untouched.
void TanvoAudioProcessor::refreshPunchModel()
{
    if (! punchModelValid.load())
        return;

    updatePunchModel();
    selectPunchColumn (captureColumn.load());
}

void TanvoAudioProcessor::selectPunchColumn (int column)
{
    // The unsigned comparison rejects negative columns too, as -1 turns into a huge number. Out of
    // range, only the valid flag is cleared and the other selected values stay.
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

// Changes the model only; setPunchTargetDb selects the column afterwards to bring the selected
// values up to date.
void TanvoAudioProcessor::setPunchColumnTarget (int column, float dB)
{
    tanvo::placePunchTarget (punchModel, column, dB);
}

bool TanvoAudioProcessor::setPunchTargetDb (float dB)
{
    // Refused during a capture, when the target is in use, and for NaN or infinity, which would
    // otherwise enter the model.
    if (captureArmed.load() || hitInProgress.load() || ! std::isfinite (dB))
        return false;

    const std::lock_guard<std::mutex> guard (libraryLock);
    const auto column = captureColumn.load();

    if (! punchModelValid.load() || column < 0 || column >= tanvo::maxColumns || ! punchModel.editable[(size_t) column])
        return false;

    // The user sees levels with the lead slot's output gain; the model holds them without it.
    const auto lead = juce::jmax (0, buildLiveChannelLayout (false).leadSlot);
    // With a lead gain of 2, about +6 dB, a requested -10 dB is stored as about -16 dB. The
    // absolute value is needed because a negative gain has no logarithm.
    dB -= tanvo::gainToDecibelsWithFloor (std::abs (getSlotGain (lead)));
    setPunchColumnTarget (column, dB);
    selectPunchColumn (column);
    touchLibraryRevision();
    return true;
}

//============================================================================== hit-level monitor
float TanvoAudioProcessor::getLiveNoiseFloorGain (int slot) const
{
    // An invalid slot gets a fixed linear floor of 0.0001, which is -80 dB.
    if (! tanvo::isSlotIndex (slot))
        return 0.0001f;

    const auto s = (size_t) slot;

    // This floor is already a linear gain, while those below are in decibels and need converting.
    if (sourceMode.load() == 2 && routeBus[s] >= 0 && routeChannelCount[s] > 0)
        return tanvo::limitFloorGain (instrumentNoiseFloor[s].load());

    const auto applied = getProcessingSettings (true);
    const auto requested = getProcessingSettings (false);

    if (applied.manualNoiseFloorEnabled)
        return tanvo::floorGainOf (tanvo::limitManualFloorDb (applied.manualNoiseFloorDb));

    // If only the requested settings have the manual floor on, its value is used here, but under
    // the limits for learned floors.
    const auto learned = requested.manualNoiseFloorEnabled ? requested.manualNoiseFloorDb : getNoiseFloor (slot).dB;
    return tanvo::floorGainOf (tanvo::limitLearnedFloorDb (learned));
}

void TanvoAudioProcessor::resetPunchHitMonitor() noexcept
{
    punchMonitor.reset (sampleRate);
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

    // The monitor's state was built from the earlier lead's channels, so it restarts before
    // following the new one.
    if (lead != punchMonitor.monitoredLeadSlot)
    {
        resetPunchHitMonitor();
        punchMonitor.monitoredLeadSlot = lead;
    }

    std::array<const float*, 2> channels {};
    const auto channelCount = resolveLeadChannels (lead, buffer, numInputChannels, channels);
    punchMonitor.process (channels.data(), channelCount, buffer.getNumSamples(), fs, getLiveNoiseFloorGain (lead));
}

int TanvoAudioProcessor::resolveLeadChannels (int lead, const juce::AudioBuffer<float>& buffer, int numInputChannels,
                                              std::array<const float*, 2>& channels) const noexcept
{
    // The lead is followed whether or not its slot is switched on.
    std::array<int, 2> devices {};
    // Capped at the smaller of the two channel counts, so a device index is not resolved beyond
    // the buffer. Entries past the returned count stay as the caller set them.
    const auto count = slotDeviceChannels (lead, juce::jmin (numInputChannels, buffer.getNumChannels()), devices);

    for (int k = 0; k < count; ++k)
        channels[(size_t) k] = buffer.getReadPointer (devices[(size_t) k]);

    return count;
}

// Takes the peak as a linear gain, not in decibels as setPunchTargetDb does.
void TanvoAudioProcessor::postPunchHitLevel (int hitNumber, float linearPeak) noexcept
{
    punchMonitor.post (hitNumber, linearPeak);
}

bool TanvoAudioProcessor::popPunchHitEvent (PunchHitEvent& event) noexcept
{
    return punchMonitor.pop (event);
}

TanvoAudioProcessor::PunchHitEvent TanvoAudioProcessor::getLastMonitoredHit() const noexcept
{
    return punchMonitor.last();
}
