#include "analysis/StemDecoders.h"

#include "platform/FileOperations.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

namespace tanvo::analysis
{
namespace
{
std::atomic<juce::int64> framesDecoded { 0 }, bytesRead { 0 };

/** A stem's file up to where its data ends (the whole file, or where an index says the audio's
    data ends), counting the bytes read from it. */
class StemFileInput final : public tanvo::platform::ReadableFileStream
{
public:
    using ReadableFileStream::ReadableFileStream;

    int read (void* destination, int bytes) override
    {
        const auto got = ReadableFileStream::read (destination, bytes);
        bytesRead += got;
        return got;
    }
};

std::unique_ptr<juce::InputStream> stemInput (std::shared_ptr<const tanvo::platform::ReadableFile> file, const StemDecodeIndex* index)
{
    return std::make_unique<juce::BufferedInputStream> (new StemFileInput (std::move (file), index != nullptr ? index->endByte : -1),
                                                        stemReadBufferBytes, true);
}
} // namespace

DecodingStemReader::DecodingStemReader (juce::InputStream* stream, const juce::String& name)
    : juce::AudioFormatReader (stream, name)
{
    lengthInSamples = std::numeric_limits<juce::int64>::max();
}

DecodingStemReader::~DecodingStemReader() = default;

std::shared_ptr<const StemDecodeIndex> DecodingStemReader::decodeIndex() const
{
    if (found < 0 || endByte < 0 || places.empty())
        return nullptr;

    auto index = std::make_shared<StemDecodeIndex>();
    index->places = places;
    index->frames = found;
    index->endByte = endByte;
    return index;
}

void DecodingStemReader::assumeLength (juce::int64 frames) noexcept
{
    found = juce::jmax ((juce::int64) 0, frames);
    lengthInSamples = found;
}

double DecodingStemReader::fractionOfFileRead() const
{
    const auto total = input->getTotalLength();
    return total > 0 ? juce::jlimit (0.0, 1.0, (double) input->getPosition() / (double) total) : 1.0;
}

bool DecodingStemReader::wantsPlaceAt (juce::int64 frame) const noexcept
{
    return places.empty() || frame >= places.back().frame + placeSpacing;
}

void DecodingStemReader::notePlace (const StemDecodeIndex::Place& place)
{
    if (wantsPlaceAt (place.frame))
        places.push_back (place);
}

void DecodingStemReader::takeIndex (const StemDecodeIndex& index)
{
    auto fits = ! index.places.empty() && index.places.front().frame == 0 && index.frames >= 0 && index.endByte > 0;

    for (size_t i = 0; i < index.places.size() && fits; ++i)
    {
        const auto& place = index.places[i];
        fits = place.headerByte >= 0 && place.headerByte <= place.byte && place.byte <= index.endByte && place.skip >= 0
               && (i == 0 || place.frame > index.places[i - 1].frame);
    }

    if (! fits)
        return;

    places = index.places;
    found = index.frames;
    endByte = index.endByte;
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

    const auto silence = [&] (int frames) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (destChannels[c] + offset, frames, 0);

        start += frames;
        offset += frames;
        remaining -= frames;
    };

    if (start < 0)
        silence ((int) juce::jmin ((juce::int64) remaining, -start));

    while (remaining > 0)
    {
        if (found >= 0 && start >= found)
        {
            silence (remaining);
            break;
        }

        if (placed && start >= held && start < held + heldFrames)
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

        // Decoding goes on from where it is when no place lies between there and the read;
        // otherwise it starts again from the last place at or before the read.
        const auto next = held + heldFrames;
        const auto& place = *std::prev (std::upper_bound (places.begin(), places.end(), start,
                                                          [] (juce::int64 frame, const StemDecodeIndex::Place& p) { return frame < p.frame; }));
        const auto onFromHere = placed && next <= start && next >= place.frame;

        if (start - (onFromHere ? next : place.frame) > juce::jmax (reachLimit, placeSpacing))
            return false;

        if (! onFromHere)
        {
            placed = false; // until the decoder is where the place says
            heldFrames = 0;

            if (! resume (place))
                return false;

            held = place.frame;
            placed = true;
        }

        const auto position = held + heldFrames;
        const auto got = decodeNext (position);

        if (got < 0)
        {
            placed = false;
            heldFrames = 0;
            return false;
        }

        held = position;
        heldFrames = got;

        // Where the decoder stops yielding audio, the stem ends: every place was passed by a
        // reading in order from the start, so the frames are counted from there.
        if (got == 0)
        {
            if (found < 0)
            {
                found = position;
                endByte = dataEnd();
                lengthInSamples = found;
            }

            silence (remaining);
            break;
        }

        framesDecoded += got;
    }

    return true;
}

juce::int64 framesDecodedByStemDecoders() noexcept
{
    return framesDecoded.load();
}

juce::int64 bytesReadByStemDecoders() noexcept
{
    return bytesRead.load();
}

namespace
{
//==============================================================================
/** FLAC through libFLAC, a frame at a time from the byte where the last one ended. */
class FlacStemReader final : public DecodingStemReader
{
public:
    FlacStemReader (std::unique_ptr<juce::InputStream> source, const StemDecodeIndex* index)
        : DecodingStemReader (source.release(), "FLAC file")
    {
        if (decoder == nullptr || isOggContainer())
            return;

        opened = FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, endOfFile, write, metadata, error, this)
                     == FLAC__STREAM_DECODER_INIT_STATUS_OK
                 && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && sampleRate > 0.0 && numChannels > 0;

        FLAC__uint64 firstFrame = 0;
        opened = opened && FLAC__stream_decoder_get_decode_position (decoder, &firstFrame);
        frameEnd = (juce::int64) firstFrame;
        notePlace ({ 0, (juce::int64) firstFrame, 0, 0 });

        if (opened && index != nullptr)
            takeIndex (*index);
    }

    ~FlacStemReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isOpen() const noexcept { return opened; }

private:
    /** Whether the data starts as an Ogg page: FLAC in Ogg pages is not read, and its decoder,
        which looks for a stream's marker wherever it lies, would find one inside the first page
        and take the pages after it for damaged frames. */
    bool isOggContainer()
    {
        char start[4] = {};
        const auto ogg = input->read (start, 4) == 4 && std::memcmp (start, "OggS", 4) == 0;
        return ! input->setPosition (0) || ogg;
    }

    int decodeNext (juce::int64 position) override
    {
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

            if (FLAC__stream_decoder_get_decode_position (decoder, &byte))
            {
                if (! (input->setPosition ((juce::int64) byte) && FLAC__stream_decoder_flush (decoder)))
                    return -1;

                notePlace ({ position, (juce::int64) byte, 0, 0 });
            }

            if (! FLAC__stream_decoder_process_single (decoder))
                return FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM ? 0 : -1;
        }

        FLAC__uint64 byte = 0;

        if (FLAC__stream_decoder_get_decode_position (decoder, &byte))
            frameEnd = (juce::int64) byte;

        return decodedFrames;
    }

    bool resume (const StemDecodeIndex::Place& place) override
    {
        return input->setPosition (place.byte) && FLAC__stream_decoder_flush (decoder);
    }

    juce::int64 dataEnd() const override { return frameEnd; }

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

        // A frame of another rate or channel count (another stream joined on) would play at the
        // wrong speed or lose its channels as this stream's: reading stops at it. Its rate is what
        // the decoder made of its header, the stream's own where the header leaves it out.
        if ((double) frame->header.sample_rate != reader.sampleRate || frameChannels != (int) reader.numChannels)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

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
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    bool opened = false;
    int decodedFrames = 0;
    juce::int64 frameEnd = 0;
};

//==============================================================================
/** Ogg Vorbis through libogg and libvorbis: pages read in order, a chain of streams as one.

    A place is the start of a page on which a packet starts, and a count of packets after it:
    decoding started there (the stream reset, the decoder restarted, those packets passed over)
    drops the next packet's output, as a decoder does after a seek, and gives from the one after
    it on what a reading in order gave. The decoder trims a packet by the positions that pages
    state only where it has no position of its own (its first page after a start, a restart or a
    gap) or at the stream's end, so a place is kept only where those trims are the same as reading
    in order: reading in order had a position there, and the first page after it that states one
    is not the stream's last and states no fewer frames than were decoded from the place. A link's
    first page is a place too, its headers read again. */
class OggVorbisStemReader final : public DecodingStemReader
{
public:
    OggVorbisStemReader (std::unique_ptr<juce::InputStream> source, const StemDecodeIndex* index)
        : DecodingStemReader (source.release(), "Ogg-Vorbis file")
    {
        ogg_sync_init (&sync);

        if (! findLink() || ! readHeaders())
            return;

        numChannels = (unsigned int) firstChannels;
        sampleRate = (double) firstRate;
        bitsPerSample = 16;
        usesFloatingPointData = true;
        notePlace ({ 0, linkByte, 0, linkByte });
        opened = true;

        if (index != nullptr)
            takeIndex (*index);
    }

    ~OggVorbisStemReader() override
    {
        clearLink();
        ogg_sync_clear (&sync);
    }

    bool isOpen() const noexcept { return opened; }

private:
    int decodeNext (juce::int64 position) override
    {
        if (! dspReady)
            return -1;

        for (;;)
        {
            ogg_packet packet;
            const auto got = ogg_stream_packetout (&stream, &packet);

            // A gap in the data: decoding goes on after it, but not from a place before it.
            if (got < 0)
            {
                candidates.clear();
                atEnd.clear();
                base.reset();
                positionLost = true;
                continue;
            }

            if (got > 0)
            {
                const auto first = base.has_value() ? std::optional<StemDecodeIndex::Place> ({ -1, base->byte, packetsSinceBase, base->headerByte })
                                                    : std::nullopt;
                ++packetsSinceBase;

                if (skip > 0)
                {
                    --skip;
                    continue;
                }

                // This packet's output is what decoding started before it would drop.
                if (first.has_value() && wantsPlaceAt (position) && (candidates.empty() || position >= candidates.back().frame + placeSpacing))
                    candidates.push_back (*first);

                if (vorbis_synthesis (&block, &packet) != 0)
                {
                    if (! candidates.empty() && candidates.back().frame < 0)
                        candidates.pop_back();

                    continue;
                }

                vorbis_synthesis_blockin (&dsp, &block);
                float** pcm = nullptr;
                const auto frames = vorbis_synthesis_pcmout (&dsp, &pcm);

                // A packet gives half of each of its block and the one before it, less what the
                // decoder trims by the page's position.
                const auto blockSize = vorbis_packet_blocksize (&info, &packet);
                const auto trimmed = lastBlockSize > 0 && frames < lastBlockSize / 4 + blockSize / 4;
                lastBlockSize = blockSize;

                if (frames > 0)
                {
                    reserveFrames (frames);

                    for (int c = 0; c < (int) numChannels; ++c)
                        std::memcpy (reservoir.getWritePointer (c), pcm[juce::jmin (c, info.channels - 1)], (size_t) frames * sizeof (float));

                    vorbis_synthesis_read (&dsp, frames);
                }

                followCandidates (packet, position + frames, trimmed);

                if (packet.granulepos != -1)
                    positionLost = false;

                if (frames > 0)
                    return frames;

                continue;
            }

            ogg_page page;
            juce::int64 pageStart = 0;

            if (! nextPage (page, pageStart))
            {
                for (const auto& place : atEnd)
                    notePlace (place);

                atEnd.clear();
                return 0;
            }

            if (ogg_page_bos (&page) != 0)
            {
                // A chain's next stream: read as the same one only in the same format.
                if (isVorbisStart (page))
                {
                    startLink (page, pageStart);

                    if (! readHeaders())
                        return -1;

                    notePlace ({ position, pageStart, 0, pageStart });
                }

                continue;
            }

            if (ogg_page_serialno (&page) != stream.serialno)
                continue;

            // Packets are counted from a page on which one starts, with none left unfinished before it.
            const auto fresh = ogg_page_continued (&page) == 0 && stream.lacing_returned >= stream.lacing_fill;
            ogg_stream_pagein (&stream, &page);
            pageEnd = pageStart + page.header_len + page.body_len;

            if (fresh)
            {
                base = StemDecodeIndex::Place { -1, pageStart, 0, linkByte };
                packetsSinceBase = 0;
            }
        }
    }

    /** Keeps the candidate places once they are known to give what reading in order gave. */
    void followCandidates (const ogg_packet& packet, juce::int64 framesAfter, bool trimmed)
    {
        if (! candidates.empty() && candidates.back().frame < 0)
            candidates.back().frame = framesAfter;

        // Frames decoded after the stream's last packet: not the stream's end after all.
        if (packet.e_o_s == 0 && framesAfter > endOfLink)
            atEnd.clear();

        if (packet.granulepos == -1)
            return;

        // Where reading in order had no position either, it trimmed nothing here only when it
        // counted no more frames than the page states, and decoding started at the place counts
        // fewer. On the stream's last page, decoding started at a place trims its last packet
        // only by what it decoded since (nothing, with a whole packet's frames to spare), while
        // reading in order trims by its own count: the frames up to where reading in order ends
        // are the same, and past them nothing is read. Such a place holds once that is the end
        // of the data.
        for (const auto& candidate : candidates)
        {
            if (packet.e_o_s == 0 && (! positionLost || ! trimmed) && framesAfter - candidate.frame <= packet.granulepos)
                notePlace (candidate);
            else if (packet.e_o_s != 0 && framesAfter - candidate.frame + mostTrimmed <= packet.granulepos)
                atEnd.push_back (candidate);
        }

        if (packet.e_o_s != 0)
            endOfLink = framesAfter;

        candidates.clear();
    }

    bool resume (const StemDecodeIndex::Place& place) override
    {
        candidates.clear();
        atEnd.clear();

        if (place.byte == place.headerByte || place.headerByte != linkByte || ! dspReady)
        {
            if (! moveTo (place.headerByte) || ! findLink() || linkByte != place.headerByte || ! readHeaders())
                return false;

            if (place.byte == place.headerByte)
                return true;
        }

        if (! moveTo (place.byte))
            return false;

        ogg_stream_reset_serialno (&stream, (int) stream.serialno);
        vorbis_synthesis_restart (&dsp);
        base.reset();
        skip = place.skip;
        lastBlockSize = 0;
        positionLost = true;
        return true;
    }

    juce::int64 dataEnd() const override { return pageEnd; }

    bool moveTo (juce::int64 byte)
    {
        if (! input->setPosition (byte))
            return false;

        ogg_sync_reset (&sync);
        syncByte = byte;
        return true;
    }

    /** The next page whole and intact, and where it starts; false at the end of the data. */
    bool nextPage (ogg_page& page, juce::int64& pageStart)
    {
        for (;;)
        {
            const auto got = ogg_sync_pageseek (&sync, &page);

            if (got > 0)
            {
                pageStart = syncByte;
                syncByte += got;
                return true;
            }

            if (got < 0)
            {
                syncByte -= got;
                continue;
            }

            constexpr int chunk = 1 << 16;
            auto* buffer = ogg_sync_buffer (&sync, chunk);
            const auto read = buffer != nullptr ? input->read (buffer, chunk) : 0;

            if (read <= 0)
                return false;

            ogg_sync_wrote (&sync, read);
        }
    }

    static bool isVorbisStart (ogg_page& page)
    {
        ogg_stream_state scratch;
        ogg_stream_init (&scratch, ogg_page_serialno (&page));
        ogg_packet packet;
        const auto vorbis = ogg_stream_pagein (&scratch, &page) == 0 && ogg_stream_packetout (&scratch, &packet) == 1
                            && vorbis_synthesis_idheader (&packet) == 1;
        ogg_stream_clear (&scratch);
        return vorbis;
    }

    /** Reads on to the first page of a Vorbis stream and starts a link there; false when none comes. */
    bool findLink()
    {
        ogg_page page;
        juce::int64 pageStart = 0;

        while (nextPage (page, pageStart))
        {
            if (ogg_page_bos (&page) != 0 && isVorbisStart (page))
            {
                startLink (page, pageStart);
                return true;
            }
        }

        return false;
    }

    void startLink (ogg_page& page, juce::int64 pageStart)
    {
        clearLink();
        base.reset();
        skip = 0;
        ogg_stream_init (&stream, ogg_page_serialno (&page));
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
        linkStarted = true;
        lastBlockSize = 0;
        positionLost = true;
        linkByte = pageStart;
        ogg_stream_pagein (&stream, &page);
        pageEnd = pageStart + page.header_len + page.body_len;
    }

    /** Takes the link's three headers and readies its decoder; false when they are broken or state
        a format other than the first stream's. */
    bool readHeaders()
    {
        // Streams grouped in one file start with all their first pages together; a stream's start
        // after other pages is a chain's next link, which leaves this one's headers unfinished.
        bool amongFirstPages = true;

        for (int headers = 0; headers < 3;)
        {
            ogg_packet packet;
            const auto got = ogg_stream_packetout (&stream, &packet);

            if (got > 0)
            {
                if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    return false;

                ++headers;
                continue;
            }

            if (got < 0)
                return false;

            ogg_page page;
            juce::int64 pageStart = 0;

            if (! nextPage (page, pageStart))
                return false;

            if (ogg_page_bos (&page) == 0)
                amongFirstPages = false;
            else if (! amongFirstPages && isVorbisStart (page))
                return false;

            if (ogg_page_bos (&page) == 0 && ogg_page_serialno (&page) == stream.serialno)
            {
                ogg_stream_pagein (&stream, &page);
                pageEnd = pageStart + page.header_len + page.body_len;
            }
        }

        if (firstChannels == 0)
        {
            firstChannels = info.channels;
            firstRate = info.rate;
        }

        if (info.channels < 1 || info.channels != firstChannels || info.rate != firstRate)
            return false;

        if (vorbis_synthesis_init (&dsp, &info) != 0)
            return false;

        vorbis_block_init (&dsp, &block);
        dspReady = true;
        return true;
    }

    void clearLink()
    {
        candidates.clear();
        atEnd.clear();
        endOfLink = std::numeric_limits<juce::int64>::max();

        if (dspReady)
        {
            vorbis_block_clear (&block);
            vorbis_dsp_clear (&dsp);
            dspReady = false;
        }

        if (linkStarted)
        {
            vorbis_comment_clear (&comment);
            vorbis_info_clear (&info);
            ogg_stream_clear (&stream);
            linkStarted = false;
        }
    }

    ogg_sync_state sync {};
    ogg_stream_state stream {};
    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    bool linkStarted = false, dspReady = false, opened = false;
    bool positionLost = true; // the decoder has had no page's position since it started or lost count
    long lastBlockSize = 0;   // of the last packet decoded since the decoder started
    int firstChannels = 0;
    long firstRate = 0;
    juce::int64 syncByte = 0;                                        // the byte of the file the sync takes its next page from
    juce::int64 linkByte = 0;                                        // where the link being decoded starts
    juce::int64 pageEnd = 0;                                         // where the last page of the link taken in ends
    std::optional<StemDecodeIndex::Place> base;                      // the last page of the stream on which a packet starts
    int packetsSinceBase = 0;                                        // the packets out since it came
    int skip = 0;                                                    // packets still to pass over after a resume
    std::vector<StemDecodeIndex::Place> candidates;                  // places not yet known to hold, the last one's frame -1 until known
    std::vector<StemDecodeIndex::Place> atEnd;                       // places on a stream's last page, held once the data ends there
    juce::int64 endOfLink = std::numeric_limits<juce::int64>::max(); // the frames read in order up to its last packet

    /** The most frames a stream's last packet can be trimmed by: a packet's output at the largest
        block size. */
    static constexpr juce::int64 mostTrimmed = 8192;
};
} // namespace

std::unique_ptr<DecodingStemReader> openFlacStem (std::shared_ptr<const tanvo::platform::ReadableFile> file, const StemDecodeIndex* index)
{
    if (auto reader = std::make_unique<FlacStemReader> (stemInput (std::move (file), index), index); reader->isOpen())
        return reader;

    return nullptr;
}

std::unique_ptr<DecodingStemReader> openOggVorbisStem (std::shared_ptr<const tanvo::platform::ReadableFile> file,
                                                       const StemDecodeIndex* index)
{
    if (auto reader = std::make_unique<OggVorbisStemReader> (stemInput (std::move (file), index), index); reader->isOpen())
        return reader;

    return nullptr;
}
} // namespace tanvo::analysis
