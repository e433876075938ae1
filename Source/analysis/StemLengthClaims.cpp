#include "analysis/StemLengthClaims.h"

#include "platform/FileOperations.h"

#include <ogg/ogg.h>

#include <cstring>

namespace tanvo::analysis
{
namespace
{
using tanvo::platform::FileHandle;

/** A FLAC stream header's frame count: 36 bits from the low half of its 14th byte (0: not stated). */
juce::int64 flacClaim (const juce::uint8* header)
{
    const auto* count = header + 8 + 13;
    auto frames = (juce::int64) (count[0] & 0x0f);

    for (int i = 1; i < 5; ++i)
        frames = (frames << 8) | count[i];

    return frames > 0 ? frames : -1;
}

/** Where the stream starts: past the ID3v2 tags some taggers put before a FLAC stream (each a
    10-byte header, the size it states, and a 10-byte footer where its flags say so); -1 where a
    tag says it ends past the file's end. A file of more tags than a tagger writes claims nothing. */
juce::int64 streamStart (FileHandle handle, juce::int64 size)
{
    constexpr int mostTags = 8;
    juce::int64 start = 0;

    for (int tag = 0; tag < mostTags; ++tag)
    {
        juce::uint8 header[10] = {};

        if (tanvo::platform::readFileAt (handle, header, sizeof (header), start) != (juce::int64) sizeof (header)
            || std::memcmp (header, "ID3", 3) != 0)
            return start;

        // The size is four 7-bit bytes, high first, counting neither header nor footer.
        juce::int64 body = 0;

        for (int i = 6; i < 10; ++i)
        {
            if ((header[i] & 0x80) != 0)
                return -1;

            body = (body << 7) | header[i];
        }

        start += (juce::int64) sizeof (header) + body + ((header[5] & 0x10) != 0 ? 10 : 0);

        if (start > size)
            return -1;
    }

    return -1;
}

/** The position stated by the last whole page of the stream that starts the file, among its last
    bytes. */
juce::int64 oggClaim (FileHandle handle, juce::int64 size, const juce::uint8* firstPage)
{
    // A page holds at most 65307 bytes: the last one starts within twice that of the end.
    constexpr juce::int64 tailBytes = 1 << 17;
    const auto serial = (int) juce::ByteOrder::littleEndianInt (firstPage + 14);
    const auto from = juce::jmax ((juce::int64) 0, size - tailBytes);

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    auto* buffer = ogg_sync_buffer (&sync, (long) tailBytes);
    const auto got = buffer != nullptr ? tanvo::platform::readFileAt (handle, buffer, (size_t) (size - from), from) : 0;
    juce::int64 claim = -1;

    if (got > 0)
    {
        ogg_sync_wrote (&sync, (long) got);
        ogg_page page;

        for (long step; (step = ogg_sync_pageseek (&sync, &page)) != 0;)
            if (step > 0 && ogg_page_serialno (&page) == serial && ogg_page_granulepos (&page) > 0)
                claim = (juce::int64) ogg_page_granulepos (&page);
    }

    ogg_sync_clear (&sync);
    return claim;
}
} // namespace

juce::int64 claimedStemFrames (const tanvo::platform::ReadableFile& file)
{
    const auto handle = file.handle();
    const auto size = file.size();
    juce::uint8 header[28] = {};

    if (tanvo::platform::readFileAt (handle, header, sizeof (header), 0) != (juce::int64) sizeof (header))
        return -1;

    if (std::memcmp (header, "OggS", 4) == 0)
        return oggClaim (handle, size, header);

    const auto start = streamStart (handle, size);

    if (start < 0 || (start > 0 && tanvo::platform::readFileAt (handle, header, sizeof (header), start) != (juce::int64) sizeof (header)))
        return -1;

    if (std::memcmp (header, "fLaC", 4) == 0 && (header[4] & 0x7f) == 0)
        return flacClaim (header);

    return -1;
}

juce::int64 claimedStemFrames (const juce::File& file)
{
    const auto opened = tanvo::platform::ReadableFile::open (file);
    return opened != nullptr ? claimedStemFrames (*opened) : -1;
}
} // namespace tanvo::analysis
