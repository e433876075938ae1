/*
 * Edits and draws the velocity of each layer as points over the round-robin rows. The first
 * layerCount entries of points are in use and kept in rising order, since drawing, picking and
 * neighbour limits rely on it. In even mode the points are computed from the velocity range; in
 * custom mode the range is read back from the first and last point. Edits by mouse or
 * setLayerCount finish in notifyChange, which repaints and calls onChange, while the other setters
 * just repaint.
 */
#include "editor/instrument/SetupVelocityMap.h"
#include "editor/instrument/AxisLabels.h"
#include "session/SessionLimits.h"

#include <algorithm>
#include <cmath>

namespace tanvo::editor::instrument
{
namespace
{
/** Velocities placed between two others round halves to even. */
int roundHalfEven (double value)
{
    // Uses the default rounding mode of the C library: 64.5 gives 64 and 65.5 gives 66.
    return (int) std::nearbyint (value);
}

/** The clear room kept between two numbers of the map, in parts of the digits' height: about a
    space's width beside each other, a third of a line above each other. */
constexpr float labelGapPerDigitHeight = 0.35f;

const juce::Colour accent (0xffc44b08);
const juce::Colour heading (0xffff7540);
const juce::Colour body (0xffe97a48);
} // namespace

SetupVelocityMap::SetupVelocityMap()
{
    setTooltip ("Drag points to change velocity. Double-click a point to restore its even position.");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    spreadPointsEvenly();
}

// Loads a whole state without calling onChange, so the owner can push values in without hearing
// them back.
void SetupVelocityMap::setValues (bool isCustom, int minimum, int maximum, int count, const Points& newPoints)
{
    custom = isCustom;
    minimumVelocity = juce::jlimit (1, 127, minimum);
    // The maximum cannot fall below the minimum: 100 and 50 become 100 and 100.
    maximumVelocity = juce::jlimit (minimumVelocity, 127, maximum);
    layerCount = tanvo::clampColumnCount (count);
    points = newPoints;

    if (custom)
    {
        std::sort (points.begin(), points.begin() + layerCount);

        // One pass makes the sorted points distinct and keeps them in 1 to 127. Each must exceed
        // the one before it and leave room for those after it: three points at 127 become 125,
        // 126, 127, and 0, 0, 5 become 1, 2, 5.
        for (int i = 0; i < layerCount; ++i)
            points[(size_t) i] = juce::jlimit (i == 0 ? 1 : points[(size_t) i - 1] + 1, 128 - layerCount + i, points[(size_t) i]);

        takeRangeFromPoints();
    }
    else
    {
        spreadPointsEvenly();
    }

    // Ends a drag in progress, as its index may no longer fit the new points.
    dragIndex = -1;
    repaint();
}

void SetupVelocityMap::spreadPointsEvenly()
{
    // Distinct points need a range of at least layerCount - 1. It is widened downwards first, then
    // upwards if 1 is reached: four layers turn 100 to 101 into 98 to 101, and 1 to 2 into 1 to 4.
    if (layerCount > 1 && maximumVelocity - minimumVelocity < layerCount - 1)
    {
        minimumVelocity = juce::jmax (maximumVelocity - layerCount + 1, 1);
        maximumVelocity = juce::jmax (maximumVelocity, minimumVelocity + layerCount - 1);
    }

    points.fill (0);

    // Three layers over 1 to 127 give 1, 64, 127. A single layer takes the maximum, which also
    // avoids dividing by zero.
    for (int j = 0; j < layerCount; ++j)
        points[(size_t) j] = layerCount == 1 ? maximumVelocity
                                             : roundHalfEven (minimumVelocity + (double) (maximumVelocity - minimumVelocity) * j / (layerCount - 1));
}

void SetupVelocityMap::takeRangeFromPoints()
{
    minimumVelocity = points[0];
    maximumVelocity = points[(size_t) layerCount - 1];
}

// Changes the count while keeping the existing points where possible, adding or removing one at a
// time. An unchanged count returns early, without switching to custom or calling onChange.
void SetupVelocityMap::setLayerCount (int count)
{
    count = juce::jlimit (2, 12, count);

    if (count == layerCount)
        return;

    while (layerCount < count)
    {
        if (layerCount == 1)
        {
            if (points[0] < 1)
                points[0] = 127;

            // The second point goes to the end of the scale farther from the first: 30 is joined
            // by 127, 100 by 1. On a tie it is 1.
            points[1] = points[0] - 1 < 127 - points[0] ? 127 : 1;
            std::sort (points.begin(), points.begin() + 2);
            layerCount = 2;
            continue;
        }

        int widest = -1, widestGap = 0;

        for (int i = 0; i + 1 < layerCount; ++i)
        {
            const int gap = points[(size_t) i + 1] - points[(size_t) i];

            // The strict comparison picks the lowest of equally wide gaps.
            if (gap > widestGap)
            {
                widestGap = gap;
                widest = i;
            }
        }

        // Neighbouring velocities such as 100 and 101 leave no whole number between them, so
        // growth stops and the count may stay below the one asked for.
        if (widest < 0 || widestGap < 2)
            break;

        // Growing 1, 127 to four layers inserts 64, then 32, the rounded middle of the lower of
        // two equal gaps.
        const int inserted = roundHalfEven ((points[(size_t) widest] + points[(size_t) widest + 1]) * 0.5);
        // Source and target overlap with the target to the right, so the copy must run from the
        // back.
        std::copy_backward (points.begin() + widest + 1, points.begin() + layerCount, points.begin() + layerCount + 1);
        points[(size_t) widest + 1] = inserted;
        ++layerCount;
    }

    while (layerCount > count && layerCount > 2)
    {
        // The point named by dragIndex goes first if it is an inner one. End points are not
        // removed here, so the velocity range survives.
        int removed = dragIndex > 0 && dragIndex < layerCount - 1 ? dragIndex : -1;

        if (removed < 0)
        {
            int smallest = 1000;

            for (int i = 1; i + 1 < layerCount; ++i)
            {
                // Without such a point, the inner one closest to a neighbour goes. In 1, 60, 64,
                // 127 both inner points have a gap of 4, and the lower, 60, is removed.
                const int gap = juce::jmin (points[(size_t) i] - points[(size_t) i - 1], points[(size_t) i + 1] - points[(size_t) i]);

                if (gap < smallest)
                {
                    smallest = gap;
                    removed = i;
                }
            }
        }

        std::copy (points.begin() + removed + 1, points.begin() + layerCount, points.begin() + removed);
        // Shortens the list and clears the freed slot, so unused entries stay 0.
        points[(size_t) --layerCount] = 0;
        dragIndex = -1;
    }

    custom = true;
    takeRangeFromPoints();
    notifyChange();
}

void SetupVelocityMap::setMixed (bool isMixed)
{
    mixed = isMixed;
    repaint();
}

void SetupVelocityMap::setRoundRobins (int rows)
{
    roundRobins = tanvo::clampRowCount (rows);
    repaint();
}

void SetupVelocityMap::setUiScale (float scale)
{
    uiScale = juce::jlimit (1.0f, 2.0f, scale);
    repaint();
}

void SetupVelocityMap::notifyChange()
{
    repaint();

    if (onChange != nullptr)
        onChange (custom, minimumVelocity, maximumVelocity, layerCount, points);
}

juce::Rectangle<float> SetupVelocityMap::getPlotArea() const
{
    const auto s = uiScale;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Margins hold the numbers: 30 left, 24 above, 18 right and 10 below, times the scale. The
    // inner limits keep the size from going negative in a tiny component.
    return { 30.0f * s, 24.0f * s, juce::jmax (juce::jmax (w - 30.0f * s, 0.0f) - 18.0f * s, 0.0f),
             juce::jmax (juce::jmax (h - 24.0f * s, 0.0f) - 10.0f * s, 0.0f) };
}

float SetupVelocityMap::xForVelocity (int velocity) const
{
    const auto plot = getPlotArea();
    // Velocity 1 lies on the left edge and 127 on the right, 126 steps apart. In a plot 252 wide
    // at scale 1, velocity 64 is at 30 + 63 * 2 = 156. mouseDrag holds the inverse, so change both
    // together.
    return 30.0f * uiScale + (float) (juce::jlimit (1, 127, velocity) - 1) * plot.getWidth() / 126.0f;
}

float SetupVelocityMap::yForRoundRobin (int row) const
{
    const auto plot = getPlotArea();

    if (roundRobins <= 1)
        return plot.getY() + plot.getHeight() / 2.0f;

    // Row 0 is at the bottom and the last row at the top. A single row is centred above, which
    // avoids dividing by zero here.
    return plot.getBottom() + (plot.getY() - plot.getBottom()) * (float) row / (float) (roundRobins - 1);
}

juce::Font SetupVelocityMap::labelFont() const
{
    // Text grows more slowly than the map: scale 2 gives about 14.8, not 21.
    return juce::Font (10.5f * std::sqrt (uiScale));
}

float SetupVelocityMap::digitHeight() const
{
    // The height the digits' ink takes, which is less than the font's line height; measured once
    // for each scale, not at every paint.
    if (measuredDigitScale != uiScale)
    {
        juce::GlyphArrangement digits;
        digits.addLineOfText (labelFont(), "0123456789", 0.0f, 0.0f);
        juce::Path outlines;
        digits.createPath (outlines);
        measuredDigitHeight = outlines.getBounds().getHeight();
        measuredDigitScale = uiScale;
    }

    return measuredDigitHeight;
}

juce::Rectangle<int> SetupVelocityMap::velocityLabelArea (int layer) const
{
    const int width = (int) std::lround (25.0f * uiScale);
    return { (int) std::lround (xForVelocity (points[(size_t) layer])) - width / 2, (int) std::lround (4.0f * uiScale), width,
             (int) std::lround (14.0f * uiScale) };
}

// Returns layer indices, not velocities; paint uses them to look up both the number and its area.
std::vector<int> SetupVelocityMap::getVelocityLabels() const
{
    const auto font = labelFont();
    std::vector<AxisLabel> labels;

    for (int i = 0; i < layerCount; ++i)
    {
        // A number wider than its area is squeezed into it.
        const auto area = velocityLabelArea (i);
        labels.push_back ({ (float) area.getCentreX(),
                            juce::jmin (font.getStringWidthFloat (juce::String (points[(size_t) i])), (float) area.getWidth()) });
    }

    return chooseAxisLabels (labels, labelGapPerDigitHeight * digitHeight(), dragIndex);
}

std::vector<int> SetupVelocityMap::getRoundRobinLabels() const
{
    const auto height = digitHeight();
    std::vector<AxisLabel> labels;

    for (int j = 0; j < roundRobins; ++j)
        labels.push_back ({ yForRoundRobin (j), height });

    return chooseAxisLabels (labels, labelGapPerDigitHeight * height);
}

// Only x counts, so a press anywhere in a point's column picks it, up to 8 scaled pixels away. At
// equal distance the higher layer wins.
int SetupVelocityMap::pickPoint (float x) const
{
    int best = -1;
    float bestDistance = 8.0f * uiScale;

    for (int i = 0; i < layerCount; ++i)
    {
        const auto distance = std::abs (x - xForVelocity (points[(size_t) i]));

        if (distance <= bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    return best;
}

// Keeps the order strict: between 40 and 90 a point can move from 41 to 89. The inner jmax keeps
// the limits valid for jlimit.
int SetupVelocityMap::limitToNeighbours (int index, int velocity) const
{
    const int lower = index == 0 ? 1 : points[(size_t) index - 1] + 1;
    const int upper = index == layerCount - 1 ? 127 : points[(size_t) index + 1] - 1;
    return juce::jlimit (lower, juce::jmax (lower, upper), velocity);
}

void SetupVelocityMap::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    dragIndex = pickPoint (e.position.x);

    // The press selects the point and marks the map custom; onChange is called from the drag.
    if (dragIndex >= 0)
        custom = true;

    repaint();
}

void SetupVelocityMap::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || dragIndex < 0 || dragIndex >= layerCount)
        return;

    const auto plot = getPlotArea();

    if (plot.getWidth() <= 0.0f)
        return;

    // A pointer beyond the plot is held at its edge, giving velocity 1 or 127.
    const auto x = juce::jlimit (plot.getX(), plot.getRight(), e.position.x);
    const int velocity = juce::jlimit (1, 127, (int) std::lround ((x - plot.getX()) * 126.0f / plot.getWidth() + 1.0f));
    points[(size_t) dragIndex] = limitToNeighbours (dragIndex, velocity);
    takeRangeFromPoints();
    notifyChange();
}

void SetupVelocityMap::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const int index = pickPoint (e.position.x);

    if (index < 0)
        return;

    // The even position comes from the current range, whose ends are the outer points, so a
    // double-click moves inner points only. In 1, 20, 30, 127 the second point aims for 43 but
    // stops at 29, below its neighbour.
    const int even = layerCount == 1 ? maximumVelocity
                                     : roundHalfEven (minimumVelocity + (double) (maximumVelocity - minimumVelocity) * index / (layerCount - 1));
    points[(size_t) index] = limitToNeighbours (index, even);
    takeRangeFromPoints();
    custom = true;
    dragIndex = index;
    notifyChange();
}

void SetupVelocityMap::paint (juce::Graphics& g)
{
    const auto s = uiScale;
    const bool enabled = isEnabled();
    const float f = enabled ? 1.0f : 0.3f;
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    const auto font = labelFont();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xc2));
    g.fillRoundedRectangle (bounds, 4.0f * s);
    g.setColour (accent.withAlpha (enabled ? 0.58f : 0.24f));
    g.drawRoundedRectangle (bounds, 4.0f * s, juce::jmax (s, 1.0f));

    g.setFont (font);

    // Several differing settings have no single set of points to draw, so the text replaces the
    // whole plot.
    if (mixed)
    {
        g.setColour (body);
        g.drawText (juce::String ("MIXED  /  USE GLOBAL OR PASTE"), getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto plot = getPlotArea();
    const float dash[] = { 3.0f * s, 3.0f * s };
    const auto thickness = juce::jmax (s, 1.0f);
    g.setColour (accent.withAlpha (0.34f * f));

    for (int j = 0; j < roundRobins; ++j)
    {
        const auto y = yForRoundRobin (j);
        g.drawDashedLine ({ plot.getX(), y, plot.getRight(), y }, dash, 2, thickness);
    }

    for (int i = 0; i < layerCount; ++i)
    {
        const auto x = xForVelocity (points[(size_t) i]);
        g.drawDashedLine ({ x, plot.getY(), x, plot.getBottom() }, dash, 2, thickness);
    }

    auto marker = plot.getHeight() / (float) (roundRobins + 1);
    // Diamonds shrink as rows are added, between 4.7 scaled pixels and a floor of 3. A plot 100
    // high with 39 rows gives 2.5, raised to 3.
    marker = marker >= 3.0f ? juce::jmin (marker, 4.7f * s) : 3.0f;
    const auto half = 0.6f * marker;

    for (int i = 0; i < layerCount; ++i)
    {
        const auto x = xForVelocity (points[(size_t) i]);
        g.setColour (i == dragIndex ? juce::Colours::white.withAlpha (f) : heading.withAlpha (0.92f * f));

        for (int j = 0; j < roundRobins; ++j)
        {
            const auto y = yForRoundRobin (j);
            juce::Path diamond;
            diamond.addQuadrilateral (x, y - half, x + half, y, x, y + half, x - half, y);
            g.fillPath (diamond);
        }
    }

    g.setColour (body.withAlpha (0.92f * f));

    for (const int i : getVelocityLabels())
        g.drawFittedText (juce::String (points[(size_t) i]), velocityLabelArea (i), juce::Justification::centred, 1, 0.7f);

    // Rows are counted from 0 but shown from 1, so the lowest reads 1.
    for (const int j : getRoundRobinLabels())
        g.drawText (juce::String (j + 1),
                    juce::Rectangle<int> (2, (int) std::lround (yForRoundRobin (j) - 7.0f * s), (int) std::lround (20.0f * s),
                                          (int) std::lround (14.0f * s)),
                    juce::Justification::centredRight, false);
}
} // namespace tanvo::editor::instrument
