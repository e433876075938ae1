#include "analysis/OnsetProposal.h"

#include <algorithm>
#include <cmath>

namespace
{
OnsetProposal decline (const char* verdict)
{
    OnsetProposal result;
    result.startFrame = -1;
    result.verdict = verdict;
    return result;
}
} // namespace

OnsetProposal proposeOnset (const float* const* channels,
                            int channelCount,
                            int frameCount,
                            double sampleRate,
                            int searchCentre)
{
    if (channels == nullptr || channelCount < 1 || ! std::isfinite (sampleRate)
        || sampleRate < 8000.0 || sampleRate > 768000.0 || searchCentre < 0 || searchCentre >= frameCount)
        return decline (OnsetVerdict::insufficientPreRoll);

    for (int ch = 0; ch < channelCount; ++ch)
        if (channels[ch] == nullptr)
            return decline (OnsetVerdict::insufficientPreRoll);

    // Window lengths in frames, in 64 bits so a late search centre cannot overflow.
    auto win = [sampleRate] (double ms) -> juce::int64
    {
        return juce::jmax ((juce::int64) 1, (juce::int64) std::lround (sampleRate * ms / 1000.0));
    };

    const juce::int64 u = win (0.25);
    const juce::int64 centre = searchCentre;
    const juce::int64 s = juce::jmax (u, centre - win (30.0));
    const juce::int64 e = juce::jmin ((juce::int64) frameCount, centre + win (40.0));
    const juce::int64 n = juce::jmax (u, s - win (20.0));

    if (s - n < win (5.0) || e - s < win (10.0))
        return decline (OnsetVerdict::insufficientPreRoll);

    // Power envelope: the loudest channel's square per frame, averaged over u frames.
    std::vector<double> env ((size_t) e);
    std::vector<double> ring ((size_t) u, 0.0);
    double running = 0.0;

    for (juce::int64 i = 0; i < e; ++i)
    {
        double power = 0.0;

        for (int ch = 0; ch < channelCount; ++ch)
        {
            const float sample = channels[ch][i];

            if (! std::isfinite (sample))
                return decline (OnsetVerdict::nonFiniteAudio);

            power = juce::jmax (power, (double) sample * (double) sample);
        }

        auto& slot = ring[(size_t) (i % u)];
        running += power - slot;
        slot = power;
        env[(size_t) i] = juce::jmax (0.0, running / (double) u);
    }

    // Noise level: 70th percentile of the envelope in the noise window.
    std::vector<double> noise (env.begin() + n, env.begin() + s);
    const auto percentileIndex = (size_t) std::floor (0.7 * (double) noise.size());
    std::nth_element (noise.begin(), noise.begin() + (std::ptrdiff_t) percentileIndex, noise.end());
    const double noiseLevel = juce::jmax (noise[percentileIndex], 1.0e-18);

    // Peak: the first frame with the largest envelope.
    juce::int64 pk = s;

    for (juce::int64 i = s + 1; i < e; ++i)
        if (env[(size_t) i] > env[(size_t) pk])
            pk = i;

    const double peak = env[(size_t) pk];

    if (peak < 1.0e-16 || peak < 100.0 * noiseLevel)
        return decline (OnsetVerdict::insufficientContrast);

    if (pk >= e - u)
        return decline (OnsetVerdict::attackBeyondWindow);

    const double quiet = juce::jmax (1.0e-4 * peak, 16.0 * noiseLevel);

    // Walk back from the peak to the nearest 1 ms of quiet.
    const juce::int64 quietRun = win (1.0);
    juce::int64 quietStart = s;
    juce::int64 count = 0;

    for (juce::int64 j = pk; j > s; --j)
    {
        count = env[(size_t) j] < quiet ? count + 1 : 0;

        if (count >= quietRun)
        {
            quietStart = j;
            break;
        }
    }

    if (quietStart == s || pk - quietStart > win (30.0))
        return decline (OnsetVerdict::noIsolatedFastAttack);

    const juce::int64 attack = quietStart + quietRun;
    const double strongEvent = 0.25 * peak;

    for (juce::int64 k = s; k < attack - win (2.0); ++k)
        if (env[(size_t) k] > strongEvent)
            return decline (OnsetVerdict::multipleCandidates);

    const juce::int64 decayRun = win (2.0);
    bool decayed = false;
    count = 0;

    for (juce::int64 k = pk + 1; k < e; ++k)
    {
        const double level = env[(size_t) k];

        if (decayed && level > strongEvent)
            return decline (OnsetVerdict::multipleCandidates);

        count = level < quiet ? count + 1 : 0;

        if (count >= decayRun)
            decayed = true;
    }

    // Half a millisecond before the attack, moved back by the envelope's own length.
    OnsetProposal result;
    result.startFrame = (int) juce::jmax ((juce::int64) 0, attack - win (0.5) - u);
    result.verdict = OnsetVerdict::proposed;
    return result;
}

double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    const double upper = *middle;

    if (values.size() % 2 != 0)
        return upper;

    const double lower = *std::max_element (values.begin(), middle);
    return (lower + upper) / 2.0;
}

double relativeMedianAbsoluteDeviation (const std::vector<double>& values, double centre)
{
    if (values.empty() || ! (centre > 0.0))
        return 1.0;

    std::vector<double> deviations;
    deviations.reserve (values.size());

    for (auto v : values)
        deviations.push_back (std::abs (v - centre));

    return medianOf (std::move (deviations)) / centre;
}
