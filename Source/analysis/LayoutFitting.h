#pragma once

#include "session/ImportRecords.h"

#include <vector>

/** How well hits in time order form blocks of round robins with stepping levels. */
struct LayoutFitScore
{
    float score = 0.0f;        // 0..1
    bool descending = false;   // the blocks go from loud to soft
};

/** Score of the hits (in time order) played as velocityColumns blocks of roundRobinRows hits. */
LayoutFitScore scorePlayingOrder (const std::vector<tanvo::ImportHit>& hitsInTimeOrder,
                                  int velocityColumns, int roundRobinRows);

/** Minimum-cost assignment on a square cost matrix (Hungarian method); per row, its column. */
std::vector<int> solveAssignment (const std::vector<std::vector<double>>& costs);

namespace tanvo::analysis
{
/** Fits one layout size to the included hits; false, with nothing changed, when they cannot fill it. */
bool fitLayoutInRange (OfflineImportAnalysis& analysis, int velocityColumns, int roundRobinRows);

/** Chooses the layout size for the included hits and fits it; false, with nothing changed, when none fits. */
bool fitMatrixLayout (OfflineImportAnalysis& analysis);

/** Each included hit's impact as a robust z of its peak level (limited to +-4), in the order of
    the included indexes; writes the hits' impact scores (0..100). */
std::vector<double> rankIncludedHits (OfflineImportAnalysis& analysis, const std::vector<int>& included);

/** Places each z into one of the columns x rows cells, clustering the columns by level: per z,
    its cell (cells and above stay unplaced). centres returns each column's median z. */
std::vector<int> assignColumns (const std::vector<double>& z, int columns, int rows, std::vector<double>& centres);

/** Gives the hits of each column their round-robin rows in time order. */
void assignRows (std::vector<ImportHit>& hits, std::vector<std::vector<int>>& columnHits);

/** Sets each column's impact range from the hits placed in it (empty columns keep 100 .. 0). */
void columnImpactRanges (OfflineImportAnalysis& analysis);
} // namespace tanvo::analysis
