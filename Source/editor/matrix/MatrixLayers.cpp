/*
 * Layers reach the grid in two steps: refresh stores one under a key built from the session, and
 * find rebuilds that key, so a changed count or revision misses until the next refresh.
 */
#include "editor/matrix/MatrixLayers.h"

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::matrix
{
MatrixLayerCache::Key MatrixLayers::keyFor (int slot, const EditorSession& session) noexcept
{
    const auto& status = session.capture;
    // Filled by position, so the order must match Key's fields; swapped ints would still compile.
    return { slot, session.libraryRevision, status.sampleCount, status.filledCells, status.columns, status.rows };
}

void MatrixLayers::refresh (const TanvoAudioProcessor& processor, const EditorSession& session, int slot)
{
    const auto& status = session.capture;

    cache.get (keyFor (slot, session), [&processor, slot, &status] (MatrixSlotLayer& layer)
    {
        if (slot >= 0)
            layer.waveforms = processor.getMatrixWaveforms (slot);

        // Only cells inside the current grid are read: 4 columns by 3 rows makes 12 reads.
        for (int row = 0; row < status.rows; ++row)
            for (int column = 0; column < status.columns; ++column)
                layer.cells[(size_t) tanvo::cellIndex (column, row)] = slot >= 0 ? processor.getCellSlotInfo (slot, column, row)
                                                                                 : processor.getCellInfo (column, row);
    });
}

const MatrixSlotLayer& MatrixLayers::find (int slot, const EditorSession& session) const noexcept
{
    if (const auto* layer = cache.find (keyFor (slot, session)))
        return *layer;

    // Static, so the returned reference stays valid after the call.
    static const MatrixSlotLayer empty;
    return empty;
}
} // namespace tanvo::editor::matrix
