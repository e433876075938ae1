#pragma once

#include <gtest/gtest.h>

#include "processor/TanvoAudioProcessor.h"
#include "support/Takes.h"

#include <initializer_list>
#include <mutex>
#include <vector>

namespace tanvo::test
{
using Sample = TanvoAudioProcessor::SampleRecord;

using tanvo::test::makeTake;
using tanvo::test::TakeRecipe;

/** Puts the takes into the library and places them, as a commit would. */
inline void addSamples (TanvoAudioProcessor& p, std::vector<Sample> takes)
{
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (auto& take : takes)
        p.samples.push_back (std::move (take));

    p.nextSourceOrder = (int) p.samples.size();
    p.rebuildCellTable();
    p.matrixFull = p.countFilledCells() >= p.columns.load() * p.rows.load();
}

/** n takes 0..n-1 whose peaks grow with the source order. */
inline std::vector<Sample> risingTakes (int n)
{
    std::vector<Sample> takes;

    for (int i = 0; i < n; ++i)
        takes.push_back (makeTake ({ i, 0.01f * (float) (i + 1) }));

    return takes;
}

/** Source order of the sample in a cell, -1 for an empty cell. */
inline int sourceOrderAt (TanvoAudioProcessor& p, int column, int row)
{
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    const auto index = p.cellTable[tanvo::cellIndex (column, row)];
    return index < 0 ? -1 : p.samples[(size_t) index].sourceOrder;
}

/** Source orders of the matrix in recording order (column by column). */
inline std::vector<int> recordingOrder (TanvoAudioProcessor& p)
{
    std::vector<int> result;

    for (int c = 0; c < p.columns.load(); ++c)
        for (int r = 0; r < p.rows.load(); ++r)
            result.push_back (sourceOrderAt (p, c, r));

    return result;
}

/** Configures the processor's channel counts and prepares it as a device would. */
inline void prepare (TanvoAudioProcessor& p, double rate, int block, int numIn = 8, int numOut = 2)
{
    p.setPlayConfigDetails (numIn, numOut, rate, block);
    p.prepareToPlay (rate, block);
}

/** Sets up slots as (input, stereo) pairs; every other slot gets no input. */
inline void setSlotInputs (TanvoAudioProcessor& p, std::initializer_list<std::pair<int, bool>> inputs)
{
    for (auto& slot : p.slots)
        slot.input = -1;

    int s = 0;

    for (const auto& [input, stereo] : inputs)
    {
        p.slots[(size_t) s].input = input;
        p.slots[(size_t) s].stereo = stereo;
        p.slots[(size_t) s].enabled = true;
        ++s;
    }
}

/** Marks every slot's floor as learned. */
inline void learnAllFloors (TanvoAudioProcessor& p, float dB = -70.0f)
{
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        p.setNoiseFloor (s, { dB, true });
    }
}
} // namespace tanvo::test
