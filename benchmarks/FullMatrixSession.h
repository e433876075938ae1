#pragma once

// A full 12 x 12 matrix of drum-like takes, as the benchmarks that measure the editor show it.
#include "processor/TanvoAudioProcessor.h"

#include <cmath>
#include <mutex>

namespace tanvo::bench
{
/** A drum-like take: a decaying tone on each of the first slotCount slots, levels and overviews computed. */
inline tanvo::SampleRecord makeDrumTake (int sourceOrder, float peak, int slotCount, int frames)
{
    tanvo::SampleRecord s;
    s.sourceOrder = sourceOrder;
    s.sampleRate = 48000.0;
    s.slotChannelStarts.fill (-1);
    s.audio.setSize (slotCount, frames);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        s.slotChannelStarts[(size_t) slot] = slot;
        s.slotChannelCounts[(size_t) slot] = 1;
        auto* data = s.audio.getWritePointer (slot);
        const auto level = peak * std::pow (0.7f, (float) slot);

        for (int k = 0; k < s.audio.getNumSamples(); ++k)
            data[k] = level * std::exp (-(float) k / (600.0f + 300.0f * (float) slot))
                      * std::sin ((float) k * (0.05f + 0.013f * (float) ((sourceOrder + slot) % 5)));
    }

    s.computeLevelsAndOverview();
    s.peak = s.slotPeaks[0];
    return s;
}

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
            p.samples.push_back (makeDrumTake (i, 0.04f + 0.9f * (float) i / (float) tanvo::cellCount, slotCount, frames));

        p.nextSourceOrder = (int) p.samples.size();
        p.rebuildCellTable();
        p.matrixFull = true;
    }

    ++p.libraryRevision;
}
} // namespace tanvo::bench
