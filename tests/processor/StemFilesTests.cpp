// Stem files that are not what they seem: a pipe or a device where a stem was, a header claiming
// more audio than its file holds, a name that is not UTF-8.

#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemLengthClaims.h"
#include "analysis/StemReading.h"
#include "analysis/StemsFixture.h"
#include "platform/ExclusiveFileLock.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/ForkedChild.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using tanvo::test::Performance;
using tanvo::test::renderStem;
using tanvo::test::ScratchFolder;
using tanvo::test::writeStem;
using Analysis = TanvoAudioProcessor::OfflineImportAnalysis;

namespace
{
constexpr float noisePeak = 3.0e-4f;

/** A generous limit for work that takes well under a second when sound: only a hang reaches it. */
constexpr int hangLimitMs = 120000;

std::string text (const juce::String& s)
{
    return s.toStdString();
}

/** A stem written by the fixture, then the FIFO put at its path, as a user's tools might. */
void replaceWithPipe (const juce::File& file)
{
    ASSERT_TRUE (file.deleteFile());
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
}

/** Counts the opens of a file by any process (its inotify events), from the watch's start: the
    system queues an event as the open is made, so an open made before a count is in it. Looking at
    a file (stat, a path handle) opens nothing. */
class OpenCount
{
public:
    explicit OpenCount (const juce::File& file)
        : queue (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)),
          watch (queue >= 0 ? ::inotify_add_watch (queue, file.getFullPathName().toRawUTF8(), IN_OPEN) : -1)
    {
    }

    ~OpenCount()
    {
        if (queue >= 0)
            ::close (queue);
    }

    bool isWatching() const noexcept { return watch >= 0; }

    int opens()
    {
        alignas (inotify_event) char events[4096];

        for (ssize_t got; (got = ::read (queue, events, sizeof (events))) > 0;)
            for (auto* at = events; at < events + got; at += sizeof (inotify_event) + reinterpret_cast<const inotify_event*> (at)->len)
                count += (reinterpret_cast<const inotify_event*> (at)->mask & IN_OPEN) != 0 ? 1 : 0;

        return count;
    }

private:
    int queue, watch, count = 0;
};

/** Puts a pipe at the stem's name and the stem back there, again and again, until it is
    destroyed: a new pipe renamed over the name, then a new link to the kept stem renamed over
    the pipe, so that the name is at every moment the stem or a pipe. */
class PipeSwapper
{
public:
    PipeSwapper (const juce::File& stem, const juce::File& kept)
        : name (stem.getFullPathName().toStdString()),
          pipe (stem.getSiblingFile ("swapped pipe").getFullPathName().toStdString()),
          copy (stem.getSiblingFile ("swapped copy").getFullPathName().toStdString()),
          original (kept.getFullPathName().toStdString()),
          swapper ([this] {
              while (! stop)
              {
                  if (::mkfifo (pipe.c_str(), 0600) == 0)
                      ::rename (pipe.c_str(), name.c_str());

                  if (::link (original.c_str(), copy.c_str()) == 0)
                      ::rename (copy.c_str(), name.c_str());
              }
          })
    {
    }

    ~PipeSwapper()
    {
        stop = true;
        swapper.join();
    }

private:
    const std::string name, pipe, copy, original;
    std::atomic<bool> stop { false };
    std::thread swapper;
};

/** The file's bytes. */
std::vector<std::uint8_t> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void put32 (std::vector<std::uint8_t>& b, size_t at, std::uint32_t value, bool bigEndian)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = (std::uint8_t) (value >> (bigEndian ? 8 * (3 - i) : 8 * i));
}

/** The offset of the body of a WAV or AIFF file's first chunk with that name and the size its
    header states; the offset is 0 when there is none. */
std::pair<size_t, std::uint32_t> findChunk (const std::vector<std::uint8_t>& b, const char* name)
{
    const auto aiff = b[0] == 'F';
    const auto size = [&b, aiff] (size_t at) {
        std::uint32_t v = 0;

        for (size_t i = 0; i < 4; ++i)
            v |= (std::uint32_t) b[at + i] << (aiff ? 8 * (3 - i) : 8 * i);

        return v;
    };

    for (size_t at = 12; at + 8 <= b.size(); at += 8 + size (at + 4) + (size (at + 4) & 1))
        if (std::memcmp (&b[at], name, 4) == 0)
            return { at + 8, size (at + 4) };

    return { 0, 0 };
}

/** Rewrites a WAV or AIFF file's header to claim `claimedBytes` of audio data (and the frames
    that many bytes make), keeping every byte of its real data. */
void claimDataBytes (const juce::File& file, std::uint32_t claimedBytes, int bytesPerFrame)
{
    auto b = bytesOf (file);
    const auto aiff = b[0] == 'F';
    put32 (b, 4, claimedBytes + 1024u, aiff);

    if (aiff)
    {
        const auto common = findChunk (b, "COMM").first, sound = findChunk (b, "SSND").first;
        ASSERT_TRUE (common > 0 && sound > 0) << file.getFullPathName();
        put32 (b, common + 2, claimedBytes / (std::uint32_t) bytesPerFrame, true);
        put32 (b, sound - 4, claimedBytes + 8, true);
    }
    else
    {
        const auto data = findChunk (b, "data").first;
        ASSERT_TRUE (data > 0) << file.getFullPathName();
        put32 (b, data - 4, claimedBytes, false);
    }

    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Rewrites a FLAC file's stream header to claim `frames` frames. */
void claimFlacFrames (const juce::File& file, std::uint64_t frames)
{
    auto b = bytesOf (file);
    ASSERT_EQ (std::memcmp (b.data(), "fLaC", 4), 0);

    // The stream header follows the marker and its block header; its 36-bit frame count starts
    // in the low half of its 14th byte.
    const size_t at = 8 + 13;
    b[at] = (std::uint8_t) ((b[at] & 0xf0) | ((frames >> 32) & 0x0f));
    put32 (b, at + 1, (std::uint32_t) frames, true);
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Where each page of an Ogg file starts, in order. */
std::vector<size_t> oggPages (const std::vector<std::uint8_t>& b)
{
    std::vector<size_t> pages;

    for (size_t at = 0; at + 27 <= b.size() && std::memcmp (&b[at], "OggS", 4) == 0;)
    {
        pages.push_back (at);
        const auto segments = (size_t) b[at + 26];
        size_t body = 0;

        for (size_t s = 0; s < segments && at + 27 + s < b.size(); ++s)
            body += b[at + 27 + s];

        at += 27 + segments + body;
    }

    return pages;
}

/** Rewrites the position that the Ogg page at `at` states, with its checksum made to match. */
void setPagePosition (std::vector<std::uint8_t>& b, size_t at, std::int64_t frames)
{
    for (size_t i = 0; i < 8; ++i)
        b[at + 6 + i] = (std::uint8_t) ((std::uint64_t) frames >> (8 * i));

    ogg_page page;
    const auto segments = (size_t) b[at + 26];
    page.header = &b[at];
    page.header_len = (long) (27 + segments);
    page.body = &b[at + 27 + segments];
    page.body_len = 0;

    for (size_t s = 0; s < segments; ++s)
        page.body_len += b[at + 27 + s];

    ogg_page_checksum_set (&page);
}

/** Rewrites the positions that an Ogg file's last pages state (the frames the stream claims to
    end at; `pages` of them, each claiming one more than the one before), with the pages'
    checksums made to match, as a damaged file can have them. */
void claimOggFrames (const juce::File& file, std::int64_t frames, int pages = 1)
{
    auto b = bytesOf (file);
    const auto starts = oggPages (b);
    ASSERT_GT (starts.size(), (size_t) pages + 1);

    for (int i = 0; i < pages; ++i)
        setPagePosition (b, starts[starts.size() - (size_t) pages + (size_t) i], frames - pages + 1 + i);

    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Rewrites the position that the Ogg page in the middle of a file states to far past the
    stream's end, with its checksum made to match. */
void claimMiddlePage (const juce::File& file)
{
    auto b = bytesOf (file);
    const auto pages = oggPages (b);
    setPagePosition (b, pages[pages.size() / 2], 4000000);
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Adds 100000 frames to the position that every audio page of an Ogg file states (as a stream
    cut from a longer one has them), with the checksums made to match. */
void offsetPagePositions (const juce::File& file)
{
    auto b = bytesOf (file);

    for (const auto at : oggPages (b))
    {
        std::int64_t position = 0;

        for (size_t i = 0; i < 8; ++i)
            position |= (std::int64_t) b[at + 6 + i] << (8 * i);

        if (position > 0)
            setPagePosition (b, at, position + 100000);
    }

    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Writes the audio as FLAC in Ogg pages in a form that a FLAC decoder opens as a FLAC stream.
    Looking for a FLAC stream's marker wherever it lies, the decoder finds it inside the first page
    and reads the stream's header there, then takes the next page's start ("OggS") for the header
    of a block of metadata 0x676753 bytes long. A shorter file ends inside that block and fails to
    open; here a block of application data covers where it ends, with the header of a last, empty
    block there, and the decoder goes on to look for frames between the pages' headers (what it
    finds depends on how the pages cut them). */
void writeOggFlacOpenedAsFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto firstPage = (size_t) 27 + 1 + 51; // one segment: the mapping's header and the stream's
    const auto misreadEnd = firstPage + 4 + 0x676753;
    std::vector<std::uint8_t> application (0x676753 + 65536, 0);
    ASSERT_TRUE (tanvo::test::writeFlacOfDepth (file, audio, rate, 24, true, application));

    // Where in the application data the misread block ends: the pages after the comment's hold the
    // application block (its header and identifier, then the data).
    const auto b = bytesOf (file);
    const auto pages = oggPages (b);
    ASSERT_GT (pages.size(), 4u);
    ASSERT_EQ (pages[1], firstPage);
    size_t packetBytes = 0;

    for (size_t i = 2; i + 1 < pages.size(); ++i)
    {
        const auto bodyStart = pages[i] + 27 + b[pages[i] + 26], bodyEnd = pages[i + 1];

        if (misreadEnd >= bodyStart && misreadEnd + 4 <= bodyEnd)
        {
            const auto at = packetBytes + (misreadEnd - bodyStart) - 8;
            ASSERT_LT (at + 4, application.size());
            application[at] = 0x81; // the last block: padding, no bytes long
            ASSERT_TRUE (tanvo::test::writeFlacOfDepth (file, audio, rate, 24, true, application));
            ASSERT_EQ (bytesOf (file)[misreadEnd], 0x81);
            return;
        }

        packetBytes += bodyEnd - bodyStart;
    }

    FAIL() << "the misread block ends in a page's header";
}

/** Where each frame of a FLAC file starts, as its decoder goes from one to the next, and the end
    of the last one. */
std::vector<size_t> flacFrameStarts (const juce::File& file)
{
    auto* decoder = FLAC__stream_decoder_new();
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    std::vector<size_t> starts;

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, nullptr)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata (decoder))
    {
        for (FLAC__uint64 at = 0; FLAC__stream_decoder_get_decode_position (decoder, &at) && (starts.empty() || at > starts.back());)
        {
            starts.push_back ((size_t) at);

            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM || ! FLAC__stream_decoder_process_single (decoder))
                break;
        }
    }

    FLAC__stream_decoder_delete (decoder);
    return starts;
}

/** A number as a FLAC frame header codes it (UTF-8's scheme, up to 36 bits). */
std::vector<std::uint8_t> flacNumber (std::uint64_t n)
{
    if (n < 0x80)
        return { (std::uint8_t) n };

    const auto bytes = n < 0x800 ? 2 : n < 0x10000  ? 3
                                   : n < 0x200000   ? 4
                                   : n < 0x4000000  ? 5
                                   : n < 0x80000000 ? 6
                                                    : 7;
    std::vector<std::uint8_t> coded ((size_t) bytes);

    for (int i = bytes - 1; i > 0; --i, n >>= 6)
        coded[(size_t) i] = (std::uint8_t) (0x80 | (n & 0x3f));

    coded[0] = (std::uint8_t) ((0xff00 >> bytes) | (bytes < 7 ? n : 0));
    return coded;
}

/** The bytes of a number coded so, from its first one: as many as that byte's leading ones, or one. */
size_t flacNumberBytes (std::uint8_t first)
{
    auto bytes = (size_t) 1;

    if ((first & 0x80) != 0)
        for (bytes = 0; bytes < 7 && (first & (0x80 >> bytes)) != 0; ++bytes)
        {}

    return bytes;
}

/** A FLAC checksum (CRC-8 of a frame's header, CRC-16 of the frame): most significant bit first,
    starting from 0. */
template <typename Crc>
Crc flacCrc (const std::uint8_t* data, size_t size, Crc polynomial)
{
    constexpr auto top = (Crc) (1u << (8 * sizeof (Crc) - 1));
    Crc crc = 0;

    for (size_t i = 0; i < size; ++i)
        for (int bit = 7, value = data[i]; bit >= 0; --bit)
            crc = (Crc) (((crc & top) != 0) != (((value >> bit) & 1) != 0) ? (Crc) (crc << 1) ^ polynomial : (Crc) (crc << 1));

    return crc;
}

/** Rewrites the header of each frame of a FLAC file (of fixed-size blocks) from `first` on, with
    both of each frame's checksums made to match, as a damaged or unusual file can have them:
    `edit` is handed the frame's index and its header up to its checksum (four bytes, the frame's
    number in as many bytes as its first one's leading ones, or one, then the block size and rate
    where coded at the end), and changes it. */
void rewriteFlacFrameHeaders (const juce::File& file, size_t first, const std::function<void (size_t, std::vector<std::uint8_t>&)>& edit)
{
    const auto b = bytesOf (file);
    const auto starts = flacFrameStarts (file);
    ASSERT_GT (starts.size(), first + 2);
    ASSERT_EQ (starts.back(), b.size());
    std::vector<std::uint8_t> out (b.begin(), b.begin() + (std::ptrdiff_t) starts[first]);

    for (auto f = first; f + 1 < starts.size(); ++f)
    {
        const auto* frame = &b[starts[f]];
        const auto size = starts[f + 1] - starts[f];
        ASSERT_EQ (frame[0], 0xff);
        ASSERT_EQ (frame[1], 0xf8) << "fixed-size blocks";

        const auto numberBytes = flacNumberBytes (frame[4]);
        const auto sizeCode = frame[2] >> 4, rateCode = frame[2] & 0x0f;
        const auto extra = (size_t) (sizeCode == 6 ? 1 : sizeCode == 7 ? 2
                                                                       : 0)
                           + (size_t) (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2
                                                                                             : 0);
        const auto headerBytes = 4 + numberBytes + extra;

        std::vector<std::uint8_t> rewritten (frame, frame + headerBytes);
        edit (f, rewritten);
        rewritten.push_back (flacCrc (rewritten.data(), rewritten.size(), (std::uint8_t) 0x07));
        rewritten.insert (rewritten.end(), frame + headerBytes + 1, frame + size - 2);
        const auto crc = flacCrc (rewritten.data(), rewritten.size(), (std::uint16_t) 0x8005);
        rewritten.push_back ((std::uint8_t) (crc >> 8));
        rewritten.push_back ((std::uint8_t) crc);
        out.insert (out.end(), rewritten.begin(), rewritten.end());
    }

    ASSERT_TRUE (file.replaceWithData (out.data(), out.size()));
}

/** Gives the frames of a FLAC file (of fixed-size blocks) from `first` on new numbers, counting
    up so that the last one is numbered `lastNumber`, as a damaged file can have them. */
void renumberFlacFrames (const juce::File& file, size_t first, std::uint64_t lastNumber)
{
    const auto frames = flacFrameStarts (file).size() - 1;

    rewriteFlacFrameHeaders (file, first, [&] (size_t f, std::vector<std::uint8_t>& header) {
        const auto numberBytes = flacNumberBytes (header[4]);
        const auto number = flacNumber (lastNumber - (frames - 1 - f));
        header.erase (header.begin() + 4, header.begin() + 4 + (std::ptrdiff_t) numberBytes);
        header.insert (header.begin() + 4, number.begin(), number.end());
    });
}

/** Has every frame of a FLAC file of a rate with a code of its own leave its rate to the stream's
    header, as frame headers may. */
void leaveFrameRatesToStreamInfo (const juce::File& file)
{
    rewriteFlacFrameHeaders (file, 0, [] (size_t, std::vector<std::uint8_t>& header) {
        ASSERT_LT (header[2] & 0x0f, 12) << "a rate coded at the header's end";
        header[2] &= 0xf0;
    });
}

/** The length a reading of the stem in order from its start finds; -1 when it has found none
    after `most` frames (so that a stem read as its file claims fails rather than crawls). */
juce::int64 lengthFoundByReading (const juce::File& file, juce::int64 most)
{
    tanvo::analysis::Stem stem;
    stem.file = file;
    stem.reader = tanvo::analysis::openStemReader (file);

    if (stem.reader == nullptr)
        return -1;

    stem.channels = juce::jlimit (1, 2, (int) stem.reader->numChannels);
    stem.length = stem.reader->lengthInSamples;
    juce::AudioBuffer<float> block (stem.channels, 1 << 16);

    for (juce::int64 position = 0; position <= most;)
    {
        const auto count = stem.nextBlockFrames (position, block.getNumSamples());

        if (count <= 0)
            return stem.length;

        const auto got = tanvo::analysis::readStemInOrder (stem, block, position, count);

        if (got < 0)
            return -1;

        position += got;
    }

    return -1;
}

/** Appends zeros to a file, as a recorder that sets its file's size ahead leaves them. */
void appendZeros (const juce::File& file, size_t bytes)
{
    juce::FileOutputStream out (file); // appends
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (out.writeRepeatedByte (0, bytes));
}

/** An ID3v2 tag as a tagger puts it before a FLAC stream: its header, `body` bytes of padding and,
    where its flags say so, its footer; the header states `stated` bytes (-1: the body's). */
struct Id3v2Tag
{
    std::uint8_t flags;
    std::uint32_t body;
    std::int64_t stated = -1;
};

/** Puts the tags, in order, before the file's bytes. */
void prependId3v2Tags (const juce::File& file, const std::vector<Id3v2Tag>& tags)
{
    std::vector<std::uint8_t> b;

    for (const auto& tag : tags)
    {
        const auto stated = (std::uint32_t) (tag.stated >= 0 ? tag.stated : tag.body);
        std::vector<std::uint8_t> header { 'I', 'D', '3', 4, 0, tag.flags };

        for (int shift = 21; shift >= 0; shift -= 7)
            header.push_back ((std::uint8_t) ((stated >> shift) & 0x7f));

        b.insert (b.end(), header.begin(), header.end());
        b.insert (b.end(), tag.body, 0);

        if ((tag.flags & 0x10) != 0)
        {
            header[0] = '3';
            header[2] = 'I';
            b.insert (b.end(), header.begin(), header.end());
        }
    }

    const auto stream = bytesOf (file);
    b.insert (b.end(), stream.begin(), stream.end());
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Two files end to end, as tools chain Ogg streams or join FLAC files. */
void joinFiles (const juce::File& file, const juce::File& first, const juce::File& second)
{
    auto b = bytesOf (first);
    const auto more = bytesOf (second);
    b.insert (b.end(), more.begin(), more.end());
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Every frame of a stem as a reading of it in order from its start gives them, in blocks, up to
    where its decoder stops; empty when a read fails or no end comes within `most` frames. */
juce::AudioBuffer<float> readInOrder (juce::AudioFormatReader& reader, juce::int64 most)
{
    const auto channels = (int) reader.numChannels;
    juce::AudioBuffer<float> all (channels, (int) most), block (channels, 4096);
    auto* finite = dynamic_cast<FiniteSampleReader*> (&reader);

    for (juce::int64 position = 0; position < most; position += block.getNumSamples())
    {
        const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), most - position);

        if (! reader.read (&block, 0, count, position, true, true))
            return {};

        for (int c = 0; c < channels; ++c)
            all.copyFrom (c, (int) position, block, c, 0, count);

        if ((finite == nullptr || finite->isLengthKnown()) && position + count >= reader.lengthInSamples)
        {
            const auto length = (int) juce::jmin (reader.lengthInSamples, most);
            all.setSize (channels, length, true);
            return all;
        }
    }

    return {};
}

/** Turns a 16- or 24-bit WAV or AIFF file into one of `bits` in the same containers: the low
    bits of every sample are cleared and the header states the new depth. A copy of the file
    with the samples cleared but the header as it was goes to `control`. */
void narrowSamples (const juce::File& file, int bits, const juce::File& control)
{
    auto b = bytesOf (file);
    const auto aiff = b[0] == 'F';
    const auto common = findChunk (b, aiff ? "COMM" : "fmt ").first;
    const auto [data, dataBytes] = findChunk (b, aiff ? "SSND" : "data");
    ASSERT_TRUE (common > 0 && data > 0) << file.getFullPathName();

    const auto depthAt = common + (aiff ? 6 : 14);
    const auto written = aiff ? b[depthAt] << 8 | b[depthAt + 1] : b[depthAt] | b[depthAt + 1] << 8;
    const auto container = (size_t) written / 8;
    const auto first = data + (aiff ? 8 : 0), end = data + dataBytes;
    const auto padding = (unsigned) (written - juce::jmin (bits, written));

    // The padding is the lowest bits of each sample, which come first in WAV and last in AIFF.
    for (auto at = first; at + container <= end; at += container)
        for (unsigned cleared = 0, k = 0; cleared < padding; cleared += 8, ++k)
            b[at + (aiff ? container - 1 - k : k)] &= (std::uint8_t) (0xff << juce::jmin (padding - cleared, 8u));

    ASSERT_TRUE (control.replaceWithData (b.data(), b.size()));
    b[depthAt + (aiff ? 1 : 0)] = (std::uint8_t) bits;
    b[depthAt + (aiff ? 0 : 1)] = (std::uint8_t) (bits >> 8);
    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** Writes a WAV file of integer samples rounded to `bits`, each left-justified in a container of
    `containerBytes`, its header stating `statedBits` (an RF64 header where asked). */
void writeContainedWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits, int statedBits,
                        int containerBytes, bool rf64 = false)
{
    const auto channels = (std::uint32_t) audio.getNumChannels(), frames = (std::uint32_t) audio.getNumSamples();
    const auto frameBytes = channels * (std::uint32_t) containerBytes, dataBytes = frames * frameBytes;
    std::vector<std::uint8_t> b;
    const auto put = [&b] (std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back ((std::uint8_t) (value >> (8 * i)));
    };
    const auto tag = [&b] (const char* name) { b.insert (b.end(), name, name + 4); };

    tag (rf64 ? "RF64" : "RIFF");
    put (rf64 ? 0xffffffffu : 4 + 8 + 16 + 8 + dataBytes, 4);
    tag ("WAVE");

    if (rf64)
    {
        tag ("ds64");
        put (28, 4);
        put (4 + 36 + 8 + 16 + 8 + dataBytes, 8);
        put (dataBytes, 8);
        put (frames, 8);
        put (0, 4);
    }

    tag ("fmt ");
    put (16, 4);
    put (1, 2);
    put (channels, 2);
    put ((std::uint64_t) rate, 4);
    put ((std::uint64_t) rate * frameBytes, 4);
    put (frameBytes, 2);
    put ((std::uint64_t) statedBits, 2);
    tag ("data");
    put (rf64 ? 0xffffffffu : dataBytes, 4);

    const auto top = (std::int64_t) 1 << (bits - 1);

    for (int i = 0; i < (int) frames; ++i)
    {
        for (int c = 0; c < (int) channels; ++c)
        {
            const auto value = juce::jlimit (-top, top - 1, (std::int64_t) std::llround ((double) audio.getSample (c, i) * (double) top));
            put ((std::uint64_t) value << (8 * containerBytes - bits), containerBytes);
        }
    }

    ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
}

/** What an analysis found, in a line of text that can cross from a child process; without the
    lead's length when withLength is false. */
std::string analysisSummary (const juce::Array<juce::File>& files, bool withLength = true)
{
    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;

    if (! processor.analyseStems (files, 0, analysis, message, {}))
        return text ("failed: " + message);

    juce::String summary;

    if (withLength)
        summary << "length " << analysis.leadLengthSamples << ", ";

    summary << "hits";

    for (const auto& hit : analysis.hits)
        summary << " " << hit.sourceSample;

    summary << "; " << message;

    // The reviewed hits import, and the library holds one sample for each.
    if (! processor.importStems (files, 0, message, {}, nullptr, &analysis))
        return text ("import failed: " + message);

    summary << "; " << (int) processor.samples.size() << " samples";
    return text (summary);
}

/** The names in a folder, as the bytes the file system holds. */
std::vector<std::string> rawNamesIn (const juce::File& folder)
{
    std::vector<std::string> names;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);

        ::closedir (dir);
    }

    std::sort (names.begin(), names.end());
    return names;
}

/** Valid UTF-8 without a control character. */
bool isCleanName (const std::string& name)
{
    const auto decoded = juce::String::fromUTF8 (name.data(), (int) name.size());

    if (! juce::CharPointer_UTF8::isValidString (name.data(), (int) name.size()) || decoded.toStdString() != name)
        return false;

    for (auto c : decoded)
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (StemFiles, APipeOrADeviceAtAStemsPathIsRefusedWithoutBeingOpened)
{
    // Two microphones imported as a session; then the second one's file becomes a pipe. Opening a
    // pipe waits for a writer for ever, so each use of the stems runs in a child with a limit.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto lead = scratch.file ("Snare Top.wav"), second = scratch.file ("Snare Bottom.flac");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));
    ASSERT_TRUE (writeStem (second, renderStem (performance, 1, 96, 0.6f, noisePeak, 2), performance.rate));
    const juce::Array<juce::File> files { lead, second };

    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems (files, 0, analysis, message, {})) << message;
    ASSERT_TRUE (processor.importStems (files, 0, message, {}, nullptr, &analysis)) << message;

    replaceWithPipe (second);
    const auto device = scratch.file ("zero.wav"), pipeLink = scratch.file ("Snare Link.wav");
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (second.getFullPathName().toRawUTF8(), pipeLink.getFullPathName().toRawUTF8()), 0);
    OpenCount pipeOpens (second);
    ASSERT_TRUE (pipeOpens.isWatching());
    auto pipeAsLead = analysis;
    pipeAsLead.leadFileIndex = 1;

    struct Case
    {
        const char* label;
        std::function<std::string()> use;
        std::string expected;
    };

    const std::vector<Case> cases {
        { "analysis", [&] {
             Analysis fresh;
             juce::String m;
             return processor.analyseStems (files, 0, fresh, m, {}) ? std::string ("analysed") : text (m);
         },
          "Cannot read Snare Bottom.flac" },
        { "the pipe as the only stem", [&] {
             Analysis fresh;
             juce::String m;
             return processor.analyseStems ({ second }, 0, fresh, m, {}) ? std::string ("analysed") : text (m);
         },
          "Cannot read Snare Bottom.flac" },
        { "a device", [&] {
             Analysis fresh;
             juce::String m;
             return processor.analyseStems ({ lead, device }, 0, fresh, m, {}) ? std::string ("analysed") : text (m);
         },
          "Cannot read zero.wav" },
        { "a link to the pipe", [&] {
             Analysis fresh;
             juce::String m;
             return processor.analyseStems ({ lead, pipeLink }, 0, fresh, m, {}) ? std::string ("analysed") : text (m);
         },
          "Cannot read Snare Link.wav" },
        { "import of the reviewed hits", [&] {
             juce::String m;
             return processor.importStems (files, 0, m, {}, nullptr, &analysis) ? std::string ("imported") : text (m);
         },
          "Cannot read Snare Bottom.flac" },
        { "rebuild with the applied settings", [&] {
             juce::String m;
             return processor.applyProcessingSettings (m, {}) ? std::string ("applied") : text (m);
         },
          "Cannot read Snare Bottom.flac" },
        { "preview of a hit", [&] {
             return processor.previewImportHit (pipeAsLead, 0) ? std::string ("previewed") : std::string ("refused");
         },
          "refused" },
        { "project save, which stores the stems", [&] {
             juce::String m;
             return processor.saveProject (scratch.file ("session.tanvo"), juce::XmlElement ("EDITOR"), m) ? std::string ("saved")
                                                                                                           : text (m);
         },
          "An imported source is missing or unreadable; project was not saved" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tanvo::test::runInForkedChild (c.use, hangLimitMs), c.expected) << c.label;

    // What is no regular file is looked at, never opened: opening a device can act on it (a serial
    // port raises its lines). The count sees an open of the pipe.
    EXPECT_EQ (pipeOpens.opens(), 0);
    const auto opened = ::open (second.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (opened, 0);
    ::close (opened);
    EXPECT_EQ (pipeOpens.opens(), 1);
}

TEST (StemFiles, AHeaderClaimingMoreThanItsFileHoldsReadsAsTheDataThere)
{
    // Each stem's header is rewritten to claim 2 GB of data over a file of about a megabyte. Read
    // as claimed, each pass over the stem would read gigabytes of silence (minutes of work, so
    // the work runs in a child with a limit); read as held, it is the intact stem's analysis.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);

    struct Case
    {
        const char* name;
        int channels, bits;
        bool cutMidFrame; // the last frame lacks a byte, as in a copy cut short
    };

    const Case cases[] = {
        { "mono16.wav", 1, 16, false },
        { "stereo24.wav", 2, 24, true },
        { "float.wav", 1, 32, false },
        { "stereo24.aiff", 2, 24, true },
    };

    for (const auto& c : cases)
    {
        const auto intact = scratch.file (juce::String ("intact-") + c.name), damaged = scratch.file (c.name);
        auto audio = renderStem (performance, c.channels, 0, 1.0f, noisePeak, 3);
        ASSERT_TRUE (writeStem (intact, audio, performance.rate, c.bits));
        ASSERT_TRUE (intact.copyFileTo (damaged));
        const auto bytesPerFrame = c.channels * c.bits / 8;
        claimDataBytes (damaged, 2000000000u, bytesPerFrame);

        auto frames = (juce::int64) performance.frames;

        if (c.cutMidFrame)
        {
            // The cut copy holds one whole frame less than the intact file.
            ASSERT_TRUE (damaged.replaceWithData (bytesOf (damaged).data(), (size_t) damaged.getSize() - 1));
            ASSERT_TRUE (writeStem (intact, juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), c.channels, performance.frames - 1),
                                    performance.rate, c.bits));
            --frames;
        }

        // The damaged header is what a plain reader believes.
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            const std::unique_ptr<juce::AudioFormatReader> plain (formats.createReaderFor (damaged));
            ASSERT_NE (plain, nullptr) << c.name;
            EXPECT_GT (plain->lengthInSamples, 100 * frames) << c.name;
        }

        const auto reader = tanvo::analysis::openStemReader (damaged);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->lengthInSamples, frames) << c.name;

        const auto expected = analysisSummary ({ intact });
        EXPECT_TRUE (juce::String (expected).startsWith ("length " + juce::String (frames) + ", hits")) << expected;
        EXPECT_EQ (tanvo::test::runInForkedChild ([&] { return analysisSummary ({ damaged }); }, hangLimitMs), expected) << c.name;
    }
}

TEST (StemFiles, AStemCutShortSinceItWasOpenedIsNamedAsUnreadable)
{
    // A stem whose file is cut to half while the program reads it: the lead before the analysis
    // reads its first frame, the stem after it before its hits are measured, or either one before
    // a save copies it. JUCE's WAV and AIFF readers give silence for what they no longer find, so
    // a WAV lead said "Detected hits could not be measured" and another WAV stem imported silent
    // hits; a save said "Project media read/write failed". Every format is named as unreadable.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);

    struct Format
    {
        const char* name;      // the stems' names end with it
        bool readAfterOpening; // an Ogg Vorbis stem this short is read whole as it is opened
        std::function<void (const juce::File&, const juce::AudioBuffer<float>&)> write;
    };

    const auto written = [&performance] (const juce::File& file, const juce::AudioBuffer<float>& audio) {
        ASSERT_TRUE (writeStem (file, audio, performance.rate));
    };

    const Format formats[] = {
        { ".wav", true, written },
        { ".aiff", true, written },
        { " 20 bits in 4 bytes.wav", true, [&performance] (const juce::File& file, const juce::AudioBuffer<float>& audio) {
             writeContainedWav (file, audio, performance.rate, 20, 20, 4);
         } },
        { ".flac", true, written },
        { ".ogg", false, written },
    };

    struct Moment
    {
        const char* label;
        int cutStem;           // 0: the lead, 1: the stem after it
        const char* whenShown; // the progress shown as the cut is made; nullptr: as a save begins to write
    };

    const Moment moments[] = {
        { "lead, before the analysis reads it", 0, "LOADING FILES 2/2" },
        { "other stem, before its hits are measured", 1, "SCANNING LEAD STEM" },
        { "lead, before a save copies it", 0, nullptr },
        { "other stem, before a save copies it", 1, nullptr },
    };

    for (const auto& format : formats)
    {
        for (const auto& moment : moments)
        {
            if (moment.whenShown != nullptr && ! format.readAfterOpening)
                continue;

            SCOPED_TRACE (juce::String (moment.label) + ", " + format.name);
            const auto lead = scratch.file (juce::String ("Kick In") + format.name), other = scratch.file (juce::String ("Kick Out") + format.name);
            format.write (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1));
            format.write (other, renderStem (performance, 2, 48, 0.5f, noisePeak, 2));
            const auto cut = moment.cutStem == 0 ? lead : other;
            const auto halfSize = (off_t) cut.getSize() / 2;
            const juce::Array<juce::File> files { lead, other };

            TanvoAudioProcessor processor;
            Analysis analysis;
            juce::String message;
            bool wasCut = false;
            const auto cutOnce = [&] {
                if (! std::exchange (wasCut, true))
                {
                    EXPECT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), halfSize), 0);
                }
            };

            if (moment.whenShown != nullptr)
            {
                const tanvo::ProgressCallback progress = [&] (float, const juce::String& shown) {
                    if (shown.startsWith (moment.whenShown))
                        cutOnce();
                };

                EXPECT_FALSE (processor.analyseStems (files, 0, analysis, message, progress));
                EXPECT_TRUE (wasCut);
                EXPECT_EQ (message, "Cannot read " + cut.getFileName());
                continue;
            }

            ASSERT_TRUE (processor.analyseStems (files, 0, analysis, message, {})) << message;
            ASSERT_TRUE (processor.importStems (files, 0, message, {}, nullptr, &analysis)) << message;
            const auto project = scratch.file ("Kick.tanvo");
            tanvo::detail::betweenCreateAndLock = [&] (const juce::File&) { cutOnce(); };
            const auto saved = processor.saveProject (project, juce::XmlElement ("EDITOR"), message);
            tanvo::detail::betweenCreateAndLock = nullptr;

            EXPECT_FALSE (saved);
            EXPECT_TRUE (wasCut);
            EXPECT_EQ (message, "Cannot read " + cut.getFileName() + "; project was not saved");
            EXPECT_FALSE (project.exists());
        }
    }
}

TEST (StemFiles, AHeaderStatingThousandsOfChannelsIsRefusedAtOnce)
{
    // A damaged WAV or AIFF header states 3,000 channels of 16 bits over a mono stem's data. JUCE's
    // readers take whole frames out of a buffer smaller than such a frame, so every read of it
    // would go round for ever (the child's limit fails that); the stem is refused instead.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto lead = scratch.file ("Kick In.wav");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));

    for (const char* name : { "Overhead.wav", "Overhead.aiff" })
    {
        const auto stem = scratch.file (name);
        ASSERT_TRUE (writeStem (stem, renderStem (performance, 1, 48, 0.5f, noisePeak, 2), performance.rate, 16));
        auto b = bytesOf (stem);
        const auto aiff = b[0] == 'F';
        const auto common = findChunk (b, aiff ? "COMM" : "fmt ").first;
        ASSERT_GT (common, 0u) << name;
        constexpr std::uint16_t channels = 3000;

        // The channel count, and in a WAV the bytes of a frame, which JUCE's reader checks.
        if (aiff)
        {
            b[common] = (std::uint8_t) (channels >> 8);
            b[common + 1] = (std::uint8_t) channels;
        }
        else
        {
            b[common + 2] = (std::uint8_t) channels;
            b[common + 3] = (std::uint8_t) (channels >> 8);
            b[common + 12] = (std::uint8_t) (2 * channels);
            b[common + 13] = (std::uint8_t) ((2 * channels) >> 8);
        }

        ASSERT_TRUE (stem.replaceWithData (b.data(), b.size()));
        const auto outcome = tanvo::test::runInForkedChild (
            [&] {
                TanvoAudioProcessor processor;
                Analysis analysis;
                juce::String message;
                return processor.analyseStems ({ lead, stem }, 0, analysis, message, {}) ? std::string ("analysed") : text (message);
            },
            hangLimitMs);

        EXPECT_EQ (outcome, "Cannot read " + std::string (name));
    }
}

TEST (StemFiles, ACompressedStemIsTheAudioItsDecoderYields)
{
    // A compressed stem whose header, last pages or frames' numbers claim far more audio than its
    // file holds (or a header less), or a copy cut short. Read to the claimed length, every pass
    // would decode silence (a FLAC decoder sent past its frames stops for good, so the lead's hits
    // are lost too); read to where the audio ends, it is the intact stem's analysis, for the
    // intact stem's work. The length a reading finds is checked first, so that a regression
    // fails instead of crawling.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    const auto frames = (juce::int64) performance.frames;
    const auto lastHitEnd = performance.attacks.back() + (juce::int64) performance.rate;

    const auto cutTail = [] (const juce::File& file) {
        auto b = bytesOf (file);
        ASSERT_TRUE (file.replaceWithData (b.data(), b.size() * 9 / 10));
    };

    // The frames from the given one on, numbered to end just under 2^32 frames.
    const auto renumberFrom = [] (size_t first) {
        return [first] (const juce::File& file) { renumberFlacFrames (file, first, (1ull << 32) / 4096 - 1); };
    };

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        juce::int64 shortest, longest; // the frames the stem may have
    };

    // A Vorbis stream decodes whole packets: past its stated end, its last one is no longer cut.
    const Case cases[] = {
        { "overclaiming.flac", [] (const juce::File& f) { claimFlacFrames (f, 0xffffffffu); }, frames, frames },
        { "underclaiming.flac", [frames] (const juce::File& f) { claimFlacFrames (f, (std::uint64_t) frames / 2); }, frames, frames },
        { "renumbered.flac", renumberFrom ((size_t) (performance.attacks.back() / 4096)), frames, frames },
        { "renumbered from its second frame.flac", renumberFrom (1), frames, frames },
        { "cut short.flac", cutTail, lastHitEnd, frames - 1 },
        { "ID3v2 tag.flac", [] (const juce::File& f) { prependId3v2Tags (f, { { 0, 300 } }); }, frames, frames },
        { "overclaiming.ogg", [] (const juce::File& f) { claimOggFrames (f, 0x7fffffff); }, frames, frames + 2048 },
        // Its decoder trims a packet where a page's position jumps.
        { "two pages overclaiming.ogg", [] (const juce::File& f) { claimOggFrames (f, 0x7fffffff, 2); }, frames - 2048, frames + 2048 },
        { "cut short.ogg", cutTail, lastHitEnd, frames - 1 },
    };

    // What the analysis of a stem and the import after it decode, and whether the progress each
    // shows only ever goes forward.
    struct Work
    {
        juce::int64 leadLength = 0, analysed = 0, imported = 0;
        bool forward = true;
    };

    const auto workOn = [] (const juce::File& stem) {
        Work work;
        TanvoAudioProcessor processor;
        Analysis analysis;
        juce::String message;
        auto shown = 0.0f;
        const tanvo::ProgressCallback progress = [&] (float fraction, const juce::String&) {
            work.forward = work.forward && fraction >= shown;
            shown = fraction;
        };

        auto before = tanvo::analysis::framesDecodedByStemDecoders();
        EXPECT_TRUE (processor.analyseStems ({ stem }, 0, analysis, message, progress)) << message;
        work.analysed = tanvo::analysis::framesDecodedByStemDecoders() - before;
        work.leadLength = analysis.leadLengthSamples;

        shown = 0.0f;
        before = tanvo::analysis::framesDecodedByStemDecoders();
        EXPECT_TRUE (processor.importStems ({ stem }, 0, message, progress, nullptr, &analysis)) << message;
        work.imported = tanvo::analysis::framesDecodedByStemDecoders() - before;
        return work;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = scratch.file (juce::String ("intact ") + c.name), damaged = scratch.file (c.name);
        ASSERT_TRUE (writeStem (intact, renderStem (performance, 1, 0, 1.0f, noisePeak, 4), performance.rate));
        ASSERT_TRUE (intact.copyFileTo (damaged));
        c.damage (damaged);

        const auto length = lengthFoundByReading (damaged, 2 * frames);
        ASSERT_TRUE (length >= c.shortest && length <= c.longest) << length << " frames";

        // The hits, their measurements and the samples built from them are the intact stem's.
        EXPECT_EQ (analysisSummary ({ damaged }, false), analysisSummary ({ intact }, false));

        // The lead is kept in memory: the analysis decodes its frames once, and so does the import
        // of the reviewed analysis, whatever its file claims (a FLAC frame or a Vorbis packet
        // more at most).
        const auto ofIntact = workOn (intact), ofDamaged = workOn (damaged);
        EXPECT_EQ (ofDamaged.leadLength, length);

        for (const auto& [work, stemLength] : { std::pair { ofIntact, frames }, std::pair { ofDamaged, length } })
        {
            EXPECT_LE (work.analysed, stemLength + 4096);
            EXPECT_LE (work.imported, stemLength + 4096);
            EXPECT_TRUE (work.forward);
        }
    }
}

TEST (StemFiles, ACompressedStemClaimsWhatItsHeaderOrLastPageStates)
{
    // What a compressed stem's file claims to hold only helps judge whether its frames are worth
    // keeping while it is read (never its length): the count in a FLAC stream's header, the
    // position the last whole page of an Ogg stream states; none where the file states none or
    // its end holds no page.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto frames = (juce::int64) performance.frames;

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        juce::int64 least, most; // the claim
    };

    const Case cases[] = {
        { "intact.flac", {}, frames, frames },
        { "overclaiming.flac", [] (const juce::File& f) { claimFlacFrames (f, 0xfffffffffull); }, 0xfffffffffll, 0xfffffffffll },
        { "no count.flac", [] (const juce::File& f) { claimFlacFrames (f, 0); }, -1, -1 },
        // Taggers' ID3v2 tags before the stream: its header is read past them, a tag's size being
        // a claim too.
        { "ID3v2 tags, one with a footer.flac", [] (const juce::File& f) { prependId3v2Tags (f, { { 0x10, 40 }, { 0, 3000 } }); }, frames, frames },
        { "ID3v2 tag and no count.flac", [] (const juce::File& f) { claimFlacFrames (f, 0); prependId3v2Tags (f, { { 0, 300 } }); }, -1, -1 },
        { "ID3v2 tag sized past the file.flac", [] (const juce::File& f) { prependId3v2Tags (f, { { 0, 300, 0x0fffffff } }); }, -1, -1 },
        { "intact.ogg", {}, frames, frames },
        { "overclaiming.ogg", [] (const juce::File& f) { claimOggFrames (f, 0x7fffffff); }, 0x7fffffff, 0x7fffffff },
        { "cut short.ogg", [] (const juce::File& f) { auto b = bytesOf (f); ASSERT_TRUE (f.replaceWithData (b.data(), b.size() - 100)); }, 1, frames - 1 },
        { "zeros after.ogg", [] (const juce::File& f) { appendZeros (f, (size_t) 1 << 20); }, -1, -1 },
        { "intact.wav", {}, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (writeStem (file, renderStem (performance, 2, 0, 1.0f, noisePeak, 5), performance.rate));

        if (c.damage)
            c.damage (file);

        const auto claim = tanvo::analysis::claimedStemFrames (file);
        EXPECT_TRUE (claim >= c.least && claim <= c.most) << claim;
    }
}

TEST (StemFiles, AClaimReadWhileAPipeTakesTheStemsNameNeverWaits)
{
    // The claim opens the stem's name again while the analysis runs. Here a pipe takes the name
    // again and again, each time renamed over it and a copy of the stem renamed back: a claim is
    // the stem's or none, and never waits. A look at the name before a blocking open would let a
    // pipe put there in between hold the open for ever (the child's limit fails that).
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto stem = scratch.file ("lead.flac"), kept = scratch.file ("kept.flac");
    ASSERT_TRUE (writeStem (kept, renderStem (performance, 1, 0, 1.0f, noisePeak, 5), performance.rate));
    ASSERT_TRUE (kept.copyFileTo (stem));
    const auto claimed = tanvo::analysis::claimedStemFrames (stem);
    ASSERT_EQ (claimed, (juce::int64) performance.frames);

    const auto outcome = tanvo::test::runInForkedChild (
        [&]() -> std::string {
            const PipeSwapper swapper (stem, kept);

            // Until the claim has met each many times: the pipe is then opened in between.
            for (int ofFile = 0, none = 0; ofFile < 10000 || none < 10000;)
            {
                const auto claim = tanvo::analysis::claimedStemFrames (stem);
                ofFile += claim == claimed ? 1 : 0;
                none += claim == -1 ? 1 : 0;

                if (claim != claimed && claim != -1)
                    return "claimed " + std::to_string (claim);
            }

            return "never waited";
        },
        hangLimitMs);

    EXPECT_EQ (outcome, "never waited");
}

TEST (StemFiles, APipeRenamedOverAStemWhileItIsImportedIsRefusedAndNeverWaitedOn)
{
    // While two stems are analysed, a hit auditioned, the hits imported and the project saved, a
    // pipe takes the lead's name again and again, the lead renamed back after it. Each step reads
    // the lead or refuses it, and none waits: a look at the name before an open by the name that
    // waits, or any later open by the name, lets a pipe put there in between hold the step in the
    // open for ever, which the child's limit fails. Each format has readers of its own.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto room = scratch.file ("Room.wav");
    ASSERT_TRUE (writeStem (room, renderStem (performance, 1, 96, 0.6f, noisePeak, 2), performance.rate));

    struct Case
    {
        const char* name;
        int bits; // 20: samples narrower than their containers
    };

    const Case cases[] = { { "Top.wav", 24 }, { "Top.aiff", 20 }, { "Top.flac", 24 }, { "Top.ogg", 16 } };

    for (const auto& c : cases)
    {
        const auto lead = scratch.file (c.name), kept = scratch.file (juce::String ("kept ") + c.name);
        ASSERT_TRUE (writeStem (kept, renderStem (performance, 2, 0, 1.0f, noisePeak, 1), performance.rate, c.bits == 20 ? 24 : c.bits));

        if (c.bits == 20)
            narrowSamples (kept, 20, scratch.file ("control"));

        ASSERT_TRUE (kept.copyFileTo (lead));
        const juce::Array<juce::File> files { lead, room };
        const auto unreadable = "Cannot read " + juce::String (c.name);

        const auto outcome = tanvo::test::runInForkedChild (
            [&]() -> std::string {
                TanvoAudioProcessor processor;
                const PipeSwapper swapper (lead, kept);

                // Until every step has read the lead a few times, and refusals have come many
                // times more: each step has then met the pipe.
                std::array<int, 4> read {};
                int refused = 0;

                while (*std::min_element (read.begin(), read.end()) < 3 || refused < 30)
                {
                    Analysis analysis;
                    juce::String m;

                    if (! processor.analyseStems (files, 0, analysis, m, {}))
                    {
                        if (m != unreadable)
                            return text ("analysis: " + m);

                        ++refused;
                        continue;
                    }

                    ++read[0];
                    ++(processor.previewImportHit (analysis, 0) ? read[1] : refused);

                    if (! processor.importStems (files, 0, m, {}, nullptr, &analysis))
                    {
                        if (m != unreadable && m != "Source files changed after analysis; analyze them again")
                            return text ("import: " + m);

                        ++refused;
                        continue;
                    }

                    ++read[2];

                    if (! processor.saveProject (scratch.file ("session.tanvo"), juce::XmlElement ("EDITOR"), m))
                    {
                        if (m != "An imported source is missing or unreadable; project was not saved")
                            return text ("save: " + m);

                        ++refused;
                        continue;
                    }

                    ++read[3];
                }

                return "never waited";
            },
            hangLimitMs);

        EXPECT_EQ (outcome, "never waited") << c.name;
    }
}

TEST (StemFiles, JoinedStreamsAreReadOnlyWhenTheyShareAFormat)
{
    // Two Ogg Vorbis or two FLAC files put end to end, as tools concatenate them: a reader that
    // takes the first stream's channels and rate for the whole file reads past its buffers (a
    // crash), drops or copies channels, or plays the second stream at the wrong speed, so a join
    // of differing streams is refused, as the lead or as another stem; one of like streams reads
    // as both. The work runs in a child, so that a crash fails the test.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto frames = (juce::int64) performance.frames;

    struct Link
    {
        int channels;
        double rate;
        bool rateLeftToStreamInfo = false; // FLAC frames whose headers state no rate of their own
    };

    struct Case
    {
        const char* name;
        Link first, second;
        std::int64_t claimedByEachLink; // 0: as written
        bool reads;
    };

    const Case cases[] = {
        { "stereo then mono.ogg", { 2, 48000.0 }, { 1, 48000.0 }, 0, false },
        { "mono then stereo.ogg", { 1, 48000.0 }, { 2, 48000.0 }, 0, false },
        { "48 then 44.1 kHz.ogg", { 1, 48000.0 }, { 1, 44100.0 }, 0, false },
        { "two like streams.ogg", { 2, 48000.0 }, { 2, 48000.0 }, 0, true },
        // Links whose claimed lengths add up past what 64 bits hold.
        { "two like streams overclaiming.ogg", { 1, 48000.0 }, { 1, 48000.0 }, (std::int64_t) 1 << 62, true },
        { "stereo then mono.flac", { 2, 48000.0 }, { 1, 48000.0 }, 0, false },
        { "mono then stereo.flac", { 1, 48000.0 }, { 2, 48000.0 }, 0, false },
        { "48 then 44.1 kHz.flac", { 1, 48000.0 }, { 1, 44100.0 }, 0, false },
        { "two like streams.flac", { 2, 48000.0 }, { 2, 48000.0 }, 0, true },
        // The rate a frame has is the stream's where its header leaves it out.
        { "frames with the stream's rate.flac", { 1, 48000.0, true }, { 1, 48000.0, true }, 0, true },
    };

    const auto single = scratch.file ("single.ogg"), lead = scratch.file ("lead.wav");
    ASSERT_TRUE (writeStem (single, renderStem (performance, 1, 0, 1.0f, noisePeak, 5), performance.rate));
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 5), performance.rate));
    TanvoAudioProcessor processor;
    Analysis one;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems ({ single }, 0, one, message, {})) << message;

    for (const auto& c : cases)
    {
        std::vector<std::uint8_t> chain;

        for (const auto& link : { c.first, c.second })
        {
            const auto part = scratch.file ("link" + juce::File (c.name).getFileExtension());
            ASSERT_TRUE (writeStem (part, renderStem (performance, link.channels, 0, 1.0f, noisePeak, 5), link.rate));

            if (link.rateLeftToStreamInfo)
                leaveFrameRatesToStreamInfo (part);

            auto b = bytesOf (part);

            if (c.claimedByEachLink != 0)
                setPagePosition (b, oggPages (b).back(), c.claimedByEachLink);

            chain.insert (chain.end(), b.begin(), b.end());
        }

        const auto file = scratch.file (c.name);
        ASSERT_TRUE (file.replaceWithData (chain.data(), chain.size()));

        const auto outcome = tanvo::test::runInForkedChild ([&] {
            TanvoAudioProcessor fresh;
            Analysis analysis;
            juce::String m;

            if (! fresh.analyseStems ({ file }, 0, analysis, m, {}))
                return text (m);

            return std::to_string (analysis.hits.size()) + " hits " + std::to_string (analysis.leadLengthSamples);
        },
                                                            hangLimitMs);

        if (! c.reads)
        {
            EXPECT_EQ (outcome, "Cannot read " + std::string (c.name)) << c.name;

            // As a stem after the lead too, analysed or imported, whatever the floor: its second
            // stream lies past every hit of the lead, and is read all the same.
            const auto asSecond = tanvo::test::runInForkedChild ([&] {
                std::string messages;

                for (const auto manualFloor : { false, true })
                {
                    for (const auto analyse : { false, true })
                    {
                        TanvoAudioProcessor fresh;
                        fresh.requestedSettings.manualNoiseFloorEnabled = manualFloor;
                        Analysis analysis;
                        juce::String m;

                        if (analyse)
                            fresh.analyseStems ({ lead, file }, 0, analysis, m, {});
                        else
                            fresh.importStems ({ lead, file }, 0, m, {}, nullptr, nullptr);

                        messages += (messages.empty() ? "" : " | ") + text (m);
                    }
                }

                return messages;
            },
                                                                 hangLimitMs);

            const auto refused = "Cannot read " + std::string (c.name);
            EXPECT_EQ (asSecond, refused + " | " + refused + " | " + refused + " | " + refused) << c.name;
            continue;
        }

        // Both streams' audio, each stream's hits in it; a stream whose last page overclaims
        // decodes its last packet whole.
        const auto expected = std::to_string (2 * one.hits.size()) + " hits ";
        ASSERT_EQ (outcome.substr (0, expected.size()), expected) << c.name << ": " << outcome;
        const auto length = std::stoll (outcome.substr (expected.size()));
        EXPECT_TRUE (length >= 2 * frames && length <= 2 * frames + (c.claimedByEachLink != 0 ? 2 * 2048 : 0)) << c.name << ": " << length;
    }
}

TEST (StemFiles, AFlacStreamInOggPagesIsRefusedAsUnreadable)
{
    // FLAC in Ogg pages, named as a FLAC or an Ogg file, holds the hits that the same stream as a
    // FLAC file holds, but is not read: the user is told it cannot be read, as the lead or as
    // another stem, analysed or imported, rather than that it holds no audio.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto audio = renderStem (performance, 1, 0, 1.0f, noisePeak, 9);
    const auto lead = scratch.file ("lead.wav"), plain = scratch.file ("plain.flac");
    ASSERT_TRUE (writeStem (lead, audio, performance.rate));
    ASSERT_TRUE (tanvo::test::writeFlacOfDepth (plain, audio, performance.rate, 24));

    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems ({ plain }, 0, analysis, message, {})) << message;
    ASSERT_EQ (analysis.hits.size(), performance.attacks.size());

    for (const auto* name : { "Snare.flac", "Snare.ogg" })
    {
        SCOPED_TRACE (name);
        const auto file = scratch.file (name);
        writeOggFlacOpenedAsFlac (file, audio, performance.rate);
        ASSERT_EQ (std::memcmp (bytesOf (file).data(), "OggS", 4), 0);

        for (const auto& files : { juce::Array<juce::File> { file }, juce::Array<juce::File> { lead, file } })
        {
            TanvoAudioProcessor fresh;
            Analysis fromFile;
            juce::String analysed, imported;
            EXPECT_FALSE (fresh.analyseStems (files, 0, fromFile, analysed, {}));
            EXPECT_FALSE (fresh.importStems (files, 0, imported, {}, nullptr, nullptr));
            EXPECT_EQ (text (analysed), "Cannot read " + std::string (name)) << files.size() << " stems";
            EXPECT_EQ (text (imported), "Cannot read " + std::string (name)) << files.size() << " stems";
        }
    }
}

TEST (StemFiles, AGroupOfOggStreamsReadsAsItsFirstStream)
{
    // Streams grouped in one file (their first pages together, then their other pages), as
    // multitrack tools write them, were read as their first stream, and still are: the second
    // stream's first page, met among the first stream's headers, starts no link of a chain.
    ScratchFolder scratch;
    const auto performance = Performance::layered (2, 2);
    const auto first = scratch.file ("first.ogg"), second = scratch.file ("second.ogg"), grouped = scratch.file ("grouped.ogg");
    ASSERT_TRUE (writeStem (first, renderStem (performance, 1, 0, 1.0f, noisePeak, 4), performance.rate));
    ASSERT_TRUE (writeStem (second, renderStem (performance, 1, 0, 0.5f, noisePeak, 5), performance.rate));
    const auto a = bytesOf (first), b = bytesOf (second);
    const auto ap = oggPages (a), bp = oggPages (b);
    ASSERT_NE (std::memcmp (&a[14], &b[14], 4), 0) << "the streams need serial numbers of their own";

    std::vector<std::uint8_t> out (a.begin(), a.begin() + (std::ptrdiff_t) ap[1]);
    out.insert (out.end(), b.begin(), b.begin() + (std::ptrdiff_t) bp[1]);
    out.insert (out.end(), a.begin() + (std::ptrdiff_t) ap[1], a.end());
    out.insert (out.end(), b.begin() + (std::ptrdiff_t) bp[1], b.end());
    ASSERT_TRUE (grouped.replaceWithData (out.data(), out.size()));

    TanvoAudioProcessor processor;
    Analysis alone, asGroup;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems ({ first }, 0, alone, message, {})) << message;
    ASSERT_TRUE (processor.analyseStems ({ grouped }, 0, asGroup, message, {})) << message;
    EXPECT_EQ (asGroup.leadLengthSamples, alone.leadLengthSamples);
    ASSERT_EQ (asGroup.hits.size(), alone.hits.size());

    for (size_t i = 0; i < alone.hits.size(); ++i)
        EXPECT_EQ (asGroup.hits[i].sourceSample, alone.hits[i].sourceSample) << i;
}

TEST (StemFiles, AReadAnywhereInACompressedStemGivesWhatReadingItInOrderGave)
{
    // A read away from where the decoder is starts again from the last place that a reading in
    // order noted before it, never from a position or frame number that the file states: damaged
    // ones cannot move it. A reader opened with the index that the first reading made (as an
    // audition opens the lead) reads every stretch so, decoding from the place before it (held
    // to a place's spacing here); one without it (as on the message thread) decodes from the
    // start only so far, and a read beyond fails at once, the next read still right. Intact files
    // read as JUCE's readers read them.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    const auto frames = (juce::int64) performance.frames;
    const auto spacing = tanvo::analysis::DecodingStemReader::placeSpacing;

    const auto renumbered = [] (const juce::File& f) { renumberFlacFrames (f, 1, (1ull << 32) / 4096 - 1); };
    const auto chainedWithItself = [] (const juce::File& f) { joinFiles (f, f, f); };
    const auto untouched = [] (const juce::File&) {};

    struct Case
    {
        const char* name;
        int channels, bits;
        std::function<void (const juce::File&)> damage; // empty: an intact file, read as JUCE reads it
        size_t zerosAfter = 0;
        int copies = 1; // of the stem's audio in the file
    };

    const Case cases[] = {
        { "mono.flac", 1, 24, {} },
        { "stereo.flac", 2, 16, {} },
        { "mono.ogg", 1, 0, {} },
        { "stereo.ogg", 2, 0, {} },
        { "renumbered.flac", 1, 16, renumbered },
        { "zeros after.flac", 2, 24, untouched, (size_t) 1 << 20 },
        { "two pages overclaiming.ogg", 1, 0, [] (const juce::File& f) { claimOggFrames (f, 0x7fffffff, 2); } },
        { "a middle page overclaiming.ogg", 1, 0, claimMiddlePage },
        { "positions offset.ogg", 1, 0, offsetPagePositions },
        { "zeros after.ogg", 2, 0, untouched, (size_t) 1 << 20 },
        { "two like streams.ogg", 1, 0, chainedWithItself, 0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (writeStem (file, renderStem (performance, c.channels, 0, 1.0f, noisePeak, 6), performance.rate, juce::jmax (16, c.bits)));

        if (c.damage)
            c.damage (file);

        // Where the audio's data ends: the zeros after it are not part of it.
        const auto dataBytes = file.getSize();
        appendZeros (file, c.zerosAfter);

        const auto first = tanvo::analysis::openStemReader (file);
        ASSERT_NE (first, nullptr);
        const auto inOrder = readInOrder (*first, 3 * frames);
        ASSERT_GT (inOrder.getNumSamples(), 0);
        const auto length = (juce::int64) inOrder.getNumSamples();
        EXPECT_GE (length, c.copies * frames - 2048);
        EXPECT_LE (length, c.copies * frames + 2048);

        // The index ends where the audio's data ends, whatever follows it, and has a place every
        // few thousand frames.
        const auto index = first->getDecoder()->decodeIndex();
        ASSERT_NE (index, nullptr);
        EXPECT_EQ (index->frames, length);
        EXPECT_EQ (index->endByte, dataBytes);
        EXPECT_GE ((juce::int64) index->places.size(), length / (2 * spacing));

        const auto placeBefore = [&index] (juce::int64 frame) {
            return std::prev (std::upper_bound (index->places.begin(), index->places.end(), frame, [] (juce::int64 f, const auto& p) { return f < p.frame; }))->frame;
        };

        if (! c.damage)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            const std::unique_ptr<juce::AudioFormatReader> theirs { formats.createReaderFor (file) };
            ASSERT_NE (theirs, nullptr);
            ASSERT_EQ (theirs->lengthInSamples, length);
            const auto theirFrames = readInOrder (*theirs, length);

            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_EQ (std::memcmp (theirFrames.getReadPointer (ch), inOrder.getReadPointer (ch), sizeof (float) * (size_t) length), 0) << "channel " << ch;
        }

        // Stretches from the end back to the start (each read far from the last), some across
        // the end, on the reader that read in order and on one opened with its index.
        const auto indexed = tanvo::analysis::openStemReader (file, index.get());
        ASSERT_NE (indexed, nullptr);
        ASSERT_TRUE (indexed->isLengthKnown());
        EXPECT_EQ (indexed->lengthInSamples, length);
        indexed->getDecoder()->limitDecodingToReach (0);
        constexpr int stretch = 3000;
        std::vector<juce::int64> starts { length - 100, length - 500, length - 1500, length - 3000, length - 6000 };

        for (auto at = length - 10000; at > 0; at -= 37000)
            starts.push_back (at);

        starts.push_back (0);

        for (auto* reader : { first.get(), indexed.get() })
        {
            for (const auto at : starts)
            {
                juce::AudioBuffer<float> got (c.channels, stretch);
                const auto before = tanvo::analysis::framesDecodedByStemDecoders();
                ASSERT_TRUE (reader->read (&got, 0, stretch, at, true, true)) << "at " << at;
                EXPECT_LE (tanvo::analysis::framesDecodedByStemDecoders() - before, at - placeBefore (at) + stretch + 8192) << "at " << at;
                const auto inside = (int) juce::jmin ((juce::int64) stretch, length - at);

                for (int ch = 0; ch < c.channels; ++ch)
                {
                    EXPECT_EQ (std::memcmp (got.getReadPointer (ch), inOrder.getReadPointer (ch, (int) at), sizeof (float) * (size_t) inside), 0)
                        << "at " << at << ", channel " << ch;
                    EXPECT_EQ (got.getMagnitude (ch, inside, stretch - inside), 0.0f) << "past the end, from " << at;
                }
            }
        }

        // Without the index, a stretch more than five seconds in cannot be reached without
        // decoding that far: the read fails having decoded nothing, and the next is right.
        const auto fresh = tanvo::analysis::openStemReader (file);
        fresh->getDecoder()->limitDecodingToReach ((juce::int64) (5.0 * performance.rate));
        juce::AudioBuffer<float> got (c.channels, stretch);
        const auto before = tanvo::analysis::framesDecodedByStemDecoders();
        EXPECT_FALSE (fresh->read (&got, 0, stretch, frames - 2 * stretch, true, true));
        EXPECT_EQ (tanvo::analysis::framesDecodedByStemDecoders(), before);
        ASSERT_TRUE (fresh->read (&got, 0, stretch, 1000, true, true));

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (got.getReadPointer (ch), inOrder.getReadPointer (ch, 1000), sizeof (float) * (size_t) stretch), 0) << "channel " << ch;
    }

    // A read that fails in the decoder (a joined second stream of another format) leaves the
    // reader to read the first stream's frames right.
    for (const juce::String extension : { ".ogg", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto mono = scratch.file ("mono link" + extension), stereo = scratch.file ("stereo link" + extension);
        const auto chain = scratch.file ("mono then stereo" + extension);
        ASSERT_TRUE (writeStem (mono, renderStem (performance, 1, 0, 1.0f, noisePeak, 6), performance.rate));
        ASSERT_TRUE (writeStem (stereo, renderStem (performance, 2, 0, 1.0f, noisePeak, 7), performance.rate));
        joinFiles (chain, mono, stereo);
        const auto monoFrames = readInOrder (*tanvo::analysis::openStemReader (mono), 2 * frames);
        const auto reader = tanvo::analysis::openStemReader (chain);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> got (1, 4096);
        EXPECT_FALSE (reader->read (&got, 0, 4096, frames + 10000, true, true));

        for (const auto at : { (juce::int64) 0, frames / 2, frames - 4096 })
        {
            ASSERT_TRUE (reader->read (&got, 0, 4096, at, true, true));
            EXPECT_EQ (std::memcmp (got.getReadPointer (0), monoFrames.getReadPointer (0, (int) at), sizeof (float) * 4096), 0) << "at " << at;
        }
    }
}

TEST (StemFiles, AnAuditionOfADamagedStemPlaysWhatTheIntactStemPlaysReadingOnlyNearItsHit)
{
    // The import review plays a hit on the message thread, from the lead's file. Looked for by
    // its frames' numbers (damaged here), a FLAC frame can be sought for ever; by a bisection over
    // the zeros a recorder left at a file's end, each probe reads through megabytes of them; an
    // Ogg file's end is looked for through them at every open. Each audition decodes from a
    // place near its hit that the analysis noted and reads nothing past the audio: it plays what
    // the intact stem plays, decoding and reading about its hit's frames. The auditions run in a
    // child, so that one that hangs fails the test.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    const auto zeros = [] (const juce::File& f) { appendZeros (f, (size_t) 8 << 20); };
    const auto renumberFrom = [] (size_t first) {
        return [first] (const juce::File& f) { renumberFlacFrames (f, first, (1ull << 32) / 4096 - 1); };
    };

    struct Case
    {
        const char* name;
        int bits;
        std::function<void (const juce::File&)> damage;
    };

    const Case cases[] = {
        { "renumbered from its second frame.flac", 16, renumberFrom (1) },
        { "renumbered from frame 30.flac", 24, renumberFrom (30) },
        { "underclaiming.flac", 24, [&performance] (const juce::File& f) { claimFlacFrames (f, (std::uint64_t) performance.frames / 2); } },
        { "zeros after.flac", 24, zeros },
        { "zeros after.ogg", 16, zeros },
        { "a middle page overclaiming.ogg", 16, claimMiddlePage },
        { "positions offset.ogg", 16, offsetPagePositions },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = scratch.file (juce::String ("intact ") + c.name), damaged = scratch.file (c.name);
        ASSERT_TRUE (writeStem (intact, renderStem (performance, 1, 0, 1.0f, noisePeak, 8), performance.rate, c.bits));
        ASSERT_TRUE (intact.copyFileTo (damaged));
        c.damage (damaged);

        std::array<Analysis, 2> analyses;

        for (size_t i = 0; i < analyses.size(); ++i)
        {
            TanvoAudioProcessor processor;
            juce::String message;
            ASSERT_TRUE (processor.analyseStems ({ i == 0 ? intact : damaged }, 0, analyses[i], message, {})) << message;
        }

        ASSERT_EQ (analyses[1].hits.size(), performance.attacks.size());

        // 50 ms before the hit to 5 s after it, and what decoding from the place before it and
        // reading whole buffers of the file add.
        const auto mostFrames = (juce::int64) (5.05 * performance.rate) + tanvo::analysis::DecodingStemReader::placeSpacing + 8192;
        const auto mostBytes = ((juce::int64) 1 << 20) + intact.getSize() * 6 * (juce::int64) performance.rate / performance.frames;

        const auto outcome = tanvo::test::runInForkedChild ([&] {
            for (int k = 0; k < (int) analyses[1].hits.size(); ++k)
            {
                std::vector<juce::AudioBuffer<float>> played;
                juce::int64 decoded = 0, read = 0;

                for (const auto& analysis : analyses)
                {
                    tanvo::test::CaptureRig rig (performance.rate, 1, 512);
                    rig.useSlots (1);
                    const auto framesBefore = tanvo::analysis::framesDecodedByStemDecoders();
                    const auto bytesBefore = tanvo::analysis::bytesReadByStemDecoders();

                    if (! rig.processor.previewImportHit (analysis, k))
                        return "hit " + std::to_string (k) + " not played";

                    decoded = tanvo::analysis::framesDecodedByStemDecoders() - framesBefore;
                    read = tanvo::analysis::bytesReadByStemDecoders() - bytesBefore;
                    const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
                    played.emplace_back (rig.processor.preview.previewMix);
                }

                const auto& [a, b] = std::tie (played[0], played[1]);

                if (a.getNumSamples() == 0 || a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
                    return "hit " + std::to_string (k) + " played another length";

                for (int ch = 0; ch < a.getNumChannels(); ++ch)
                    if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                        return "hit " + std::to_string (k) + " played other audio";

                if (decoded > mostFrames || read > mostBytes)
                    return "hit " + std::to_string (k) + " decoded " + std::to_string (decoded) + " frames, read " + std::to_string (read) + " bytes";
            }

            return std::string ("every hit played");
        },
                                                            hangLimitMs);

        EXPECT_EQ (outcome, "every hit played");
    }
}

TEST (StemFiles, AStemAfterTheLeadIsCutFromAllItsAudioWhateverTheFloor)
{
    // A second stem whose FLAC header claims half the frames it holds. Each stem is read in
    // order to where its audio ends before it is cut, also with a manual noise floor (where its
    // floor is not measured), whether the import follows a reviewed analysis or not: its samples
    // are those of the intact file.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    const auto lead = scratch.file ("lead.wav"), intact = scratch.file ("intact.flac"), damaged = scratch.file ("underclaiming.flac");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 5), performance.rate));
    ASSERT_TRUE (writeStem (intact, renderStem (performance, 1, 0, 0.8f, noisePeak, 9), performance.rate, 16));
    ASSERT_TRUE (intact.copyFileTo (damaged));
    claimFlacFrames (damaged, (std::uint64_t) performance.frames / 2);

    for (const auto manualFloor : { false, true })
    {
        for (const auto reviewed : { false, true })
        {
            SCOPED_TRACE (std::string (manualFloor ? "manual floor" : "measured floors") + (reviewed ? ", reviewed" : ""));
            std::vector<std::vector<float>> secondSlot;

            for (const auto& second : { intact, damaged })
            {
                TanvoAudioProcessor processor;
                processor.requestedSettings.manualNoiseFloorEnabled = manualFloor;
                processor.requestedSettings.manualNoiseFloorDb = -60.0f;
                juce::String message;
                Analysis analysis;

                if (reviewed)
                {
                    ASSERT_TRUE (processor.analyseStems ({ lead, second }, 0, analysis, message, {})) << message;
                }

                ASSERT_TRUE (processor.importStems ({ lead, second }, 0, message, {}, nullptr, reviewed ? &analysis : nullptr)) << message;
                ASSERT_EQ (processor.samples.size(), performance.attacks.size());
                secondSlot.emplace_back();

                for (const auto& sample : processor.samples)
                {
                    const auto* audio = sample.audio.getReadPointer (sample.slotChannelStarts[1]);
                    secondSlot.back().insert (secondSlot.back().end(), audio, audio + sample.audio.getNumSamples());
                }
            }

            EXPECT_EQ (secondSlot[0], secondSlot[1]);
        }
    }
}

TEST (StemFiles, SamplesNarrowerThanTheirContainersAreReadFromThemAndOtherDepthsRefused)
{
    // The second of two stems states a depth other than its container's. Read as JUCE's readers
    // take such a header, its slot is silence, and the import says nothing of it; read at the
    // container's size it is the same audio as the file with the usual depth, and a depth
    // nothing reads is refused, saying which.
    ScratchFolder scratch;
    const auto performance = Performance::layered (3, 2);
    const auto lead = scratch.file ("Kick In.wav");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));

    struct Case
    {
        const char* name;
        int channels, writtenBits, statedBits;
        const char* refusal; // nullptr when the stem reads
    };

    const Case cases[] = {
        { "12 bits.wav", 1, 16, 12, nullptr },
        { "20 bits.wav", 2, 24, 20, nullptr },
        { "12 bits.aiff", 2, 16, 12, nullptr },
        { "20 bits.aiff", 1, 24, 20, nullptr },
        { "16 bits.wav", 1, 16, 16, nullptr },
        { "24 bits.aiff", 2, 24, 24, nullptr },
        { "12 bits in 3 bytes.wav", 1, 24, 12, nullptr },
        { "4 bits.wav", 2, 16, 4, "Cannot read 4 bits.wav: 4-bit samples in 2-byte containers are not supported" },
        { "99 bits.aiff", 1, 16, 99, "Cannot read 99 bits.aiff: 99-bit samples are not supported" },
    };

    /** The import of the lead and the stem: its message, and each sample's level in the stem's slot. */
    const auto import = [&] (const juce::File& stem, std::vector<std::pair<float, float>>& levels, int& format) {
        const juce::Array<juce::File> files { lead, stem };
        TanvoAudioProcessor processor;
        Analysis analysis;
        juce::String message;

        if (processor.analyseStems (files, 0, analysis, message, {}))
            processor.importStems (files, 0, message, {}, nullptr, &analysis);

        for (const auto& sample : processor.samples)
        {
            levels.emplace_back (sample.slotPeaks[1], sample.slotRms[1]);
            format = sample.sourceFormat[1];
        }

        return message;
    };

    for (const auto& c : cases)
    {
        const auto stem = scratch.file (c.name), control = scratch.file (juce::String ("control ") + c.name);
        ASSERT_TRUE (writeStem (stem, renderStem (performance, c.channels, 48, 0.5f, noisePeak, 2), performance.rate, c.writtenBits));
        narrowSamples (stem, c.statedBits, control);

        std::vector<std::pair<float, float>> levels, controlLevels;
        int format = 0, controlFormat = 0;
        const auto message = import (stem, levels, format);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (message, c.refusal);
            EXPECT_TRUE (levels.empty()) << c.name;
            continue;
        }

        EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 6 hits")) << c.name << ": " << message;
        EXPECT_EQ (import (control, controlLevels, controlFormat), message) << c.name;
        ASSERT_EQ (levels.size(), 6u) << c.name;
        EXPECT_EQ (levels, controlLevels) << c.name;
        EXPECT_EQ (format, c.statedBits) << c.name;

        for (const auto& [peak, rms] : levels)
            EXPECT_GT (peak, 0.01f) << c.name;
    }

    // Containers wider than a sample's whole bytes: read packed, 16 bits in 4 bytes are twice the
    // stem's length with its hits misplaced, and 24 bits in 4 are heard as no hits. Read from its
    // containers, as the lead or as another stem, it is the stem of the same samples written as
    // JUCE's readers take them (24 bits in 3 bytes). Containers nothing reads are refused.
    struct ContainerCase
    {
        const char* name;
        int channels, bits, containerBytes;
        bool rf64;
        const char* refusal; // nullptr when the stem reads
    };

    const ContainerCase containerCases[] = {
        { "16 bits in 4 bytes.wav", 2, 16, 4, false, nullptr },
        { "24 bits in 4 bytes.wav", 1, 24, 4, false, nullptr },
        { "20 bits in 4 bytes.wav", 2, 20, 4, false, nullptr },
        { "16 bits in 3 bytes.wav", 1, 16, 3, false, nullptr },
        { "16 bits in 4 bytes RF64.wav", 2, 16, 4, true, nullptr },
        { "8 bits in 2 bytes.wav", 1, 8, 2, false, "Cannot read 8 bits in 2 bytes.wav: 8-bit samples in 2-byte containers are not supported" },
        { "24 bits in 8 bytes.wav", 1, 24, 8, false, "Cannot read 24 bits in 8 bytes.wav: 24-bit samples in 8-byte containers are not supported" },
    };

    for (const auto& c : containerCases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = scratch.file (c.name), control = scratch.file (juce::String ("control ") + c.name);
        const auto audio = renderStem (performance, c.channels, 48, 0.5f, noisePeak, 2);
        writeContainedWav (stem, audio, performance.rate, c.bits, c.bits, c.containerBytes, c.rf64);
        writeContainedWav (control, audio, performance.rate, c.bits, 24, 3);

        std::vector<std::pair<float, float>> levels, controlLevels;
        int format = 0, controlFormat = 0;
        const auto message = import (stem, levels, format);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (message, c.refusal);
            EXPECT_TRUE (levels.empty());
            continue;
        }

        EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 6 hits")) << message;
        EXPECT_EQ (import (control, controlLevels, controlFormat), message);
        EXPECT_EQ (levels, controlLevels);
        EXPECT_EQ (format, c.bits);

        const auto asLead = analysisSummary ({ stem });
        EXPECT_TRUE (juce::String (asLead).startsWith ("length " + juce::String (performance.frames) + ", hits")) << asLead;
        EXPECT_EQ (asLead, analysisSummary ({ control }));
    }

    // A 32-bit float in 8 bytes is refused too, saying so.
    {
        const auto stem = scratch.file ("float in 8 bytes.wav");
        ASSERT_TRUE (tanvo::test::writeFloatStem (stem, renderStem (performance, 1, 48, 0.5f, noisePeak, 2), performance.rate, 32));
        auto b = bytesOf (stem);
        const auto format = findChunk (b, "fmt ").first;
        ASSERT_GT (format, 0u);
        b[format + 12] = 8;
        ASSERT_TRUE (stem.replaceWithData (b.data(), b.size()));
        std::vector<std::pair<float, float>> levels;
        int depth = 0;
        EXPECT_EQ (import (stem, levels, depth),
                   "Cannot read float in 8 bytes.wav: 32-bit floating-point samples in 8-byte containers are not supported");
    }

    // Floating-point samples of 64 bits, as other tools write them in WAV (the header's short and
    // long forms) and AIFF-C, and of 16: refused, saying which. The same files at 32 bits read.
    struct FloatCase
    {
        const char* name;
        int bits;
        bool extensible;
        const char* refusal; // nullptr when the stem reads
    };

    const FloatCase floatCases[] = {
        { "64-bit.wav", 64, false, "Cannot read 64-bit.wav: 64-bit floating-point samples are not supported" },
        { "64-bit long.wav", 64, true, "Cannot read 64-bit long.wav: 64-bit floating-point samples are not supported" },
        { "64-bit.aiff", 64, false, "Cannot read 64-bit.aiff: 64-bit floating-point samples are not supported" },
        { "16-bit.wav", 16, false, "Cannot read 16-bit.wav: 16-bit floating-point samples are not supported" },
        { "32-bit.wav", 32, false, nullptr },
        { "32-bit long.wav", 32, true, nullptr },
        { "32-bit.aiff", 32, false, nullptr },
    };

    for (const auto& c : floatCases)
    {
        const auto stem = scratch.file (c.name);
        ASSERT_TRUE (tanvo::test::writeFloatStem (stem, renderStem (performance, 2, 48, 0.5f, noisePeak, 2), performance.rate, c.bits,
                                                  c.extensible));
        std::vector<std::pair<float, float>> levels;
        int format = 0;
        const auto message = import (stem, levels, format);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (message, juce::String (c.refusal));
            EXPECT_TRUE (levels.empty()) << c.name;
            continue;
        }

        EXPECT_TRUE (message.startsWith ("Imported 2 stems, sliced 6 hits")) << c.name << ": " << message;
        EXPECT_EQ (levels.size(), 6u) << c.name;
        EXPECT_EQ (format, -32) << c.name;
    }
}

TEST (StemFiles, NamesMadeFromAFileNameThatIsNotUtf8ShowReplacementCharacters)
{
    // "snare" and two bytes that are no UTF-8, as a name written on another system can be.
    ScratchFolder scratch;
    const auto rawName = std::string ("snare\xff\xfe");
    const juce::File stem (scratch.folder.getFullPathName() + "/" + juce::String (juce::CharPointer_UTF8 ((rawName + ".wav").c_str())));
    const auto performance = Performance::layered (2, 2);
    ASSERT_TRUE (writeStem (stem, renderStem (performance, 1, 0, 1.0f, noisePeak, 1), performance.rate));
    ASSERT_EQ (rawNamesIn (scratch.folder), std::vector<std::string> { rawName + ".wav" }) << "the file has the very bytes";

    const auto shown = juce::String::fromUTF8 ("snare\xef\xbf\xbd\xef\xbf\xbd");

    TanvoAudioProcessor processor;
    Analysis analysis;
    juce::String message;
    ASSERT_TRUE (processor.analyseStems ({ stem }, 0, analysis, message, {})) << message;
    ASSERT_EQ (analysis.stemOverviews.size(), 1u);
    EXPECT_EQ (analysis.stemOverviews[0].name, shown);

    ASSERT_TRUE (processor.importStems ({ stem }, 0, message, {}, nullptr, &analysis)) << message;
    EXPECT_EQ (processor.slots[0].name, shown);

    // The export's folder is named after the slot, and every name in it is clean text.
    const auto destination = scratch.file ("export");
    ASSERT_TRUE (destination.createDirectory());
    ASSERT_TRUE (processor.exportLibrary (destination, "Kit", {}, message, nullptr, {}, {})) << message;
    const auto folders = rawNamesIn (destination);
    ASSERT_EQ (folders, std::vector<std::string> { shown.toStdString() });

    const auto files = rawNamesIn (destination.getChildFile (shown));
    EXPECT_EQ (files.size(), 4u);

    for (const auto& name : files)
        EXPECT_TRUE (isCleanName (name) && juce::String::fromUTF8 (name.data(), (int) name.size()).contains (shown)) << name;

    // A project keeps the stem, which reads again after the project is opened.
    const auto project = scratch.file ("odd.tanvo");
    ASSERT_TRUE (processor.saveProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    TanvoAudioProcessor reopened;
    ASSERT_TRUE (reopened.loadProject (project, message, {})) << message;
    EXPECT_EQ (reopened.slots[0].name, shown);
    EXPECT_TRUE (reopened.applyProcessingSettings (message, {})) << message;
    EXPECT_EQ (reopened.samples.size(), processor.samples.size());
}
