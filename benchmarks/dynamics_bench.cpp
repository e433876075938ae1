// Dynamics is evaluated on every drag of a handle: one evaluation of a full 12 x 12 matrix.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace
{
/** A full matrix of takes with three slots each, levels rising by column and row. */
void fillFullMatrix (TanvoAudioProcessor& p)
{
    p.setMatrixSize (tanvo::maxColumns, tanvo::maxRows);
    // Held until the function returns, so the samples and the cell table built from them change
    // together for anyone who takes this lock.
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.samples.clear();
    int order = 0;

    for (int c = 0; c < tanvo::maxColumns; ++c)
    {
        for (int r = 0; r < tanvo::maxRows; ++r)
        {
            TanvoAudioProcessor::SampleRecord take;
            take.audio.setSize (3, 64);
            take.audio.clear();
            // Levels run from -60 dB at cell (0, 0) to -7.2 dB at (11, 11). The rows of a column
            // span 3.3 dB, less than the 4.5 dB column step, so columns do not overlap.
            const auto level = -60.0f + 4.5f * (float) c + 0.3f * (float) r;

            for (int s = 0; s < 3; ++s)
            {
                const auto peak = std::pow (10.0f, (level - 3.0f * (float) s) / 20.0f);

                // The decay starts at 1, so the first frame carries exactly the slot's intended
                // peak.
                for (int i = 0; i < 64; ++i)
                    take.audio.setSample (s, i, peak * std::exp (-0.05f * (float) i) * (i % 2 == 0 ? 1.0f : -1.0f));

                take.slotChannelStarts[(size_t) s] = s;
                take.slotChannelCounts[(size_t) s] = 1;
            }

            take.sourceOrder = order++;
            take.computeLevelsAndOverview();
            // Slot 0 is the loudest, 3 dB above slot 1, and stands for the whole take.
            take.peak = take.slotPeaks[0];
            take.rms = take.slotRms[0];
            p.samples.push_back (std::move (take));
        }
    }

    p.rebuildCellTable();
}

void evaluateFullMatrix (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TanvoAudioProcessor processor;
    fillFullMatrix (processor);

    TanvoAudioProcessor::DynamicsSettings settings;
    settings.initialised = true;
    settings.low = -50.0f;
    settings.high = -6.0f;
    settings.amount = 0.7f;
    settings.tightness = 0.4f;
    settings.curve = (int) state.range (0);
    TanvoAudioProcessor::DynamicsEvaluation evaluation;

    for (auto _ : state)
    {
        // Locking happens inside the timed loop, so its cost is part of the result; filling the
        // matrix is not.
        const std::lock_guard<std::mutex> guard (processor.libraryLock);
        processor.evaluateDynamics (evaluation, &settings);
        // Keeps the compiler from discarding an evaluation whose result is otherwise unread.
        benchmark::DoNotOptimize (evaluation.cellGainDb.data());
    }

    state.SetLabel (evaluation.status.toStdString());
}
} // namespace

BENCHMARK (evaluateFullMatrix)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
