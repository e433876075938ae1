#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "session/SampleSlice.h"
#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** Frames of a duration in milliseconds, rounded to the nearest frame with halves to even. */
int millisecondsToFrames (double ms, double sampleRate) noexcept;

/** Where a hit begins on the lead slot: the first frame after the nearest quiet run of
    0.5 ms before the first frame reaching the threshold; -1 when there is no hit. */
int findAttackStart (const juce::AudioBuffer<float>& source, int availableLength, int searchStart,
                     const SlotChannelLayout& layout, double sampleRate, float noiseFloorGain, bool lowThreshold);

/** Fade gain of frame k of a slot of N frames with a fade of F frames (1 outside the fade). */
float fadeGainAt (int k, int length, int fadeLength, int curve) noexcept;
} // namespace tanvo

namespace tanvo::analysis
{
/** Cuts one finished sample out of a stretch of source audio, as TanvoAudioProcessor::
    buildSampleSlice does, with each slot's noise-floor gain given; empty when there is no hit. */
SampleSlice cutSampleSlice (const SliceRequest& request, const SlotGains& floorGains);
} // namespace tanvo::analysis
