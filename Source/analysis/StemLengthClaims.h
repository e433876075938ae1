#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::platform
{
class ReadableFile;
}

namespace tanvo::analysis
{
/** The frames a compressed stem's file says it holds: the count in a FLAC stream's header (past
    any ID3v2 tags before it), or the position that the last page of an Ogg stream states (its last
    128 KB read once); -1 where the file says none. A claim, never a length
    (either may be far off, see DecodingStemReader): only for guesses that cost time or memory
    when wrong, never the analysis's result. */
juce::int64 claimedStemFrames (const tanvo::platform::ReadableFile& file);

/** claimedStemFrames of what is at the name now, opened without waiting; -1 where that is no
    regular file. */
juce::int64 claimedStemFrames (const juce::File& file);
} // namespace tanvo::analysis
