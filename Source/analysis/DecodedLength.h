#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::analysis
{
/** The frames a FLAC file decodes to, which is fewer than its stream header claims when the file
    ends early or the header is damaged; -1 when the file is no FLAC stream the decoder can open
    or its header states no length. Cheap when the claimed last frame decodes; otherwise the
    frames at the end of the file are decoded (all of them only when the end cannot be found
    there). */
juce::int64 decodedFlacLength (const juce::File& file);

/** The frames an Ogg Vorbis file decodes to, which is fewer than its last page's position claims
    when that is damaged or the file ends early; -1 when the decoder cannot open the file. Decodes
    the packets after the last position that the pages before the final one state. */
juce::int64 decodedOggVorbisLength (const juce::File& file);
} // namespace tanvo::analysis
