#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** The verdicts of proposeOnset, shown to the user beside each sample. */
namespace OnsetVerdict
{
inline constexpr const char* proposed = "Onset proposed";
inline constexpr const char* insufficientPreRoll = "Insufficient pre-roll";
inline constexpr const char* nonFiniteAudio = "Non-finite audio";
inline constexpr const char* insufficientContrast = "Insufficient signal/noise contrast";
inline constexpr const char* attackBeyondWindow = "Attack extends beyond search window";
inline constexpr const char* noIsolatedFastAttack = "No isolated fast attack";
inline constexpr const char* multipleCandidates = "Multiple attack candidates";
} // namespace OnsetVerdict

/** Where a hit's attack starts in a raw capture, or why no start is proposed. */
struct OnsetProposal
{
    int startFrame = -1;                                   // frame in the capture passed in; -1 when declined
    juce::String verdict { OnsetVerdict::insufficientPreRoll };

    bool isProposed() const noexcept { return startFrame >= 0; }
};

/** Proposes the start of a single, fast attack near searchCentre in channelCount channels of
    frameCount frames each, or declines with a verdict. Pure: touches only its arguments. */
OnsetProposal proposeOnset (const float* const* channels,
                            int channelCount,
                            int frameCount,
                            double sampleRate,
                            int searchCentre);

/** Median of the values (mean of the two middle values for an even count); 0 for none. */
double medianOf (std::vector<double> values);

/** Median absolute deviation from centre, divided by centre; 1 for no values or centre <= 0. */
double relativeMedianAbsoluteDeviation (const std::vector<double>& values, double centre);
