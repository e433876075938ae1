#pragma once

#include "TanvoAudioProcessor.h"

namespace tanvo
{
/** Stores a finished capture's record as the recording mode it was captured in says: a take
    recorded into the record range goes there even when the run ended (on the audio thread)
    while the take was waiting to be stored. */
bool storeCapturedRecord (TanvoAudioProcessor& processor, TanvoAudioProcessor::SampleRecord&& record, int recordingMode,
                          int reservedColumn, int reservedRow);
} // namespace tanvo
