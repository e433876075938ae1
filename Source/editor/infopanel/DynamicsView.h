#pragma once

#include "editor/infopanel/DynamicsGraph.h"
#include "editor/infopanel/DynamicsPanelModel.h"

namespace tanvo::editor::infopanel
{
/** What one paint of a Dynamics panel shows, gathered by the editor. */
struct DynamicsPanelSnapshot
{
    const TanvoAudioProcessor::DynamicsEvaluation* evaluation = nullptr;   // the cached evaluation
    juce::Colour slotColour { 0xffd2b47c };
    bool previewOn = false;      // the processor's Dynamics preview flag
    int dragKind = 0;
    bool punchModelValid = false;
    PunchStatus punch;           // read for the compact panel only
};

/** The DYNAMICS tab and the compact panel beside the Punch tuner: the graph and the control boxes.
    It keeps what its last paints drew for the mouse handling. Message thread only. */
class DynamicsPanelView
{
public:
    void paintPanel (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsPanelSnapshot& snapshot);
    void paintCompact (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsPanelSnapshot& snapshot);

    /** The info panel empties the compact areas before each of its paints. */
    void beginInfoPanelPaint() noexcept;

    /** The geometry the mouse handling reads: boxes, handles and the graph's frozen scale. */
    dynamics::Geometry getGeometry() const noexcept;

    const DynamicsGraphView& getGraph() const noexcept { return graph; }

private:
    DynamicsGraphView graph;
    dynamics::ControlBoxes controlBoxes;
    juce::Rectangle<int> compactArea, compactGraphArea;
};
} // namespace tanvo::editor::infopanel
