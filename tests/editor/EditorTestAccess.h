#pragma once

// What tests reach inside the editor that the application itself does not use.

#include "PluginEditor.h"

struct TanvoEditorTestAccess
{
    /** The random order of matrix playback, seeded by tests so that renders repeat exactly. */
    static juce::Random& playbackRandom (TanvoAudioProcessorEditor& editor) noexcept { return editor.playbackRandom; }

    /** What the poll's slow pass compares to decide whether to repaint the editor. */
    static tanvo::editor::frame::RepaintPlanner::Region describeOwnPaint (TanvoAudioProcessorEditor& editor)
    {
        return editor.describeOwnPaint();
    }

    /** Runs the editor's long operations behind the processing overlay. */
    static tanvo::editor::BackgroundOperationRunner& runner (TanvoAudioProcessorEditor& editor) noexcept { return editor.runner; }

    /** The record range overlay: the handle being dragged and the handles' glows. */
    static const tanvo::editor::matrix::RecordRangeOverlay& recordRange (const TanvoAudioProcessorEditor& editor) noexcept
    {
        return editor.recordRange;
    }
};
