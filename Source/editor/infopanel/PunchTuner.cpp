/*
 * Turns the punch status into a level gauge with a draggable target. The free functions compute
 * the scale, layout and texts without painting; PunchTunerView::paint stores the layout first,
 * then the scale, and its helpers place levels through toX, which reads both. The painted
 * rectangles stay in the view for hit tests and hover texts until the next paint. TargetDrag works
 * apart from the view: a press records the start values, and later moves send new targets to the
 * processor.
 */
#include "editor/infopanel/PunchTuner.h"
#include "editor/infopanel/DynamicsPanelModel.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
namespace punchtuner
{
// Bounds of -30 and -20 give a margin of 0.55 and a scale of -30.55 to -19.45. Equal bounds of -20
// give -20.25 to -19.75, so for finite bounds the scale has a width above zero, which levelToX
// needs for its division.
Scale scaleFor (float lowerBound, float upperBound) noexcept
{
    const auto lo = juce::jmin (lowerBound, upperBound), hi = juce::jmax (lowerBound, upperBound);
    const auto margin = juce::jmax (0.25f, (hi - lo) * 0.055f);
    return { lo - margin, hi + margin };
}

Scale boundsShown (const PunchStatus& punch) noexcept
{
    return punch.dynamicsPending ? Scale { punch.corridorLow, punch.corridorHigh } : Scale { punch.lowerBound, punch.upperBound };
}

// On a scale of -30.55 to -19.45 and a gauge 222 units wide, -25 lies 5.55 of 11.1 dB along, so x
// is 111 units right of the gauge's left edge. A level outside the scale lands on the nearer edge,
// so the position no longer tells its value.
float levelToX (float dB, juce::Rectangle<float> gauge, Scale scale) noexcept
{
    const auto v = juce::jlimit (scale.low, scale.high, dB);
    return gauge.getX() + gauge.getWidth() * (v - scale.low) / (scale.high - scale.low);
}

float dbPerUnit (Scale scale, float gaugeWidth) noexcept
{
    return (scale.high - scale.low) / juce::jmax (gaugeWidth, 1.0f);
}

// Works from the values at the press and not from the previous move, so rounding or a refused move
// does not add up over a drag. A start of -24 moved 20 units right at 0.05 dB per unit gives -23.
float draggedTarget (float startTarget, float pressX, float x, float dbPerUnitAtPress) noexcept
{
    return startTarget + (x - pressX) * dbPerUnitAtPress;
}

Layout layoutBody (juce::Rectangle<int> body, bool expanded,
                   const std::function<juce::Rectangle<int> (juce::Rectangle<int>)>& placeDynamics)
{
    Layout l;
    auto b = body;
    b.removeFromTop (juce::jmin (b.getHeight(), 4));
    juce::Rectangle<int> graphArea;

    // Both halves share the width left after a gap of 7: a width of 407 gives 200 and 200, and an
    // odd unit goes to the Dynamics side.
    if (expanded && b.getWidth() > 380)
    {
        const auto left = b.removeFromLeft ((b.getWidth() - 7) / 2);
        b.removeFromLeft (7);
        l.dynamicsArea = b;
        b = left;

        // The callback may paint as well as report an area, as the one from PunchTunerView::paint
        // does, so it runs once per layout and needs its final area beforehand.
        if (placeDynamics != nullptr)
            graphArea = placeDynamics (l.dynamicsArea);
    }

    const auto m = b.reduced (0, 1);
    // An empty graph area, or no callback at all, drops the alignment although the tuner stays in
    // the left half. The apply box is then left empty, which keeps it from being painted or hit.
    const auto aligned = ! l.dynamicsArea.isEmpty() && ! graphArea.isEmpty();
    l.tunerBox = aligned ? juce::Rectangle<int> (m.getX(), graphArea.getY(), m.getWidth(), graphArea.getHeight()) : m;
    auto o = l.tunerBox.reduced (5, 4);

    if (aligned)
    {
        // The chips sit on the compact panel's first control row, so both panels read as one.
        const auto compact = dynamics::layoutCompactPanel (l.dynamicsArea);
        juce::Rectangle<int> row (m.getX(), compact.band.getY(), m.getWidth(), juce::jmin (compact.band.getHeight(), compact.rowHeight));
        l.stop = row.removeFromLeft (row.getWidth() / 2).reduced (1, 0);
        l.apply = row;

        // 105 is the sum of the rows and gaps below with the gauge slot at its full 55: 12 + 10 +
        // 3 + 55 + 3 + 10 + 12. Half of any surplus is cut from the top to centre them, so a
        // height of 125 loses 10.
        if (o.getHeight() > 105)
            o.removeFromTop ((o.getHeight() - 105) / 2);
    }
    else
    {
        // The chip row may reach to 2 units above the body's lower edge, lower than the inset of
        // the other rows. The limit at the top of o keeps a very low body from pulling that top
        // upwards.
        o.setBottom (juce::jmax (o.getY(), m.getBottom() - 2));
        l.stop = o.removeFromBottom (juce::jmin (o.getHeight(), 15)).reduced (1, 0);
        o.removeFromBottom (juce::jmin (o.getHeight(), 2));
    }

    // Taken before the rows are cut off, because the gauge's height below is worked out from this
    // full height.
    l.content = o;
    l.header = o.removeFromTop (juce::jmin (o.getHeight(), 12));
    l.targetRow = o.removeFromTop (juce::jmin (o.getHeight(), 10));
    o.removeFromTop (juce::jmin (o.getHeight(), 3));
    // The 25 stands for the header, target row and gap above the gauge, so the slot reaches its
    // limit of 55 at a content height of 80. The rows below share what is left, down to no height
    // at all.
    l.gauge = o.removeFromTop (juce::jmin (o.getHeight(), juce::jlimit (8, 55, l.content.getHeight() - 25))).reduced (2, 1);
    o.removeFromTop (juce::jmin (o.getHeight(), 3));
    l.suggestionRow = o.removeFromTop (juce::jmin (o.getHeight(), 10));
    l.boundRow = o.removeFromTop (juce::jmin (o.getHeight(), 12));
    return l;
}

// Column and row fall back separately, so a status with a column but no row mixes the capture
// column with the REC START row.
juce::Point<int> punchCell (const PunchStatus& punch, int recStartColumn, int recStartRow) noexcept
{
    return { punch.column >= 0 ? punch.column : recStartColumn, punch.row >= 0 ? punch.row : recStartRow };
}

// Indices count from zero and are shown from one: column 2, row 0 and lead slot 0 read "PUNCH
// V3/RR1  SL1 dBFS".
juce::String headerText (const PunchStatus& punch, int recStartColumn, int recStartRow)
{
    const auto cell = punchCell (punch, recStartColumn, recStartRow);
    return "PUNCH V" + juce::String (cell.x + 1) + "/RR" + juce::String (cell.y + 1) + "  SL" + juce::String (punch.leadSlot + 1) + " dBFS";
}

juce::String targetText (const PunchStatus& punch)
{
    return (punch.editable ? "TARGET " : "FIXED ") + juce::String (punch.target, 1);
}

juce::String suggestionText (const PunchStatus& punch)
{
    // Pending Dynamics take precedence over an ordinary suggestion, even when both are present.
    if (punch.dynamicsPending)
        return punch.corridorOpen ? "SUGGESTED PREVIEW " + juce::String (punch.suggestedTarget, 1) + " +/-" + juce::String (punch.halfWidth, 1)
                                  : juce::String ("PREVIEW: NEIGHBOUR CONFLICT");

    // The tolerance is half the width of the measured range: a minimum of -26 and a maximum of -22
    // with a suggestion of -24 read "SUGGESTED -24.0 +/-2.0".
    if (punch.suggested)
        return "SUGGESTED " + juce::String (punch.suggestion, 1) + " +/-" + juce::String ((punch.maximum - punch.minimum) / 2.0f, 1);

    return punch.columnWithoutModel ? "RECORD BLOCKED" : "NO RECOMMENDATION";
}

// Follows the same order of cases as suggestionText. Without a suggestion the text has no level of
// its own and stands under the target.
float suggestionLevel (const PunchStatus& punch) noexcept
{
    if (punch.dynamicsPending)
        return punch.suggestedTarget;

    return punch.suggested ? punch.suggestion : punch.target;
}

// The column counts from zero and the label from one, so the column's own index is already its
// lower neighbour's number. Column 3, shown as V4, lies between V3 and V5. The outermost columns
// have no neighbour on one side and get LOW or HIGH.
juce::String lowerNeighbourLabel (int column)
{
    return column <= 0 ? juce::String ("LOW") : "V" + juce::String (column);
}

juce::String upperNeighbourLabel (int column, int columnCount)
{
    return column >= columnCount - 1 ? juce::String ("HIGH") : "V" + juce::String (column + 2);
}

// Narrowing the box to the row first keeps the upper limit of the clamp from falling below the
// lower one. In a row from 10 to 110, a box 36 wide centred on 20 would start at 2 and is moved to
// 10.
juce::Rectangle<int> centredIn (juce::Rectangle<int> row, float x, int width) noexcept
{
    const auto w = juce::jmin (width, row.getWidth());
    const auto left = juce::jlimit (row.getX(), row.getRight() - w, juce::roundToInt (x - (float) w / 2.0f));
    return { left, row.getY(), w, row.getHeight() };
}

juce::String TargetDrag::press (TanvoAudioProcessor& p, float x, int clickCount, Scale scale, float gaugeWidth)
{
    const auto punch = p.getPunchStatus();

    // The refusals come before the click count is looked at, so a double press cannot reset a
    // fixed target or change one during capture either.
    if (! punch.editable)
        return "SELECT FULL COLUMN TO CHANGE TARGET";

    if (p.isCaptureArmed() || p.isHitInProgress())
        return "PAUSE TO CHANGE TARGET";

    if (clickCount > 1)
    {
        // The first press of the double click may have started a drag. Ending it keeps further
        // pointer moves from overwriting the suggested target.
        active = false;
        const auto fresh = p.getPunchStatus();
        return fresh.suggested && p.setPunchTargetDb (fresh.suggestion) ? "TARGET RESET TO SUGGESTED" : "";
    }

    // The four values are fixed together for the whole drag. The factor belongs to the scale at
    // the press, so the view must keep that scale while the drag lasts.
    active = true;
    pressX = x;
    startTarget = punch.target;
    factor = dbPerUnit (scale, gaugeWidth);
    return {};
}

bool TargetDrag::drag (TanvoAudioProcessor& p, float x)
{
    // Without an active drag the processor is not called, and the result is false as for a refused
    // target.
    return active && p.setPunchTargetDb (draggedTarget (startTarget, pressX, x, factor));
}
} // namespace punchtuner

const juce::Colour PunchTunerView::cream { 0xfff1ead7 };
const juce::Colour PunchTunerView::orange { 0xffffaa55 };
const juce::Colour PunchTunerView::red { 0xffff4949 };

namespace
{
void paintChip (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label, juce::Colour colour, bool highlighted)
{
    // The apply box is empty when the tuner is not aligned with a compact Dynamics panel.
    if (box.isEmpty())
        return;

    const auto b = box.toFloat();
    g.setColour (colour.withAlpha (highlighted ? 0.25f : 0.08f));
    g.fillRoundedRectangle (b, 2.0f);
    const auto outline = colour.withAlpha (highlighted ? 0.92f : 0.45f);
    g.setColour (outline);
    g.drawRoundedRectangle (b.reduced (0.5f), 2.0f, 1.0f);
    g.setFont (juce::Font (10.0f));
    g.drawFittedText (label, box, juce::Justification::centred, 1);
}

/** A vertical line across the gauge at a level, with its value below in the bound-label row. */
void paintBound (juce::Graphics& g, juce::Rectangle<float> gauge, juce::Rectangle<int> labelRow, float x, float dB, bool labelled,
                 const float* dashes)
{
    // The dash array must hold two lengths, a dash and a gap. The stroke comes back as an outline,
    // so it is filled and not stroked. Both forms use the colour the caller has set on g.
    if (dashes != nullptr)
    {
        juce::Path line, dashed;
        line.startNewSubPath (x, gauge.getY());
        line.lineTo (x, gauge.getBottom());
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.fillPath (dashed);
    }
    else
    {
        g.drawLine (x, gauge.getY(), x, gauge.getBottom(), 1.0f);
    }

    if (labelled)
    {
        g.setFont (juce::Font (8.0f));
        g.drawText (juce::String (dB, 1), punchtuner::centredIn (labelRow, x, 36), juce::Justification::centred, false);
    }
}
} // namespace

void PunchTunerView::paint (juce::Graphics& g, juce::Rectangle<int> body, const PunchTunerSnapshot& s)
{
    using namespace punchtuner;

    const auto& p = s.punch;
    const auto colour = s.slotColour;
    // The layout comes first because toX needs the gauge. The compact Dynamics panel is painted
    // during this call, before the rest of the tuner.
    layout = layoutBody (body, s.expanded, [&g, &s] (juce::Rectangle<int> area)
                         { return s.paintCompactDynamics != nullptr ? s.paintCompactDynamics (g, area) : juce::Rectangle<int>(); });

    // A drag converts pointer travel with the factor taken at the press. Rescaling the gauge
    // meanwhile would let the target handle slip away from the pointer.
    if (! s.targetDragging)
    {
        const auto bounds = boundsShown (p);
        scale = scaleFor (bounds.low, bounds.high);
    }

    g.setColour (colour.withAlpha (0.45f));
    g.drawRoundedRectangle (layout.tunerBox.toFloat(), 2.0f, 1.0f);

    g.setFont (juce::Font (11.0f));
    g.setColour (colour.withAlpha (0.92f));
    g.drawFittedText (headerText (p, s.recStartColumn, s.recStartRow), layout.header, juce::Justification::centred, 1);

    paintGauge (g, s);
    paintTargetAndBounds (g, s);
    paintNeighbourLabels (g, s);
    paintLevelsAndSuggestion (g, s);

    paintChip (g, layout.stop, "STOP", colour, true);
    paintChip (g, layout.apply, "APPLY", colour, s.canApplyDynamics);
}

float PunchTunerView::toX (float dB) const
{
    return punchtuner::levelToX (dB, layout.gauge.toFloat(), scale);
}

/** The gauge's face, the measured range with the target handle, and the pending Dynamics' corridor, hatched. */
void PunchTunerView::paintGauge (juce::Graphics& g, const PunchTunerSnapshot& s)
{
    const auto& p = s.punch;
    const auto colour = s.slotColour;
    const auto gauge = layout.gauge.toFloat();
    const auto mid = gauge.getCentreY();
    g.setColour (juce::Colours::black.withAlpha (0.92f));
    g.fillRect (gauge);
    g.setColour (colour.withAlpha (0.16f));

    for (int k = 0; k <= 4; ++k)
    {
        const auto gx = gauge.getX() + gauge.getWidth() * (float) k / 4.0f;
        g.drawLine (gx, gauge.getY(), gx, gauge.getBottom(), 1.0f);
    }

    g.setColour (colour.withAlpha (0.28f));
    g.drawRect (gauge, 1.0f);
    g.drawLine (gauge.getX(), mid, gauge.getRight(), mid, 1.0f);

    const auto pending = p.dynamicsPending;
    // Emptied first, so that a column without a model leaves no handle to hover over from an
    // earlier paint.
    targetHandle = {};

    if (! p.columnWithoutModel)
    {
        // The measured range takes the gauge's upper half and the suggestion the lower half, so
        // the two can be compared where they overlap. Ordering the ends keeps the rectangle's
        // width from going negative.
        const auto lo = toX (juce::jmin (p.minimum, p.maximum)), hi = toX (juce::jmax (p.minimum, p.maximum));
        g.setColour (colour.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (lo, gauge.getY(), hi - lo, mid - gauge.getY()));
        g.setColour (colour.withAlpha (0.94f));
        g.drawLine (lo, gauge.getY(), lo, mid, 1.0f);
        g.drawLine (hi, gauge.getY(), hi, mid, 1.0f);

        if (p.suggested)
        {
            const auto half = (p.maximum - p.minimum) / 2.0f;
            const auto a = toX (p.suggestion - half), b = toX (p.suggestion + half);
            // While Dynamics is pending the ordinary suggestion is dimmed, because the corridor is
            // painted over the same lower half.
            g.setColour (colour.withAlpha (pending ? 0.08f : 0.25f));
            g.fillRect (juce::Rectangle<float> (a, mid, b - a, gauge.getBottom() - mid));
            g.setColour (colour.withAlpha (pending ? 0.2f : 0.65f));
            g.drawLine (toX (p.suggestion), mid, toX (p.suggestion), gauge.getBottom(), 1.2f);
        }

        const auto tx = toX (p.target);
        g.setColour (cream.withAlpha (p.editable ? 0.9f : 0.45f));
        g.drawLine (tx, gauge.getY() - 3.0f, tx, mid, 1.2f);
        juce::Path triangle;
        triangle.addTriangle (tx - 3.0f, gauge.getY() - 3.0f, tx + 3.0f, gauge.getY() - 3.0f, tx, gauge.getY() + 2.0f);
        g.fillPath (triangle);
        // The hit area is larger than the drawn marker: 14 units wide against 6, and from 14 units
        // above the gauge down to its middle.
        targetHandle = juce::Rectangle<float> (tx - 7.0f, gauge.getY() - 14.0f, 14.0f, mid - gauge.getY() + 14.0f).toNearestInt();
    }

    if (pending && p.corridorOpen)
    {
        const auto a = toX (p.suggestedTarget - p.halfWidth), b = toX (p.suggestedTarget + p.halfWidth);
        const juce::Rectangle<float> span (a, mid, b - a, gauge.getBottom() - mid);
        g.setColour (colour.withAlpha (0.23f));
        g.fillRect (span);
        // The saved state limits the clip to this block, so later painting is not cut to the
        // corridor.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (span.toNearestInt());
        g.setColour (colour.withAlpha (0.5f));

        // The lines rise to the right by the height of the span, so the first starts that far to
        // its left. With a span at x 100 and 20 high it runs from 80 at the bottom to 100 at the
        // top, and the clip cuts off what lies outside.
        for (auto hx = span.getX() - span.getHeight(); hx < span.getRight(); hx += 5.0f)
            g.drawLine (hx, span.getBottom(), hx + span.getHeight(), span.getY(), 0.6f);
    }
}

/** The TARGET label, and the bounds (with the preview bounds while Dynamics is pending). */
void PunchTunerView::paintTargetAndBounds (juce::Graphics& g, const PunchTunerSnapshot& s)
{
    using namespace punchtuner;

    const auto& p = s.punch;
    const auto colour = s.slotColour;
    const auto gauge = layout.gauge.toFloat();
    const auto pending = p.dynamicsPending;
    g.setColour (cream.withAlpha (0.94f));
    targetLabel = {};

    if (p.columnWithoutModel)
    {
        g.setFont (juce::Font (8.0f));
        g.drawFittedText ("NEIGHBOUR RR CONFLICT", layout.targetRow, juce::Justification::centred, 1);
    }
    else
    {
        targetLabel = centredIn (layout.targetRow, toX (p.target), 90);

        if (pending && p.targetOutsideCorridor)
            g.setColour (orange);

        g.setFont (juce::Font (8.0f));
        g.drawFittedText (targetText (p), targetLabel, juce::Justification::centred, 1);
    }

    // Pending bounds take over the label row: the current bounds stay as faint lines without
    // values, so that their numbers do not collide with those of the dashed preview bounds.
    g.setColour (colour.withAlpha (pending ? 0.22f : 0.92f));
    paintBound (g, gauge, layout.boundRow, toX (p.lowerBound), p.lowerBound, ! pending, nullptr);
    paintBound (g, gauge, layout.boundRow, toX (p.upperBound), p.upperBound, ! pending, nullptr);

    if (pending)
    {
        const float dashes[] = { 2.5f, 2.0f };
        g.setColour (p.corridorOpen ? colour : red);
        paintBound (g, gauge, layout.boundRow, toX (p.corridorLow), p.corridorLow, true, dashes);
        paintBound (g, gauge, layout.boundRow, toX (p.corridorHigh), p.corridorHigh, true, dashes);
    }
}

void PunchTunerView::paintNeighbourLabels (juce::Graphics& g, const PunchTunerSnapshot& s)
{
    using namespace punchtuner;

    const auto& p = s.punch;
    const auto gauge = layout.gauge.toFloat();
    const auto cell = punchCell (p, s.recStartColumn, s.recStartRow);
    const auto shown = boundsShown (p);
    // The bounds lie near the gauge's ends, so a centred box can stick out. With bounds of -30 and
    // -20 on a gauge 180 units wide, the lower one is about 8.9 units from the edge, less than
    // half the box's 20, and the box is pushed inwards.
    const auto place = [&] (float level)
    {
        juce::Rectangle<float> box (20.0f, 12.0f);
        box.setCentre (toX (level), gauge.getCentreY());
        return box.constrainedWithin (gauge).toNearestInt();
    };

    lowerLabel = place (shown.low);
    upperLabel = place (shown.high);
    g.setFont (juce::Font (8.0f));

    for (const auto& [box, text] : { std::pair { lowerLabel, lowerNeighbourLabel (cell.x) },
                                     std::pair { upperLabel, upperNeighbourLabel (cell.x, s.columnCount) } })
    {
        g.setColour (juce::Colours::black.withAlpha (0.96f));
        g.fillRect (box);
        g.setColour (s.slotColour.withAlpha (0.82f));
        g.drawRect (box.toFloat(), 1.0f);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

/** The last hit, the live level and the suggestion line. */
void PunchTunerView::paintLevelsAndSuggestion (juce::Graphics& g, const PunchTunerSnapshot& s)
{
    using namespace punchtuner;

    const auto gauge = layout.gauge.toFloat();

    // The flash value fades the line through its alpha: 0.4 gives 0.38, and zero leaves the line
    // out.
    if (s.hitFlash > 0.0f)
    {
        g.setColour (cream.withAlpha (0.95f * juce::jmin (1.0f, s.hitFlash)));
        g.drawLine (toX (s.lastHitDb), gauge.getY() + 2.0f, toX (s.lastHitDb), gauge.getBottom() - 2.0f, 2.0f);
    }

    // A level above -99 but below the scale still shows, as a dot at the gauge's left edge.
    if (s.liveLevelDb > -99.0f)
    {
        g.setColour (cream.withAlpha (0.9f));
        g.fillEllipse (toX (s.liveLevelDb) - 2.5f, gauge.getCentreY() - 2.5f, 5.0f, 5.0f);
    }

    suggestionBox = centredIn (layout.suggestionRow, toX (suggestionLevel (s.punch)), 170);
    g.setColour (s.slotColour.withAlpha (0.62f));
    g.setFont (juce::Font (8.0f));
    g.drawFittedText (suggestionText (s.punch), suggestionBox, juce::Justification::centred, 1);
}

juce::String PunchTunerView::hoverText (juce::Point<int> p) const
{
    if (layout.stop.contains (p))
        return "Stop replacement recording and keep completed takes.";
    if (! layout.apply.isEmpty() && layout.apply.contains (p))
        return "Apply the displayed Dynamics balance and align TARGET to SUGGESTED.";
    // Tested before the gauge, because the handle covers part of the gauge's upper half and would
    // otherwise get the gauge's text there.
    if (targetLabel.contains (p) || targetHandle.contains (p))
        return "Drag to adjust TARGET. Double-click to return it to SUGGESTED.";
    if (layout.gauge.contains (p))
        return "Match your hit level to the target band for a consistent replacement take.";

    return {};
}
} // namespace tanvo::editor::infopanel
