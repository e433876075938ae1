#pragma once

#include "processor/ProcessorTestSupport.h"

#include <cmath>

namespace tanvo::test
{
/** A drum-like take for the matrix views: a decaying tone on each of the first slotCount slots
    (slot s a little quieter than slot 0), with its levels and waveform overviews computed. */
inline Sample makeDrumTake (int sourceOrder, float peak, int slotCount)
{
    Sample s;
    s.sourceOrder = sourceOrder;
    s.sampleRate = 48000.0;
    s.slotChannelStarts.fill (-1);
    s.audio.setSize (slotCount, 4800);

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
