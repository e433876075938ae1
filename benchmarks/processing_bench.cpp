// Whole-library processing: a full 12 x 12 matrix of one-second captures of ten mono slots is
// cut again from its raw captures, by the live rebuild (settings applied to the library) and by
// per-cell processing applied to every cell.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int slotCount = 10;
constexpr int captureFrames = 48000;
// Frame 2400 is 50 ms into the capture at 48 kHz. The frames before it hold only noise, and the
// same value goes to the slice request as the attack position.
constexpr int attackFrame = 2400;

// Slot s reads channel s of the raw buffer, so totalChannels has to match the channel count that
// rawCapture allocates.
SlotChannelLayout tenMonoSlots()
{
    SlotChannelLayout layout;

    for (int s = 0; s < slotCount; ++s)
    {
        layout.channelStart[(size_t) s] = s;
        layout.channelCount[(size_t) s] = 1;
        layout.sourceFormat[(size_t) s] = 24;
    }

    layout.totalChannels = slotCount;
    return layout;
}

/** One hit on ten microphones: faint noise, then a decaying tone, each slot quieter and later. */
juce::AudioBuffer<float> rawCapture (int take)
{
    juce::AudioBuffer<float> raw (slotCount, captureFrames);
    // Seeding from the take number gives identical noise on each run, so timings are compared over
    // the same audio.
    juce::Random random (take + 1);
    // The peak rises with the take, from 0.05 at take 0 to about 0.944 at take 143, so no two
    // takes are equally loud and the tone stays below full scale.
    const auto peak = 0.05f + 0.9f * (float) take / 144.0f;

    for (int s = 0; s < slotCount; ++s)
    {
        auto* data = raw.getWritePointer (s);
        // Each slot starts 12 frames after the one before: slot 9 begins at frame 2508, 2.25 ms
        // after slot 0.
        const auto start = attackFrame + 12 * s;
        // Time constant in frames: 2400 (50 ms) for slot 0, 11040 (230 ms) for slot 9.
        const auto decay = rate * (0.05 + 0.02 * s);

        for (int i = 0; i < captureFrames; ++i)
        {
            // Plain assignment, because a new AudioBuffer is not cleared; the tone below is then
            // added on top.
            data[i] = 3.0e-5f * (random.nextFloat() * 2.0f - 1.0f);

            if (i >= start)
                data[i] += (float) (peak / (1.0 + 0.3 * s) * std::exp (-(i - start) / decay)
                                    * std::sin (2.0 * juce::MathConstants<double>::pi * (150.0 + 40.0 * s) * (i - start) / rate));
        }
    }

    return raw;
}

void fillLibrary (TanvoAudioProcessor& p)
{
    p.setMatrixSize (tanvo::maxColumns, tanvo::maxRows);
    const auto layout = tenMonoSlots();
    const ProcessingSettings settings;

    for (int take = 0; take < tanvo::cellCount; ++take)
    {
        const auto raw = rawCapture (take);
        const tanvo::SliceRequest request (raw, captureFrames, attackFrame, layout, rate, settings);
        p.commitSample (p.buildSampleSlice (request), request, tanvo::RawCapture::copyOf (raw));
    }
}

void rebuildLiveLibrary (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TanvoAudioProcessor processor;
    fillLibrary (processor);
    juce::String message;
    int round = 0;

    // The library is filled before this loop, so only the rebuilds are timed. The threshold
    // alternates 6, 9, 6, 9.
    for (auto _ : state)
    {
        // A changed end threshold each round, as the user would apply it.
        processor.requestedSettings.autoEndThresholdDb = 6 + (round++ % 2) * 3;

        if (! processor.applyProcessingSettings (message, {}))
            state.SkipWithError (message.toRawUTF8());
    }

    // Counts one item per sample and pass, so the reported rate is samples processed per second.
    state.SetItemsProcessed (state.iterations() * (int64_t) processor.samples.size());
    state.SetLabel (message.toStdString());
}

void applyToAllCells (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TanvoAudioProcessor processor;
    fillLibrary (processor);
    juce::String message;
    int round = 0;

    for (auto _ : state)
    {
        TanvoAudioProcessor::CellProcessingEdits edits;

        for (int s = 0; s < slotCount; ++s)
        {
            edits.updateFade[(size_t) s] = true;
            // Alternates 40 and 60 between passes, so a pass never repeats the fade of the one
            // before.
            edits.editFade[(size_t) s] = 40 + 20 * (round % 2);
        }

        ++round;

        if (! processor.applyCellProcessing (0, 0, true, edits, message, {}))
            state.SkipWithError (message.toRawUTF8());
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) processor.samples.size());
    state.SetLabel (message.toStdString());
}
} // namespace

// A fixed count replaces the library's time-based choice; four passes use each of the two
// alternating values twice.
BENCHMARK (rebuildLiveLibrary)->Unit (benchmark::kMillisecond)->Iterations (4);
BENCHMARK (applyToAllCells)->Unit (benchmark::kMillisecond)->Iterations (4);

BENCHMARK_MAIN();
