#include "analysis/DecodedLength.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <utility>

namespace tanvo::analysis
{
namespace
{
/** Bytes at the end of a file that hold its last frames or pages: far more than a FLAC frame or
    two Ogg pages of any usual file take. */
constexpr juce::int64 tailBytes = 1 << 18;

/** A FLAC file open in libFLAC, read through a juce stream, and where its decoded frames end. */
class FlacFrames
{
public:
    explicit FlacFrames (const juce::File& file) : in (file)
    {
        if (decoder == nullptr || ! in.openedOk())
            return;

        opened = FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, endOfFile, write, nullptr, error, this)
                     == FLAC__STREAM_DECODER_INIT_STATUS_OK
                 && FLAC__stream_decoder_process_until_end_of_metadata (decoder)
                 && FLAC__stream_decoder_get_decode_position (decoder, &firstFrameByte);
    }

    ~FlacFrames()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    /** The frames the stream header claims; 0 when it states none. */
    juce::int64 claimedLength() const { return opened ? (juce::int64) FLAC__stream_decoder_get_total_samples (decoder) : 0; }

    /** The end of the last intact frame the decoder finds from a byte on (a frame whose checksum
        fails does not count); -1 when it finds none. Once it has found a frame the decoder goes
        from one to the next, so only the first can be a false start inside another's data. */
    juce::int64 lastFrameEndFrom (juce::int64 byte)
    {
        FLAC__stream_decoder_flush (decoder);

        if (! in.setPosition (juce::jmax (byte, (juce::int64) firstFrameByte)))
            return -1;

        lastFrameEnd = -1;

        while (FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM && FLAC__stream_decoder_process_single (decoder))
        {
        }

        return lastFrameEnd;
    }

private:
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& in = static_cast<FlacFrames*> (self)->in;
        const auto got = *bytes > 0 ? in.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 30)) : 0;
        *bytes = (size_t) juce::jmax (0, got);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 byte, void* self)
    {
        return static_cast<FlacFrames*> (self)->in.setPosition ((juce::int64) byte) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                    : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* byte, void* self)
    {
        *byte = (FLAC__uint64) static_cast<FlacFrames*> (self)->in.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* self)
    {
        *bytes = (FLAC__uint64) static_cast<FlacFrames*> (self)->in.getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool endOfFile (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacFrames*> (self)->in.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* self)
    {
        auto& frames = *static_cast<FlacFrames*> (self);

        if (! frames.checksumFailed && frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
            frames.lastFrameEnd = (juce::int64) (frame->header.number.sample_number + frame->header.blocksize);

        frames.checksumFailed = false;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        // Told just before the damaged frame is handed over (as silence).
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            static_cast<FlacFrames*> (self)->checksumFailed = true;
    }

    juce::FileInputStream in;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__uint64 firstFrameByte = 0;
    bool opened = false, checksumFailed = false;
    juce::int64 lastFrameEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (FlacFrames)
};

/** The position that a logical stream's last page but one to state a position states, read
    from a byte on; -1 when there is no such page. */
ogg_int64_t positionBeforeLastPage (const juce::File& file, long serial, juce::int64 from)
{
    ogg_int64_t beforeLast = -1, last = -1;
    juce::FileInputStream in (file);

    if (! in.openedOk() || ! in.setPosition (from))
        return -1;

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    constexpr int chunkBytes = 1 << 16;

    for (;;)
    {
        auto* buffer = ogg_sync_buffer (&sync, chunkBytes);
        const auto got = in.read (buffer, chunkBytes);

        if (got <= 0)
            break;

        ogg_sync_wrote (&sync, got);
        ogg_page page;

        // Bytes that are no page with a good checksum are skipped (a negative answer).
        for (int result; (result = ogg_sync_pageout (&sync, &page)) != 0;)
            if (result > 0 && ogg_page_serialno (&page) == serial && ogg_page_granulepos (&page) != -1)
                beforeLast = std::exchange (last, ogg_page_granulepos (&page));
    }

    ogg_sync_clear (&sync);
    return beforeLast;
}

size_t readOgg (void* destination, size_t size, size_t count, void* stream)
{
    const auto bytes = (int) juce::jmin (size * count, (size_t) 1 << 30);
    return size == 0 ? 0 : (size_t) juce::jmax (0, static_cast<juce::InputStream*> (stream)->read (destination, bytes)) / size;
}

int seekOgg (void* stream, ogg_int64_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    auto position = (juce::int64) offset;

    if (whence == SEEK_CUR)
        position += in.getPosition();
    else if (whence == SEEK_END)
        position += in.getTotalLength();

    return in.setPosition (position) ? 0 : -1;
}

long tellOgg (void* stream)
{
    return (long) static_cast<juce::InputStream*> (stream)->getPosition();
}
} // namespace

juce::int64 decodedFlacLength (const juce::File& file)
{
    FlacFrames frames (file);

    if (frames.claimedLength() <= 0)
        return -1;

    // The last frame near the end of the file tells where the frames end; only when none is
    // found there are all of them decoded.
    const auto tail = frames.lastFrameEndFrom (file.getSize() - tailBytes);
    return tail >= 0 ? tail : juce::jmax ((juce::int64) 0, frames.lastFrameEndFrom (0));
}

juce::int64 decodedOggVorbisLength (const juce::File& file)
{
    juce::FileInputStream in (file);
    OggVorbis_File vorbis;

    if (! in.openedOk() || ov_open_callbacks (&in, &vorbis, nullptr, 0, { readOgg, seekOgg, nullptr, tellOgg }) != 0)
        return -1;

    const auto claimed = (juce::int64) ov_pcm_total (&vorbis, -1);
    juce::int64 end = -1;

    // The claimed length is what the last page of the last link states. The positions the pages
    // before it state are taken as true: the decoder goes from the last of them to its end.
    if (claimed >= 0 && vorbis.links > 0 && vorbis.pcmlengths != nullptr)
    {
        const auto link = vorbis.links - 1;
        const auto linkStart = claimed - (juce::int64) vorbis.pcmlengths[2 * link + 1];
        const auto linkFirstPosition = vorbis.pcmlengths[2 * link];
        const auto serial = ov_serialnumber (&vorbis, link);
        const auto fileBytes = file.getSize();
        auto position = positionBeforeLastPage (file, serial, juce::jmax ((juce::int64) 0, fileBytes - tailBytes));

        if (position < 0 && fileBytes > tailBytes)
            position = positionBeforeLastPage (file, serial, 0);

        const auto start = linkStart + (juce::int64) (juce::jmax (position, linkFirstPosition) - linkFirstPosition);

        if (start >= 0 && start <= claimed && ov_pcm_seek (&vorbis, start) == 0)
        {
            end = start;
            float** channels = nullptr;
            int stream = 0;

            // A gap in the data is told once and decoding goes on after it.
            for (long got; (got = ov_read_float (&vorbis, &channels, 1 << 16, &stream)) != 0;)
            {
                if (got > 0)
                    end += got;
                else if (got != OV_HOLE)
                    break;
            }
        }
    }

    ov_clear (&vorbis);
    return end;
}
} // namespace tanvo::analysis
