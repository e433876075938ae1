#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <memory>

#include "session/SessionLimits.h"
#include "session/SharedAudioBuffer.h"
#include "session/SampleSlice.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** One recorded or imported hit. */
struct SampleRecord
{
    std::array<int, tanvo::maxSlots> sourceFormat {};
    tanvo::SharedAudioBuffer audio;
    std::array<juce::String, tanvo::maxSlots> slotNames;
    std::array<int, tanvo::maxSlots> slotChannelStarts {};
    std::array<int, tanvo::maxSlots> slotChannelCounts {};
    std::array<float, tanvo::maxSlots> slotPeaks {};
    std::array<float, tanvo::maxSlots> slotRms {};
    std::array<std::array<float, tanvo::waveformPoints>, tanvo::maxSlots> slotWaveformMinimum {};
    std::array<std::array<float, tanvo::waveformPoints>, tanvo::maxSlots> slotWaveformMaximum {};
    float peak = 0.0f;
    float rms = 0.0f;
    double sampleRate = 0.0;
    int sourceOrder = 0;
    int assignedCell = -1;
    bool punchRecorded = false;
    /** A dropout of the audio device cost the live capture frames: the take may lack part of its attack or body. */
    bool touchedByDropout = false;
    int appliedOffsetSamples = 0;
    int appliedFadeOutSamples = 0;
    std::array<int, tanvo::maxSlots> slotAppliedEndSamples {};
    std::array<int, tanvo::maxSlots> slotDetectedEndSamples {};
    std::array<int, tanvo::maxSlots> slotAppliedFadeOutSamples {};
    int requestedOffsetMs = -5;
    std::array<bool, tanvo::maxSlots> requestedManualEnd {};
    std::array<int, tanvo::maxSlots> requestedEndMs {};
    int requestedFadeOutMs = 150;
    std::array<int, tanvo::maxSlots> requestedSlotFadeOutMs {};
    int requestedFadeCurve = 0;
    std::array<int, tanvo::maxSlots> requestedSlotFadeCurve {};
    int requestedAutoEndThresholdDb = 6;
    int requestedAutoEndPadMs = 180;
    tanvo::SharedAudioBuffer rawCapture;
    int liveSourceStartSearchSample = 0;
    int sourceZeroStartSample = -1;
    int autoTrimZeroStartSample = -1;
    int sourceLeadSlot = 0;
    float layerNormalizationGain = 1.0f;
    float dynamicsGainDb = 0.0f;
    bool preserveAutomaticTailToBoundary = false;

    /** Keeps what was measured while the sample's audio was cut: levels, offset, attack and each
        slot's ends and fade. The lead's fade-out is read at sourceLeadSlot, so set that first. */
    void setSliceMeasurements (const SampleSlice& slice) noexcept;

    /** Keeps the settings the sample is built with as its requested values. */
    void setRequestedSettings (const ProcessingSettings& settings) noexcept;

    /** The sample's requested values as settings; the noise floor, which a sample does not keep,
        comes from noiseFloorFrom. */
    ProcessingSettings requestedSettings (const ProcessingSettings& noiseFloorFrom) const noexcept;

    /** Recomputes the per-slot levels and the waveform overview from the processed audio. */
    void computeLevelsAndOverview();

    /** Where the slots lie in the raw capture; a lead slot without channels gives way to the
        first slot that has some. */
    SlotChannelLayout channelLayout() const;

    /** True when the sample holds channels for the slot. */
    bool hasSlot (int slot) const noexcept
    {
        return isSlotIndex (slot) && slotChannelCounts[(size_t) slot] > 0;
    }

    /** The slot a level of this sample is read from: the preferred one (put into 0..9) when the
        sample has channels for it, else the first slot that has; -1 when none has. */
    int levelSlot (int preferred) const noexcept
    {
        if (hasSlot (clampSlot (preferred)))
            return clampSlot (preferred);

        for (int s = 0; s < maxSlots; ++s)
            if (hasSlot (s))
                return s;

        return -1;
    }
};

/** One entry of the take undo stack: a removed or replaced take, or (no record) a new one. */
struct RemovedTake
{
    int sourceOrder = -1;
    std::unique_ptr<SampleRecord> record;
};
} // namespace tanvo
