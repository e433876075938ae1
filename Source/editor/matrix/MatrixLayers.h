#pragma once

#include "editor/frame/EditorSession.h"
#include "editor/matrix/MatrixGridView.h"

class TanvoAudioProcessor;

namespace tanvo::editor::matrix
{
/** The layers the grid paints, read from the library by the poll and by handlers only. A paint
    looks a layer up by the session it paints and never reads the library itself: the capture
    worker and the operations hold the library lock for long stretches. */
class MatrixLayers
{
public:
    /** The cache key of a slot's layer (-1: the slot-independent cell facts) in this session. */
    static MatrixLayerCache::Key keyFor (int slot, const EditorSession& session) noexcept;

    /** Reads the slot's layer unless the one kept for this session is current. */
    void refresh (const TanvoAudioProcessor& processor, const EditorSession& session, int slot);

    /** The layer kept for this session; an empty one when no refresh read it. */
    const MatrixSlotLayer& find (int slot, const EditorSession& session) const noexcept;

    const MatrixLayerCache& getCache() const noexcept { return cache; }

private:
    MatrixLayerCache cache;
};
} // namespace tanvo::editor::matrix
