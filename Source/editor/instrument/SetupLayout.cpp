/*
 * Computes the rectangles of the setup screen from its width and height, without touching a
 * component. Each region is cut in strips from what the previous cut left, so the order of the
 * remove calls is the layout. The panels come first, then their contents; inside the MIDI panel
 * the buttons precede the steppers and the steppers precede the inspector, because each step reads
 * rectangles set by the one before. Design lengths are scaled and rounded one by one, through
 * scaleDesignLength().
 */
#include "editor/instrument/SetupLayout.h"

#include <cmath>

namespace tanvo::editor::instrument
{
// Since each length is rounded alone, a sum of scaled lengths can differ from the scaled sum: at
// 1.5, two lengths of 7 give 20 but one of 14 gives 21.
int scaleDesignLength (int length, float scale) noexcept
{
    // nearbyint rounds halves to even in the default rounding mode: 7 x 1.5 gives 10.
    return (int) std::nearbyint ((double) length * (double) scale);
}

namespace
{
using Rect = juce::Rectangle<int>;

// Parts without area are skipped, so a control squeezed to nothing does not stretch the box. If no
// part is left, the result is the empty rectangle at the origin, whose bottom is 0.
Rect unionOfNonEmpty (std::initializer_list<Rect> parts)
{
    Rect result;

    for (const auto& part : parts)
        if (! part.isEmpty())
            result = result.isEmpty() ? part : result.getUnion (part);

    return result;
}
} // namespace

Rect SetupLayout::velocityGroupBox() const
{
    const auto box = unionOfNonEmpty ({ velocityCaption, velocityMinus, velocityPlus });
    // An empty box is returned as it is. Expanding it would produce a small visible frame around
    // the origin.
    return box.isEmpty() ? box : box.expanded (scaleDesignLength (3, scale));
}

Rect SetupLayout::roundRobinGroupBox() const
{
    const auto box = unionOfNonEmpty ({ roundRobinCaption, roundRobinMinus, roundRobinPlus });
    return box.isEmpty() ? box : box.expanded (scaleDesignLength (3, scale));
}

namespace
{
/** The design lengths shared by every region, scaled once. */
struct LayoutMetrics
{
    explicit LayoutMetrics (float s) : scale (s) {}

    int d (int length) const noexcept { return scaleDesignLength (length, scale); }

    // Has to be declared before the lengths below, whose initialisers call d() and so read scale.
    float scale;
    // At scale 1.5 these become g 10, gap 6, row 32, smallRow 18 and heading 21.
    int g = d (7), gap = d (4), row = d (21), smallRow = d (12), heading = d (14);
};

/** Splits the screen into the title, the six panels and the bottom bar, which it returns. */
Rect placePanels (SetupLayout& l, const LayoutMetrics& m, int width, int height)
{
    const int g = m.g, gap = m.gap, row = m.row;

    // The margin and the padding are rounded separately; at scale 1 they take 17 pixels from each
    // side.
    auto content = Rect (0, 0, width, height).reduced (m.d (10)).reduced (g);
    l.title = content.removeFromTop (row);
    content.removeFromTop (g);
    // Two paddings, a heading and five rows with a gap above each, which is exactly what the
    // routing panel uses: 14 + 14 + 5 x 25 = 153 at scale 1. jmin keeps the row inside a short
    // window.
    auto topRow = content.removeFromTop (juce::jmin (content.getHeight(), 2 * g + m.heading + 5 * (gap + row)));
    content.removeFromTop (g);

    const auto bottomBar = content.removeFromBottom (row);
    content.removeFromBottom (g);
    // Sized for the three lines of the timing panel: 14 + 14 + 3 x 16 = 76 at scale 1.
    auto bottomRow = content.removeFromBottom (juce::jmin (content.getHeight(), 2 * g + m.heading + 3 * (m.smallRow + gap)));
    content.removeFromBottom (g);
    // The MIDI panel takes what the fixed rows leave, so extra window height goes to it. At 700 by
    // 600 it is 267 pixels high.
    l.midiPanel = content;

    // Both rows use this width, so their panels line up. An odd pixel goes to the right: 666
    // pixels split into 329, a gap of 7 and 330.
    const int leftWidth = (topRow.getWidth() - g) / 2;
    l.instrumentPanel = topRow.removeFromLeft (leftWidth);
    topRow.removeFromLeft (g);
    l.routingPanel = topRow;
    l.timingPanel = bottomRow.removeFromLeft (leftWidth);
    bottomRow.removeFromLeft (g);
    l.samplingPanel = bottomRow;
    return bottomBar;
}

void placeInstrumentPanel (SetupLayout& l, const LayoutMetrics& m)
{
    const int gap = m.gap;
    auto c = l.instrumentPanel.reduced (m.g);
    l.instrumentHeading = c.removeFromTop (m.heading);
    c.removeFromTop (gap);
    l.instrumentBox = c.removeFromTop (m.row);
    c.removeFromTop (gap);
    auto buttons = c.removeFromTop (m.row);
    l.rescanButton = buttons.removeFromLeft ((buttons.getWidth() - gap) / 2);
    buttons.removeFromLeft (gap);
    l.pluginUiButton = buttons;
    c.removeFromTop (gap);
    // The meters get the rest of the panel, 71 pixels of height at scale 1 when the top row has
    // its full size.
    l.meterArea = c;
}

/** Slots 1 to 5 on the left, 6 to 10 on the right. */
void placeRoutingPanel (SetupLayout& l, const LayoutMetrics& m)
{
    const int gap = m.gap;
    auto c = l.routingPanel.reduced (m.g);
    l.routingHeading = c.removeFromTop (m.heading);
    const int columnWidth = (c.getWidth() - gap) / 2;

    for (int r = 0; r < 5; ++r)
    {
        c.removeFromTop (gap);
        auto line = c.removeFromTop (m.row);
        auto left = line.removeFromLeft (columnWidth);
        line.removeFromLeft (gap);
        auto right = line;

        // The indices count from 0, so the first line fills entries 0 and 5 and the last one 4 and
        // 9.
        for (auto [slot, column] : { std::pair<int, Rect*> { r, &left }, std::pair<int, Rect*> { r + 5, &right } })
        {
            l.slotLabels[(size_t) slot] = column->removeFromLeft (juce::jmin (column->getWidth(), m.d (28)));
            l.routeBoxes[(size_t) slot] = *column;
        }
    }
}

/** The MIDI panel's heading, its selection row with the channel and DETECT KEYS beside it, the
    keyboard and the batch range. Returns the lower block left for the map, buttons and inspector. */
Rect placeMidiUpperPart (SetupLayout& l, const LayoutMetrics& m)
{
    const int gap = m.gap, row = m.row;
    auto c = l.midiPanel.reduced (m.g);
    l.midiHeading = c.removeFromTop (m.heading);
    l.selectionLabel = c.removeFromTop (row);

    // The controls start two gaps above the heading's bottom edge and reach down into the
    // selection row: at scale 1, 8 pixels above that edge and 13 below it.
    auto controls = Rect (c.getX(), l.midiHeading.getBottom() - 2 * gap, c.getWidth(), row);
    l.detectKeysButton = controls.removeFromRight (m.d (92));
    controls.removeFromRight (gap);
    auto group = controls.removeFromRight (m.d (74));
    l.channelCaption = group.removeFromLeft (m.d (20));
    group.removeFromLeft (gap);
    l.channelMenu = group;
    // The selection row shares its height with the controls, so it has to end one gap before the
    // channel caption or the two would overlap.
    l.selectionLabel = l.selectionLabel.withRight (l.channelCaption.getX() - gap);

    // The lower block has a fixed height, 12 + 9 + 126 - 36 = 111 at scale 1, and is cut off
    // before the keyboard. The keyboard therefore absorbs changes in window height; at 700 by 600
    // it gets 98 pixels.
    auto lower = c.removeFromBottom (juce::jmin (c.getHeight(), 3 * gap + m.d (9) + 6 * row - 3 * m.smallRow));
    l.batchRange = c.removeFromBottom (juce::jmin (c.getHeight(), m.d (9)));
    l.keyboard = c;
    return lower;
}

/** SET GLOBAL, then COPY / PASTE and INCLUDE / EXCLUDE in pairs, from the top of the button
    column. Returns what is left of the column, one gap below the last pair. */
Rect placeMidiButtons (SetupLayout& l, const LayoutMetrics& m, Rect column)
{
    const int gap = m.gap;
    l.setGlobalButton = column.removeFromTop (m.smallRow);
    column.removeFromTop (gap);
    const int halfWidth = (column.getWidth() - gap) / 2;

    // The pairs hold pointers because the list's elements are copies; writing through the pointers
    // is what fills the layout.
    for (auto [first, second] : { std::pair<Rect*, Rect*> { &l.copyButton, &l.pasteButton },
                                  std::pair<Rect*, Rect*> { &l.includeButton, &l.excludeButton } })
    {
        auto line = column.removeFromTop (m.smallRow);
        *first = line.removeFromLeft (halfWidth);
        line.removeFromLeft (gap);
        *second = line;
        column.removeFromTop (gap);
    }

    return column;
}

/** The VELOCITY and ROUND-ROBIN steppers share the rest of the button column. */
void placeSteppers (SetupLayout& l, const LayoutMetrics& m, Rect column)
{
    const int gap = m.gap;
    const int rest = column.getHeight();
    // With 59 pixels left at scale 1, q is 27. The velocity group then gets 27 - 8 = 19 pixels and
    // the round-robin group 59 - 27 - 12 = 20, ending one gap above the column's end.
    const int q = (rest - gap) / 2;
    const auto steppers = column.reduced (gap, 0);
    const auto velocityGroup = Rect (steppers.getX(), column.getY() + gap, steppers.getWidth(), q - 2 * gap);
    const auto roundRobinGroup = Rect (steppers.getX(), velocityGroup.getY() + q + gap, steppers.getWidth(),
                                       rest - q - 3 * gap);

    const auto placeGroup = [&m] (Rect box, Rect& caption, Rect& minus, Rect& value, Rect& plus)
    {
        caption = box.withHeight (m.d (9));
        // The height left over after caption and buttons is split above and below the buttons. For
        // a box of 19, (19 - 9 - 11) / 2 truncates to 0, so the buttons start right under the
        // caption and end one pixel below the box.
        auto line = Rect (box.getX(), caption.getBottom() + (box.getHeight() - m.d (9) - m.d (11)) / 2,
                          box.getWidth(), m.d (11));
        minus = line.removeFromLeft (m.d (22));
        plus = line.removeFromRight (m.d (22));
        value = line;
    };

    placeGroup (velocityGroup, l.velocityCaption, l.velocityMinus, l.velocityValue, l.velocityPlus);
    placeGroup (roundRobinGroup, l.roundRobinCaption, l.roundRobinMinus, l.roundRobinValue, l.roundRobinPlus);
}

/** The inspector spans the right half from SET GLOBAL's top to just below the steppers. */
void placeInspector (SetupLayout& l, const LayoutMetrics& m, Rect right)
{
    // Measured from the placed controls and not from the group heights, because the buttons can
    // end below their group.
    const int groupsBottom = juce::jmax (unionOfNonEmpty ({ l.velocityCaption, l.velocityMinus, l.velocityPlus }).getBottom(),
                                         unionOfNonEmpty ({ l.roundRobinCaption, l.roundRobinMinus, l.roundRobinPlus }).getBottom());
    l.inspectorPanel = Rect::leftTopRightBottom (right.getX(), l.setGlobalButton.getY(), right.getRight(), groupsBottom + m.d (3));

    auto inner = l.inspectorPanel.reduced (m.d (5), m.d (3));
    const int rowGap = m.d (2);
    // Five lines share the height with four gaps: an inner height of 100 at scale 1 gives (100 -
    // 8) / 5 = 18. In a short panel the rows keep the scaled minimum of 11, and the last line,
    // shared by gridLine and adviceLine, gets what remains.
    const int rowHeight = juce::jmax (m.d (11), (inner.getHeight() - 4 * rowGap) / 5);

    for (auto& r : l.inspectorRows)
    {
        r = inner.removeFromTop (rowHeight);
        inner.removeFromTop (rowGap);
    }

    l.gridLine = inner.removeFromLeft (inner.getWidth() / 2);
    l.adviceLine = inner;
}

/** The MIDI panel: the upper part, then the velocity map, button column and inspector below it. */
void placeMidiPanel (SetupLayout& l, const LayoutMetrics& m)
{
    auto lower = placeMidiUpperPart (l, m);

    lower.removeFromTop (m.gap);
    auto left = lower.removeFromLeft ((lower.getWidth() - m.g) / 2);
    lower.removeFromLeft (m.g);
    const auto right = lower;

    // The button column has a fixed design width and the map takes the rest: at a window width of
    // 700 the left half is 322 pixels, which leaves 226 for the map.
    auto column = left.removeFromRight (m.d (92));
    left.removeFromRight (m.gap);
    l.velocityMap = left;

    // The inner call runs first and returns the rest of the column for the steppers.
    // placeInspector() must follow, as it reads the SET GLOBAL button's top and the steppers'
    // bottom.
    placeSteppers (l, m, placeMidiButtons (l, m, column));
    placeInspector (l, m, right);
}

void placeTimingPanel (SetupLayout& l, const LayoutMetrics& m)
{
    auto c = l.timingPanel.reduced (m.g);
    l.timingHeading = c.removeFromTop (m.heading);

    // Three equal lines; the caption takes up to 94 design pixels and the control the rest.
    for (auto [caption, control] : { std::pair<Rect*, Rect*> { &l.noteLengthCaption, &l.noteLengthSlider },
                                     std::pair<Rect*, Rect*> { &l.intervalCaption, &l.intervalSlider },
                                     std::pair<Rect*, Rect*> { &l.renderCaption, &l.renderBox } })
    {
        c.removeFromTop (m.gap);
        auto line = c.removeFromTop (m.smallRow);
        *caption = line.removeFromLeft (juce::jmin (line.getWidth(), m.d (94)));
        *control = line;
    }
}

void placeSamplingPanel (SetupLayout& l, const LayoutMetrics& m)
{
    auto c = l.samplingPanel.reduced (m.g);
    l.samplingHeading = c.removeFromTop (m.heading);
    c.removeFromTop (m.gap);
    auto line = c.removeFromTop (m.smallRow);
    l.modeCaption = line.removeFromLeft (juce::jmin (line.getWidth(), m.d (46)));
    l.modeBox = line;
    c.removeFromTop (m.gap);
    // Aligned under the mode box, not under its caption, so modeBox has to be set before this
    // line.
    l.folderButton = c.removeFromTop (m.smallRow).withX (l.modeBox.getX()).withWidth (l.modeBox.getWidth());
}

/** START, OK and CANCEL from the right; the status line takes the rest. */
void placeBottomBar (SetupLayout& l, const LayoutMetrics& m, Rect bar)
{
    // Cut from the right, so START sits at the outer edge. At a window width of 700 the buttons
    // and gaps use 3 x 96 + 3 x 7 = 309 of 666 pixels, and the status line gets 357.
    l.startButton = bar.removeFromRight (m.d (96));
    bar.removeFromRight (m.g);
    l.okButton = bar.removeFromRight (m.d (96));
    bar.removeFromRight (m.g);
    l.cancelButton = bar.removeFromRight (m.d (96));
    bar.removeFromRight (m.g);
    l.statusLine = bar;
}
} // namespace

SetupLayout computeSetupLayout (int width, int height)
{
    SetupLayout l;
    // The width alone sets the scale: 1 up to 700 pixels, 1.5 at 1050, and 2 from 1400 on. Below
    // 700 the lengths do not shrink further; the regions that take the rest get smaller instead.
    l.scale = juce::jlimit (1.0f, 2.0f, (float) width / 700.0f);
    // Text grows more slowly than the boxes, to about 1.41 at scale 2.
    l.fontScale = std::sqrt (l.scale);

    const LayoutMetrics m (l.scale);
    l.keyboardScrollButtonWidth = m.d (13);

    // Has to run before the other place functions, which cut their contents out of the panels it
    // sets.
    const auto bottomBar = placePanels (l, m, width, height);
    placeInstrumentPanel (l, m);
    placeRoutingPanel (l, m);
    placeMidiPanel (l, m);
    placeTimingPanel (l, m);
    placeSamplingPanel (l, m);
    placeBottomBar (l, m, bottomBar);
    return l;
}
} // namespace tanvo::editor::instrument
