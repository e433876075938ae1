/*
 * Converts audio between sample rates with a windowed sinc filter. It first tabulates the kernel
 * for 1025 fractions of an input frame, then blends two neighbouring rows for each output frame
 * and sums the input under them. Tests compare the result bit for bit, so the order of operations
 * and each step between float and double are part of what is defined here.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

/** The resampler as it was first written: one output frame at a time, the kernel table built on
    every call. Kept apart from the program so that faster versions can be held to its output, bit
    for bit. Expects rates the program accepts and that differ by at least 0.5 Hz. */
inline juce::AudioBuffer<float> referenceResample (const juce::AudioBuffer<float>& source,
                                                   double sourceRate,
                                                   double destinationRate)
{
    constexpr int phaseSteps = 1024;
    const int channels = source.getNumChannels();
    const int inFrames = source.getNumSamples();
    /* One frame from 96 kHz to 8 kHz would round to 0, so the length is held at 1. */
    const int outFrames = juce::jmax (1, (int) std::round ((double) inFrames * destinationRate / sourceRate));
    const double cutoff = 0.95 * juce::jmin (destinationRate / sourceRate, 1.0);
    /* A lower cutoff needs a longer kernel: 48 to 44.1 kHz gives 0.873, so 37 frames each side and
       75 taps. */
    const int halfWidth = (int) std::ceil (32.0 / cutoff);
    const int taps = 2 * halfWidth + 1;
    const double pi = juce::MathConstants<double>::pi;
    const double width = (double) halfWidth;

    /* The extra row lets the last phase, 1023, blend with a row above it. */
    std::vector<float> table ((size_t) (phaseSteps + 1) * (size_t) taps);

    for (int p = 0; p <= phaseSteps; ++p)
    {
        float* row = table.data() + (size_t) p * (size_t) taps;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const double x = (double) (k - halfWidth) - (double) p / (double) phaseSteps;
            /* The cosines would rise again beyond the width, so the window is cut to zero there. */
            const double window = std::abs (x) >= width
                                      ? 0.0
                                      : 0.42 + 0.5 * std::cos (pi * x / width) + 0.08 * std::cos (2.0 * pi * x / width);
            const double arg = x * cutoff * pi;
            /* Avoids 0 / 0 at the kernel's centre. */
            const double sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            const double value = sinc * cutoff * window;
            row[k] = (float) value;
            sum += value;
        }

        /* Makes each row sum to about 1, so a constant input keeps its level. */
        for (int k = 0; k < taps; ++k)
            row[k] = (float) ((double) row[k] / sum);
    }

    juce::AudioBuffer<float> output (channels, outFrames);
    std::vector<float> kernel ((size_t) taps);
    const double step = sourceRate / destinationRate;
    const juce::int64 frames = inFrames;

    for (int i = 0; i < outFrames; ++i)
    {
        const double t = (double) i * step;
        /* From 48 to 44.1 kHz, output frame 1 lies at 1.0884: whole is 1, f about 90.56, so phase
           is 90 and blend 0.56. */
        const auto whole = (juce::int64) t;
        const double f = (t - (double) whole) * (double) phaseSteps;
        const int phase = juce::jmin ((int) f, phaseSteps - 1);
        const float blend = (float) (f - (double) phase);
        /* Tap k reads input frame whole + k - halfWidth. These limits keep that within 0 to frames
           - 1; near the ends the missing taps count as silence and the rest is not rescaled. */
        const auto firstTap = (int) juce::jmax ((juce::int64) halfWidth - whole, (juce::int64) 0);
        const auto lastTap = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, frames - whole + halfWidth);

        if (firstTap >= lastTap)
        {
            for (int ch = 0; ch < channels; ++ch)
                output.setSample (ch, i, 0.0f);

            continue;
        }

        const float* lower = table.data() + (size_t) phase * (size_t) taps;
        const float* upper = lower + taps;

        for (int k = firstTap; k < lastTap; ++k)
            kernel[(size_t) k] = lower[k] + (upper[k] - lower[k]) * blend;

        const auto inputFirst = (size_t) (whole + firstTap - halfWidth);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* samples = source.getReadPointer (ch) + inputFirst;
            double sum = 0.0;

            /* The product is rounded to float before it is added in double; multiplying in double
               would change the bits. */
            for (int k = 0; k < lastTap - firstTap; ++k)
                sum += (double) (kernel[(size_t) (firstTap + k)] * samples[k]);

            output.setSample (ch, i, (float) sum);
        }
    }

    return output;
}
