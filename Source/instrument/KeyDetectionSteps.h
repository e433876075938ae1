#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace tanvo
{
/** Peak and mean power of rendered blocks, over every channel of the buffer. */
struct DetectionLevels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 sampleCount = 0;

    /** Adds the first n samples of every channel; a buffer flagged silent adds only its length. */
    void add (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    double rms() const noexcept;
};

/** Whether a probe sounded against its own baseline and the silence reference: its peak must
    exceed peakRatio times the louder reference peak, and either its RMS must exceed rmsRatio
    times the louder reference RMS or its peak must be three times over the peak threshold. */
bool probeSounded (const DetectionLevels& probe, const DetectionLevels& baseline, const DetectionLevels& silence,
                   float peakRatio, float rmsRatio) noexcept;

/** The velocities tried first when a note's floor is searched. */
constexpr std::array<int, 11> velocityLadder { 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 127 };

/** A probe at one velocity: sounded or not, or nothing when the search must be abandoned. */
using VelocityProbe = std::function<std::optional<bool> (int velocity)>;

/** The lowest velocity at which a note sounds: the ladder up to the first rung that sounds, then
    a bisection between the rung below it (exclusive) and that rung. 127 when no rung sounds;
    nothing when a probe asks to abandon the search. */
std::optional<int> findVelocityFloor (const VelocityProbe& soundsAt);
} // namespace tanvo
