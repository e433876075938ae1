#pragma once

#include <juce_graphics/juce_graphics.h>

#include "editor/frame/EditorSession.h"
#include "editor/matrix/RecordRangeModel.h"

namespace tanvo::editor::matrix
{
/** The record range over the matrix grid as the window shows it: the handle being dragged, which
    kind of handle the pointer is over, and the handles' eased glows. Says when handles and the
    reset box can be used; the editor changes the range and the REC START from what it returns. */
class RecordRangeOverlay
{
public:
    /** What a press on the grid's surroundings did. */
    enum class Press
    {
        none,       // not the overlay's
        reset,      // the reset box: back to the whole matrix
        dragStart   // a handle grabbed: the drag has begun
    };

    /** The darkened cells, handles and boxes; nothing in take review, another source or without a grid. */
    void paint (juce::Graphics& g, juce::Rectangle<int> grid, const EditorSession& session) const;

    /** Whether the point is in the reset box while the range can be reset. */
    bool hitsResetBox (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const;

    /** The handle under the point when handles can be grabbed (a full matrix with samples, live
        source, capture off, no matrix playback), else recordrange::noHandle. */
    int findHandle (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const;

    /** Notes which kind of handle is under the pointer; true when that changed (repaint). */
    bool mouseMove (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session);
    bool isOverHandle() const noexcept { return columnHover || rowHover; }

    /** A press outside take review: the reset box first, else a handle, which starts a drag. */
    Press mouseDown (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session);

    /** The range the held handle makes of the session's range at the point. */
    ClampRange drag (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session) const;

    /** Lets go of the handle and notes the hover at the point; true when a repaint is needed. */
    bool mouseUp (juce::Point<float> point, juce::Rectangle<int> grid, const EditorSession& session);

    /** One poll step of the glows towards the hovered or dragged handles; true when they moved. */
    bool tick() noexcept;

    bool isDragging() const noexcept { return dragHandle != recordrange::noHandle; }
    int getDragHandle() const noexcept { return dragHandle; }
    /** The column and row handles' glows, 0..1. */
    juce::Point<float> getGlowLevels() const noexcept { return { columnGlow, rowGlow }; }

private:
    int dragHandle = recordrange::noHandle;
    bool columnHover = false, rowHover = false;
    float columnGlow = 0.0f, rowGlow = 0.0f;
};
} // namespace tanvo::editor::matrix
