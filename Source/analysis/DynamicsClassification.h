#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** A proposal of how detected hits form a sample matrix: its size, each hit's velocity column
    and how sure the proposal is. */
struct DynamicsClassification
{
    int velocityColumns = 0;
    int roundRobinRows = 0;
    float confidence = 0.0f;
    bool playingPatternFound = false;   // blocks of round robins played one dynamic after another
    bool descendingPattern = false;     // those blocks go from loud to soft
    bool hasHitColumns = false;
    std::vector<int> hitColumns;        // per hit, 0 = softest column
    std::vector<int> hitRows;           // per hit; filled only from a reviewed assignment
};

/** Proposes the layout of hits in playing order from their gaps and linear levels: a clear
    block-by-block playing pattern decides by order, otherwise the best split of the levels. */
DynamicsClassification classifyDynamics (const std::vector<juce::int64>& hitPositions,
                                         const std::vector<float>& hitLevels,
                                         double sampleRate);

/** The playing-pattern half of classifyDynamics: sizes and confidence, never hit columns. */
DynamicsClassification detectPlayingPattern (const std::vector<juce::int64>& hitPositions,
                                             const std::vector<float>& hitLevels,
                                             double sampleRate);
