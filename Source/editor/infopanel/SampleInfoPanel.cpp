/*
 * Paints the sample info panel from a state struct and records in HitBoxes where the parts that
 * react to the mouse ended up. paintPanel empties the boxes, computes the layout, paints the frame
 * and tabs and then one of three bodies: Dynamics, tuner or sample. The Dynamics and tuner bodies
 * and the waveform are drawn by callbacks, so this code decides just their areas. A box that stays
 * empty belongs to something not drawn in this paint. The functions at the end build the value
 * texts from plain numbers and do not depend on the panel state.
 */
#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/look/ClippedLayers.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
namespace
{
const juce::Colour lightText { 0xfff1ead7 };
const juce::Colour recordingsText { 0xffd5bf7a };
const juce::Colour statusText { 0xff86c1d9 };

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

bool isLabel (Control c) noexcept { return c == startLabel || c == tailLabel; }
bool isDivider (Control c) noexcept { return c == firstDivider || c == secondDivider; }

// The grip's width serves for both directions, so the grip is treated as a square. With an inner
// size of 8 the dot at (2, 6) is drawn, as 2.5 + 6.5 reaches 8, while the one at (2, 4) is not.
void paintGrip (juce::Graphics& g, juce::Rectangle<float> grip, juce::Colour colour, bool hovered)
{
    g.setColour (hovered ? colour.brighter (0.28f) : colour.withAlpha (0.82f));
    const auto inner = grip.reduced (2.0f);
    const auto size = inner.getWidth();

    // Dots on every second unit inside the triangle along the bottom and right edges.
    for (float y = 0.0f; y < size; y += 2.0f)
        for (float x = 0.0f; x < size; x += 2.0f)
            if ((x + 0.5f) + (y + 0.5f) >= size)
                g.fillRect (inner.getX() + x, inner.getY() + y, 1.0f, 1.0f);
}

void paintTab (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& label, bool shown, juce::Colour colour)
{
    const auto outlineAlpha = shown ? 0.95f : 0.45f;
    g.setColour (colour.withAlpha (shown ? 0.25f : 0.08f));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (colour.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (box, 2.0f, 1.0f);
    g.setFont (boldFont (11.0f));
    g.drawFittedText (label, box.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

// The diagonal joins corners of the square around the circle, so its ends stand out beyond the
// circle. A box of 20 by 10 gives a diameter of 8, which keeps the whole symbol inside the box.
juce::Path fallbackPolaritySymbol (juce::Rectangle<float> box)
{
    juce::Path p;
    const auto d = juce::jmin (box.getWidth(), box.getHeight()) * 0.8f;
    const auto circle = box.withSizeKeepingCentre (d, d);
    p.addEllipse (circle);
    p.startNewSubPath (circle.getBottomLeft());
    p.lineTo (circle.getTopRight());
    return p;
}

// Dividers and labels return before the faces are read, so the hover and active looks apply to the
// remaining controls alone.
void paintControl (juce::Graphics& g, Control control, juce::Rectangle<float> box, const PanelState& s)
{
    if (box.isEmpty())
        return;

    const auto colour = s.slotColour;

    if (isDivider (control))
    {
        g.setColour (colour.withAlpha (0.42f));
        g.drawLine (box.getCentreX(), box.getY() + 2.0f, box.getCentreX(), box.getBottom() - 2.0f, 0.8f);
        return;
    }

    if (isLabel (control))
    {
        g.setColour (lightText.withAlpha (0.65f));
        g.setFont (boldFont (9.0f));
        g.drawFittedText (control == startLabel ? "START" : "TAIL", box.toNearestInt(), juce::Justification::centred, 1, 0.55f);
        return;
    }

    const auto& face = s.faces[(size_t) control];
    // Hover is worked out from the box of this paint and the mouse position in the state, so it
    // needs no stored hit box.
    const auto hovered = face.hoverEnabled && box.contains (s.mouse);
    const auto active = face.active;
    const auto fill = active ? (hovered ? 0.25f : 0.18f) : (hovered ? 0.1f : 0.045f);
    const auto outline = active ? (hovered ? 1.0f : 0.92f) : (hovered ? 0.72f : 0.46f);

    g.setColour (colour.withAlpha (fill));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (colour.withAlpha (outline));
    g.drawRoundedRectangle (box, 2.0f, (hovered || active) ? 1.0f : 0.65f);

    if (control == polarityButton)
    {
        // The symbol's strength follows the polarity itself, whereas the frame around it follows
        // the face's active flag.
        const auto alpha = s.polarityInverted ? 1.0f : (hovered ? 0.82f : 0.58f);
        const auto symbolBox = box.reduced (4.0f, 2.0f);

        if (s.polarityIcon != nullptr)
        {
            // The colours are replaced in a copy, because the replacement is lasting: the icon in
            // the state must keep its black and white for a later paint in another slot colour.
            auto icon = s.polarityIcon->createCopy();
            icon->replaceColour (juce::Colours::black, colour);
            icon->replaceColour (juce::Colours::white, colour);
            drawWithinClipped (g, *icon, symbolBox, juce::RectanglePlacement::centred, alpha);
        }
        else
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (fallbackPolaritySymbol (symbolBox), juce::PathStrokeType (0.9f));
        }
        return;
    }

    g.setFont (boldFont (9.0f));
    g.drawFittedText (face.label, box.toNearestInt(), juce::Justification::centred, 1, 0.55f);
}
} // namespace

// The grip, tabs and range text keep their boxes, since they belong to the frame and not to the
// sample body.
void HitBoxes::clearWaveform() noexcept
{
    waveformArea = offsetBox = endBox = fadeBox = {};
    controls.fill ({});
}

// The order of the tests decides when several flags are set: a pending pause wins over an armed
// capture, and an armed capture over a full matrix.
juce::String statusLine (const PanelState& s)
{
    if (! s.reviewing)
        return juce::String (s.rangeCells) + " CELLS";

    if (s.pausePending)
        return "FINISHING HIT...";

    if (s.captureArmed)
        return "RECORDING IN ORDER";

    return s.matrixFull ? "CHECK, THEN ACCEPT" : "PAUSED - REVIEW OR CONTINUE";
}

namespace
{
// Background, border, resize grip and the tab row with the range text.
void paintFrameAndTabs (juce::Graphics& g, const PanelState& s, const PanelLayout& l, HitBoxes& boxes)
{
    const auto colour = s.slotColour;
    g.setColour (juce::Colours::black.withAlpha (0.88f));
    g.fillRoundedRectangle (s.panel, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (s.panel, 4.0f, 1.0f);

    boxes.grip = l.grip;
    paintGrip (g, boxes.grip, colour, s.gripHovered);

    boxes.tabs = l.tabs;
    paintTab (g, boxes.tabs[0], s.punchMode ? "TUNER" : "WAVEFORM", ! s.dynamicsTab, colour);
    paintTab (g, boxes.tabs[1], "DYNAMICS", s.dynamicsTab, colour);

    if (! l.tabRowRest.isEmpty() && s.rangeText.isNotEmpty())
    {
        const auto font = juce::Font (11.0f);
        // The box is cut to the text plus 2 units, so that the mouse finds the text and not the
        // empty rest of the row: a text 80 wide in a row of 200 gives a box of 82. A longer text
        // is held to the row's width.
        boxes.rangeText = l.tabRowRest.withWidth (juce::jmin (l.tabRowRest.getWidth(), font.getStringWidthFloat (s.rangeText) + 2.0f));
        g.setColour (colour.withAlpha (0.9f));
        g.setFont (font);
        g.drawText (s.rangeText, boxes.rangeText, juce::Justification::centredLeft, false);
    }
}

// The recordings count while reviewing and the status line outside the tuner.
void paintStatusLines (juce::Graphics& g, const PanelState& s, const PanelLayout& l)
{
    // The layout decides which of the two lines exist in the current mode; an empty rectangle
    // means that the line is not wanted.
    if (! l.recordingsLine.isEmpty())
    {
        g.setColour (recordingsText);
        g.setFont (juce::Font (11.0f));
        g.drawText ("RECORDINGS " + juce::String (s.filledCells) + " / " + juce::String (s.matrixCells), l.recordingsLine,
                    juce::Justification::centredLeft, true);
    }

    if (! l.statusLine.isEmpty())
    {
        g.setColour (statusText.withAlpha (0.82f));
        g.setFont (juce::Font (9.0f));
        g.drawText (statusLine (s), l.statusLine, juce::Justification::centredLeft, true);
    }
}

// Offset, fade and end values on one line under the waveform of the expanded panel.
void paintValueLine (juce::Graphics& g, const PanelState& s, const PanelLayout& l, HitBoxes& boxes)
{
    const auto valueLine = l.valueLine;
    const auto third = valueLine.getWidth() / 3.0f;
    boxes.offsetBox = valueLine.withWidth (third);
    boxes.fadeBox = s.view == 1 ? juce::Rectangle<float>() : valueLine.withX (valueLine.getX() + third).withWidth (third);
    boxes.endBox = valueLine.withX (valueLine.getX() + 2.0f * third).withWidth (third);

    g.setColour (s.slotColour.withAlpha (0.78f));
    g.setFont (boldFont (10.0f));
    g.drawText (s.offsetText, boxes.offsetBox, juce::Justification::centredLeft, true);

    if (! boxes.fadeBox.isEmpty())
        g.drawText (s.fadeText, boxes.fadeBox, juce::Justification::centred, true);

    g.drawText (s.endText, boxes.endBox, juce::Justification::centredRight, true);
}

// Header, waveform, values, control rows and the format line of the slot's sample (or why there is none).
void paintSampleBody (juce::Graphics& g, const PanelState& s, const PanelLayout& l, HitBoxes& boxes, const AreaPainter& paintWaveformArea)
{
    const auto colour = s.slotColour;

    // Returning here leaves the waveform, value and control boxes empty, as paintPanel has reset
    // them, so nothing of a previous sample can be hit.
    if (! s.hasAudio)
    {
        g.setColour (colour.withAlpha (0.52f));
        g.setFont (juce::Font (11.0f));
        g.drawText ("NO SAMPLE FOR SLOT " + juce::String (s.selectedSlot + 1), l.body, juce::Justification::centred, true);
        return;
    }

    boxes.waveformArea = l.waveformArea;

    g.setColour (colour.withAlpha (0.92f));
    g.setFont (juce::Font (11.0f));
    g.drawText (s.headerText, l.header, juce::Justification::centredLeft, true);

    if (paintWaveformArea != nullptr && ! boxes.waveformArea.isEmpty())
        paintWaveformArea (g, boxes.waveformArea);

    if (! l.valueLine.isEmpty())
        paintValueLine (g, s, l, boxes);

    // The rows name the controls that belong to the current layout. A control missing from them
    // gets neither a painted face nor a hit box.
    for (const auto& row : l.rows)
        for (auto c : row)
        {
            boxes.controls[(size_t) c] = l.controls[(size_t) c];
            paintControl (g, c, l.controls[(size_t) c], s);
        }

    g.setColour (lightText.withAlpha (0.7f));
    g.setFont (juce::Font (8.5f));
    g.drawText (s.formatText, l.formatLine, juce::Justification::centredLeft, true);
}
} // namespace

void paintPanel (juce::Graphics& g, const PanelState& s, HitBoxes& boxes, const AreaPainter& paintWaveformArea,
                 const AreaPainter& paintDynamicsArea, const AreaPainter& paintTunerBody)
{
    // This must come before the check for an empty panel: a hidden panel then leaves no boxes
    // behind that could still react to the mouse.
    boxes = {};

    if (s.panel.isEmpty())
        return;

    const auto l = layoutPanel ({ s.panel, s.expanded, s.dynamicsTab, s.punchMode, s.reviewing, s.hasAudio });
    paintFrameAndTabs (g, s, l, boxes);

    // The Dynamics tab is tested before punch mode, so it covers the tuner too, and it returns
    // before the status lines are painted.
    if (s.dynamicsTab)
    {
        if (paintDynamicsArea != nullptr)
            paintDynamicsArea (g, l.body);

        return;
    }

    paintStatusLines (g, s, l);

    if (s.punchMode)
    {
        // The tuner body is drawn after the status lines. Without a callback the area stays blank,
        // but the frame and tabs are still painted and hit.
        if (paintTunerBody != nullptr)
            paintTunerBody (g, l.body);

        return;
    }

    paintSampleBody (g, s, l, boxes, paintWaveformArea);
}

//============================================================================== texts
juce::String formatSampleLength (double ms)
{
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";

    return juce::String (juce::roundToInt (ms)) + " ms";
}

// Slot, column and row count from zero and are shown from one, while the take number is shown as
// passed. Slot 0, take 3, column 1, row 0, 250 ms, a pad of 20 and pending read "SL1  #3 V2/RR1
// 250 ms  PAD 20 ms  PENDING". While reviewing, the cell is left out. A negative pad leaves out
// the pad text, but a pad of zero is shown.
juce::String headerLine (int slot, int take, int column, int row, bool reviewing, double lengthMs, int padMs, bool pending)
{
    auto text = "SL" + juce::String (slot + 1) + "  #" + juce::String (take);

    if (! reviewing)
        text << " V" << (column + 1) << "/RR" << (row + 1);

    text << "  " << formatSampleLength (lengthMs);

    if (padMs >= 0)
        text << "  PAD " << padMs << " ms";

    if (pending)
        text << "  PENDING";

    return text;
}

// A draft that differs follows the applied value: 12 with a draft of 15 reads "OFFSET 12>15 P ms",
// and without one "OFFSET 12 ms". The draft number is ignored unless the flag is set.
juce::String offsetValueText (int appliedMs, bool draftDiffers, int draftMs)
{
    auto text = "OFFSET " + juce::String (appliedMs);

    if (draftDiffers)
        text << ">" << draftMs << " P";

    return text + " ms";
}

// Uses the same form as the offset, but the caller's pending flag decides: a pending draft equal
// to the applied value is still shown, as in "FADE 5>5 P ms".
juce::String fadeValueText (int appliedMs, bool pending, int draftMs)
{
    auto text = "FADE " + juce::String (appliedMs);

    if (pending)
        text << ">" << draftMs << " P";

    return text + " ms";
}

juce::String endValueText (bool manual, int appliedMs, bool pending, int draftMs)
{
    // An automatic end returns before the pending flag is read, so a draft does not show up in
    // this form.
    if (! manual)
        return "END AUTO " + juce::String (appliedMs) + " ms";

    auto text = "END " + juce::String (appliedMs);

    if (pending)
        text << ">" << draftMs << " P";

    return text + " ms";
}
} // namespace tanvo::editor::infopanel
