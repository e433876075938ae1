#pragma once

#include "analysis/StemMeasurement.h"

#include <atomic>

namespace tanvo::analysis
{
/** The floor pass over a lead whose frames are being kept in memory (lead.decoded, sized for
    every frame, or where the lead's length is not known yet, room reserved for as many as the
    memory allows, taken as the frames come): one thread decodes block after block into that
    memory while others follow it through the decoded frames, each with its own part of the pass
    (the floor and peak, the overview, the onset levels), so that the pass takes about as long as
    the decoding alone. Gives what the pass block by block gives; a failed read sets
    leadReadFailed and ends every part there. The lead is kept (lead.whole) when it ends within
    the memory. One that goes on past it, or that its file's bytes show to be longer early on, is
    not kept: its memory goes back at once and it is read on block by block from there. Sets done
    to the part of the lead read. */
void scanKeptLead (StemSet& stems, const FloorScanRequest& request, int blockFrames, StemFloors& out, std::atomic<float>& done);
} // namespace tanvo::analysis
