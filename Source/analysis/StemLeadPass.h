#pragma once

#include "analysis/StemMeasurement.h"

#include <atomic>

namespace tanvo::analysis
{
/** The floor pass over a lead whose frames are being kept in memory (lead.decoded, sized for
    every frame): one thread decodes block after block into that memory while others follow it
    through the decoded frames, each with its own part of the pass (the floor and peak, the
    overview, the onset levels), so that the pass takes about as long as the decoding alone.
    Gives what the pass block by block gives; a failed read sets leadReadFailed and ends every
    part there. Sets done to the part of the lead decoded. False, with nothing found, when the
    lead's audio goes on past the frames that memory holds (its file claimed fewer). */
bool scanKeptLead (StemSet& stems, const FloorScanRequest& request, int blockFrames, StemFloors& out, std::atomic<float>& done);
} // namespace tanvo::analysis
