#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

#include "editor/importreview/ImportReviewModel.h"

namespace tanvo::editor::importreview
{
/** Where the import review puts its panels and controls, for a component of the given size. All
    lengths are pixels of the component; s = width / 700 limited to 1..2. */
struct ImportReviewLayout
{
    float s = 1.0f;
    juce::Rectangle<int> panel, content, header, waveformBounds, matrixPreviewBounds, reviewControlsBounds, hitInfoBounds;
    /** ZOOM-, ZOOM+, FIT, AUDITION. */
    std::array<juce::Rectangle<int>, 4> iconButtons;
    /** EXCLUDE, AUTO, VEL-, VEL+, RR-, RR+. */
    std::array<juce::Rectangle<int>, 6> layoutButtons;
    /** The amount knob, then the target knob. */
    std::array<juce::Rectangle<int>, 2> knobs;
    /** CANCEL, CONFIRM IMPORT. */
    std::array<juce::Rectangle<int>, 2> footerButtons;

    static float scaleForWidth (int width) noexcept;
    static ImportReviewLayout compute (juce::Rectangle<int> localBounds);
};

/** The part of the waveform panel that shows the wave (and takes presses and the wheel). */
juce::Rectangle<float> importWaveArea (juce::Rectangle<int> waveformBounds, float s) noexcept;

/** The cells' grid inside the matrix preview. */
juce::Rectangle<float> importMatrixGrid (juce::Rectangle<int> matrixPreviewBounds, float s) noexcept;

/** The cell under a point: (-1, -1) without a layout or, unless clamping, outside the grid. */
ReviewCell importCellAt (juce::Rectangle<float> grid, int columns, int rows, juce::Point<float> point, bool clamp) noexcept;

/** x of a time in the waveform view. */
inline float importTimeToX (juce::Rectangle<float> wave, double viewStart, double viewEnd, double seconds) noexcept
{
    return wave.getX() + (float) ((seconds - viewStart) / juce::jmax (viewEnd - viewStart, 0.001)) * wave.getWidth();
}

/** The velocity layer's colour: cyan for the first column to orange for the last. */
juce::Colour importVelocityColumnColour (int column, int columns) noexcept;
} // namespace tanvo::editor::importreview
