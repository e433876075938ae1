#pragma once

#include "processor/TanvoAudioProcessor.h"

#include <random>

namespace tanvo::test
{
/** A processor prepared for a device with the given inputs, every slot with an input mapped
    straight to its device channel and a learned floor of -80 dB. */
struct CaptureRig
{
    explicit CaptureRig (double rate = 48000.0, int inputs = 4, int block = 256)
        : sampleRate (rate), numInputs (inputs), blockSize (block)
    {
        processor.setPlayConfigDetails (inputs, 2, rate, block);
        juce::BigInteger active;
        active.setRange (0, inputs, true);
        processor.buildInputChannelMap (active);
        processor.prepareToPlay (rate, block);
    }

    /** Enables slots 0..count-1 on consecutive inputs (stereo slots take two) and learns nothing:
        floors are set by hand. */
    void useSlots (int count, bool stereo = false)
    {
        int input = 0;

        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            auto& slot = processor.slots[(size_t) s];
            slot.enabled = true;
            slot.stereo = stereo && s < count;
            slot.input = s < count ? input : -1;

            if (s < count)
                input += stereo ? 2 : 1;

            processor.setNoiseFloor (s, { -80.0f, true });
        }

        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Feeds the whole signal (channels x frames) through processBlock in blocks, then waits
        until the capture worker has stored every finished hit. */
    void play (const juce::AudioBuffer<float>& signal, int block = -1)
    {
        feed (signal, block);
        processor.waitForCapturedHits();
    }

    /** As play, without waiting for the capture worker. */
    void feed (const juce::AudioBuffer<float>& signal, int block = -1)
    {
        if (block <= 0)
            block = blockSize;

        juce::MidiBuffer midi;
        const auto channels = juce::jmax (numInputs, 2);

        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> buffer (channels, n);
            buffer.clear();

            for (int ch = 0; ch < juce::jmin (signal.getNumChannels(), numInputs); ++ch)
                buffer.copyFrom (ch, 0, signal, ch, start, n);

            processor.processBlock (buffer, midi);
        }
    }

    void playSilence (double seconds)
    {
        juce::AudioBuffer<float> silence (numInputs, (int) (seconds * sampleRate));
        silence.clear();
        play (silence);
    }

    TanvoAudioProcessor processor;
    double sampleRate;
    int numInputs;
    int blockSize;
};

/** A decaying noise burst: a drum hit of known onset and peak level. */
inline void addBurst (juce::AudioBuffer<float>& signal, int channel, int onset, float level, double rate,
                      double decaySeconds = 0.04, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto length = juce::jmin (signal.getNumSamples() - onset, (int) (rate * decaySeconds * 8));

    for (int i = 0; i < length; ++i)
    {
        const auto envelope = std::exp (-(float) i / (float) (rate * decaySeconds));
        // The first frame is a full-level peak so the trigger frame is known exactly.
        const auto value = i == 0 ? level : level * envelope * noise (random);
        signal.addSample (channel, onset + i, value);
    }
}
} // namespace tanvo::test
