#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

#include "session/SessionLimits.h"
#include "session/SharedAudioBuffer.h"

namespace tanvo
{
/** The pending edits of one cell; each value counts only when its update flag is set. The
    field names are also the attribute names under which the editor saves them. */
struct CellProcessingEdits
{
    bool updateOffset = false;
    int editOffset = 0;                                          // ms
    std::array<bool, tanvo::maxSlots> updateManual {}, editManual {};
    std::array<bool, tanvo::maxSlots> updateEnd {};
    std::array<int, tanvo::maxSlots> editEnd {};                 // ms from the attack
    std::array<bool, tanvo::maxSlots> updateFade {};
    std::array<int, tanvo::maxSlots> editFade {};                // ms
    std::array<bool, tanvo::maxSlots> updateCurve {};
    std::array<int, tanvo::maxSlots> editCurve {};               // 0 linear, 1 smooth, 2 exponential

    static bool hasAnyEdit (const CellProcessingEdits& edits) noexcept;
};

/** One Auto Trim run: a proposed raw-capture start (or -1) per sample, in library order. */
struct AutoTrimPlan
{
    int libraryRevision = 0;                               // when the plan was made
    std::vector<int> proposedStarts;
    std::array<double, tanvo::cellCount> cellShiftMs {};   // how far end times measured from the attack move
    int proposalCount = 0;
    juce::String summary;
    juce::String reviewTakes;                              // take numbers, joined with ", "

    void reset();
};

/** What an Auto Trim apply replaced in one sample. The channel counts and fade-outs are kept
    too: measuring the trimmed audio may clear a slot that fell silent, and undo restores it. */
struct AutoTrimUndoEntry
{
    juce::int64 sampleIndex = 0;
    tanvo::SharedAudioBuffer audio;
    float peak = 0.0f;
    float rms = 0.0f;
    std::array<float, tanvo::maxSlots> slotPeaks {};
    std::array<float, tanvo::maxSlots> slotRms {};
    std::array<std::array<float, tanvo::waveformPoints>, tanvo::maxSlots> slotWaveformMinimum {};
    std::array<std::array<float, tanvo::waveformPoints>, tanvo::maxSlots> slotWaveformMaximum {};
    int appliedOffsetSamples = 0;
    int sourceZeroStartSample = -1;
    int autoTrimZeroStartSample = -1;
    int requestedOffsetMs = -5;
    std::array<int, tanvo::maxSlots> requestedEndMs {};
    std::array<int, tanvo::maxSlots> slotAppliedEndSamples {};
    std::array<int, tanvo::maxSlots> slotDetectedEndSamples {};
    std::array<int, tanvo::maxSlots> slotChannelCounts {};
    std::array<int, tanvo::maxSlots> slotAppliedFadeOutSamples {};
};
} // namespace tanvo
