/*
 * Turns recording state into what the recording and review controls show, and keeps no state of
 * its own between calls. Button positions, captions and enabled flags are computed from one set of
 * inputs, and cell selection and dropout takes from plain counts and cell data. Cells count down
 * each column before moving to the next, and both selection functions rely on that order. For the
 * REC button, chooseRecordButtonLook decides icon, accent and opacity, and paintRecordButtonFace
 * draws that result, with hover, bracket strength and pulse time supplied by the caller.
 */
#include "editor/matrix/LiveRecordingModel.h"

#include <algorithm>

namespace tanvo::editor::matrix::liverecording
{
namespace
{
juce::String symbol (juce::juce_wchar c)
{
    return juce::String::charToString (c);
}
} // namespace

ReviewButtons computeReviewButtons (const ReviewInputs& in)
{
    ReviewButtons b;
    // A hit still in progress counts as capturing even when no longer armed, so the editing
    // buttons stay disabled until it ends.
    const auto capturing = in.armed || in.hitInProgress;
    // When the takes can be distributed, the four editing buttons move down 33 px to make room for
    // the wide ACCEPT and STOP buttons.
    const auto d = in.readyToDistribute ? 33 : 0;
    const auto& v = in.velocityBox;
    const auto& r = in.roundRobinBox;
    const auto& t = in.retriggerBox;

    b[retake].bounds = v.translated (0, d);
    b[retakeMode].bounds = v.translated (77, d);
    b[deleteTake].bounds = r.translated (0, d);
    b[undo].bounds = r.translated (77, d);

    if (in.readyToDistribute)
    {
        // These two use the unshifted boxes, ACCEPT at the retrigger box and STOP at the velocity
        // box, which RETAKE has just left.
        b[pauseOrAccept].bounds = { t.getX(), t.getY(), 150, t.getHeight() };
        b[stop].bounds = { v.getX(), v.getY(), 150, v.getHeight() };
    }
    else
    {
        b[pauseOrAccept].bounds = t.translated (77, 0);
        b[stop].bounds = t;
    }

    // Works while armed, as PAUSE, and when nothing is being captured, as CONTINUE or ACCEPT. It
    // is off while a pause is pending or an unarmed hit is still finishing.
    b[pauseOrAccept].enabled = ! in.pausePending && (in.armed || ! in.hitInProgress);
    b[retake].enabled = ! capturing && in.selectedHasSample;
    b[retakeMode].enabled = ! capturing;
    b[deleteTake].enabled = ! capturing && in.selectedHasSample;
    b[undo].enabled = ! capturing && in.canUndo;
    b[stop].enabled = ! in.pausePending;

    // Capturing is tested first, so the caption reads PAUSE even when the takes are ready to
    // distribute; the help text below follows the same order.
    if (capturing)
        b[pauseOrAccept].caption = symbol (0x2161) + " PAUSE";
    else if (in.readyToDistribute)
        b[pauseOrAccept].caption = "ACCEPT & DISTRIBUTE";
    else
        b[pauseOrAccept].caption = symbol (0x25b6) + " CONTINUE";

    b[retake].caption = "RETAKE";
    b[retakeMode].caption = in.fromHere ? "FROM HERE" : "ONE CELL";
    b[deleteTake].caption = "DELETE";
    b[undo].caption = "UNDO";
    b[stop].caption = symbol (0x25a0) + " STOP";

    b[pauseOrAccept].help = in.readyToDistribute && ! capturing
                                ? "Accept and distribute permanently. Review history will be cleared."
                                : "Pause after the current tail, or resume the unfinished recording operation.";
    b[retake].help = "Replace the selected take, or record from it to the end when FROM HERE is selected.";
    b[retakeMode].help = "Click to switch RETAKE between one cell and all cells from the selection to the end, down columns.";
    b[deleteTake].help = "Delete only the selected recording. Cancels an unfinished retake range.";
    b[undo].help = "Undo the last captured hit, replacement or deletion. Cancels an unfinished retake range.";
    b[stop].help = "Finish the current hit and return to the original controls. Recordings and undo history are kept.";

    b[pauseOrAccept].colour = capturing ? captureOrange : idleGold;
    b[stop].colour = captureOrange;

    // This runs last because it narrows the flags set above: it can disable a button but never
    // enable one. Outside review mode, or while an operation runs, all of them are disabled.
    for (auto& button : b)
    {
        button.visible = in.reviewMode;
        button.enabled = button.enabled && in.reviewMode && ! in.operationRunning;
    }

    return b;
}

juce::String reviewText (int filled, int cellCount)
{
    return "REVIEW " + juce::String (filled) + " / " + juce::String (cellCount);
}

DropoutTakes findDropoutTakes (const std::array<CellInfo, tanvo::cellCount>& cells, int columns, int rows)
{
    std::array<int, tanvo::cellCount> touched {};
    int count = 0;

    // Limiting both counts to the matrix maximum keeps the cell index inside the array when larger
    // values are passed.
    for (int column = 0; column < juce::jmin (columns, tanvo::maxColumns); ++column)
        for (int row = 0; row < juce::jmin (rows, tanvo::maxRows); ++row)
            if (const auto& cell = cells[(size_t) tanvo::cellIndex (column, row)]; cell.hasSample && cell.touchedByDropout)
                touched[(size_t) count++] = cell.takeNumber;

    const auto named = juce::jmin (count, DropoutTakes::namedAtMost);
    // Only the takes to be named need sorting; count still covers all those touched. If two could
    // be named, takes 9, 4 and 7 would give count 3 and the lowest takes 4 and 7.
    std::partial_sort (touched.begin(), touched.begin() + named, touched.begin() + count);

    DropoutTakes takes;
    takes.count = count;
    std::copy (touched.begin(), touched.begin() + named, takes.lowest.begin());
    return takes;
}

std::optional<juce::Point<int>> nextCellInRecordingOrder (int filled, int columns, int rows) noexcept
{
    // Testing rows first rules out the division by zero below. A full matrix has no next cell.
    if (rows <= 0 || filled < 0 || filled >= columns * rows)
        return std::nullopt;

    // With 4 rows and 3 columns, 5 filled cells lead to column 1, row 1, and 12 filled cells give
    // no result.
    return juce::Point<int> (filled / rows, filled % rows);
}

std::optional<juce::Point<int>> chooseReviewSelection (int filled, int columns, int rows, int newestTake,
                                                      const std::function<int (int, int)>& takeNumberAt)
{
    if (filled <= 0 || rows <= 0 || columns <= 0)
        return std::nullopt;

    // The fallback is the last filled cell, with filled limited to the matrix size. With 4 rows, 5
    // filled cells give index 4, which is column 1, row 0.
    const auto last = juce::jmin (filled, columns * rows) - 1;
    auto chosen = juce::Point<int> (last / rows, last % rows);

    // The cell holding the newest take replaces the fallback. The search runs on after a match, so
    // if several cells report that number, the last one in row order wins. Without a positive take
    // number or a callback the fallback stands.
    if (newestTake > 0 && takeNumberAt != nullptr)
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                if (takeNumberAt (column, row) == newestTake)
                    chosen = { column, row };

    return chosen;
}

//============================================================================== REC button
RecordButtonLook chooseRecordButtonLook (const RecordButtonInputs& in)
{
    RecordButtonLook look;
    look.opacity = in.enabled ? 1.0f : 0.3f;
    // Playback alone is enough. Otherwise the button must be fully idle, with nothing armed,
    // paused, pending or stopped in review, and both the matrix and the clamp range must be full.
    look.finished = in.playbackActive
                    || (! in.armed && ! in.punchPaused && ! in.pausePending && ! in.recStartPending && ! in.reviewStopped
                        && in.hasSamples && in.matrixFull && in.clampRangeFull);
    look.accent = look.finished || in.readyToDistribute ? recordGreen : recordRed;

    // Finished outranks armed, and armed outranks a punch pause, so with several flags set the
    // earliest branch decides the icon.
    if (look.finished)
        look.icon = in.playbackActive ? RecordIcon::square : RecordIcon::triangle;
    else if (in.armed)
        look.icon = RecordIcon::pauseBars;
    else if (in.punchPaused)
        look.icon = RecordIcon::pausedBars;
    else
        look.icon = RecordIcon::dot;

    return look;
}

void paintRecordButtonFace (juce::Graphics& g, juce::Rectangle<float> bounds, const RecordButtonLook& look, bool hovered,
                            float bracketStrength, double pulseMs)
{
    if (bounds.isEmpty())
        return;

    // The opacity scales the coloured layers while the black base stays opaque, so a disabled
    // button fades towards black.
    const auto t = look.opacity;
    const auto body = bounds.reduced (0.5f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (body, 3.0f);

    if (hovered)
    {
        g.setColour (look.accent.withAlpha (0.12f * t));
        g.fillRoundedRectangle (body, 3.0f);
    }

    g.setColour (look.accent.withAlpha (t));
    g.drawRoundedRectangle (body, 3.0f, 1.0f);

    // Icons have fixed pixel sizes around the centre and don't scale with the bounds.
    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();
    juce::Path icon;

    switch (look.icon)
    {
        case RecordIcon::square:
            icon.addRoundedRectangle (cx - 8.0f, cy - 8.0f, 16.0f, 16.0f, 2.0f);
            break;

        case RecordIcon::triangle:
            icon.addTriangle (cx - 6.0f, cy - 9.0f, cx + 9.0f, cy, cx - 6.0f, cy + 9.0f);
            break;

        case RecordIcon::pauseBars:
            icon.addRoundedRectangle (cx - 8.0f, cy - 8.0f, 5.0f, 16.0f, 1.0f);
            icon.addRoundedRectangle (cx + 3.0f, cy - 8.0f, 5.0f, 16.0f, 1.0f);
            break;

        case RecordIcon::pausedBars:
            icon.addRoundedRectangle (cx - 7.0f, cy - 9.0f, 5.0f, 18.0f, 1.5f);
            icon.addRoundedRectangle (cx + 2.0f, cy - 9.0f, 5.0f, 18.0f, 1.5f);
            break;

        case RecordIcon::dot:
            icon.addEllipse (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f);
            break;
    }

    if (look.finished)
    {
        g.setColour (look.accent.withAlpha (t));
        g.fillPath (icon);
    }
    else if (look.icon == RecordIcon::pauseBars)
    {
        // p swings between 0 and 1 about every 628 ms, since the sine completes a turn when 0.01 *
        // pulseMs grows by two pi. The glow's alpha runs from 0.34 to 0.72 and its radius from 5
        // to 12 px. The caller has to repaint with an advancing time for this to move.
        const auto p = (float) (0.5 + 0.5 * std::sin (0.01 * pulseMs));
        const auto glow = recordRed.withAlpha ((0.34f + 0.38f * p) * t);
        juce::DropShadow (glow, juce::roundToInt (5.0f + 7.0f * p), {}).drawForPath (g, icon);
        g.setColour (recordRed.interpolatedWith (captureOrange, 0.18f * p).withAlpha (t));
        g.fillPath (icon);
    }
    else
    {
        // The fill is red whatever the accent, so a button ready to distribute shows a red icon
        // inside a green outline.
        g.setColour (recordRed.withAlpha (t));
        g.fillPath (icon);
    }

    if (bracketStrength > 0.0f)
    {
        const auto h = juce::jmin (1.0f, bracketStrength);
        // The brackets close in as they strengthen: half their span is 10 px at full strength and
        // nears 11.5 px as the strength approaches zero.
        const auto half = 0.5f * (20.0f + 3.0f * (1.0f - h));
        const auto arm = 4.5f;
        const auto l = cx - half, r = cx + half, top = cy - half, bottom = cy + half;
        juce::Path brackets;
        // dx and dy point from the corner towards the inside, so one helper draws all four: the
        // top left one starts 4.5 px to the right, runs to the corner and then 4.5 px down.
        const auto corner = [&brackets, arm] (float x, float y, float dx, float dy)
        {
            brackets.startNewSubPath (x + dx * arm, y);
            brackets.lineTo (x, y);
            brackets.lineTo (x, y + dy * arm);
        };
        corner (l, top, 1.0f, 1.0f);
        corner (r, top, -1.0f, 1.0f);
        corner (l, bottom, 1.0f, -1.0f);
        corner (r, bottom, -1.0f, -1.0f);
        g.setColour (recordRed.withAlpha (t * h));
        g.strokePath (brackets, juce::PathStrokeType (1.5f));
    }
}
} // namespace tanvo::editor::matrix::liverecording
