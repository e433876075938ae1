#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::infopanel
{
/** The maths of the Dynamics graph: its level and round-robin scales, the mapping of levels to
    design units, which V labels fit, the overlap test and the smooth curve. Design units. */
namespace dynamicsgraph
{
using Evaluation = TanvoAudioProcessor::DynamicsEvaluation;

constexpr float bottomDb = -60.0f;

/** The level range and largest one-sided round-robin spread the axes must hold. */
struct Ranges
{
    float lo = bottomDb;
    float hi = 0.0f;
    float spread = 0.0f;
};

Ranges measureRanges (const Evaluation& e) noexcept;

/** The smallest even number of dB that is at least twice the spread and at least 4. */
float roundRobinScaleFor (float spread) noexcept;

/** The level axis's top: the highest level plus room for a whisker, rounded up to 10 dB. */
float topFor (const Ranges& r, float roundRobinScaleDb) noexcept;

/** y of a level on the axis from bottomDb to topDb; levels outside are drawn at its edge. */
float levelToY (float dB, juce::Rectangle<float> plot, float topDb) noexcept;

/** The level under a y on the frozen scale; y is held inside the plot first. Not finite for a plot
    without height, which the processor then refuses. */
float yToLevel (float y, juce::Rectangle<float> plot, float bottom, float topDb) noexcept;

/** x of layer i of n. */
float layerX (int layer, int layerCount, juce::Rectangle<float> plot) noexcept;

/** Which layers get a V label: every q-th from the first, and the last, leaving out those that
    would crowd the last one. */
std::array<bool, tanvo::maxColumns> labelledLayers (int layerCount, float plotWidth) noexcept;

/** Layer i's proposed range comes within 0.1 dB of a neighbour's. */
bool layerOverlapsNeighbour (const Evaluation& e, int layer) noexcept;

/** Tangents (dB per layer step) of the monotone cubic through the levels. */
std::array<float, tanvo::maxColumns> curveTangents (const float* levels, int count) noexcept;

/** The monotone cubic through one level per layer, each level clamped to the axis. */
juce::Path makeCurvePath (const float* levels, int count, juce::Rectangle<float> plot, float topDb);

/** The round-robin label text: "+4", "0", "-4". */
juce::String roundRobinLabel (float value);
} // namespace dynamicsgraph

/** What one paint of the Dynamics graph shows. */
struct DynamicsGraphSnapshot
{
    const TanvoAudioProcessor::DynamicsEvaluation* evaluation = nullptr;
    juce::Colour slotColour { 0xffd2b47c };
    int dragKind = 0;            // 0 none, 1 and 2 the targets, 3 and 4 the sliders
    bool compact = false;        // beside the Punch tuner: title and Punch corridor

    // Compact form only
    bool punchModelValid = false;
    PunchStatus punch;
};

/** The Dynamics graph: levels, round-robin whiskers, curves and the two target handles. It keeps the
    geometry and scales of its last paint, which the Dynamics drags read. Message thread only. */
class DynamicsGraphView
{
public:
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsGraphSnapshot& snapshot);

    /** Empties the handle boxes (the compact panel does so before each paint). */
    void clearHandleBoxes() noexcept { handleBoxes = {}; }

    juce::Rectangle<float> plotBounds;
    float bottomDb = dynamicsgraph::bottomDb;
    float topDb = 0.0f;
    float roundRobinScaleDb = 4.0f;
    float pixelsPerRoundRobinDb = 1.0f;
    float roundRobinCentreY = 0.0f;
    std::array<juce::Rectangle<float>, 2> handleBoxes;   // quietest, loudest target

    static const juce::Colour tan, brown, cream, red;
    static juce::Colour darkTan();
};
} // namespace tanvo::editor::infopanel
