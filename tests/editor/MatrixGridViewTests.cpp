#include <gtest/gtest.h>

#include "editor/matrix/MatrixGridView.h"

#include <cmath>

using tanvo::editor::matrix::MatrixGridSnapshot;
using tanvo::editor::matrix::MatrixGridView;
using tanvo::editor::matrix::MatrixSlotLayer;

namespace
{
const juce::Rectangle<int> gridArea (10, 10, 528, 464);

/** A decaying tone's overview, cut off after `length` of the 512 points (a trimmed take is shorter). */
void fillOverview (tanvo::CellWaveformOverview& overview, float level, int length, float frequency)
{
    overview = {};
    overview.present = true;

    for (int k = 0; k < length && k < tanvo::waveformPoints; ++k)
    {
        const auto v = level * std::exp (-(float) k / 120.0f) * (0.6f + 0.4f * std::sin (frequency * (float) k));
        overview.minimum[(size_t) k] = -v;
        overview.maximum[(size_t) k] = v;
    }
}

/** Every cell of a columns x rows matrix filled with a take of its own. */
void fillLayer (MatrixSlotLayer& layer, int columns, int rows)
{
    layer = {};
    layer.slot = 0;

    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const auto index = (size_t) tanvo::cellIndex (column, row);
            auto& cell = layer.cells[index];
            cell.inMatrix = cell.hasSample = true;
            cell.peak = 0.05f + 0.9f * (float) (column + 1) / (float) columns;
            fillOverview (layer.waveforms.cells[index], cell.peak, tanvo::waveformPoints, 0.05f + 0.01f * (float) row);
        }
}

struct GridState
{
    MatrixSlotLayer layer;
    std::array<float, tanvo::cellCount> flash {};
    int columns = 12, rows = 12;
    float scale = 1.0f;
};

MatrixGridSnapshot snapshotOf (const GridState& state)
{
    MatrixGridSnapshot s;
    s.columns = state.columns;
    s.rows = state.rows;
    s.anySlotActive = true;
    s.uiScale = state.scale;
    s.selected = &state.layer;
    s.selectedReady = true;
    s.cellFlash = &state.flash;
    return s;
}

/** The grid painted over the editor's black, optionally only within a clip in design space. */
juce::Image paintGrid (MatrixGridView& view, const GridState& state, juce::Rectangle<int> clip = {})
{
    const auto size = (gridArea.getBottomRight() + juce::Point<int> (10, 10)).toFloat() * state.scale;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (size.x), juce::roundToInt (size.y), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.addTransform (juce::AffineTransform::scale (state.scale));

    if (! clip.isEmpty())
        g.reduceClipRegion (clip);

    view.paint (g, gridArea, snapshotOf (state));
    return image;
}

/** The number of pixels that differ within the area (in image pixels; all of the images when empty). */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (a.getBounds() != b.getBounds())
        return -1;

    if (area.isEmpty())
        area = a.getBounds();

    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}
} // namespace

// A view keeps what it drew between paints; after each change it must draw what a new view draws.
TEST (MatrixGridView, PaintsAfterAChangeMatchAFreshViewsPaint)
{
    struct Change
    {
        const char* what;
        std::function<void (GridState&)> apply;
    };

    const std::vector<Change> changes {
        { "a take trimmed in place",
          [] (GridState& s) { fillOverview (s.layer.waveforms.cells[(size_t) tanvo::cellIndex (4, 3)], 0.6f, 180, 0.05f); } },
        { "a take replaced, with a new level",
          [] (GridState& s)
          {
              const auto index = (size_t) tanvo::cellIndex (0, 0);
              s.layer.cells[index].peak = 1.2f;
              fillOverview (s.layer.waveforms.cells[index], 1.0f, 512, 0.2f);
          } },
        { "a take removed", [] (GridState& s) { s.layer.cells[(size_t) tanvo::cellIndex (7, 7)].hasSample = false; } },
        { "a cell flashing", [] (GridState& s) { s.flash[(size_t) tanvo::cellIndex (2, 5)] = 0.6f; } },
        { "another matrix size",
          [] (GridState& s)
          {
              s.columns = 5;
              s.rows = 4;
              fillLayer (s.layer, 5, 4);
          } },
        { "another scale", [] (GridState& s) { s.scale = s.scale == 1.0f ? 2.0f : 1.0f; } },
    };

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (change.what) + " at scale " + juce::String (scale));
            GridState state;
            state.scale = scale;
            fillLayer (state.layer, state.columns, state.rows);

            MatrixGridView kept;
            paintGrid (kept, state);
            paintGrid (kept, state);
            change.apply (state);

            MatrixGridView fresh;
            const auto expected = paintGrid (fresh, state);
            EXPECT_EQ (differingPixels (paintGrid (kept, state), expected), 0);
        }
}

// A grid that stands still is copied from a picture, one that animates is drawn cell by cell: both
// must set the same pixels, and a paint clipped to a few cells must set those of a full paint there.
// Tall cells get thick rings whose sharp peaks at the top and bottom come close to the gaps
// between rows.
TEST (MatrixGridView, KeptPicturesAndClippedPaintsSetThePixelsOfADirectPaint)
{
    struct Size
    {
        int columns, rows;
        bool sharpPeaks;
    };

    for (const auto size : { Size { 12, 12, false }, Size { 2, 5, true } })
        for (const auto scale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (size.columns) + " x " + juce::String (size.rows) + " at scale " + juce::String (scale));
            GridState still;
            still.scale = scale;
            still.columns = size.columns;
            still.rows = size.rows;
            fillLayer (still.layer, size.columns, size.rows);
            const auto last = (size_t) tanvo::cellIndex (size.columns - 1, size.rows - 1);
            still.layer.cells[last].hasSample = false;

            if (size.sharpPeaks)
                for (auto& overview : still.layer.waveforms.cells)
                    for (size_t k = 0; k < overview.maximum.size(); ++k)
                    {
                        // A full-scale hit at the start and at the middle: the ring's top and bottom.
                        const auto peak = k < 3 || (k >= 256 && k < 259);
                        overview.maximum[k] = peak ? 1.0f : 0.02f;
                        overview.minimum[k] = peak ? -1.0f : -0.02f;
                    }

            // A flash on an empty cell draws nothing, but keeps the grid from counting as still.
            auto animated = still;
            animated.flash[last] = 0.5f;

            MatrixGridView pictured, direct;
            paintGrid (pictured, still);
            const auto fromPicture = paintGrid (pictured, still);
            EXPECT_EQ (differingPixels (fromPicture, paintGrid (direct, animated)), 0);

            // The side columns of a clip are left out: a path cut at the clip's edge can cover them a
            // level differently than the uncut path does, however the grid is drawn.
            const juce::Rectangle<int> clip (180, 150, 70, 50);
            const auto compared = (clip.toFloat() * scale).getSmallestIntegerContainer().reduced (1);

            for (const auto* state : { &still, &animated })
            {
                MatrixGridView whole, clipped;
                EXPECT_EQ (differingPixels (paintGrid (clipped, *state, clip), paintGrid (whole, *state), compared), 0);
            }
        }
}

// In take review each take carries a "#n" badge. A full matrix has more badges than JUCE keeps
// laid-out texts, so drawn as plain text every badge was laid out again on every paint, and the
// window's cost grew with the takes: the view lays each out once, and draws what drawText drew.
TEST (MatrixGridView, TakeBadgesAreLaidOutOnceAndLookAsDrawnText)
{
    GridState state;
    fillLayer (state.layer, state.columns, state.rows);

    for (int i = 0; i < tanvo::cellCount; ++i)
        state.layer.cells[(size_t) i].takeNumber = i + 1;

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        state.scale = scale;
        MatrixGridView view;
        auto s = snapshotOf (state);
        s.reviewing = true;
        s.takes = &state.layer;

        const auto paint = [&] {
            juce::Image image (juce::Image::ARGB, juce::roundToInt (560 * scale), juce::roundToInt (500 * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paint (g, gridArea, s);
        };

        paint();
        EXPECT_EQ (view.getTakeBadgeTexts().getLayoutsMade(), tanvo::cellCount);
        paint();
        paint();
        EXPECT_EQ (view.getTakeBadgeTexts().getLayoutsMade(), tanvo::cellCount) << "no badge laid out again";
    }

    // A still grid keeps the badges in its picture, but for those an overlay beneath them reaches (the
    // selection and its shadow, a retake corridor): it must set the pixels of a grid drawn cell by
    // cell, with a badge a dropout touched among them.
    struct Overlays
    {
        const char* what;
        std::function<void (MatrixGridSnapshot&)> apply;
    };

    const Overlays overlays[] {
        { "none", [] (MatrixGridSnapshot&) {} },
        { "a selection", [] (MatrixGridSnapshot& s) { s.selectedColumn = 3, s.selectedRow = 4; } },
        { "a retake corridor", [] (MatrixGridSnapshot& s) { s.retakeStart = 20, s.retakeEnd = 30, s.retakePosition = 22; } },
        { "both, at the edge", [] (MatrixGridSnapshot& s) { s.selectedColumn = 11, s.selectedRow = 0, s.fromHere = true; } },
    };
    const auto last = (size_t) tanvo::cellIndex (11, 11);
    state.layer.cells[last].hasSample = false;
    state.layer.cells[(size_t) tanvo::cellIndex (6, 2)].touchedByDropout = true;

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& overlay : overlays)
        {
            SCOPED_TRACE (juce::String (overlay.what) + " at scale " + juce::String (scale));
            state.scale = scale;
            auto animated = state;
            animated.flash[last] = 0.5f;

            const auto paint = [&] (MatrixGridView& view, const GridState& grid) {
                auto s = snapshotOf (grid);
                s.reviewing = true;
                s.takes = &grid.layer;
                overlay.apply (s);
                juce::Image image (juce::Image::ARGB, juce::roundToInt (560 * scale), juce::roundToInt (500 * scale), true);
                juce::Graphics g (image);
                g.fillAll (juce::Colours::black);
                g.addTransform (juce::AffineTransform::scale (scale));
                view.paint (g, gridArea, s);
                return image;
            };

            MatrixGridView pictured, direct;
            paint (pictured, state);
            EXPECT_EQ (differingPixels (paint (pictured, state), paint (direct, animated)), 0);
        }

    // One badge, as drawText draws it and from the kept layout, in place and moved.
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto badge : { juce::Rectangle<int> (3, 4, 38, 15), juce::Rectangle<int> (47, 29, 38, 15), juce::Rectangle<int> (5, 6, 21, 9) })
            for (const auto number : { 7, 144, 12345 })
            {
                SCOPED_TRACE ("#" + juce::String (number) + " in " + badge.toString() + " at scale " + juce::String (scale));
                const auto draw = [&] (const std::function<void (juce::Graphics&)>& text) {
                    juce::Image image (juce::Image::ARGB, juce::roundToInt (100 * scale), juce::roundToInt (50 * scale), true);
                    juce::Graphics g (image);
                    g.fillAll (juce::Colours::black);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setColour (juce::Colours::white);
                    text (g);
                    return image;
                };
                tanvo::editor::matrix::TakeBadgeTexts texts;
                const juce::Font font (11.0f);
                const auto drawn = draw ([&] (juce::Graphics& g) {
                    g.setFont (font);
                    g.drawText ("#" + juce::String (number), badge, juce::Justification::centred, true);
                });
                EXPECT_EQ (differingPixels (draw ([&] (juce::Graphics& g) { texts.draw (g, font, number, badge); }), drawn), 0);
                EXPECT_EQ (differingPixels (draw ([&] (juce::Graphics& g) { texts.draw (g, font, number, badge.translated (7, 3)); }),
                                            draw ([&] (juce::Graphics& g) {
                                                g.setFont (font);
                                                g.drawText ("#" + juce::String (number), badge.translated (7, 3), juce::Justification::centred, true);
                                            })),
                           0);
            }
}
