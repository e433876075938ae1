#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <vector>

#include "editor/infopanel/SampleInfoPanelLayout.h"

namespace tanvo::editor::infopanel
{
/** The panel's hit boxes in design units, rebuilt by every paint; an empty box never hits. */
struct HitBoxes
{
    std::array<juce::Rectangle<float>, 2> tabs;
    juce::Rectangle<float> grip, rangeText, waveformArea, offsetBox, endBox, fadeBox;
    std::array<juce::Rectangle<float>, controlCount> controls;

    void clearWaveform() noexcept;
};

/** A button's face: its label, whether it is highlighted and whether hovering it shows. */
struct ButtonFace
{
    juce::String label;
    bool active = false;
    bool hoverEnabled = true;
};

/** What one paint of the panel shows, gathered by the editor. */
struct PanelState
{
    juce::Rectangle<float> panel;
    juce::Colour slotColour;
    juce::Point<float> mouse { -1.0e6f, -1.0e6f };
    bool expanded = false, dynamicsTab = false, punchMode = false, gripHovered = false;

    // The status lines above the body.
    bool reviewing = false, pausePending = false, captureArmed = false, matrixFull = false;
    int filledCells = 0, matrixCells = 0, rangeCells = 0;
    juce::String rangeText;

    // The WAVEFORM body; without audio only "NO SAMPLE FOR SLOT n" shows.
    bool hasAudio = false;
    int selectedSlot = 0;
    int view = 0;
    juce::String headerText, formatText, offsetText, fadeText, endText;
    std::array<ButtonFace, controlCount> faces;
    bool polarityInverted = false;
    const juce::Drawable* polarityIcon = nullptr;
};

using AreaPainter = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;

/** Paints the panel and fills the hit boxes; the waveform area, the DYNAMICS tab's area and the
    TUNER body are painted by the callbacks. */
void paintPanel (juce::Graphics& g, const PanelState& state, HitBoxes& boxes, const AreaPainter& paintWaveformArea,
                 const AreaPainter& paintDynamicsArea = nullptr, const AreaPainter& paintTunerBody = nullptr);

//============================================================================== texts
/** "480 ms", or from 1000 ms on "1.25 s". */
juce::String formatSampleLength (double milliseconds);

/** "SL3  #12 V2/RR4  480 ms  PAD 180 ms  PENDING"; a negative pad is left out, the cell while reviewing. */
juce::String headerLine (int slot, int take, int column, int row, bool reviewing, double lengthMs, int padMs, bool pending);

/** The value line's boxes: "OFFSET -5>-8 P ms", "FADE 150>200 P ms", "END 480>300 P ms" or "END AUTO 480 ms". */
juce::String offsetValueText (int appliedMs, bool draftDiffers, int draftMs);
juce::String fadeValueText (int appliedMs, bool pending, int draftMs);
juce::String endValueText (bool manual, int appliedMs, bool pending, int draftMs);

/** The status line below the tabs. */
juce::String statusLine (const PanelState& state);
} // namespace tanvo::editor::infopanel
