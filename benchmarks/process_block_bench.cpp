// processBlock per state, 32 device inputs and 10 slots (every second one stereo: 15 capture
// channels), live monitor on, 48 kHz. Each state's median block is printed against a plain copy of
// the same block's input into the processing buffer, timed in the same loop (the reference), and
// as a fraction of the block's own duration. Prints figures; asserts nothing.

#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"
#include "BenchStatistics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using tanvo::bench::median;

constexpr double rate = 48000.0;
constexpr int inputs = 32;

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void setUp (TanvoAudioProcessor& p, int block)
{
    p.setPlayConfigDetails (inputs, 2, rate, block);
    p.prepareToPlay (rate, block);

    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
        p.inputChannelMap[(size_t) i] = i;

    // Ten slots spread over the inputs, every second one stereo; floors set by hand.
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        auto& slot = p.slots[(size_t) s];
        slot.enabled = true;
        slot.input = 3 * s;
        slot.stereo = (s % 2) == 1;
        p.setNoiseFloor (s, { -72.0f, true });
    }

    p.setMatrixSize (12, 12);
    p.setLiveMonitorEnabled (true);
}

juce::AudioBuffer<float> makeInput (int block, float level, int seed)
{
    juce::AudioBuffer<float> input (inputs, block);
    juce::Random random (seed);

    for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));

    return input;
}

struct Result
{
    double blockSeconds = 0.0, copySeconds = 0.0;
    int counted = 0;
};

/** Inputs of one block size: faint noise, a loud sustained hit, silence. */
struct Inputs
{
    explicit Inputs (int block)
        : quiet (makeInput (block, 0.001f, 42)), loud (makeInput (block, 0.5f, 43)), silent (makeInput (block, 0.0f, 44))
    {
    }

    juce::AudioBuffer<float> quiet, loud, silent;
};

/** What one state feeds and which of its blocks count. */
struct State
{
    const char* name;
    std::function<void (TanvoAudioProcessor&, int block)> prepare;
    /** The input of block n; may change the processor between blocks (untimed). */
    std::function<const juce::AudioBuffer<float>& (TanvoAudioProcessor&, const Inputs&, int n)> nextInput;
    /** Whether a block counts, from the processor before and after it. */
    std::function<bool (bool activeBefore, const TanvoAudioProcessor&)> counts;
    int blocksOf64;
};

Result measure (const State& state, int block)
{
    TanvoAudioProcessor p;
    setUp (p, block);
    state.prepare (p, block);

    const Inputs in (block);
    juce::AudioBuffer<float> buffer (inputs, block);
    juce::MidiBuffer midi;
    std::vector<double> blockTimes, copyTimes;
    const auto iterations = state.blocksOf64 * 64 / block;

    for (int n = -iterations / 10; n < iterations; ++n) // the first tenth warms up
    {
        const auto& input = state.nextInput (p, in, n);
        auto start = Clock::now();
        buffer.makeCopyOf (input, true);
        const auto copy = secondsSince (start);

        const auto activeBefore = p.captureActive.load();
        start = Clock::now();
        p.processBlock (buffer, midi);
        const auto elapsed = secondsSince (start);

        if (n >= 0 && state.counts (activeBefore, p))
        {
            blockTimes.push_back (elapsed);
            copyTimes.push_back (copy);
        }
    }

    return { median (blockTimes), median (copyTimes), (int) blockTimes.size() };
}

/** A library of short takes to audition: ten slots, three seconds of a decaying tone. */
void fillPreviewLibrary (TanvoAudioProcessor& p)
{
    SlotChannelLayout layout;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        layout.channelStart[(size_t) s] = s;
        layout.channelCount[(size_t) s] = 1;
        layout.sourceFormat[(size_t) s] = 24;
    }

    layout.totalChannels = tanvo::maxSlots;
    const auto frames = (int) (3.2 * rate);
    const ProcessingSettings settings;

    for (int take = 0; take < 24; ++take)
    {
        juce::AudioBuffer<float> raw (tanvo::maxSlots, frames);

        for (int s = 0; s < tanvo::maxSlots; ++s)
            for (int i = 0; i < frames; ++i)
                raw.setSample (s, i, i < 2400 ? 0.0f : (float) (0.5 * std::exp (-(i - 2400) / rate) * std::sin (0.01 * (take + 1) * i)));

        const tanvo::SliceRequest request (raw, frames, 2400, layout, rate, settings);
        p.commitSample (p.buildSampleSlice (request), request, tanvo::RawCapture::copyOf (raw));
    }
}

void startPreviews (TanvoAudioProcessor& p)
{
    for (int cell = 0; cell < 24; ++cell)
        p.previewCell (cell / 12, cell % 12, 0);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto quietOf = [] (TanvoAudioProcessor&, const Inputs& in, int) -> const juce::AudioBuffer<float>& { return in.quiet; };
    // A sustained hit on every input keeps a capture running for its longest, 5 s; after each
    // one, silence until the trigger has re-armed.
    auto sustainedHits = [] (TanvoAudioProcessor& p, const Inputs& in, int) -> const juce::AudioBuffer<float>& {
        return p.captureActive.load() || p.rearmed.load() ? in.loud : in.silent;
    };
    auto everyBlock = [] (bool, const TanvoAudioProcessor&) { return true; };
    auto arm = [] (TanvoAudioProcessor& p, int) { p.setCaptureArmed (true); };
    int previewBlocks = 1;

    const std::vector<State> states {
        { "idle", [] (TanvoAudioProcessor&, int) {}, quietOf, everyBlock, 40000 },
        { "armed", arm, quietOf, everyBlock, 40000 },
        { "capturing", arm, sustainedHits, [] (bool before, const TanvoAudioProcessor& p) { return before && p.captureActive.load(); }, 40000 },
        { "24 voices", [&] (TanvoAudioProcessor& p, int block) { fillPreviewLibrary (p); startPreviews (p); previewBlocks = (int) rate / block; },
          [&] (TanvoAudioProcessor& p, const Inputs& in, int n) -> const juce::AudioBuffer<float>& {
              // Every second of audio the voices start again, so that all 24 keep ringing.
              if ((n + 1) % previewBlocks == 0)
                  startPreviews (p);

              return in.quiet;
          },
          everyBlock, 40000 },
        { "completing", arm, sustainedHits, [] (bool before, const TanvoAudioProcessor& p) { return before && ! p.captureActive.load(); }, 40000 },
    };

    std::printf ("processBlock per state: %d inputs, 10 slots (15 capture channels), live monitor on, %.0f Hz\n", inputs, rate);
    std::printf ("reference: a plain copy of the block's input into the processing buffer, timed in the same loop\n");
    std::printf ("%-10s %6s %8s %12s %12s %12s %12s\n", "state", "frames", "blocks", "median us", "copy us", "x copy", "of block");

    for (const auto& state : states)
    {
        for (const int block : { 64, 512 })
        {
            const auto r = measure (state, block);
            const auto duration = (double) block / rate;
            std::printf ("%-10s %6d %8d %12.2f %12.3f %12.1f %12.4f\n", state.name, block, r.counted, r.blockSeconds * 1.0e6,
                         r.copySeconds * 1.0e6, r.copySeconds > 0.0 ? r.blockSeconds / r.copySeconds : 0.0, r.blockSeconds / duration);
        }
    }

    return 0;
}
