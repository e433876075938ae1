#pragma once

// Drum-like takes for tests and benchmarks that need a matrix of realistic samples (no test framework here).
#include "session/SampleRecord.h"

#include <cmath>

namespace tanvo::test
{
/** A drum-like take for the matrix views: a decaying tone on each of the first slotCount slots
    (slot s a little quieter than slot 0), frames long, with its levels and waveform overviews computed. */
inline tanvo::SampleRecord makeDrumTake (int sourceOrder, float peak, int slotCount, int frames = 4800)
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
} // namespace tanvo::test
