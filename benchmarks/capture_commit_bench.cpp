// Duration of the audio block in which a live hit completes (capture copy, sample building
// and storing all happen inside it), against the duration of a 256-frame block at 48 kHz.

#include "processor/TanvoAudioProcessor.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

double measureCompletionBlock (int slotCount, bool stereo, double captureSeconds)
{
    const auto inputs = slotCount * (stereo ? 2 : 1);
    TanvoAudioProcessor processor;
    processor.setPlayConfigDetails (inputs, 2, rate, block);
    juce::BigInteger active;
    active.setRange (0, inputs, true);
    processor.buildInputChannelMap (active);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        processor.slots[(size_t) s].input = s < slotCount ? s * (stereo ? 2 : 1) : -1;
        processor.slots[(size_t) s].stereo = stereo;
        processor.setNoiseFloor (s, { processor.getNoiseFloor (s).dB, true });
    }

    processor.prepareToPlay (rate, block);
    processor.setMatrixSize (12, 12);
    processor.setCaptureArmed (true);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (juce::jmax (2, inputs), block);
    const auto hitFrames = (int) (captureSeconds * rate);
    double worst = 0.0;

    for (int trial = 0; trial < 5; ++trial)
    {
        const auto before = processor.samples.size();
        long long frame = -(long long) (0.2 * rate);

        while (processor.samples.size() == before && frame < (long long) (7 * rate))
        {
            buffer.clear();

            for (int i = 0; i < block; ++i, ++frame)
            {
                // A sustained hit for most of the capture, then silence so that it ends.
                const auto level = (frame >= 0 && frame < hitFrames - (long long) (0.3 * rate)) ? 0.5f : 0.0f;

                for (int ch = 0; ch < inputs; ++ch)
                    buffer.setSample (ch, i, level * noise (random));
            }

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            if (processor.samples.size() != before)
                worst = juce::jmax (worst, elapsed);
        }
    }

    return worst;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSeconds = block / rate;
    std::printf ("Block in which a hit completes, 48 kHz, %d frames (%.2f ms per block)\n", block, blockSeconds * 1000.0);
    std::printf ("%-10s %-10s %12s %12s\n", "channels", "capture", "block ms", "x block");

    struct Case { int slots; bool stereo; };

    for (const auto c : { Case { 2, false }, Case { 8, false }, Case { 10, true } })
    {
        for (const auto seconds : { 0.5, 5.0 })
        {
            const auto worst = measureCompletionBlock (c.slots, c.stereo, seconds);
            std::printf ("%-10d %-10.1f %12.3f %12.2f\n", c.slots * (c.stereo ? 2 : 1), seconds, worst * 1000.0, worst / blockSeconds);
        }
    }

    return 0;
}
