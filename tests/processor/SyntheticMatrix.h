#pragma once

#include "processor/TanvoAudioProcessor.h"

#include <cmath>
#include <vector>

namespace tanvo::test
{
/** A hand-made take: a few frames of audio per slot whose first frame is the peak. Slot 0 peaks
    at the given level; every further slot s peaks slotOffsetsDb[s - 1] away from it. */
inline TanvoAudioProcessor::SampleRecord makeTake (float levelDb, int sourceOrder, const std::vector<float>& slotOffsetsDb = {})
{
    TanvoAudioProcessor::SampleRecord take;
    const auto slotCount = 1 + (int) slotOffsetsDb.size();
    take.audio.setSize (slotCount, 8);
    take.audio.clear();

    for (int s = 0; s < slotCount; ++s)
    {
        const auto dB = levelDb + (s == 0 ? 0.0f : slotOffsetsDb[(size_t) s - 1]);
        const auto peak = std::pow (10.0f, dB / 20.0f);

        for (int i = 0; i < 8; ++i)
            take.audio.setSample (s, i, peak * (i == 0 ? 1.0f : (i % 2 == 0 ? 0.5f : -0.5f)));

        take.slotChannelStarts[(size_t) s] = s;
        take.slotChannelCounts[(size_t) s] = 1;
        take.sourceFormat[(size_t) s] = -32;
    }

    take.sampleRate = 48000.0;
    take.sourceOrder = sourceOrder;
    take.computeLevelsAndOverview();
    take.peak = take.slotPeaks[0];
    take.rms = take.slotRms[0];
    return take;
}

/** Fills a columns x rows matrix with takes at levels[column][row] (dB on slot 0) and places them
    as accepted takes are placed: quietest first, column by column. Give each column quieter
    levels than the next and rows in rising order, and the take lands where the table says. */
inline void fillMatrix (TanvoAudioProcessor& p, const std::vector<std::vector<float>>& levels,
                        const std::vector<float>& slotOffsetsDb = {})
{
    const auto columnCount = (int) levels.size();
    const auto rowCount = (int) levels.front().size();
    p.setMatrixSize (columnCount, rowCount);

    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.samples.clear();
    int order = 0;

    for (const auto& column : levels)
        for (const auto level : column)
            p.samples.push_back (makeTake (level, order++, slotOffsetsDb));

    p.nextSourceOrder = order;
    p.rebuildCellTable();
    p.matrixFull = p.countFilledCells() >= columnCount * rowCount;
}

/** The sample in a cell, or nullptr. The caller holds the library lock or knows nothing runs. */
inline TanvoAudioProcessor::SampleRecord* sampleAt (TanvoAudioProcessor& p, int column, int row)
{
    const auto index = p.cellTable[tanvo::cellIndex (column, row)];
    return index >= 0 && index < (int) p.samples.size() ? &p.samples[(size_t) index] : nullptr;
}

inline float leadLevelDb (const TanvoAudioProcessor::SampleRecord& take)
{
    return 20.0f * std::log10 (take.slotPeaks[0]);
}
} // namespace tanvo::test
