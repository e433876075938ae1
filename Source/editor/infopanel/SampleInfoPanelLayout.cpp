/*
 * Computes where everything in the sample panel goes, as plain rectangles without drawing.
 * layoutPanel cuts the grip, tabs and status lines off the panel first and hands the remaining
 * body to layoutSampleBody, but only when a sample is to be shown. That step asks controlRows
 * which buttons share a row and layoutButtonRow how they fit the width. Whatever is not placed
 * keeps its empty default box. The cuts eat into one shrinking rectangle, so their order is the
 * layout.
 */
#include "editor/infopanel/SampleInfoPanelLayout.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
int preferredWidth (Control control) noexcept
{
    // Indexed by the Control value, so the widths must stay in the order of that enum. They add up
    // to 480; with 15 gaps of 1, the single wide row needs 495 units.
    static constexpr std::array<int, controlCount> widths { 43, 18, 14, 14, 22, 34, 52, 32, 7, 29, 30, 44, 7, 48, 44, 42 };
    return widths[(size_t) control];
}

// The wide panel puts all controls in one row and ignores reviewing; the narrow one stacks them
// and leaves out the start row while reviewing. The second divider has no place in the narrow
// rows.
std::vector<std::vector<Control>> controlRows (bool expanded, bool reviewing)
{
    if (expanded)
        return { { overlayButton, polarityButton, attackButton, tailButton, fitButton, startLabel, autoTrimButton, undoButton,
                   firstDivider, tailLabel, manualButton, curveButton, secondDivider, applyCellButton, applyAllButton, cancelButton } };

    std::vector<std::vector<Control>> rows { { overlayButton, polarityButton, attackButton, tailButton, fitButton } };

    if (! reviewing)
        rows.push_back ({ startLabel, autoTrimButton, undoButton });

    rows.push_back ({ tailLabel, manualButton, curveButton });
    rows.push_back ({ firstDivider, applyCellButton, applyAllButton, cancelButton });
    return rows;
}

std::vector<juce::Rectangle<float>> layoutButtonRow (juce::Rectangle<float> row, const std::vector<int>& preferred)
{
    std::vector<juce::Rectangle<float>> boxes;

    if (preferred.empty())
        return boxes;

    const auto count = (int) preferred.size();
    // The gaps of 1 between the boxes are taken off first, so only the rest is shared out.
    const auto available = juce::jmax (0, (int) std::floor (row.getWidth()) - (count - 1));
    std::vector<int> widths (preferred);
    auto sum = 0;

    for (auto w : widths)
        sum += w;

    if (sum > available && sum > 0)
    {
        // Scales all widths alike when they don't fit. Widths of 10, 10, 10 in a row 22 wide have
        // 20 available and round to 7, 7, 7.
        const auto ratio = (double) available / (double) sum;
        sum = 0;

        for (auto& w : widths)
        {
            w = juce::jmax (1, (int) std::lround (w * ratio));
            sum += w;
        }

        // Rounding can leave the sum too large, so single units are taken from the right: 7, 7, 7
        // becomes 7, 7, 6. No width drops below 1, so a very narrow row may still be too long.
        for (auto i = count - 1; i >= 0 && sum > available; --i)
            if (widths[(size_t) i] > 1)
            {
                --widths[(size_t) i];
                --sum;
            }
    }

    auto x = row.getX();

    for (auto w : widths)
    {
        // Boxes that would pass the right edge are cut there, down to zero width, but still added,
        // so the result has one box per entry.
        x = juce::jmin (x, row.getRight());
        const auto width = juce::jmax (0.0f, juce::jmin ((float) w, row.getRight() - x));
        boxes.push_back ({ x, row.getY(), width, row.getHeight() });
        x += width + 1.0f;
    }

    return boxes;
}

namespace
{
float rowsHeight (size_t rows) noexcept
{
    // Zero rows need their own case, because rows - 1 is unsigned and would wrap round.
    return rows == 0 ? 0.0f : (float) rows * PanelLayout::rowHeight + (float) (rows - 1) * PanelLayout::rowGap;
}

// Header, waveform area, value line, control rows and the format line of a sample.
void layoutSampleBody (const PanelLayoutInputs& in, PanelLayout& l)
{
    auto body = l.body;
    l.formatLine = body.removeFromBottom (PanelLayout::formatHeight);
    body.removeFromBottom (2.0f);
    l.header = body.removeFromTop (PanelLayout::headerHeight);
    body.removeFromTop (2.0f);

    // The waveform takes what the rows below it leave (the wide panel at most 64): the rows keep
    // their full height in the short panel of a take ready to distribute.
    l.rows = controlRows (in.expanded, in.reviewing);
    // This must count the same heights that are cut off below, or the last rows would run short.
    const auto below = rowsHeight (l.rows.size()) + (in.expanded ? PanelLayout::valueLineHeight : 0.0f);
    auto waveHeight = body.getHeight() - below;

    if (in.expanded)
        waveHeight = juce::jmin (64.0f, waveHeight);

    // With too little height left the waveform is dropped altogether: its area stays empty and the
    // rows move up.
    if (waveHeight >= PanelLayout::minimumWaveformHeight)
        l.waveformArea = body.removeFromTop (waveHeight);

    if (in.expanded)
        l.valueLine = body.removeFromTop (PanelLayout::valueLineHeight);

    for (size_t r = 0; r < l.rows.size(); ++r)
    {
        if (r > 0)
            body.removeFromTop (PanelLayout::rowGap);

        const auto& row = l.rows[r];
        const auto rowBox = body.removeFromTop (PanelLayout::rowHeight);
        std::vector<int> widths;

        for (auto c : row)
            widths.push_back (preferredWidth (c));

        const auto placed = layoutButtonRow (rowBox, widths);

        for (size_t i = 0; i < row.size(); ++i)
            l.controls[(size_t) row[i]] = placed[i];
    }

    // Runs after the rows are placed, since it needs their boxes. In the wide panel the format
    // line starts to the right of these buttons; in the narrow one it stops 3 units before the
    // grip.
    if (in.expanded)
        l.formatLine.setLeft (juce::jmax (l.controls[fitButton].getRight(), l.controls[curveButton].getRight()) + 2.0f);
    else
        l.formatLine.setRight (l.grip.getX() - 3.0f);
}
} // namespace

PanelLayout layoutPanel (const PanelLayoutInputs& in)
{
    PanelLayout l;

    if (in.panel.isEmpty())
        return l;

    const auto& panel = in.panel;
    l.grip = { panel.getRight() - 12.0f, panel.getBottom() - 12.0f, 12.0f, 12.0f };

    auto content = panel.reduced (7.0f, 6.0f);

    if (in.expanded || in.dynamicsTab || in.punchMode)
        content.setBottom (panel.getBottom() - 4.0f);

    const auto tabRow = content.removeFromTop (PanelLayout::tabRowHeight);
    auto tabArea = tabRow.withWidth (juce::jmin (200.0f, tabRow.getWidth()));
    // Each tab gets half of at most 200 units, less 1 on each side: a panel 214 wide leaves 200
    // and gives two tabs of 98.
    const auto tabWidth = tabArea.getWidth() / 2.0f;
    l.tabs[0] = tabArea.removeFromLeft (tabWidth).reduced (1.0f);
    l.tabs[1] = tabArea.reduced (1.0f);

    // The 1 undoes the tab's own inset and the 8 is the gap after it.
    if (in.expanded && ! in.reviewing)
        l.tabRowRest = tabRow.withLeft (l.tabs[1].getRight() + 1.0f + 8.0f);

    content.removeFromTop (2.0f);

    // The Dynamics controls own the rest of the panel while their tab shows.
    if (! in.dynamicsTab)
    {
        if (in.reviewing)
            l.recordingsLine = content.removeFromTop (PanelLayout::recordingsHeight);

        if (! in.punchMode)
            l.statusLine = content.removeFromTop (PanelLayout::statusHeight);
    }

    l.body = content;

    if (! in.dynamicsTab && ! in.punchMode && in.hasAudio)
        layoutSampleBody (in, l);

    return l;
}
} // namespace tanvo::editor::infopanel
