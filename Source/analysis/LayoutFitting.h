#pragma once

#include "processor/TanvoAudioProcessor.h"

#include <vector>

/** How well hits in time order form blocks of round robins with stepping levels. */
struct LayoutFitScore
{
    float score = 0.0f;        // 0..1
    bool descending = false;   // the blocks go from loud to soft
};

/** Score of the hits (in time order) played as velocityColumns blocks of roundRobinRows hits. */
LayoutFitScore scorePlayingOrder (const std::vector<TanvoAudioProcessor::ImportHit>& hitsInTimeOrder,
                                  int velocityColumns, int roundRobinRows);

/** Minimum-cost assignment on a square cost matrix (Hungarian method); per row, its column. */
std::vector<int> solveAssignment (const std::vector<std::vector<double>>& costs);
