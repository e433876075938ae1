/*
 * Tells from the update flags alone whether a cell has pending edits, and empties an Auto Trim
 * plan to its default state.
 */
#include "session/ProcessingRecords.h"

namespace tanvo
{
bool CellProcessingEdits::hasAnyEdit (const CellProcessingEdits& edits) noexcept
{
    if (edits.updateOffset)
        return true;

    // A value whose flag is off does not count.
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        if (edits.updateManual[s] || edits.updateEnd[s] || edits.updateFade[s] || edits.updateCurve[s])
            return true;

    return false;
}

void AutoTrimPlan::reset()
{
    libraryRevision = 0;
    proposedStarts.clear();
    cellShiftMs.fill (0.0);
    proposalCount = 0;
    summary.clear();
    reviewTakes.clear();
}
} // namespace tanvo
