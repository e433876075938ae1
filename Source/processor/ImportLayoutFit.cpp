/*
 * Hands both layout-fitting calls unchanged to the free functions in tanvo::analysis and passes
 * their true or false back.
 */
#include "processor/TanvoAudioProcessor.h"
#include "analysis/LayoutFitting.h"

bool TanvoAudioProcessor::fitLayoutInRange (OfflineImportAnalysis& analysis, int velocityColumns, int roundRobinRows)
{
    return tanvo::analysis::fitLayoutInRange (analysis, velocityColumns, roundRobinRows);
}

bool TanvoAudioProcessor::fitMatrixLayout (OfflineImportAnalysis& analysis)
{
    return tanvo::analysis::fitMatrixLayout (analysis);
}
