/*
 * Checks when the selected cell's audio is read again and when the copy already held is kept.
 * refresh compares the session's revision and sample count, the slot, the column and the row with
 * those of its last read, and returns whether it read. Emptying a cell records the keys as well,
 * so only a changed key, a forced refresh or an invalidation brings the audio back.
 */
#include <gtest/gtest.h>

#include "editor/MatrixSessionSupport.h"
#include "editor/infopanel/SelectedCellAudio.h"

using tanvo::editor::EditorSession;
using tanvo::editor::infopanel::SelectedCellAudio;

TEST (SelectedCellAudio, ReadsOnlyWhenTheKeysMoveOrWhenForced)
{
    TanvoAudioProcessor p;
    tanvo::test::fillDrumMatrix (p, 3, 3, 2);
    EditorSession session;
    session.libraryRevision = p.libraryRevision.load();
    session.capture.sampleCount = 9;
    SelectedCellAudio cell;

    // The arguments after the session are slot, column and row, in that order; column 2 and row 1
    // differ so that a swap would show up below.
    EXPECT_TRUE (cell.refresh (p, session, 1, 2, 1, false));
    EXPECT_TRUE (cell.getAudio().hasAudio);
    EXPECT_EQ (cell.getAudio().column, 2);
    EXPECT_EQ (cell.getAudio().row, 1);
    EXPECT_EQ (cell.getTakeNumber(), p.getCellInfo (2, 1).takeNumber);
    EXPECT_FALSE (cell.refresh (p, session, 1, 2, 1, false));
    EXPECT_TRUE (cell.refresh (p, session, 1, 2, 1, true));

    // Each key moves it: the session's revision and sample count, the slot and the cell.
    struct Move
    {
        const char* name;
        std::function<void (EditorSession&, int&, int&, int&)> apply;
    };

    // Each entry changes a single key, so a key left out of the comparison fails under its own
    // name.
    const Move moves[] {
        { "revision", [] (EditorSession& s, int&, int&, int&) { ++s.libraryRevision; } },
        { "sample count", [] (EditorSession& s, int&, int&, int&) { ++s.capture.sampleCount; } },
        { "slot", [] (EditorSession&, int& slot, int&, int&) { slot = 0; } },
        { "column", [] (EditorSession&, int&, int& column, int&) { column = 0; } },
        { "row", [] (EditorSession&, int&, int&, int& row) { row = 2; } },
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.name);
        auto moved = session;
        int slot = 1, column = 2, row = 1;
        move.apply (moved, slot, column, row);
        EXPECT_TRUE (cell.refresh (p, moved, slot, column, row, false));
        // The second call must return false, which shows that the read stored the moved keys.
        EXPECT_FALSE (cell.refresh (p, moved, slot, column, row, false));
        cell.refresh (p, session, 1, 2, 1, true);   // back to the first cell for the next move
    }
}

TEST (SelectedCellAudio, AnEmptiedCellStaysEmptyUntilInvalidated)
{
    TanvoAudioProcessor p;
    tanvo::test::fillDrumMatrix (p, 3, 3, 2);
    EditorSession session;
    session.libraryRevision = p.libraryRevision.load();
    SelectedCellAudio cell;
    ASSERT_TRUE (cell.refresh (p, session, 0, 1, 1, false));

    // The keys given here are those of the refresh above, so the next unforced call finds no
    // difference and leaves the cell empty.
    cell.empty (session, 0, 1, 1);
    EXPECT_FALSE (cell.getAudio().hasAudio);
    EXPECT_EQ (cell.getTakeNumber(), 0);
    EXPECT_FALSE (cell.refresh (p, session, 0, 1, 1, false)) << "the emptied keys are current";

    cell.invalidate();
    EXPECT_TRUE (cell.refresh (p, session, 0, 1, 1, false));
    EXPECT_TRUE (cell.getAudio().hasAudio);
}
