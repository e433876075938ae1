#include "analysis/Resampler.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
bool isAcceptedRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= resamplerMinimumRate && rate <= resamplerMaximumRate;
}

bool ratesAreEquivalent (double sourceRate, double destinationRate) noexcept
{
    return std::abs (sourceRate - destinationRate) < 0.5;
}

/** Kernel table of (phaseSteps + 1) phases by 2H + 1 taps, row after row. The extra last phase
    lets every frame interpolate between two neighbouring phases. */
std::vector<float> buildKernelTable (double cutoff, int halfWidth)
{
    const int taps = 2 * halfWidth + 1;
    const int phases = resamplerPhaseSteps + 1;
    std::vector<float> table ((size_t) phases * (size_t) taps);
    const double pi = juce::MathConstants<double>::pi;
    const double width = (double) halfWidth;

    for (int p = 0; p < phases; ++p)
    {
        float* row = table.data() + (size_t) p * (size_t) taps;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const double x = (double) (k - halfWidth) - (double) p / (double) resamplerPhaseSteps;
            const double window = std::abs (x) >= width
                                      ? 0.0
                                      : 0.42 + 0.5 * std::cos (pi * x / width) + 0.08 * std::cos (2.0 * pi * x / width);
            const double arg = x * cutoff * pi;
            const double sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            const double value = sinc * cutoff * window;
            row[k] = (float) value;
            sum += value;
        }

        // Unit gain at 0 Hz for every phase, so a constant input stays constant.
        for (int k = 0; k < taps; ++k)
            row[k] = (float) ((double) row[k] / sum);
    }

    return table;
}
} // namespace

double resamplerCutoff (double sourceRate, double destinationRate) noexcept
{
    return 0.95 * juce::jmin (destinationRate / sourceRate, 1.0);
}

int resamplerHalfWidth (double sourceRate, double destinationRate) noexcept
{
    return (int) std::ceil (32.0 / resamplerCutoff (sourceRate, destinationRate));
}

juce::int64 resampledLength (int sourceFrames, double sourceRate, double destinationRate) noexcept
{
    if (sourceFrames <= 0 || ! isAcceptedRate (sourceRate) || ! isAcceptedRate (destinationRate))
        return -1;

    const double scaled = std::round ((double) sourceFrames * destinationRate / sourceRate);

    if (! (scaled <= (double) std::numeric_limits<int>::max()))
        return -1;

    return juce::jmax ((juce::int64) 1, (juce::int64) scaled);
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate)
{
    const int channels = source.getNumChannels();
    const int inFrames = source.getNumSamples();

    if (channels <= 0 || inFrames <= 0)
        return {};

    const auto outLength = resampledLength (inFrames, sourceRate, destinationRate);

    if (outLength < 1)
        return {};

    if (ratesAreEquivalent (sourceRate, destinationRate))
        return juce::AudioBuffer<float> (source);

    const int outFrames = (int) outLength;
    const double cutoff = resamplerCutoff (sourceRate, destinationRate);
    const int halfWidth = resamplerHalfWidth (sourceRate, destinationRate);
    const int taps = 2 * halfWidth + 1;
    const auto table = buildKernelTable (cutoff, halfWidth);

    juce::AudioBuffer<float> output (channels, outFrames);
    std::vector<float> kernel ((size_t) taps);
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        in[(size_t) ch] = source.getReadPointer (ch);
        out[(size_t) ch] = output.getWritePointer (ch);
    }

    const double step = sourceRate / destinationRate;
    const juce::int64 frames = inFrames;

    for (int i = 0; i < outFrames; ++i)
    {
        const double t = (double) i * step;
        const auto whole = (juce::int64) t;
        const double f = (t - (double) whole) * (double) resamplerPhaseSteps;
        const int phase = juce::jmin ((int) f, resamplerPhaseSteps - 1);
        const float blend = (float) (f - (double) phase);

        // Taps that would read outside the input are left out, without renormalising.
        const auto firstTap = (int) juce::jmax ((juce::int64) halfWidth - whole, (juce::int64) 0);
        const auto lastTap = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, frames - whole + halfWidth);

        if (firstTap >= lastTap)
        {
            for (int ch = 0; ch < channels; ++ch)
                out[(size_t) ch][i] = 0.0f;

            continue;
        }

        const float* lower = table.data() + (size_t) phase * (size_t) taps;
        const float* upper = lower + taps;

        for (int k = firstTap; k < lastTap; ++k)
            kernel[(size_t) k] = lower[k] + (upper[k] - lower[k]) * blend;

        // Input index of the first tap used; the tap k reads input[whole + k - halfWidth].
        const auto inputFirst = (size_t) (whole + firstTap - halfWidth);
        const int used = lastTap - firstTap;
        const float* weights = kernel.data() + firstTap;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* samples = in[(size_t) ch] + inputFirst;
            double sum = 0.0;

            for (int k = 0; k < used; ++k)
                sum += (double) (weights[k] * samples[k]);

            out[(size_t) ch][i] = (float) sum;
        }
    }

    return output;
}

bool resampleIfNeeded (juce::AudioBuffer<float>& stereo,
                       juce::AudioBuffer<float>& monoCompanion,
                       double sourceRate,
                       double destinationRate)
{
    if (ratesAreEquivalent (sourceRate, destinationRate))
        return true;

    const int frames = stereo.getNumSamples();
    juce::AudioBuffer<float> packed (3, frames);
    packed.clear();

    // Missing channels or a shorter companion contribute zeros rather than reading past the end.
    if (! stereo.hasBeenCleared())
        for (int ch = 0; ch < juce::jmin (2, stereo.getNumChannels()); ++ch)
            packed.copyFrom (ch, 0, stereo, ch, 0, frames);

    if (! monoCompanion.hasBeenCleared() && monoCompanion.getNumChannels() > 0)
        packed.copyFrom (2, 0, monoCompanion, 0, 0, juce::jmin (frames, monoCompanion.getNumSamples()));

    auto converted = resampleBuffer (packed, sourceRate, destinationRate);
    const int newFrames = converted.getNumSamples();

    if (converted.getNumChannels() != 3 || newFrames <= 0)
        return false;

    stereo.setSize (2, newFrames, false, false, false);
    monoCompanion.setSize (1, newFrames, false, false, false);
    stereo.copyFrom (0, 0, converted, 0, 0, newFrames);
    stereo.copyFrom (1, 0, converted, 1, 0, newFrames);
    monoCompanion.copyFrom (0, 0, converted, 2, 0, newFrames);
    return true;
}
