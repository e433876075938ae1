/*
 * Computes the rectangles of the setup window from its width and height, without touching a
 * component. It works by cutting strips off a shrinking rectangle, so the order of the cuts is the
 * layout, and moving one shifts what follows. The outer panels are cut first and the MIDI panel
 * gets the height left between them; then each panel is divided in its own block. Lengths are
 * given in design units and pass through one scaling function.
 */
#include "SetupLayout.h"

#include <cmath>

namespace tanvo::setup
{
// Each length is rounded on its own, so a sum of scaled parts can differ from the scaled sum: at
// 1.5, two lengths of 7 give 20 but one of 14 gives 21.
int scaleDesignLength (int length, float scale) noexcept
{
    // nearbyint rounds halves to even in the default rounding mode: 7 x 1.5 gives 10.
    return (int) std::nearbyint ((double) length * (double) scale);
}

namespace
{
using Rect = juce::Rectangle<int>;

// Empty parts are skipped because getUnion would still stretch the result to their position. If
// all are empty, so is the result.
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
    // Expanding an empty box would give it a visible size, so it is returned as it is.
    return box.isEmpty() ? box : box.expanded (scaleDesignLength (3, scale));
}

Rect SetupLayout::roundRobinGroupBox() const
{
    const auto box = unionOfNonEmpty ({ roundRobinCaption, roundRobinMinus, roundRobinPlus });
    return box.isEmpty() ? box : box.expanded (scaleDesignLength (3, scale));
}

SetupLayout computeSetupLayout (int width, int height)
{
    SetupLayout l;
    // Only the width sets the scale: 1050 gives 1.5, anything up to 700 gives 1 and anything from
    // 1400 gives 2.
    l.scale = juce::jlimit (1.0f, 2.0f, (float) width / 700.0f);
    // Text grows more slowly than the boxes: at scale 2 the font factor is about 1.41.
    l.fontScale = std::sqrt (l.scale);
    // The lambda copies the scale, so the scale must be set before this line.
    const auto d = [s = l.scale] (int length) { return scaleDesignLength (length, s); };

    const int g = d (7), gap = d (4), row = d (21), smallRow = d (12), heading = d (14);
    l.keyboardScrollButtonWidth = d (13);

    auto content = Rect (0, 0, width, height).reduced (d (10)).reduced (g);
    l.title = content.removeFromTop (row);
    content.removeFromTop (g);
    // The height fits the routing panel: padding, heading and five rows with a gap above each. At
    // scale 1 that is 14 + 14 + 5 x 25 = 153.
    auto topRow = content.removeFromTop (juce::jmin (content.getHeight(), 2 * g + heading + 5 * (gap + row)));
    content.removeFromTop (g);

    const auto bottomBar = content.removeFromBottom (row);
    content.removeFromBottom (g);
    // Room for padding, a heading and three small rows, 76 at scale 1. The bottom strips go before
    // the MIDI panel is set, so a change in window height lands there: a 700 x 600 window leaves
    // it 267.
    auto bottomRow = content.removeFromBottom (juce::jmin (content.getHeight(), 2 * g + heading + 3 * (smallRow + gap)));
    content.removeFromBottom (g);
    l.midiPanel = content;

    // Both panel rows use this width, so their gutters line up. An odd pixel goes to the right:
    // 666 splits into 329, a gutter of 7 and 330.
    const int leftWidth = (topRow.getWidth() - g) / 2;
    l.instrumentPanel = topRow.removeFromLeft (leftWidth);
    topRow.removeFromLeft (g);
    l.routingPanel = topRow;
    l.timingPanel = bottomRow.removeFromLeft (leftWidth);
    bottomRow.removeFromLeft (g);
    l.samplingPanel = bottomRow;

    // Instrument panel.
    {
        auto c = l.instrumentPanel.reduced (g);
        l.instrumentHeading = c.removeFromTop (heading);
        c.removeFromTop (gap);
        l.instrumentBox = c.removeFromTop (row);
        c.removeFromTop (gap);
        auto buttons = c.removeFromTop (row);
        l.rescanButton = buttons.removeFromLeft ((buttons.getWidth() - gap) / 2);
        buttons.removeFromLeft (gap);
        l.pluginUiButton = buttons;
        c.removeFromTop (gap);
        l.meterArea = c;
    }

    // Routing panel: slots 1 to 5 on the left, 6 to 10 on the right.
    {
        auto c = l.routingPanel.reduced (g);
        l.routingHeading = c.removeFromTop (heading);
        const int columnWidth = (c.getWidth() - gap) / 2;

        for (int r = 0; r < 5; ++r)
        {
            c.removeFromTop (gap);
            auto line = c.removeFromTop (row);
            auto left = line.removeFromLeft (columnWidth);
            line.removeFromLeft (gap);
            auto right = line;

            // Row r holds slot indices r and r + 5. The pointers let the loop cut the label off
            // the column itself, so the route box gets what remains.
            for (auto [slot, column] : { std::pair<int, Rect*> { r, &left }, std::pair<int, Rect*> { r + 5, &right } })
            {
                l.slotLabels[(size_t) slot] = column->removeFromLeft (juce::jmin (column->getWidth(), d (28)));
                l.routeBoxes[(size_t) slot] = *column;
            }
        }
    }

    // MIDI panel: heading, selection row with the channel and DETECT KEYS beside it, keyboard,
    // batch range and the lower block of velocity map, buttons and inspector.
    {
        auto c = l.midiPanel.reduced (g);
        l.midiHeading = c.removeFromTop (heading);
        l.selectionLabel = c.removeFromTop (row);

        // This row is placed by hand, not cut from c, and so uses up no height. It starts two gaps
        // above the heading's bottom edge and reaches down beside the selection label.
        auto controls = Rect (c.getX(), l.midiHeading.getBottom() - 2 * gap, c.getWidth(), row);
        l.detectKeysButton = controls.removeFromRight (d (92));
        controls.removeFromRight (gap);
        auto group = controls.removeFromRight (d (74));
        l.channelCaption = group.removeFromLeft (d (20));
        group.removeFromLeft (gap);
        l.channelMenu = group;
        // The label was cut at full width and must end before the channel caption, or the two
        // would overlap.
        l.selectionLabel = l.selectionLabel.withRight (l.channelCaption.getX() - gap);

        // The lower block takes its height first, 111 at scale 1, then the batch range, and the
        // keyboard gets the rest. With a MIDI panel 267 high the keyboard is 98 high; in a low
        // window it is the first to vanish.
        auto lower = c.removeFromBottom (juce::jmin (c.getHeight(), 3 * gap + d (9) + 6 * row - 3 * smallRow));
        l.batchRange = c.removeFromBottom (juce::jmin (c.getHeight(), d (9)));
        l.keyboard = c;

        lower.removeFromTop (gap);
        auto left = lower.removeFromLeft ((lower.getWidth() - g) / 2);
        lower.removeFromLeft (g);
        const auto right = lower;

        auto column = left.removeFromRight (d (92));
        left.removeFromRight (gap);
        l.velocityMap = left;

        l.setGlobalButton = column.removeFromTop (smallRow);
        column.removeFromTop (gap);
        const int halfWidth = (column.getWidth() - gap) / 2;

        for (auto [first, second] : { std::pair<Rect*, Rect*> { &l.copyButton, &l.pasteButton },
                                      std::pair<Rect*, Rect*> { &l.includeButton, &l.excludeButton } })
        {
            auto line = column.removeFromTop (smallRow);
            *first = line.removeFromLeft (halfWidth);
            line.removeFromLeft (gap);
            *second = line;
            column.removeFromTop (gap);
        }

        // column now starts one gap below INCLUDE and EXCLUDE.
        const int rest = column.getHeight();
        // Splits the rest between two stepper groups. At scale 1 the rest is 59 and q is 27: the
        // velocity box starts 4 down and is 19 high, the round robin box starts 35 down and is 20
        // high, which leaves one gap of 4 below it.
        const int q = (rest - gap) / 2;
        const auto steppers = column.reduced (gap, 0);
        const auto velocityGroup = Rect (steppers.getX(), column.getY() + gap, steppers.getWidth(), q - 2 * gap);
        const auto roundRobinGroup = Rect (steppers.getX(), velocityGroup.getY() + q + gap, steppers.getWidth(),
                                           rest - q - 3 * gap);

        // Puts the caption at the top and centres the stepper line in the height below it. The
        // value gets the width between the two buttons.
        const auto placeGroup = [&] (Rect box, Rect& caption, Rect& minus, Rect& value, Rect& plus)
        {
            caption = box.withHeight (d (9));
            auto line = Rect (box.getX(), caption.getBottom() + (box.getHeight() - d (9) - d (11)) / 2,
                              box.getWidth(), d (11));
            minus = line.removeFromLeft (d (22));
            plus = line.removeFromRight (d (22));
            value = line;
        };

        placeGroup (velocityGroup, l.velocityCaption, l.velocityMinus, l.velocityValue, l.velocityPlus);
        placeGroup (roundRobinGroup, l.roundRobinCaption, l.roundRobinMinus, l.roundRobinValue, l.roundRobinPlus);

        // Measured on the placed parts because they can be taller than their box: at scale 1 a
        // caption of 9 and a line of 11 need 20, but the velocity box has 19.
        const int groupsBottom = juce::jmax (unionOfNonEmpty ({ l.velocityCaption, l.velocityMinus, l.velocityPlus }).getBottom(),
                                             unionOfNonEmpty ({ l.roundRobinCaption, l.roundRobinMinus, l.roundRobinPlus }).getBottom());
        l.inspectorPanel = Rect::leftTopRightBottom (right.getX(), l.setGlobalButton.getY(), right.getRight(), groupsBottom + d (3));

        auto inner = l.inspectorPanel.reduced (d (5), d (3));
        const int rowGap = d (2);
        // The height is divided as five lines with four gaps: an inner height of 100 at scale 1
        // gives (100 - 8) / 5 = 18. What the inspector rows leave is shared by the grid and advice
        // lines.
        const int rowHeight = juce::jmax (d (11), (inner.getHeight() - 4 * rowGap) / 5);

        for (auto& r : l.inspectorRows)
        {
            r = inner.removeFromTop (rowHeight);
            inner.removeFromTop (rowGap);
        }

        l.gridLine = inner.removeFromLeft (inner.getWidth() / 2);
        l.adviceLine = inner;
    }

    // Timing panel.
    {
        auto c = l.timingPanel.reduced (g);
        l.timingHeading = c.removeFromTop (heading);

        // The pairs are stacked in this order, each taking one gap and one small row, which
        // matches the height reserved for the bottom panels.
        for (auto [caption, control] : { std::pair<Rect*, Rect*> { &l.noteLengthCaption, &l.noteLengthSlider },
                                         std::pair<Rect*, Rect*> { &l.intervalCaption, &l.intervalSlider },
                                         std::pair<Rect*, Rect*> { &l.renderCaption, &l.renderBox } })
        {
            c.removeFromTop (gap);
            auto line = c.removeFromTop (smallRow);
            *caption = line.removeFromLeft (juce::jmin (line.getWidth(), d (94)));
            *control = line;
        }
    }

    // Sampling panel.
    {
        auto c = l.samplingPanel.reduced (g);
        l.samplingHeading = c.removeFromTop (heading);
        c.removeFromTop (gap);
        auto line = c.removeFromTop (smallRow);
        l.modeCaption = line.removeFromLeft (juce::jmin (line.getWidth(), d (46)));
        l.modeBox = line;
        c.removeFromTop (gap);
        // Takes its horizontal position from the mode box, so that box must be set first.
        l.folderButton = c.removeFromTop (smallRow).withX (l.modeBox.getX()).withWidth (l.modeBox.getWidth());
    }

    // Bottom bar, from the right.
    {
        // The buttons are cut from the right edge inwards, which puts START outermost. The status
        // line gets what is left, 357 of 666 at scale 1.
        auto bar = bottomBar;
        l.startButton = bar.removeFromRight (d (96));
        bar.removeFromRight (g);
        l.okButton = bar.removeFromRight (d (96));
        bar.removeFromRight (g);
        l.cancelButton = bar.removeFromRight (d (96));
        bar.removeFromRight (g);
        l.statusLine = bar;
    }

    return l;
}
} // namespace tanvo::setup
