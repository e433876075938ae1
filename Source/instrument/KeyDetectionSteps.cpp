/*
 * Measures how loud rendered audio is, and from that decides whether a test note was heard and how
 * softly it can still be played. Blocks add up in a DetectionLevels, probeSounded weighs three of
 * these against each other, and findVelocityFloor searches the velocities through a callback that
 * answers for one velocity at a time.
 */
#include "KeyDetectionSteps.h"

namespace tanvo
{
void DetectionLevels::add (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (n <= 0)
        return;

    const auto channels = buffer.getNumChannels();

    if (! buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));
            // Squaring the RMS and multiplying by n gives back the channel's sum of squares, so
            // blocks of different lengths weigh by their samples.
            const auto rmsLevel = (double) buffer.getRMSLevel (ch, 0, n);
            sumOfSquares += rmsLevel * rmsLevel * n;
        }
    }

    sampleCount += (juce::int64) channels * n;
}

double DetectionLevels::rms() const noexcept
{
    return sampleCount > 0 ? std::sqrt (sumOfSquares / (double) sampleCount) : 0.0;
}

bool probeSounded (const DetectionLevels& probe, const DetectionLevels& baseline, const DetectionLevels& silence,
                   float peakRatio, float rmsRatio) noexcept
{
    const auto peakThreshold = peakRatio * juce::jmax (baseline.peak, silence.peak);
    const auto rmsThreshold = rmsRatio * juce::jmax (baseline.rms(), silence.rms());
    // The peak alone can decide for a short click, whose RMS over the whole probe stays low. The
    // comparisons are strict, so a silent probe fails even when both references are 0.
    return probe.peak > peakThreshold && (probe.rms() > rmsThreshold || probe.peak > 3.0f * peakThreshold);
}

std::optional<int> findVelocityFloor (const VelocityProbe& soundsAt)
{
    int below = 0;

    for (const auto rung : velocityLadder)
    {
        const auto sounded = soundsAt (rung);

        if (! sounded.has_value())
            return std::nullopt;

        if (! *sounded)
        {
            below = rung;
            continue;
        }

        // The rung is known to sound, so high is a valid answer from the start. With a floor of
        // 20, rung 16 is silent and 24 sounds: 17..24 tries 20 (sounds), 18 and 19 (silent), and
        // ends at 20. This relies on each velocity above the floor sounding as well.
        int low = below + 1, high = rung;

        while (low < high)
        {
            const auto middle = low + (high - low) / 2;
            const auto atMiddle = soundsAt (middle);

            if (! atMiddle.has_value())
                return std::nullopt;

            if (*atMiddle)
                high = middle;
            else
                low = middle + 1;
        }

        return high;
    }

    return 127;
}
} // namespace tanvo
