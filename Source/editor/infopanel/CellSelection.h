#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/infopanel/CellDraftStore.h"

namespace tanvo::editor::infopanel
{
/** The selected cell of the matrix with its processing drafts, and the cell last auditioned by a
    click. The drafts follow the selection: a new selection writes the open draft back to the cell
    it leaves and opens the new cell's. Message thread only. */
class CellSelection
{
public:
    explicit CellSelection (CellDraftStore::Source source) : store (std::move (source)) {}

    int getColumn() const noexcept { return column; }
    int getRow() const noexcept { return row; }
    bool hasCell() const noexcept { return column >= 0 && row >= 0; }
    bool isSelected (int cellColumn, int cellRow) const noexcept { return cellColumn == column && cellRow == row; }

    /** Selects a cell: the open draft goes back to the cell left, the new cell's stored draft opens. */
    void select (int newColumn, int newRow, bool newCellHasSample);
    /** Moves the selection and leaves the drafts as they are (a restored view, a reviewed cell). */
    void moveTo (int newColumn, int newRow) noexcept
    {
        column = newColumn;
        row = newRow;
    }
    /** No selection, every draft back to the default. */
    void clear();

    CellDraftStore& drafts() noexcept { return store; }
    const CellDraftStore& drafts() const noexcept { return store; }
    const CellDraftStore::Draft& openDraft() const noexcept { return store.open; }

    /** The selected cell's draft opened (see CellDraftStore::load); false without a sample. */
    bool loadDraft (bool reload) { return store.load (column, row, reload); }
    /** The open draft's flags recomputed and written back to the selected cell. */
    void storeDraft() { store.store (column, row); }
    void updateDraftFlags() { store.updateChangeFlags (column, row); }

    /** The cell the last click played; -1, -1 for none. */
    void setLastAuditioned (int cellColumn, int cellRow) noexcept
    {
        auditionedColumn = cellColumn;
        auditionedRow = cellRow;
    }
    bool wasLastAuditioned (int cellColumn, int cellRow) const noexcept
    {
        return cellColumn == auditionedColumn && cellRow == auditionedRow;
    }
    juce::Point<int> getLastAuditioned() const noexcept { return { auditionedColumn, auditionedRow }; }

private:
    CellDraftStore store;
    int column = -1, row = -1;
    int auditionedColumn = -1, auditionedRow = -1;
};
} // namespace tanvo::editor::infopanel
