/*
 * Decides from the session's state whether the record range is shown and can be grabbed, and
 * passes the geometry to the recordrange functions. mouseDown stores the handle it finds, drag
 * uses it for each new point, and mouseUp lets go of it. drag changes neither the session nor the
 * overlay, so the caller has to store the returned range for the next call to build on it. Hover
 * flags and the held handle together set the targets that tick eases the glows towards.
 */
#include "editor/matrix/RecordRangeOverlay.h"

namespace tanvo::editor::matrix
{
void RecordRangeOverlay::paint (juce::Graphics& g, juce::Rectangle<int> grid, const EditorSession& session) const
{
    if (session.reviewing || grid.isEmpty() || session.sourceMode != 0)
        return;

    recordrange::PaintState s;
    s.columns = session.capture.columns;
    s.rows = session.rows;
    s.range = session.clampRange;
    s.hasSamples = session.hasRecordedSamples;
    s.matrixFull = session.capture.matrixFull;
    s.columnGlow = columnGlow;
    s.rowGlow = rowGlow;
    recordrange::paint (g, grid, s);
}

bool RecordRangeOverlay::hitsResetBox (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const
{
    // Unlike findHandle, this does not ask for a full matrix, so a partial range can be reset
    // before its handles can be grabbed.
    if (session.sourceMode != 0 || session.capture.armed || session.matrixPlaybackActive || ! session.hasRecordedSamples
        || session.clampRangeFull)
        return false;

    const auto geometry = recordrange::makeGeometry (grid, session.capture.columns, session.rows, session.clampRange);
    return geometry.resetBox.contains (point);
}

int RecordRangeOverlay::findHandle (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const
{
    if (session.sourceMode != 0 || session.capture.armed || session.matrixPlaybackActive || grid.isEmpty()
        || ! session.capture.matrixFull || ! session.hasRecordedSamples)
        return recordrange::noHandle;

    return recordrange::findHandle (grid, session.capture.columns, session.rows, session.clampRange, point);
}

bool RecordRangeOverlay::mouseMove (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session)
{
    const auto kind = findHandle (point, grid, session);
    const auto column = recordrange::isColumnHandle (kind), row = recordrange::isRowHandle (kind);

    // Just the kind is remembered, so moving from the first to the end handle of the same line
    // reports no change.
    if (column == columnHover && row == rowHover)
        return false;

    columnHover = column;
    rowHover = row;
    return true;
}

RecordRangeOverlay::Press RecordRangeOverlay::mouseDown (juce::Point<float> point, juce::Rectangle<int> grid,
                                                         const EditorSession& session)
{
    // The reset box can overlap the handle zones when the range reaches the grid's top right
    // corner, so the order of the two tests decides who gets the press.
    if (hitsResetBox (point, grid, session))
        return Press::reset;

    const auto kind = findHandle (point, grid, session);

    if (kind == recordrange::noHandle)
        return Press::none;

    dragHandle = kind;
    return Press::dragStart;
}

ClampRange RecordRangeOverlay::drag (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const
{
    return recordrange::dragRange (grid, session.capture.columns, session.rows, session.clampRange, dragHandle, point);
}

bool RecordRangeOverlay::mouseUp (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session)
{
    const auto wasDragging = isDragging();
    dragHandle = recordrange::noHandle;
    // Called as its own statement because inside the || below it would be skipped after a drag,
    // leaving the hover flags as they were before it.
    const auto hoverChanged = mouseMove (point, grid, session);
    return wasDragging || hoverChanged;
}

bool RecordRangeOverlay::tick() noexcept
{
    // The held handle counts as well as the hover, so its line stays lit when the pointer leaves
    // the zone during a drag.
    const auto column = recordrange::easeHandleGlow (columnGlow, columnHover || recordrange::isColumnHandle (dragHandle));
    const auto row = recordrange::easeHandleGlow (rowGlow, rowHover || recordrange::isRowHandle (dragHandle));

    if (column == columnGlow && row == rowGlow)
        return false;

    columnGlow = column;
    rowGlow = row;
    return true;
}
} // namespace tanvo::editor::matrix
