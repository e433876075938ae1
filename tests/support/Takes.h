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
struct TakeRecipe
{
    TakeRecipe() = default;
    TakeRecipe (int order, float leadPeak, float leadRms = 0.0f, float gainDb = 0.0f, int onlySlot = 0)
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

    static TakeRecipe atLevel (float levelDb, int sourceOrder, const std::vector<float>& slotOffsetsDb = {})
    {
        TakeRecipe recipe;
        recipe.sourceOrder = sourceOrder;
        recipe.levelDb = levelDb;
        recipe.slotOffsetsDb = slotOffsetsDb;
        return recipe;
    }
};

inline tanvo::SampleRecord makeTake (const TakeRecipe& recipe)
{
    tanvo::SampleRecord take;
    take.sourceOrder = recipe.sourceOrder;
    take.dynamicsGainDb = recipe.dynamicsGainDb;
    take.sampleRate = 48000.0;

    if (! recipe.levelDb.has_value())
    {
        take.peak = recipe.peak;
        take.rms = recipe.rms;
        take.slotChannelStarts.fill (-1);
        take.slotChannelStarts[(size_t) recipe.slot] = 0;
        take.slotChannelCounts[(size_t) recipe.slot] = 1;
        take.slotPeaks[(size_t) recipe.slot] = recipe.peak;
        take.slotRms[(size_t) recipe.slot] = recipe.rms;
        take.audio.setSize (1, 480);
        take.audio.clear();
        take.audio.setSample (0, 10, recipe.peak);
        return take;
    }

    const auto slotCount = 1 + (int) recipe.slotOffsetsDb.size();
    take.audio.setSize (slotCount, 8);
    take.audio.clear();

    for (int s = 0; s < slotCount; ++s)
    {
        const auto dB = *recipe.levelDb + (s == 0 ? 0.0f : recipe.slotOffsetsDb[(size_t) s - 1]);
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
