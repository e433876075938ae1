#pragma once

#include "processor/ProcessorTestSupport.h"
#include "support/DrumTakes.h"

#include <cmath>

namespace tanvo::test
{
/** count drum takes on slotCount slots in a columns x rows matrix, the peak of take i being
    firstPeak + step x i, with the first slotCount slots routed to inputs so that they are available. */
inline void addDrumTakes (TanvoAudioProcessor& p, int columns, int rows, int count, int slotCount, float firstPeak, float step)
{
    p.setMatrixSize (columns, rows);
    std::vector<Sample> takes;

    for (int i = 0; i < count; ++i)
        takes.push_back (makeDrumTake (i, firstPeak + step * (float) i, slotCount));

    for (int slot = 0; slot < slotCount; ++slot)
    {
        p.slots[(size_t) slot].input = slot;
        p.slots[(size_t) slot].enabled = true;
    }

    addSamples (p, std::move (takes));
    ++p.libraryRevision;
}

/** A full columns x rows matrix of drum takes, louder column by column. */
inline void fillDrumMatrix (TanvoAudioProcessor& p, int columns, int rows, int slotCount)
{
    addDrumTakes (p, columns, rows, columns * rows, slotCount, 0.04f, 0.9f / (float) (columns * rows));
}
} // namespace tanvo::test
