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

/** Frames of the search, in 64 bits so a late search centre cannot overflow. */
struct SearchWindow
{
    double sampleRate = 0.0;
    juce::int64 u = 1;       // envelope length, 0.25 ms
    juce::int64 noiseStart = 0;
    juce::int64 start = 0;   // the search runs [start, end); the noise is measured before it
    juce::int64 end = 0;

    /** A length in frames, at least one. */
    juce::int64 frames (double ms) const noexcept
    {
        return juce::jmax ((juce::int64) 1, (juce::int64) std::lround (sampleRate * ms / 1000.0));
    }
};

/** The attack found in the envelope: its peak and where the quiet before it ends. */
struct AttackCandidate
{
    juce::int64 peakFrame = 0;
    double peak = 0.0;
    double quiet = 0.0;      // below this the envelope counts as quiet
    juce::int64 attack = 0;  // first frame after the last 1 ms of quiet before the peak
};

/** The verdict when the arguments or the pre-roll around the centre cannot carry a search;
    nullptr when the window is usable. */
const char* checkSearchWindow (const float* const* channels, int channelCount, int frameCount, double sampleRate,
                               int searchCentre, SearchWindow& window)
{
    if (channels == nullptr || channelCount < 1 || ! std::isfinite (sampleRate)
        || sampleRate < 8000.0 || sampleRate > 768000.0 || searchCentre < 0 || searchCentre >= frameCount)
        return OnsetVerdict::insufficientPreRoll;

    for (int ch = 0; ch < channelCount; ++ch)
        if (channels[ch] == nullptr)
            return OnsetVerdict::insufficientPreRoll;

    window.sampleRate = sampleRate;
    window.u = window.frames (0.25);
    const juce::int64 centre = searchCentre;
    window.start = juce::jmax (window.u, centre - window.frames (30.0));
    window.end = juce::jmin ((juce::int64) frameCount, centre + window.frames (40.0));
    window.noiseStart = juce::jmax (window.u, window.start - window.frames (20.0));

    if (window.start - window.noiseStart < window.frames (5.0) || window.end - window.start < window.frames (10.0))
        return OnsetVerdict::insufficientPreRoll;

    return nullptr;
}

/** Power envelope up to the window's end: the loudest channel's square per frame, averaged over
    u frames; false when a sample is not finite. */
bool powerEnvelope (const float* const* channels, int channelCount, const SearchWindow& window, std::vector<double>& env)
{
    const auto u = window.u;
    env.assign ((size_t) window.end, 0.0);
    std::vector<double> ring ((size_t) u, 0.0);
    double running = 0.0;

    for (juce::int64 i = 0; i < window.end; ++i)
    {
        double power = 0.0;

        for (int ch = 0; ch < channelCount; ++ch)
        {
            const float sample = channels[ch][i];

            if (! std::isfinite (sample))
                return false;

            power = juce::jmax (power, (double) sample * (double) sample);
        }

        auto& slot = ring[(size_t) (i % u)];
        running += power - slot;
        slot = power;
        env[(size_t) i] = juce::jmax (0.0, running / (double) u);
    }

    return true;
}

/** Finds the loudest event of the window and the quiet before it; the verdict when there is no
    clear, fast attack, else nullptr. */
const char* findAttackCandidates (const std::vector<double>& env, const SearchWindow& window, AttackCandidate& candidate)
{
    const auto s = window.start, e = window.end;

    // Noise level: 70th percentile of the envelope in the noise window.
    std::vector<double> noise (env.begin() + window.noiseStart, env.begin() + s);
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
        return OnsetVerdict::insufficientContrast;

    if (pk >= e - window.u)
        return OnsetVerdict::attackBeyondWindow;

    const double quiet = juce::jmax (1.0e-4 * peak, 16.0 * noiseLevel);

    // Walk back from the peak to the nearest 1 ms of quiet.
    const juce::int64 quietRun = window.frames (1.0);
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

    if (quietStart == s || pk - quietStart > window.frames (30.0))
        return OnsetVerdict::noIsolatedFastAttack;

    candidate.peakFrame = pk;
    candidate.peak = peak;
    candidate.quiet = quiet;
    candidate.attack = quietStart + quietRun;
    return nullptr;
}

/** Declines when another strong event comes before the attack or after the hit has decayed;
    otherwise proposes half a millisecond before the attack, moved back by the envelope's length. */
OnsetProposal chooseCandidate (const std::vector<double>& env, const SearchWindow& window, const AttackCandidate& candidate)
{
    const double strongEvent = 0.25 * candidate.peak;

    for (juce::int64 k = window.start; k < candidate.attack - window.frames (2.0); ++k)
        if (env[(size_t) k] > strongEvent)
            return decline (OnsetVerdict::multipleCandidates);

    const juce::int64 decayRun = window.frames (2.0);
    bool decayed = false;
    juce::int64 count = 0;

    for (juce::int64 k = candidate.peakFrame + 1; k < window.end; ++k)
    {
        const double level = env[(size_t) k];

        if (decayed && level > strongEvent)
            return decline (OnsetVerdict::multipleCandidates);

        count = level < candidate.quiet ? count + 1 : 0;

        if (count >= decayRun)
            decayed = true;
    }

    OnsetProposal result;
    result.startFrame = (int) juce::jmax ((juce::int64) 0, candidate.attack - window.frames (0.5) - window.u);
    result.verdict = OnsetVerdict::proposed;
    return result;
}
} // namespace

OnsetProposal proposeOnset (const float* const* channels,
                            int channelCount,
                            int frameCount,
                            double sampleRate,
                            int searchCentre)
{
    SearchWindow window;

    if (const auto verdict = checkSearchWindow (channels, channelCount, frameCount, sampleRate, searchCentre, window))
        return decline (verdict);

    std::vector<double> env;

    if (! powerEnvelope (channels, channelCount, window, env))
        return decline (OnsetVerdict::nonFiniteAudio);

    AttackCandidate candidate;

    if (const auto verdict = findAttackCandidates (env, window, candidate))
        return decline (verdict);

    return chooseCandidate (env, window, candidate);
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
