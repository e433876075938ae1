// The matrix grid is painted on every pass of the editor's poll (16 ms): one paint of a full
// 12 x 12 matrix with three-slot waveforms, at 100 % and 200 %, with the slot's layer kept between
// paints and, for reference, read again from the processor on every paint; and one paint after the
// library changed under every cell (as an import's approval or a project's open does), which
// draws every cell's ring again. Prints the time and its share of the 16 ms pass; asserts nothing.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/matrix/MatrixGridView.h"
#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace
{
using tanvo::editor::matrix::MatrixGridSnapshot;
using tanvo::editor::matrix::MatrixGridView;
using tanvo::editor::matrix::MatrixLayerCache;
using tanvo::editor::matrix::MatrixSlotLayer;

void fillFullMatrix (TanvoAudioProcessor& p, float decay = 700.0f)
{
    p.setMatrixSize (tanvo::maxColumns, tanvo::maxRows);
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.samples.clear();

    for (int i = 0; i < tanvo::cellCount; ++i)
    {
        TanvoAudioProcessor::SampleRecord take;
        take.audio.setSize (3, 4800);

        for (int s = 0; s < 3; ++s)
        {
            auto* data = take.audio.getWritePointer (s);

            for (int k = 0; k < 4800; ++k)
                data[k] = (0.05f + 0.006f * (float) i) * std::exp (-(float) k / decay) * std::sin (0.05f * (float) k + (float) s);

            take.slotChannelStarts[(size_t) s] = s;
            take.slotChannelCounts[(size_t) s] = 1;
        }

        take.sourceOrder = i;
        take.computeLevelsAndOverview();
        take.peak = take.slotPeaks[0];
        p.samples.push_back (std::move (take));
    }

    p.rebuildCellTable();
    p.slots[0].input = 0;
}

void readLayer (TanvoAudioProcessor& p, MatrixSlotLayer& layer)
{
    layer.waveforms = p.getMatrixWaveforms (0);

    for (int row = 0; row < tanvo::maxRows; ++row)
        for (int column = 0; column < tanvo::maxColumns; ++column)
            layer.cells[(size_t) tanvo::cellIndex (column, row)] = p.getCellSlotInfo (0, column, row);
}

/** Arguments: UI scale preset (0 or 2), and 1 to read the layer again on every paint, 2 to paint
    another library (the takes decaying otherwise) each time. */
void paintFullGrid (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TanvoAudioProcessor processor, other;
    fillFullMatrix (processor);
    fillFullMatrix (other, 300.0f);

    const auto scale = state.range (0) == 2 ? 2.0f : 1.0f;
    const auto rereadEveryPaint = state.range (1) != 0;
    const auto newLibraryEveryPaint = state.range (1) == 2;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (700.0f * scale), juce::roundToInt (573.0f * scale), true);
    const juce::Rectangle<int> grid (163, 76, 527, 463);

    MatrixLayerCache cache;
    MatrixGridView view;
    std::array<float, tanvo::cellCount> flash {};
    int revision = 0;

    for (auto _ : state)
    {
        if (rereadEveryPaint)
            ++revision;

        MatrixGridSnapshot s;
        s.columns = s.rows = 12;
        s.anySlotActive = true;
        s.uiScale = scale;
        s.selected = &cache.get ({ 0, revision, 144, 144, 12, 12 }, [&] (MatrixSlotLayer& layer) { readLayer (newLibraryEveryPaint && revision % 2 == 1 ? other : processor, layer); });
        s.selectedReady = true;
        s.cellFlash = &flash;
        s.selectedColumn = 3;
        s.selectedRow = 4;

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g, grid, s);
        benchmark::ClobberMemory();
    }

    // The share of the poll's 16 ms pass that one paint of the grid takes.
    state.counters["of_16ms_pass"] = benchmark::Counter (0.016, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (newLibraryEveryPaint ? "a new library on every paint"
                                         : (rereadEveryPaint ? "layer read on every paint" : "layer kept between paints"));
}
} // namespace

BENCHMARK (paintFullGrid)
    ->Args ({ 0, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 0, 2 })
    ->Args ({ 2, 0 })
    ->Args ({ 2, 1 })
    ->Args ({ 2, 2 })
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
