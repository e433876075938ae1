#include "analysis/StemDecoders.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace tanvo::analysis
{
namespace
{
std::atomic<juce::int64> framesDecoded { 0 };

/** A place ahead of the decoder closer than this is reached by decoding on, not by seeking. */
constexpr juce::int64 decodeOnReach = 1 << 16;

/** The stems read through a buffer, as every stem is: the decoders fetch a few kilobytes at a time. */
constexpr int readBufferBytes = 1 << 18;

std::unique_ptr<juce::InputStream> bufferedInput (const juce::File& file)
{
    if (auto in = file.createInputStream())
        return std::make_unique<juce::BufferedInputStream> (in.release(), readBufferBytes, true);

    return nullptr;
}

double fractionOf (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    return total > 0 ? juce::jlimit (0.0, 1.0, (double) in.getPosition() / (double) total) : 1.0;
}
} // namespace

DecodingStemReader::DecodingStemReader (juce::InputStream* stream, const juce::String& name)
    : juce::AudioFormatReader (stream, name)
{
}

DecodingStemReader::~DecodingStemReader() = default;

void DecodingStemReader::assumeLength (juce::int64 frames) noexcept
{
    found = juce::jmax ((juce::int64) 0, frames);
    lengthInSamples = found;
}

void DecodingStemReader::reserveFrames (int frames)
{
    if (reservoir.getNumSamples() < frames || reservoir.getNumChannels() != (int) numChannels)
        reservoir.setSize ((int) numChannels, juce::jmax (frames, reservoir.getNumSamples()), false, false, true);
}

void DecodingStemReader::copyOut (int* const* destChannels, int numDestChannels, int destOffset, int from, int frames) const
{
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memcpy (destChannels[c] + destOffset, reservoir.getReadPointer (juce::jmin (c, reservoir.getNumChannels() - 1), from),
                         (size_t) frames * sizeof (int));
}

bool DecodingStemReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    auto start = startSampleInFile;
    auto offset = startOffsetInDestBuffer;
    auto remaining = numSamples;

    const auto silence = [&] {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (destChannels[c] + offset, remaining, 0);

        return true;
    };

    while (remaining > 0)
    {
        if (found >= 0 && start >= found)
            return silence();

        if (start >= held && start < held + heldFrames)
        {
            auto frames = (int) juce::jmin ((juce::int64) remaining, held + heldFrames - start);

            if (found >= 0)
                frames = (int) juce::jmin ((juce::int64) frames, found - start);

            copyOut (destChannels, numDestChannels, offset, (int) (start - held), frames);
            start += frames;
            offset += frames;
            remaining -= frames;
            continue;
        }

        const auto next = held + heldFrames;

        if (! (start >= next && start - next <= decodeOnReach))
        {
            juce::int64 landed = 0;
            bool landedCounted = false;

            const auto here = held >= 0 ? next : (juce::int64) -1;

            if (! seekNear (start, passed, here, heldFromStart, landed, landedCounted) || start - landed > juce::jmax (reachLimit, decodeOnReach))
            {
                heldFrames = 0; // the decoder is no longer where the reservoir says
                held = -1;
                heldFromStart = false;
                return false;
            }

            held = landed;
            heldFrames = 0;
            heldFromStart = landedCounted;
        }

        const auto position = held + heldFrames;
        const auto got = decodeNext (position, heldFromStart);

        if (got < 0)
            return false;

        held = position;
        heldFrames = got;

        if (got == 0)
        {
            // Where a reading in order sees the decoder stop, the stem ends; elsewhere the place
            // is only what the file states, and the frames there read as silence.
            if (heldFromStart && found < 0)
            {
                found = position;
                lengthInSamples = found;
            }

            return silence();
        }

        framesDecoded += got;

        if (heldFromStart)
            passed = juce::jmax (passed, position + got);
    }

    return true;
}

juce::int64 framesDecodedByStemDecoders() noexcept
{
    return framesDecoded.load();
}

namespace
{
//==============================================================================
/** FLAC through libFLAC. While it reads in order it notes where frames start (their counted place
    and byte), so that a later seek to a place it passed goes there without asking the frames'
    numbers. */
class FlacStemReader final : public DecodingStemReader
{
public:
    explicit FlacStemReader (std::unique_ptr<juce::InputStream> stream) : DecodingStemReader (stream.release(), "FLAC file")
    {
        if (decoder == nullptr)
            return;

        opened = FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, endOfFile, write, metadata, error, this)
                     == FLAC__STREAM_DECODER_INIT_STATUS_OK
                 && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && sampleRate > 0.0 && numChannels > 0;

        FLAC__uint64 firstFrame = 0;
        opened = opened && FLAC__stream_decoder_get_decode_position (decoder, &firstFrame);
        places.push_back ({ 0, firstFrame });
    }

    ~FlacStemReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isOpen() const noexcept { return opened; }

    double fractionOfFileRead() const override { return fractionOf (*input); }

private:
    struct Place
    {
        juce::int64 frame;
        FLAC__uint64 byte;
    };

    /** Places are noted about this many frames apart: a seek then decodes at most this much more. */
    static constexpr juce::int64 placeSpacing = 1 << 14;

    int decodeNext (juce::int64 position, bool counted) override
    {
        if (std::exchange (pendingFromSeek, false))
            return decodedFrames;

        decodedFrames = 0;

        while (decodedFrames == 0)
        {
            const auto state = FLAC__stream_decoder_get_state (decoder);

            if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
                return 0;

            if (state > FLAC__STREAM_DECODER_END_OF_STREAM)
                return -1;

            // Each frame is decoded on its own from where the last one ended: the decoder compares
            // a frame's number with the one before it and hands over a frame whose number jumps
            // as silence, while here the frame's place is where it comes, whatever its number.
            FLAC__uint64 byte = 0;

            if (FLAC__stream_decoder_get_decode_position (decoder, &byte)
                && ! (input->setPosition ((juce::int64) byte) && FLAC__stream_decoder_flush (decoder)))
                return -1;

            if (! FLAC__stream_decoder_process_single (decoder))
                return FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM ? 0 : -1;
        }

        const auto next = position + decodedFrames;
        FLAC__uint64 byte = 0;

        if (counted && next - places.back().frame >= placeSpacing && FLAC__stream_decoder_get_decode_position (decoder, &byte))
            places.push_back ({ next, byte });

        return decodedFrames;
    }

    bool seekNear (juce::int64 target, juce::int64 passedFrames, juce::int64, bool, juce::int64& landed, bool& counted) override
    {
        if (target > passedFrames)
        {
            decodedFrames = 0;

            // The frame holding the target comes to the write callback during the seek.
            if (FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) target) && decodedFrames > 0)
            {
                pendingFromSeek = true;
                landed = target;
                counted = false;
                return true;
            }

            FLAC__stream_decoder_flush (decoder);
        }

        // The last place noted at or before the target (or the furthest one when the format's seek failed).
        const auto after = std::upper_bound (places.begin(), places.end(), target, [] (juce::int64 t, const Place& p) { return t < p.frame; });
        const auto& place = *std::prev (after);
        pendingFromSeek = false;

        if (! input->setPosition ((juce::int64) place.byte) || ! FLAC__stream_decoder_flush (decoder))
            return false;

        landed = place.frame;
        counted = true;
        return true;
    }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& in = *static_cast<FlacStemReader*> (self)->input;
        const auto got = *bytes > 0 ? in.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 30)) : 0;
        *bytes = (size_t) juce::jmax (0, got);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 byte, void* self)
    {
        return static_cast<FlacStemReader*> (self)->input->setPosition ((juce::int64) byte) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                            : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* byte, void* self)
    {
        *byte = (FLAC__uint64) static_cast<FlacStemReader*> (self)->input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* self)
    {
        *bytes = (FLAC__uint64) static_cast<FlacStemReader*> (self)->input->getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool endOfFile (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacStemReader*> (self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self)
    {
        auto& reader = *static_cast<FlacStemReader*> (self);
        const auto frames = (int) frame->header.blocksize;
        const auto frameChannels = (int) frame->header.channels;

        if (frames <= 0 || frameChannels <= 0)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        // Left-justified in 32 bits, as integer readers give samples, at the frame's own depth.
        const auto shift = (juce::uint32) (32 - juce::jlimit (1, 32, (int) frame->header.bits_per_sample));
        reader.reserveFrames (frames);

        for (int c = 0; c < (int) reader.numChannels; ++c)
        {
            const auto* source = buffer[juce::jmin (c, frameChannels - 1)];
            auto* dest = reinterpret_cast<juce::int32*> (reader.reservoir.getWritePointer (c));

            for (int i = 0; i < frames; ++i)
                dest[i] = (juce::int32) ((juce::uint32) source[i] << shift);
        }

        reader.decodedFrames = frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = *static_cast<FlacStemReader*> (self);
        const auto& info = block->data.stream_info;
        reader.sampleRate = info.sample_rate;
        reader.numChannels = info.channels;
        reader.bitsPerSample = info.bits_per_sample;
        reader.usesFloatingPointData = false;

        // A stream may state no length (0); either way the decoder ends it.
        reader.lengthInSamples = info.total_samples > 0 ? (juce::int64) info.total_samples : std::numeric_limits<juce::int64>::max();
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    bool opened = false, pendingFromSeek = false;
    int decodedFrames = 0;
    std::vector<Place> places;
};

//==============================================================================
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

/** Ogg Vorbis through libvorbisfile; a chain of streams is read as one when every link has the
    first one's channels and rate. */
class OggVorbisStemReader final : public DecodingStemReader
{
public:
    explicit OggVorbisStemReader (std::unique_ptr<juce::InputStream> stream) : DecodingStemReader (stream.release(), "Ogg-Vorbis file")
    {
        if (ov_open_callbacks (input, &vorbis, nullptr, 0, callbacks()) != 0)
            return;

        opened = true;
        const auto* first = ov_info (&vorbis, 0);
        const auto links = ov_streams (&vorbis);
        bool sameFormat = first != nullptr && first->channels > 0 && links > 0;

        for (long link = 1; link < links && sameFormat; ++link)
        {
            const auto* info = ov_info (&vorbis, (int) link);
            sameFormat = info != nullptr && info->channels == first->channels && info->rate == first->rate;
        }

        if (! sameFormat)
            return;

        numChannels = (unsigned int) first->channels;
        sampleRate = (double) first->rate;
        bitsPerSample = 16;
        usesFloatingPointData = true;
        lengthInSamples = claimedFrames (links);
        readable = true;
    }

    ~OggVorbisStemReader() override
    {
        if (opened)
            ov_clear (&vorbis);
    }

    bool isOpen() const noexcept { return readable; }

    double fractionOfFileRead() const override { return fractionOf (*input); }

private:
    /** What the links' pages state, added without overflow; the largest value when that cannot
        be said. */
    juce::int64 claimedFrames (long links)
    {
        juce::int64 total = 0;

        for (long link = 0; link < links; ++link)
        {
            const auto frames = (juce::int64) ov_pcm_total (&vorbis, (int) link);

            if (frames < 0 || __builtin_add_overflow (total, frames, &total))
                return std::numeric_limits<juce::int64>::max();
        }

        return total;
    }

    int decodeNext (juce::int64, bool) override
    {
        if (! opened)
            return -1;

        for (;;)
        {
            float** channels = nullptr;
            int link = 0;
            const auto got = ov_read_float (&vorbis, &channels, 4096, &link);

            // A gap in the data is told once and decoding goes on after it.
            if (got == OV_HOLE)
                continue;

            const auto* info = got > 0 ? ov_info (&vorbis, link) : nullptr;

            if (info == nullptr || info->channels < 1)
                return 0;

            const auto frames = (int) got;
            reserveFrames (frames);

            for (int c = 0; c < (int) numChannels; ++c)
                std::memcpy (reservoir.getWritePointer (c), channels[juce::jmin (c, info->channels - 1)], (size_t) frames * sizeof (float));

            return frames;
        }
    }

    bool seekNear (juce::int64 target, juce::int64, juce::int64 here, bool hereCounted, juce::int64& landed, bool& counted) override
    {
        // The pages' positions place the seek.
        const auto result = target > 0 ? ov_pcm_seek (&vorbis, (ogg_int64_t) target) : OV_EINVAL;

        if (result == 0)
        {
            landed = target;
            counted = false;
            return true;
        }

        // A seek refused outright (a target past what the pages claim, or claims that add up to
        // nothing sound) leaves the decoder where it was: a target ahead is decoded to from there.
        if (result == OV_EINVAL && here >= 0 && here <= target)
        {
            landed = here;
            counted = hereCounted;
            return true;
        }

        // Otherwise reading starts again from the start, the decoder opened anew as for the first.
        ov_clear (&vorbis);
        opened = input->setPosition (0) && ov_open_callbacks (input, &vorbis, nullptr, 0, callbacks()) == 0;
        landed = 0;
        counted = true;
        return opened;
    }

    static ov_callbacks callbacks() noexcept { return { readOgg, seekOgg, nullptr, tellOgg }; }

    OggVorbis_File vorbis {};
    bool opened = false, readable = false;
};
} // namespace

std::unique_ptr<DecodingStemReader> openFlacStem (const juce::File& file)
{
    if (auto in = bufferedInput (file))
        if (auto reader = std::make_unique<FlacStemReader> (std::move (in)); reader->isOpen())
            return reader;

    return nullptr;
}

std::unique_ptr<DecodingStemReader> openOggVorbisStem (const juce::File& file)
{
    if (auto in = bufferedInput (file))
        if (auto reader = std::make_unique<OggVorbisStemReader> (std::move (in)); reader->isOpen())
            return reader;

    return nullptr;
}
} // namespace tanvo::analysis
