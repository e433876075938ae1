#pragma once

#include "processor/TanvoAudioProcessor.h"
#include "support/AudioCompare.h"

#include <cmath>

namespace tanvo::test
{
/** A raw capture of one hit: faint noise, then from attackFrame a damped 180 Hz cosine starting
    at its crest on every channel (later channels quieter), so the attack frame is known exactly. */
inline juce::AudioBuffer<float> rawHit (int channels, int frames, int attackFrame, float peak, double rate = 48000.0,
                                        unsigned int seed = 1, double decaySeconds = 0.03)
{
    juce::AudioBuffer<float> raw (channels, frames);
    juce::Random random ((juce::int64) seed);

    for (int c = 0; c < channels; ++c)
    {
        auto* data = raw.getWritePointer (c);
        const auto gain = peak / (float) (c + 1);

        for (int i = 0; i < frames; ++i)
        {
            data[i] = 1.0e-5f * (random.nextFloat() * 2.0f - 1.0f);

            if (i >= attackFrame)
            {
                const auto t = (double) (i - attackFrame);
                data[i] += (float) (gain * std::exp (-t / (rate * decaySeconds))
                                    * std::cos (2.0 * juce::MathConstants<double>::pi * 180.0 * t / rate));
            }
        }
    }

    return raw;
}

/** Slots 0..count-1 mono on consecutive channels, slot 0 the lead. */
inline SlotChannelLayout monoSlots (int count)
{
    SlotChannelLayout layout;
    layout.channelStart.fill (-1);

    for (int s = 0; s < count; ++s)
    {
        layout.channelStart[(size_t) s] = s;
        layout.channelCount[(size_t) s] = 1;
        layout.sourceFormat[(size_t) s] = 24;
        layout.slotNames[(size_t) s] = "MIC" + juce::String (s + 1);
    }

    layout.totalChannels = count;
    layout.leadChannelStart = 0;
    layout.leadChannelCount = 1;
    layout.leadSlot = 0;
    return layout;
}

/** Cuts a raw capture as a finished hit would be (attackFrame -1 detects the attack) and stores it. */
inline bool addSample (TanvoAudioProcessor& p, const juce::AudioBuffer<float>& raw, int searchStart, int attackFrame,
                       const ProcessingSettings& settings, double rate = 48000.0)
{
    tanvo::SliceRequest request (raw, raw.getNumSamples(), searchStart, monoSlots (raw.getNumChannels()), rate, settings);
    request.attackFrame = attackFrame;
    auto slice = p.buildSampleSlice (request);

    if (slice.isEmpty())
        return false;

    return p.commitSample (std::move (slice), request, tanvo::RawCapture::copyOf (raw));
}

/** Every caption reported, and the fractions, in order. */
struct ProgressRecorder
{
    TanvoAudioProcessor::ProcessingProgressCallback callback()
    {
        return [this] (float fraction, const juce::String& caption)
        {
            fractions.push_back (fraction);
            captions.add (caption);
        };
    }

    juce::StringArray captions;
    std::vector<float> fractions;
};
} // namespace tanvo::test
