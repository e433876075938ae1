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
    takeNumber = processor.getCellInfo (audio.column, audio.row).takeNumber;
    keys = newKeys;
    return true;
}

SlotTailSettings SelectedCellAudio::ownTail() const noexcept
{
    SlotTailSettings tail;
    tail.manual = audio.requestedManualEnd;
    tail.endMs = juce::jlimit (20, 5000, audio.requestedEndMs);
    tail.fadeMs = juce::jlimit (10, 5000, audio.requestedFadeOutMs);
    tail.curve = SlotTailSettings::normaliseCurve (audio.requestedFadeCurve);
    return tail;
}

void SelectedCellAudio::empty (const EditorSession& session, int slot, int column, int row) noexcept
{
    audio = {};
    takeNumber = 0;
    keys = keysFor (session, slot, column, row);
}
} // namespace tanvo::editor::infopanel
