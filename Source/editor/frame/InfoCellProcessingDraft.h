#pragma once

#include "processor/TanvoAudioProcessor.h"

/** The pending processing edits of one cell, as the info panel keeps them. */
struct InfoCellProcessingDraft
{
    bool valid = false;
    CellProcessing processing;
    TanvoAudioProcessor::CellProcessingEdits edits = []
    {
        TanvoAudioProcessor::CellProcessingEdits defaults;
        defaults.editOffset = -5; // the default start offset
        return defaults;
    }();
};
