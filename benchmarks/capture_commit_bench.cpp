// The audio block in which a live capture completes, against an ordinary block of the same
// capture measured in the same run (the reference), at 64 and 512 frames, 48 kHz; also as a
// fraction of a 64-frame block's duration (1.33 ms), where the goal is under 5 %. Building and
// storing the sample happen on the capture worker; the benchmark waits for it between takes.

#include "processor/TanvoAudioProcessor.h"
#include "BenchStatistics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{
using tanvo::bench::median;

// Every frame count below derives from this rate: 0.2 s is 9600 frames, and a 64-frame block lasts
// 1.33 ms.
constexpr double rate = 48000.0;
constexpr int trials = 7;

using Clock = std::chrono::steady_clock;

// Counts only the calling thread's processor time, so neither the capture worker's building of the
// take nor time spent preempted enters the figure.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// All times are in seconds; main converts them to microseconds when printing.
struct Result
{
    double completion = 0.0, completionCpu = 0.0; // medians over the trials
    double ordinary = 0.0, ordinary99 = 0.0;
    int stored = 0;
};

// Runs all trials on one processor that is armed once, so the takes accumulate in the same
// library. Each trial ends at its first completed capture, so the seven trials use few of the 144
// cells.
Result measure (int slotCount, bool stereo, double captureSeconds, int block)
{
    const auto inputs = slotCount * (stereo ? 2 : 1);
    TanvoAudioProcessor processor;
    processor.setPlayConfigDetails (inputs, 2, rate, block);
    juce::BigInteger active;
    active.setRange (0, inputs, true);
    processor.buildInputChannelMap (active);

    // Slots take consecutive inputs, one or two channels each: stereo slot 3 starts at channel 6.
    // Slots beyond slotCount get -1 for their input.
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        processor.slots[(size_t) s].input = s < slotCount ? s * (stereo ? 2 : 1) : -1;
        processor.slots[(size_t) s].stereo = stereo;
        // The level is read back and passed in unchanged; only the flag beside it is set here.
        processor.setNoiseFloor (s, { processor.getNoiseFloor (s).dB, true });
    }

    processor.prepareToPlay (rate, block);
    processor.setMatrixSize (12, 12);
    processor.setCaptureArmed (true);

    // The fixed seed gives every case the same noise sequence, so differences between cases do not
    // come from the signal.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (juce::jmax (2, inputs), block);
    // For 0.5 s this is 24000 frames. The signal below stops 14400 frames earlier, so noise fills
    // frames 0 to 9599 and silence follows.
    const auto hitFrames = (int) (captureSeconds * rate);
    Result result;
    std::vector<double> ordinary, completions, completionsCpu;

    for (int trial = 0; trial < trials; ++trial)
    {
        // Negative frames are a 0.2 s lead of silence before the hit at frame 0. It is exactly 150
        // blocks of 64 frames but 18.75 blocks of 512, so there the hit starts inside a block.
        long long frame = -(long long) (0.2 * rate);
        bool completed = false;

        // The 7 s limit ends a trial whose capture never completes; such a trial adds nothing to
        // completions.
        while (! completed && frame < (long long) (7 * rate))
        {
            buffer.clear();

            for (int i = 0; i < block; ++i, ++frame)
            {
                // A sustained hit for most of the capture, then silence so that it ends.
                const auto level = (frame >= 0 && frame < hitFrames - (long long) (0.3 * rate)) ? 0.5f : 0.0f;

                for (int ch = 0; ch < inputs; ++ch)
                    buffer.setSample (ch, i, level * noise (random));
            }

            // The flag is read on both sides of the call to classify the block: active to inactive
            // is a completion, active to active is ordinary. Idle blocks and the one in which a
            // capture begins count as neither.
            const auto wasActive = processor.captureActive.load();
            const auto start = Clock::now();
            const auto startCpu = threadSeconds();
            processor.processBlock (buffer, midi);
            const auto cpu = threadSeconds() - startCpu;
            const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
            const auto stillActive = processor.captureActive.load();

            if (wasActive && ! stillActive)
            {
                completions.push_back (elapsed);
                completionsCpu.push_back (cpu);
                completed = true;
            }
            else if (wasActive && stillActive)
            {
                // Ordinary blocks are pooled over all trials, whereas completions gain at most one
                // value per trial.
                ordinary.push_back (elapsed);
            }
        }

        // The worker builds and stores the take meanwhile; the next trial starts after it.
        processor.waitForCapturedHits();
    }

    // Read after the last wait, when the worker has finished the takes of every trial.
    result.stored = (int) processor.samples.size();
    result.completion = median (completions);
    result.completionCpu = median (completionsCpu);
    result.ordinary = median (ordinary);
    std::sort (ordinary.begin(), ordinary.end());
    // The index stays below the size for any non-empty list: 1000 blocks give index 990.
    result.ordinary99 = ordinary.empty() ? 0.0 : ordinary[ordinary.size() * 99 / 100];
    return result;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The percentage column uses this duration for the 512-frame rows too, although such a block
    // lasts 10.67 ms.
    const auto block64Seconds = 64.0 / rate;
    std::printf ("Block in which a capture completes (median of %d) against the median ordinary block of the same capture;\n", trials);
    std::printf ("wall time (with the thread's own CPU time beside it: a busy machine preempts it) and the ordinary blocks' 99th percentile\n");
    std::printf ("%-9s %-8s %6s %12s %10s %12s %12s %12s %12s %7s\n", "channels", "capture", "frames", "complete us", "cpu us",
                 "ordinary us", "99th us", "x ordinary", "of 64-block", "stored");

    struct Case { int slots; bool stereo; double seconds; };

    for (const auto c : { Case { 2, false, 0.5 }, Case { 8, false, 5.0 }, Case { 10, true, 0.5 }, Case { 10, true, 5.0 } })
    {
        for (const int block : { 64, 512 })
        {
            // Each call builds its own processor, so no case inherits takes from the one before.
            const auto r = measure (c.slots, c.stereo, c.seconds, block);
            std::printf ("%-9d %-8.1f %6d %12.1f %10.1f %12.1f %12.1f %12.2f %11.1f%% %7d\n", c.slots * (c.stereo ? 2 : 1), c.seconds, block,
                         r.completion * 1.0e6, r.completionCpu * 1.0e6, r.ordinary * 1.0e6, r.ordinary99 * 1.0e6,
                         r.ordinary > 0.0 ? r.completion / r.ordinary : 0.0, 100.0 * r.completion / block64Seconds, r.stored);
        }
    }

    return 0;
}
