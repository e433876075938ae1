#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "processor/SessionRecords.h"

namespace tanvo
{
/** One slot of channelCount channels from channel 0, the slot and its lead. */
SlotChannelLayout singleSlotLayout (int channelCount);

/** One walk of automaticTailEnds: channels [firstChannel, firstChannel + channelCount) of source,
    clipped to it, walked back from frame length - 1 to frame start + 1 (length - 1 must exceed
    start). end is set by the walk. */
struct TailWalk
{
    const juce::AudioBuffer<float>* source = nullptr;
    int firstChannel = 0;
    int channelCount = 1;
    int length = 0;
    int start = 0;
    float floorGain = 1.0f;
    float ratio = 1.0f;
    float coefficient = 0.0f;
    int end = 0;
};

/** Where automatic tails end: walking back from the last frame, the frame after the first one at
    which a release envelope of the channels' RMS over floorGain reaches ratio; start + 1 when it
    never does. Independent walks run side by side, each with the same arithmetic as alone. */
void automaticTailEnds (TailWalk* walks, int count);

/** automaticTailEnds for one walk; returns its end. */
int automaticTailEnd (const juce::AudioBuffer<float>& source, int firstChannel, int channelCount, int length, int start,
                      float floorGain, float ratio, float coefficient);

/** Peak and length of the slice that TanvoAudioProcessor::buildSampleSlice cuts from a source
    holding one slot (all its channels, lead included), measured without building it. */
struct SliceLevels
{
    float peak = 0.0f;
    int length = 0;
};

/** One stretch of a stem to measure: the source, its usable frames and where the search for the
    attack begins. */
struct SliceRequest
{
    const juce::AudioBuffer<float>* source = nullptr;
    int availableLength = 0;
    int searchStart = 0;
};

/** Measures each request as measureSingleSlotSlice does, their tails walked side by side. */
void measureSingleSlotSlices (const SliceRequest* requests, SliceLevels* results, int count, double rate,
                              const ProcessingSettings& settings, float floorGain);

/** floorGain is the slot's noise floor as buildSampleSlice takes it (slotNoiseFloorGain);
    the tail and fade are those of settings.slots[0]. */
SliceLevels measureSingleSlotSlice (const juce::AudioBuffer<float>& source, int availableLength, int searchStart, double rate,
                                    const ProcessingSettings& settings, float floorGain);
} // namespace tanvo
