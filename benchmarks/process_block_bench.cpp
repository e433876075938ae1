// Time of one processBlock with 32 device inputs and 10 enabled slots, live monitor on, as a
// fraction of the block's own duration at 48 kHz. Prints figures; asserts nothing.

#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int inputs = 32;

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

    p.setLiveMonitorEnabled (true);
}

juce::AudioBuffer<float> makeInput (int block)
{
    juce::AudioBuffer<float> input (inputs, block);
    juce::Random random (42);

    for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, 0.001f * (random.nextFloat() * 2.0f - 1.0f));

    return input;
}

struct Result
{
    double meanSeconds, medianSeconds, worstSeconds;
};

Result measure (TanvoAudioProcessor& p, int block, int iterations)
{
    const auto input = makeInput (block);
    juce::AudioBuffer<float> buffer (inputs, block);
    juce::MidiBuffer midi;
    std::vector<double> times;
    times.reserve ((size_t) iterations);

    for (int n = -iterations / 10; n < iterations; ++n) // the first tenth warms up
    {
        buffer.makeCopyOf (input, true);
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();

        if (n >= 0)
            times.push_back (std::chrono::duration<double> (end - start).count());
    }

    double sum = 0.0;

    for (const auto t : times)
        sum += t;

    std::sort (times.begin(), times.end());
    return { sum / (double) times.size(), times[times.size() / 2], times.back() };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("processBlock, %d inputs, 10 slots, live monitor on, %.0f Hz\n", inputs, rate);
    std::printf ("%-8s %6s %12s %12s %12s %12s %12s\n", "state", "frames", "mean us", "median us", "worst us",
                 "mean/block", "median/block");

    for (const bool armed : { false, true })
    {
        for (const int block : { 64, 512 })
        {
            TanvoAudioProcessor p;
            setUp (p, block);

            if (armed)
                p.setCaptureArmed (true);

            const auto iterations = block == 64 ? 40000 : 8000;
            const auto r = measure (p, block, iterations);
            const auto duration = (double) block / rate;
            std::printf ("%-8s %6d %12.2f %12.2f %12.2f %12.4f %12.4f\n", armed && p.isCaptureArmed() ? "armed" : "idle",
                         block, r.meanSeconds * 1.0e6, r.medianSeconds * 1.0e6, r.worstSeconds * 1.0e6,
                         r.meanSeconds / duration, r.medianSeconds / duration);
        }
    }

    return 0;
}
