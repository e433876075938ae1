/*
 * Turns a component's size into the pixel rectangles of the import review and maps points back to
 * matrix cells. compute() derives one scale from the width, shares out the height among header,
 * waveform, lower panels and footer, then lets three helpers place the controls, so a panel must
 * be set before the helper that reads it runs. The free functions take a finished panel rectangle
 * and need the same scale, or their areas no longer match the controls.
 */
#include "editor/importreview/ImportReviewLayout.h"

namespace tanvo::editor::importreview
{
float ImportReviewLayout::scaleForWidth (int width) noexcept
{
    return juce::jlimit (1.0f, 2.0f, (float) width / 700.0f);
}

namespace
{
/** Rounds a length at 700 pixels wide to the layout's scale. */
struct Scaled
{
    float s;
    int operator() (float k) const { return juce::roundToInt (k * s); }
};

// Icon buttons along the bottom of the waveform panel.
void layoutIconButtons (ImportReviewLayout& out, Scaled r)
{
    const auto& w = out.waveformBounds;
    // The buttons shrink in a low panel, but not below 0. At scale 1, a height of 25 pixels is
    // enough for the full 19.
    const auto side = juce::jmax (0, juce::jmin (r (19.0f), w.getHeight() - r (6.0f)));
    const auto iconGap = r (5.0f);
    const auto total = 4 * side + 3 * iconGap;
    const auto strip = w.reduced (r (8.0f), 0);
    auto x = strip.getX() + (strip.getWidth() - total) / 2;
    const auto y = w.getBottom() - r (3.0f) - side;

    for (auto& button : out.iconButtons)
    {
        button = { x, y, side, side };
        x += side + iconGap;
    }
}

// The REVIEW CONTROLS panel: caption, buttons left, knobs right, hit information below.
void layoutReviewControls (ImportReviewLayout& out, Scaled r)
{
    const auto p = r (8.0f);
    const auto inner = out.reviewControlsBounds.reduced (p);
    const auto caption = juce::jmin (inner.getHeight(), r (21.0f));
    const auto restY = inner.getY() + caption;
    const auto restHeight = inner.getHeight() - caption;
    const auto innerWidth = inner.getWidth();
    // Two buttons and their gap fill the left half. At scale 1, an innerWidth of 305 gives 146 for
    // the half, 140 without the gap, and so a bw of 70.
    const auto bw = juce::jmax (1, juce::jmax (1, (innerWidth - r (12.0f)) / 2 - r (6.0f)) / 2);
    // Three rows share what is left after the row gaps, the padding and 60 pixels held back for
    // the hit information. With restHeight 267 that is (267 - 80) / 3 = 62, cut to 35 by half the
    // button width.
    const auto bh = juce::jmax (1, juce::jmin (juce::jmax (1, restHeight - 2 * r (6.0f) - p - r (60.0f)) / 3, bw / 2));
    const auto rowGap = r (6.0f);
    const auto groupWidth = 2 * bw + rowGap, groupHeight = 3 * bh + 2 * rowGap;
    const auto leftWidth = juce::jmin (innerWidth, (innerWidth - r (12.0f)) / 2);
    const auto knob = r (54.0f), knobCaption = r (13.0f);
    const auto knobColumnHeight = p + 2 * (knob + knobCaption);
    // The taller of button group and knob column sets the block, and the other is centred in it: 3
    // * 35 + 12 = 117 against 8 + 2 * 67 = 142 gives 142.
    const auto block = juce::jmin (juce::jmax (groupHeight, knobColumnHeight), restHeight);

    const auto groupX = inner.getX() + (leftWidth - groupWidth) / 2;
    const auto groupY = restY + (block - groupHeight) / 2;

    for (int i = 0; i < 6; ++i)
        out.layoutButtons[(size_t) i] = { groupX + (i % 2) * (bw + rowGap), groupY + (i / 2) * (bh + rowGap), bw, bh };

    const auto rightX = inner.getX() + leftWidth + r (12.0f);
    const auto rightWidth = inner.getRight() - rightX;
    const auto knobX = rightX + (rightWidth - knob) / 2;
    const auto knobY = restY + (block - knobColumnHeight) / 2;
    out.knobs[0] = { knobX, knobY, knob, knob };
    out.knobs[1] = { knobX, knobY + knob + knobCaption + p, knob, knob };

    const auto blockBottom = restY + block;
    const auto remaining = juce::jmax (0, inner.getBottom() - blockBottom);
    const auto infoGap = juce::jmin (remaining, p);
    out.hitInfoBounds = { inner.getX(), blockBottom + infoGap, innerWidth, juce::jmin (remaining - infoGap, r (60.0f)) };
}

// Footer: CANCEL and CONFIRM IMPORT at the right.
void layoutFooter (ImportReviewLayout& out, Scaled r, int fh)
{
    const auto gapBetween = r (5.0f);
    auto width = r (132.0f);

    // Below 269 pixels at scale 1 both buttons shrink alike: 205 gives (205 - 5) / 2 = 100 each.
    if (out.content.getWidth() < 2 * width + gapBetween)
        width = juce::jmax (0, (out.content.getWidth() - gapBetween) / 2);

    const auto y = out.content.getBottom() - fh;
    const auto right = out.content.getRight();
    out.footerButtons[1] = { right - width, y, width, fh };
    out.footerButtons[0] = { right - 2 * width - gapBetween, y, width, fh };
}
} // namespace

ImportReviewLayout ImportReviewLayout::compute (juce::Rectangle<int> localBounds)
{
    ImportReviewLayout out;
    const auto s = out.s = scaleForWidth (localBounds.getWidth());
    const Scaled r { s };

    out.panel = localBounds.reduced (r (10.0f));
    out.content = out.panel.reduced (r (12.0f));
    const auto cx = out.content.getX(), cy = out.content.getY(), cw = out.content.getWidth(), ch = out.content.getHeight();

    // Each step takes at most what is left, in the order header, footer, spacing, waveform, gap,
    // so a short component starves the lower panels first and no height turns negative. For 700 x
    // 600, content is 656 x 556 and l = 556 - 38 - 24 - 12 = 482.
    const auto hh = juce::jmin (ch, r (38.0f));
    const auto fh = juce::jmin (ch - hh, r (24.0f));
    const auto m = ch - hh - fh;
    const auto l = m - juce::jmin (m, r (12.0f));
    out.header = { cx, cy, cw, hh };

    const auto w34 = juce::roundToInt (0.34 * l);
    // Held between 150 and 270 at scale 1; 0.34 * 482 rounds to 164. The next line lets a smaller
    // l win over the minimum.
    auto waveHeight = w34 < r (150.0f) ? r (150.0f) : juce::jmin (r (270.0f), w34);
    waveHeight = juce::jmin (waveHeight, l);
    out.waveformBounds = { cx, cy + hh, cw, waveHeight };

    const auto gap = juce::jmin (l - waveHeight, r (14.0f));
    const auto lowerY = cy + hh + waveHeight + gap;
    const auto lowerHeight = l - waveHeight - gap;
    const auto matrixWidth = juce::jmin (cw, (cw - r (14.0f)) / 2);
    const auto sideGap = juce::jmin (cw - matrixWidth, r (14.0f));
    out.matrixPreviewBounds = { cx, lowerY, matrixWidth, lowerHeight };
    out.reviewControlsBounds = { cx + matrixWidth + sideGap, lowerY, cw - matrixWidth - sideGap, lowerHeight };

    layoutIconButtons (out, r);

    layoutReviewControls (out, r);

    layoutFooter (out, r, fh);

    return out;
}

juce::Rectangle<float> importWaveArea (juce::Rectangle<int> waveformBounds, float s) noexcept
{
    const auto b = waveformBounds.toFloat();
    const auto headerHeight = juce::jmin (15.0f * s, 0.4f * b.getHeight());
    const auto x = b.getX() + 2.0f * s;
    const auto width = juce::jmax (0.0f, b.getWidth() - 4.0f * s);
    const auto y = b.getY() + headerHeight + 1.5f * s;
    // Leaves room for the icon buttons. At scale 1 a panel 164 high shows the wave from 16.5 to
    // 137.5, and the buttons start at 142.
    const auto height = juce::jmax (0.0f, juce::jmax (0.0f, b.getHeight() - headerHeight) - 25.0f * s - 3.0f * s);
    return { x, y, width, height };
}

juce::Rectangle<float> importMatrixGrid (juce::Rectangle<int> matrixPreviewBounds, float s) noexcept
{
    const auto b = matrixPreviewBounds.toFloat();
    return { b.getX() + 15.0f * s, b.getY() + 33.0f * s, juce::jmax (0.0f, juce::jmax (0.0f, b.getWidth() - 15.0f * s) - 7.0f * s),
             juce::jmax (0.0f, juce::jmax (0.0f, b.getHeight() - 33.0f * s) - 7.0f * s) };
}

ReviewCell importCellAt (juce::Rectangle<float> grid, int columns, int rows, juce::Point<float> point, bool clamp) noexcept
{
    if (columns <= 0 || rows <= 0)
        return {};

    const auto inside = point.x >= grid.getX() && point.x < grid.getRight() && point.y >= grid.getY() && point.y < grid.getBottom();

    if (! clamp && ! inside)
        return {};

    // The far edges are just excluded, so that a clamped point lands in the last cell.
    const auto px = juce::jlimit (grid.getX(), juce::jmax (grid.getX(), grid.getRight() - 0.001f), point.x);
    const auto py = juce::jlimit (grid.getY(), juce::jmax (grid.getY(), grid.getBottom() - 0.001f), point.y);
    // The divisor of at least 1 avoids a division by zero for an empty grid. With 4 columns on a
    // width of 300, a point 160 from the left gives 2.13, so column 2.
    const auto column = juce::jlimit (0, columns - 1, (int) ((px - grid.getX()) * (float) columns / juce::jmax (grid.getWidth(), 1.0f)));
    const auto row = juce::jlimit (0, rows - 1, (int) ((py - grid.getY()) * (float) rows / juce::jmax (grid.getHeight(), 1.0f)));
    return { column, row };
}

juce::Colour importVelocityColumnColour (int column, int columns) noexcept
{
    // A single column would divide by zero, so it takes the middle of the range, hue 0.305.
    const auto position = columns < 2 ? 0.5f : (float) juce::jlimit (0, columns - 1, column) / (float) (columns - 1);
    return juce::Colour::fromHSV (0.53f - 0.45f * position, 0.82f, 0.86f, 1.0f);
}
} // namespace tanvo::editor::importreview
