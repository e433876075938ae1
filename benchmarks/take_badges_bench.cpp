// The matrix grid's paint while a live session records in order, as the editor's poll repaints it:
// every take's cell shows its "#n" badge. The paint with the first twelve takes (an empty matrix)
// is set against the paint with all 144 (a full one), measured in the same run, at 100 % and 200 %:
// as the view paints the badges (each laid out once and moved into place), and, for reference, with
// the badges drawn as plain text on every paint, as the view drew them before. A full matrix has
// more badges than JUCE keeps laid-out texts, so plain text lays every badge out again on every
// paint. Prints the time of one paint and the ratio full / empty; asserts nothing.
//
// Usage: take_badges_bench [--paints N]   (N paints per run, 400 by default; the empty and the full
// grid take turns for five runs each, and each figure is the median of the five, the ratio that of the
// five pairs)

#include "editor/matrix/MatrixGridView.h"
#include "BenchStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
using tanvo::bench::median;
using tanvo::editor::matrix::MatrixGridSnapshot;
using tanvo::editor::matrix::MatrixGridView;
using tanvo::editor::matrix::MatrixSlotLayer;

const juce::Rectangle<int> grid (163, 76, 527, 463);

/** The first `takes` cells in recording order (velocity by velocity), each with a decaying take. */
void fillLayer (MatrixSlotLayer& layer, int takes)
{
    layer = {};
    layer.slot = 0;

    for (int position = 0; position < takes; ++position)
    {
        const auto column = position / tanvo::maxRows, row = position % tanvo::maxRows;
        const auto index = (size_t) tanvo::cellIndex (column, row);
        auto& cell = layer.cells[index];
        cell.inMatrix = cell.hasSample = true;
        cell.takeNumber = position + 1;
        cell.peak = 0.05f + 0.9f * (float) (column + 1) / (float) tanvo::maxColumns;
        auto& overview = layer.waveforms.cells[index];
        overview.present = true;

        for (size_t k = 0; k < overview.maximum.size(); ++k)
        {
            const auto v = cell.peak * std::exp (-(float) k / 120.0f) * (0.6f + 0.4f * std::sin (0.05f * (float) k));
            overview.minimum[k] = -v;
            overview.maximum[k] = v;
        }
    }
}

enum class Badges
{
    view,
    asText,
    none
};

/** This thread's processor time, in microseconds: a busy machine's preemptions are not counted. */
double threadMicroseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e6 * (double) now.tv_sec + 1.0e-3 * (double) now.tv_nsec;
}

/** One grid as the editor repaints it while recording in order, with `takes` takes. */
struct GridPaint
{
    GridPaint (float uiScale, int takeCount, Badges badgesDrawn)
        : scale (uiScale), takes (takeCount), badges (badgesDrawn), image (juce::Image::ARGB, juce::roundToInt (700.0f * uiScale), juce::roundToInt (573.0f * uiScale), true)
    {
        fillLayer (layer, takes);
        s.columns = s.rows = tanvo::maxColumns;
        s.anySlotActive = true;
        s.uiScale = scale;
        s.selected = &layer;
        s.selectedReady = true;
        s.cellFlash = &flash;
        s.reviewing = s.liveSource = s.armed = s.canRecord = true;
        s.takes = badges == Badges::view ? &layer : nullptr;
        s.nextCell = { takes / tanvo::maxRows, takes % tanvo::maxRows };
    }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g, grid, s);

        if (badges != Badges::asText)
            return;

        // The badges as the view drew them before: a text laid out by JUCE on each paint.
        g.setFont (juce::Font (11.0f));

        for (int position = 0; position < takes; ++position)
        {
            auto badge = tanvo::editor::matrix::grid::cellBounds (grid, s.columns, s.rows, position / tanvo::maxRows, position % tanvo::maxRows)
                             .toNearestInt()
                             .reduced (3);
            badge = badge.withHeight (juce::jmin (15, badge.getHeight()));
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 178));
            g.fillRect (badge);
            g.setColour (juce::Colours::white);
            g.drawText ("#" + juce::String (position + 1), badge, juce::Justification::centred, true);
        }
    }

    /** Microseconds of processor time per paint over `paints` paints. */
    double time (int paints)
    {
        const auto start = threadMicroseconds();

        for (int i = 0; i < paints; ++i)
            paint();

        return (threadMicroseconds() - start) / paints;
    }

    const float scale;
    const int takes;
    const Badges badges;
    MatrixSlotLayer layer;
    std::array<float, tanvo::cellCount> flash {};
    MatrixGridView view;
    MatrixGridSnapshot s;
    juce::Image image;
};
} // namespace

int main (int argc, char** argv)
{
    int paints = 400;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--paints") == 0 && i + 1 < argc)
            paints = juce::jmax (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: take_badges_bench [--paints N]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("Matrix grid paint while recording in order, a \"#n\" badge on each take; 12 takes (empty) against 144 (full),\n");
    std::printf ("processor microseconds per paint, median of 5 runs of %d paints each, the ratio the median of the 5 pairs\n", paints);
    std::printf ("%-7s %-28s %12s %12s %12s\n", "scale", "badges", "empty us", "full us", "full/empty");

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto badges : { Badges::view, Badges::asText, Badges::none })
        {
            // The empty and the full grid take turns, so that a machine whose speed drifts moves both.
            GridPaint empty (scale, tanvo::maxRows, badges), full (scale, tanvo::cellCount, badges);
            empty.time (20);
            full.time (20);
            std::vector<double> emptyRuns, fullRuns, ratios;

            for (int run = 0; run < 5; ++run)
            {
                emptyRuns.push_back (empty.time (paints));
                fullRuns.push_back (full.time (paints));
                ratios.push_back (emptyRuns.back() > 0.0 ? fullRuns.back() / emptyRuns.back() : 0.0);
            }

            const auto* name = badges == Badges::view ? "laid out once (the view)" : (badges == Badges::asText ? "text on each paint (ref)" : "none (ref)");
            std::printf ("%-7s %-28s %12.1f %12.1f %12.2f\n", scale == 1.0f ? "100 %" : "200 %", name, median (emptyRuns), median (fullRuns),
                         median (ratios));
        }

    return 0;
}
