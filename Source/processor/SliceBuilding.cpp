/*
 * Settles one noise floor gain per slot and cuts a sample slice with them: a manual floor wins
 * over gains passed by the caller, and those win over a floor stored for the instrument or learned
 * for the slot.
 */
#include "processor/TanvoAudioProcessor.h"
#include "analysis/SampleBuilding.h"
#include "session/NoiseFloorGain.h"

float TanvoAudioProcessor::slotNoiseFloorGain (int slot, const ProcessingSettings& settings, const SlotGains* callerGains) const
{
    if (settings.manualNoiseFloorEnabled)
        return tanvo::floorGainOf (tanvo::limitManualFloorDb (settings.manualNoiseFloorDb));

    const auto s = (size_t) tanvo::clampSlot (slot);

    if (callerGains != nullptr)
        return tanvo::limitFloorGain ((*callerGains)[s]);

    if (sourceMode.load() == 2 && routeBus[s] >= 0 && routeChannelCount[s] > 0)
        return tanvo::limitFloorGain (instrumentNoiseFloor[s].load());

    // An unlearned floor enters as -80 dB, and the limit still applies to it.
    const auto floor = getNoiseFloor (slot);
    return tanvo::floorGainOf (tanvo::limitLearnedFloorDb (floor.learned ? floor.dB : -80.0f));
}

tanvo::SampleSlice TanvoAudioProcessor::buildSampleSlice (const tanvo::SliceRequest& request) const
{
    const auto* callerGains = request.floorGains.has_value() ? &*request.floorGains : nullptr;
    SlotGains floorGains {};

    // Fills the gain of every slot, used or not, so the array has no unset entry.
    for (int s = 0; s < tanvo::maxSlots; ++s)
        floorGains[(size_t) s] = slotNoiseFloorGain (s, request.settings, callerGains);

    return tanvo::analysis::cutSampleSlice (request, floorGains);
}
