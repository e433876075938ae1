#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

#include "session/SessionLimits.h"
#include "session/Snapshots.h"
#include "editor/infopanel/WaveformViewModel.h"

namespace tanvo::editor::infopanel::waveform
{
/** The handles' hit boxes in design units; empty when a handle is out of view. */
struct HandleBoxes
{
    juce::Rectangle<float> offset, end, fade;
};

/** A fade on the onset axis: its start and end in seconds and its curve. */
struct FadeShape
{
    double start = 0.0, end = 0.0;
    int curve = 0;
};

/** What one paint of the waveform area shows, gathered by the editor. */
struct PaintState
{
    const CellSlotAudio* audio = nullptr;
    int selectedSlot = 0;
    std::array<juce::Colour, tanvo::maxSlots> slotColours;
    std::array<float, tanvo::maxSlots> slotGains {};    // linear, negative when the polarity is inverted
    ViewTimes times;
    TimeRange view;
    bool overlay = false;
    bool automaticTail = true;           // the draft's tail of the selected slot
    double detectedEnd = 0.0;            // seconds; shaded only when inside the sample
    bool detectedEndInsideSample = false;
    FadeShape fade;                      // the fade drawn (the draft's while it differs)
    bool draftFadePending = false;       // the draft's fade or curve is pending: dashed fade start
    bool draftOffsetDiffers = false;
    bool leadSlot = true;                // the OFFSET handle is bright and drags
    bool endPending = false;             // the END handle sits at the draft's END
    std::array<FadeShape, tanvo::maxSlots> slotFades;   // for raw audio: the fade each slot's trace is drawn with
};

/** The trace box inside an area: the area reduced by 0.5 without its bottom 17. */
juce::Rectangle<float> traceBox (juce::Rectangle<float> area) noexcept;

/** Paints the area (background, grid, tail, fade, traces, lines, ruler, handles) and sets the handles' boxes. */
void paintWaveformArea (juce::Graphics& g, juce::Rectangle<float> area, const PaintState& state, HandleBoxes& handles);

/** The largest absolute value a slot's trace reaches over the visible frames (gain and raw fade applied). */
float visiblePeak (const PaintState& state, int slot, float boxWidth);
} // namespace tanvo::editor::infopanel::waveform
