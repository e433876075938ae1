#pragma once

#include <juce_graphics/juce_graphics.h>
#include <functional>

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::infopanel
{
/** The Punch tuner's rules apart from its painting: the gauge scale, the layout of the TUNER body,
    its texts and the target drag. Design units, levels in dBFS. */
namespace punchtuner
{
/** The gauge's level range. */
struct Scale
{
    float low = -31.0f, high = -17.0f;
};

/** The bounds (either order) with a margin of 5.5 % of their distance, at least 0.25 dB, each side. */
Scale scaleFor (float lowerBound, float upperBound) noexcept;

/** The bounds the gauge shows: the preview bounds while Dynamics is pending. */
Scale boundsShown (const PunchStatus& punch) noexcept;

/** x of a level on the gauge; levels outside the scale are drawn at its edge. */
float levelToX (float dB, juce::Rectangle<float> gauge, Scale scale) noexcept;

/** dB per design unit of a target drag. */
float dbPerUnit (Scale scale, float gaugeWidth) noexcept;

/** The target a drag gives: linear in the pointer's travel on the frozen scale. */
float draggedTarget (float startTarget, float pressX, float x, float dbPerUnitAtPress) noexcept;

/** Where the parts of the TUNER body lie. */
struct Layout
{
    juce::Rectangle<int> dynamicsArea;   // the compact Dynamics panel's area; empty when not shown
    juce::Rectangle<int> tunerBox, content, header, targetRow, gauge, suggestionRow, boundRow, stop, apply;
};

/** Lays out the body. The compact Dynamics panel is shown when expanded and the body is wider than
    380; compactGraphArea (the graph area that panel reported, possibly empty) aligns the tuner box. */
Layout layoutBody (juce::Rectangle<int> body, bool expanded,
                   const std::function<juce::Rectangle<int> (juce::Rectangle<int> dynamicsArea)>& placeDynamics);

/** The column and row the tuner names: the capture position, or the REC START cell. */
juce::Point<int> punchCell (const PunchStatus& punch, int recStartColumn, int recStartRow) noexcept;

juce::String headerText (const PunchStatus& punch, int recStartColumn, int recStartRow);
juce::String targetText (const PunchStatus& punch);
juce::String suggestionText (const PunchStatus& punch);
/** The level the suggestion text stands under. */
float suggestionLevel (const PunchStatus& punch) noexcept;
juce::String lowerNeighbourLabel (int column);
juce::String upperNeighbourLabel (int column, int columnCount);

/** A box of the given width centred on x, held inside the row. */
juce::Rectangle<int> centredIn (juce::Rectangle<int> row, float x, int width) noexcept;

/** Target editing on the gauge. Message thread only. */
class TargetDrag
{
public:
    /** A press on the target handle or label: starts a drag, or with a double press returns the
        target to the suggestion. Returns the status-line text, empty for none. */
    juce::String press (TanvoAudioProcessor& p, float x, int clickCount, Scale scale, float gaugeWidth);
    /** Moves the target; false when the processor refused it. */
    bool drag (TanvoAudioProcessor& p, float x);
    void release() noexcept { active = false; }
    bool isActive() const noexcept { return active; }

private:
    bool active = false;
    float pressX = 0.0f, startTarget = 0.0f, factor = 0.0f;
};
} // namespace punchtuner

/** What one paint of the Punch tuner shows, gathered by the editor. */
struct PunchTunerSnapshot
{
    PunchStatus punch;
    juce::Colour slotColour { 0xffd2b47c };
    int columnCount = 0;
    int recStartColumn = -1, recStartRow = -1;
    float liveLevelDb = -60.0f;       // not shown below -99
    float lastHitDb = -100.0f;
    float hitFlash = 0.0f;            // 0..1
    bool canApplyDynamics = false;
    bool expanded = false;
    bool targetDragging = false;      // freezes the scale
    /** Paints the compact Dynamics panel into the given area and returns its graph area. */
    std::function<juce::Rectangle<int> (juce::Graphics&, juce::Rectangle<int>)> paintCompactDynamics;
};

/** The Punch tuner: the level gauge of the column being re-recorded. It keeps its scale and hit
    boxes between paints. Message thread only. */
class PunchTunerView
{
public:
    void paint (juce::Graphics& g, juce::Rectangle<int> body, const PunchTunerSnapshot& snapshot);

    /** Hover texts of the tuner's boxes, empty elsewhere. */
    juce::String hoverText (juce::Point<int> p) const;

    punchtuner::Scale scale;
    punchtuner::Layout layout;
    juce::Rectangle<int> targetHandle, targetLabel, suggestionBox, lowerLabel, upperLabel;

    static const juce::Colour cream, orange, red;

private:
    float toX (float dB) const;
    void paintGauge (juce::Graphics& g, const PunchTunerSnapshot& s);
    void paintTargetAndBounds (juce::Graphics& g, const PunchTunerSnapshot& s);
    void paintNeighbourLabels (juce::Graphics& g, const PunchTunerSnapshot& s);
    void paintLevelsAndSuggestion (juce::Graphics& g, const PunchTunerSnapshot& s);
};
} // namespace tanvo::editor::infopanel
