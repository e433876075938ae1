#pragma once

#include "ImageProbes.h"
#include "PluginEditor.h"

#include <cmath>

namespace tanvo::test
{
/** Mouse events at design points, and the places of the handles on the editor's grid. */
struct RangePointer
{
    explicit RangePointer (TanvoAudioProcessorEditor& e) : editor (e) {}

    juce::MouseEvent at (juce::Point<float> design, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return tanvo::test::mouseEventAt (editor, design * editor.getUiScaleFactor(), mods);
    }

    void press (juce::Point<float> p) { editor.mouseDown (at (p)); }
    void drag (juce::Point<float> p) { editor.mouseDrag (at (p)); }
    void release (juce::Point<float> p) { editor.mouseUp (at (p)); }
    void move (juce::Point<float> p) { editor.mouseMove (at (p, {})); }

    void dragHandle (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        drag ((from + to) / 2.0f);
        drag (to);
        release (to);
    }

    juce::Rectangle<float> cell (int column, int row) const { return editor.getCellBounds (grid(), column, row); }
    juce::Rectangle<int> grid() const { return editor.getLayout().matrixGrid; }
    float columnLine() const { return std::round ((float) grid().getY() - 4.0f) - 0.5f; }
    float rowLine() const { return std::round ((float) grid().getRight() + 4.0f) - 0.5f; }
    juce::Point<float> columnHandle (float x) const { return { x, columnLine() }; }
    juce::Point<float> rowHandle (float y) const { return { rowLine(), y }; }
    juce::Point<float> resetBox() const { return { rowLine() + 0.5f, columnLine() + 0.5f }; }

    TanvoAudioProcessorEditor& editor;
};

/** A full 5 x 5 matrix's range dragged to columns 2-4 and rows 2-5 with the handles (grabbed
    clear of the reset box at the corner), the pointer left resting on the column handles. */
inline void dragFiveByFiveRange (TanvoAudioProcessorEditor& editor)
{
    RangePointer m (editor);
    m.dragHandle (m.columnHandle (m.cell (0, 0).getX() + 3.0f), m.columnHandle (m.cell (1, 0).getX() + 2.0f));
    m.dragHandle (m.columnHandle (m.cell (4, 0).getRight() - 12.0f), m.columnHandle (m.cell (4, 0).getX() + 2.0f));
    m.dragHandle (m.rowHandle (m.cell (0, 0).getY() + 12.0f), m.rowHandle (m.cell (0, 1).getY() + 2.0f));
    m.move (m.columnHandle (m.cell (2, 0).getCentreX()));
}
} // namespace tanvo::test
