#include <gtest/gtest.h>

#include "editor/infopanel/CellSelection.h"

#include <map>

using tanvo::editor::infopanel::CellDraftStore;
using tanvo::editor::infopanel::CellSelection;

namespace
{
/** Recorded cells (0, 0) and (1, 0), both with default processing. */
struct TwoCells
{
    std::map<int, CellProcessing> cells { { CellDraftStore::cellIndexOf (0, 0), {} }, { CellDraftStore::cellIndexOf (1, 0), {} } };

    CellDraftStore::Source source()
    {
        return { [this] (int column, int row, CellProcessing& out)
                 {
                     const auto it = cells.find (CellDraftStore::cellIndexOf (column, row));

                     if (it == cells.end())
                         return false;

                     out = it->second;
                     return true;
                 },
                 [] (int, int, int) { return 480; } };
    }
};
} // namespace

TEST (CellSelection, TheDraftsFollowTheSelection)
{
    TwoCells session;
    CellSelection selection (session.source());
    EXPECT_FALSE (selection.hasCell());

    // An edit of the first cell's open draft goes back to it when the second cell is selected.
    selection.select (0, 0, true);
    ASSERT_TRUE (selection.loadDraft (false));
    ASSERT_TRUE (selection.drafts().commitTypedValue (0, 0, CellDraftStore::TypedField::fade, 0, "300"));
    selection.select (1, 0, true);
    EXPECT_TRUE (selection.isSelected (1, 0));
    EXPECT_EQ (selection.drafts().drafts[(size_t) CellDraftStore::cellIndexOf (0, 0)].processing.slots[0].fadeMs, 300);
    ASSERT_TRUE (selection.loadDraft (false));
    EXPECT_NE (selection.openDraft().processing.slots[0].fadeMs, 300);

    // Coming back opens the stored edit again.
    selection.select (0, 0, true);
    ASSERT_TRUE (selection.loadDraft (false));
    EXPECT_EQ (selection.openDraft().processing.slots[0].fadeMs, 300);

    // A move leaves the drafts where they are; clearing drops them with the selection.
    selection.moveTo (1, 0);
    EXPECT_EQ (selection.openDraft().processing.slots[0].fadeMs, 300);
    selection.clear();
    EXPECT_FALSE (selection.hasCell());
    EXPECT_FALSE (selection.openDraft().valid);
    EXPECT_FALSE (selection.drafts().drafts[(size_t) CellDraftStore::cellIndexOf (0, 0)].valid);
}
