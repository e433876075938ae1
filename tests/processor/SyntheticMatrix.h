#pragma once

#include "processor/TanvoAudioProcessor.h"
#include "support/Takes.h"

#include <cmath>
#include <vector>

namespace tanvo::test
{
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
            p.samples.push_back (makeTake (TakeRecipe::atLevel (level, order++, slotOffsetsDb)));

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

/** Writes a project of a 2 x 2 matrix, two layers 10 dB apart, holding the given element where the
    editor's state goes; false, with the reason in message, when it cannot. */
inline bool saveSmallMatrixProject (const juce::File& project, const juce::XmlElement& editorState, juce::String& message)
{
    TanvoAudioProcessor source;
    fillMatrix (source, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
    return source.saveProject (project, editorState, message);
}

inline float leadLevelDb (const TanvoAudioProcessor::SampleRecord& take)
{
    return 20.0f * std::log10 (take.slotPeaks[0]);
}
} // namespace tanvo::test
