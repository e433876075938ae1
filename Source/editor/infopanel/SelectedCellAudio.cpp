/*
 * Re-reads a cell's audio from the processor only when the keys differ from the kept ones or the
 * caller forces it, so polling an unchanged cell costs one comparison.
 */
#include "editor/infopanel/SelectedCellAudio.h"

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::infopanel
{
bool SelectedCellAudio::refresh (const TanvoAudioProcessor& processor, const EditorSession& session, int slot, int column, int row,
                                 bool force)
{
    const auto newKeys = keysFor (session, slot, column, row);

    if (! force && newKeys == keys)
        return false;

    audio = processor.getCellSlotAudio (slot, column, row);
    // The take is looked up under the cell the audio came back with, which can differ from the one
    // asked for.
    takeNumber = processor.getCellInfo (audio.column, audio.row).takeNumber;
    keys = newKeys;
    return true;
}

SlotTailSettings SelectedCellAudio::ownTail() const noexcept
{
    return SlotTailSettings { audio.requestedManualEnd, audio.requestedEndMs, audio.requestedFadeOutMs, audio.requestedFadeCurve }.inRange();
}

void SelectedCellAudio::empty (const EditorSession& session, int slot, int column, int row) noexcept
{
    audio = {};
    takeNumber = 0;
    keys = keysFor (session, slot, column, row);
}
} // namespace tanvo::editor::infopanel
