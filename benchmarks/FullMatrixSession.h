#pragma once

// A full 12 x 12 matrix of drum-like takes, as the benchmarks that measure the editor show it.
#include "processor/TanvoAudioProcessor.h"
#include "../tests/support/DrumTakes.h"

#include <mutex>

namespace tanvo::bench
{
inline void fillFullMatrix (TanvoAudioProcessor& p, int frames = 4800)
{
    constexpr int slotCount = 3;
    p.setMatrixSize (tanvo::maxColumns, tanvo::maxRows);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        p.slots[(size_t) slot].input = slot;
        p.slots[(size_t) slot].enabled = true;
    }

    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);

        for (int i = 0; i < tanvo::cellCount; ++i)
            p.samples.push_back (tanvo::test::makeDrumTake (i, 0.04f + 0.9f * (float) i / (float) tanvo::cellCount, slotCount, frames));

        p.nextSourceOrder = (int) p.samples.size();
        p.rebuildCellTable();
        p.matrixFull = true;
    }

    ++p.libraryRevision;
}
} // namespace tanvo::bench
