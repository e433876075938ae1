#pragma once

#include <juce_graphics/juce_graphics.h>

#include "session/CellTable.h"

/* The record range on the matrix grid: where its handles, corner box and reset box sit, which
   handle a point grabs, what a drag makes of the range, and how the overlay is drawn. All in
   design units, from the grid rectangle and the matrix size; no editor state. */
namespace tanvo::editor::matrix::recordrange
{
/** The handle being dragged or found: none, the first or end column, the first or end row. */
enum Handle
{
    noHandle = 0,
    firstColumnHandle = 1,
    endColumnHandle = 2,
    firstRowHandle = 3,
    endRowHandle = 4
};

inline bool isColumnHandle (int kind) noexcept { return kind == firstColumnHandle || kind == endColumnHandle; }
inline bool isRowHandle (int kind) noexcept { return kind == firstRowHandle || kind == endRowHandle; }

/** A rectangle that holds points from its left and top up to, not including, its right and bottom. */
struct HalfOpenBox
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool contains (juce::Point<float> p) const noexcept { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

struct Geometry
{
    float columnLineY = 0.0f;          // the column handles' line, above the grid
    float rowLineX = 0.0f;             // the row handles' line, right of the grid
    juce::Rectangle<float> cornerBox;  // drawn where the two lines would meet
    juce::Rectangle<float> resetBox;   // the reset box's hit area around it
    HalfOpenBox columnZone, rowZone;   // where the column / row handles can be grabbed
};

Geometry makeGeometry (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range) noexcept;

bool isFull (const ClampRange& range, int columns, int rows) noexcept;

/** The handle under the point by position alone (the editor checks when handles can be grabbed):
    the column handles win where both zones meet unless the point is nearer to the row line. */
int findHandle (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range, juce::Point<float> point) noexcept;

/** The range after dragging the handle to the point: the dragged bound snaps to the nearest cell
    edge and keeps at least one column and one row in the range. */
ClampRange dragRange (juce::Rectangle<int> grid, int columns, int rows, const ClampRange& range, int kind,
                      juce::Point<float> point) noexcept;

/** The REC START cell kept inside the range: the cell itself when the range holds it, else the
    range's first cell (also when no REC START is set). */
juce::Point<int> recStartInside (const ClampRange& range, int column, int row) noexcept;

/** The RECORD RANGE question's text for the REC START cell. */
juce::String dialogMessage (int column, int row);

/** One poll step of a handle glow towards 1 (hovered or dragged) or 0. */
float easeHandleGlow (float level, bool lit) noexcept;

struct PaintState
{
    int columns = 1, rows = 1;
    ClampRange range;
    bool hasSamples = false, matrixFull = false;
    float columnGlow = 0.0f, rowGlow = 0.0f;   // the eased hover levels, 0..1
};

/** The overlay over the grid: the cells outside the range darkened, the handles, the corner box
    and, on a full matrix with a partial range, the range's outline. */
void paint (juce::Graphics& g, juce::Rectangle<int> grid, const PaintState& state);
} // namespace tanvo::editor::matrix::recordrange
