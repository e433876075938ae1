#pragma once

#include "editor/frame/EditorSession.h"
#include "session/Snapshots.h"

class TanvoAudioProcessor;

namespace tanvo::editor::infopanel
{
/** The selected cell's audio as the sample info panel paints it, read from the library by the poll
    and by handlers only: a paint reads what was kept and never waits on the library lock. */
class SelectedCellAudio
{
public:
    /** What the kept audio depends on. Stored hits do not raise the library revision, so the
        sample count is part of the key too. */
    struct Keys
    {
        int revision = -1, samples = -1, slot = -1, column = -1, row = -1;
        bool operator== (const Keys& o) const noexcept
        {
            return revision == o.revision && samples == o.samples && slot == o.slot && column == o.column && row == o.row;
        }
    };

    static Keys keysFor (const EditorSession& session, int slot, int column, int row) noexcept
    {
        return { session.libraryRevision, session.capture.sampleCount, slot, column, row };
    }

    /** Reads the cell's audio and take number when the keys moved (or when forced); true when it read. */
    bool refresh (const TanvoAudioProcessor& processor, const EditorSession& session, int slot, int column, int row, bool force);
    /** No sample here: nothing kept, and nothing read until the keys move. */
    void empty (const EditorSession& session, int slot, int column, int row) noexcept;
    /** The next refresh reads whatever the keys. */
    void invalidate() noexcept { keys = {}; }

    const CellSlotAudio& getAudio() const noexcept { return audio; }
    /** True when a sample of the slot is kept. */
    bool showsSample (int slot) const noexcept { return audio.hasAudio && keys.slot == slot; }
    /** The kept sample's own start offset and the tail of its slot (in the ranges a rebuild reads):
        what the panel shows of it while no draft of it is open. */
    int ownStartOffsetMs() const noexcept { return audio.requestedOffsetMs; }
    SlotTailSettings ownTail() const noexcept;
    /** The take number of the cell read (a fallback cell without a selection). */
    int getTakeNumber() const noexcept { return takeNumber; }
    const Keys& getKeys() const noexcept { return keys; }

private:
    CellSlotAudio audio;
    int takeNumber = 0;
    Keys keys;
};
} // namespace tanvo::editor::infopanel
