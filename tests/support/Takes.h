#pragma once

#include "session/SampleRecord.h"

#include <cmath>
#include <optional>
#include <vector>

namespace tanvo::test
{
/** What a hand-made take holds. Without levelDb: one mono slot whose 480 frames hold a single
    spike of the given peak, with peak and rms stored as given. With levelDb: 8 frames per slot
    whose first frame is the peak, slot 0 at levelDb and every further slot s at slotOffsetsDb[s - 1]
    from it, with the levels measured from the audio. */
struct TakeSpec
{
    TakeSpec() = default;
    TakeSpec (int order, float leadPeak, float leadRms = 0.0f, float gainDb = 0.0f, int onlySlot = 0)
        : sourceOrder (order), peak (leadPeak), rms (leadRms), dynamicsGainDb (gainDb), slot (onlySlot)
    {
    }

    int sourceOrder = 0;
    float peak = 0.0f;
    float rms = 0.0f;
    float dynamicsGainDb = 0.0f;
    int slot = 0;
    std::optional<float> levelDb;
    std::vector<float> slotOffsetsDb;

    static TakeSpec atLevel (float levelDb, int sourceOrder, const std::vector<float>& slotOffsetsDb = {})
    {
        TakeSpec spec;
        spec.sourceOrder = sourceOrder;
        spec.levelDb = levelDb;
        spec.slotOffsetsDb = slotOffsetsDb;
        return spec;
    }
};

inline tanvo::SampleRecord makeTake (const TakeSpec& spec)
{
    tanvo::SampleRecord take;
    take.sourceOrder = spec.sourceOrder;
    take.dynamicsGainDb = spec.dynamicsGainDb;
    take.sampleRate = 48000.0;

    if (! spec.levelDb.has_value())
    {
        take.peak = spec.peak;
        take.rms = spec.rms;
        take.slotChannelStarts.fill (-1);
        take.slotChannelStarts[(size_t) spec.slot] = 0;
        take.slotChannelCounts[(size_t) spec.slot] = 1;
        take.slotPeaks[(size_t) spec.slot] = spec.peak;
        take.slotRms[(size_t) spec.slot] = spec.rms;
        take.audio.setSize (1, 480);
        take.audio.clear();
        take.audio.setSample (0, 10, spec.peak);
        return take;
    }

    const auto slotCount = 1 + (int) spec.slotOffsetsDb.size();
    take.audio.setSize (slotCount, 8);
    take.audio.clear();

    for (int s = 0; s < slotCount; ++s)
    {
        const auto dB = *spec.levelDb + (s == 0 ? 0.0f : spec.slotOffsetsDb[(size_t) s - 1]);
        const auto peak = std::pow (10.0f, dB / 20.0f);

        for (int i = 0; i < 8; ++i)
            take.audio.setSample (s, i, peak * (i == 0 ? 1.0f : (i % 2 == 0 ? 0.5f : -0.5f)));

        take.slotChannelStarts[(size_t) s] = s;
        take.slotChannelCounts[(size_t) s] = 1;
        take.sourceFormat[(size_t) s] = -32;
    }

    take.computeLevelsAndOverview();
    take.peak = take.slotPeaks[0];
    take.rms = take.slotRms[0];
    return take;
}
} // namespace tanvo::test
