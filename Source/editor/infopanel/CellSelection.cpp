/*
 * Moves the selection and its drafts together; column and row change last because changeSelection
 * needs the old cell.
 */
#include "editor/infopanel/CellSelection.h"

namespace tanvo::editor::infopanel
{
void CellSelection::select (int newColumn, int newRow, bool newCellHasSample)
{
    store.changeSelection (column, row, newColumn, newRow, newCellHasSample);
    column = newColumn;
    row = newRow;
}

void CellSelection::clear()
{
    column = row = -1;
    store.reset();
}
} // namespace tanvo::editor::infopanel
