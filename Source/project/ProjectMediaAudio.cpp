/*
 * Stores sample audio as 32-bit float WAV and loads it back, either from a plain file or from a
 * member of a project archive. Loading takes two passes over the same source. The first walks the
 * chunks and lets JUCE's reader judge the format, yielding the shape and the offset of the
 * samples. The second reads the raw bytes again from the start, cuts out the sample range and
 * splits it into one run of floats per channel. Memory for the audio is taken only after the first
 * pass has held the shape against the source's size. Writing interleaves the channels block by
 * block behind a fixed header, and every refusal is thrown as a std::runtime_error.
 */
#include "project/ProjectMediaAudio.h"
#include "project/ProjectArchive.h"
#include "platform/LargePageArena.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tanvo::project
{
namespace
{
// The WAV size fields are 32 bits wide, and the RIFF one holds the data size plus 36. The largest
// size let through, 0xFFFFFEFF, gives 0xFFFFFF23 there, which still fits.
constexpr std::int64_t maxDataSize = 0xFFFFFF00LL;
constexpr int maxChannels = 32;
// Small enough for the frame count to be narrowed to int in readHeader without loss.
constexpr juce::int64 maxFrames = 100000000;
constexpr int bytesPerWrite = 1 << 20;
constexpr int bytesPerRead = 4 << 20;

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

void putU32 (std::uint8_t* p, std::uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x00010203 is stored as 03 02 01 00.
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

void putU16 (std::uint8_t* p, std::uint32_t v)
{
    p[0] = (std::uint8_t) v;
    p[1] = (std::uint8_t) (v >> 8);
}

std::uint32_t getU32 (const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, as a plain int would have its sign bit
    // reached by the last one.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

/** Walks the RIFF chunks before JUCE's reader sees the file. JUCE's reader allocates a buffer of
    the declared size for several metadata chunks, so a crafted header could make it allocate
    gigabytes: refuse any chunk but "data" that claims more bytes than the file holds. Returns the
    offset of the last "data" chunk's samples (JUCE's reader uses the last one), or -1. */
juce::int64 scanChunks (juce::InputStream& in, juce::int64 fileSize, bool& sane)
{
    // Stays false on the early returns, so that the caller can tell a refused file from a
    // well-formed one without a "data" chunk, which also gives -1.
    sane = false;
    std::uint8_t head[12] {};

    if (in.read (head, 12) != 12)
        return -1;

    if ((std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0) || std::memcmp (head + 8, "WAVE", 4) != 0)
        return -1;

    juce::int64 dataStart = -1;
    juce::int64 pos = 12;

    // Fewer than 8 bytes at the end cannot hold a chunk header and are ignored.
    while (pos + 8 <= fileSize)
    {
        std::uint8_t chunk[8] {};
        in.setPosition (pos);

        if (in.read (chunk, 8) != 8)
            break;

        // Held in 64 bits, so that adding a declared size near 4 GB to a position does not wrap.
        const juce::int64 size = getU32 (chunk + 4);
        const juce::int64 body = pos + 8;

        if (std::memcmp (chunk, "data", 4) == 0)
        {
            dataStart = body;

            if (size > fileSize - body)
                break; // an RF64 data chunk, or one running to the end: nothing follows it
        }
        else if (size > fileSize - body)
        {
            return -1;
        }

        // RIFF pads a chunk of odd size with one byte that its size does not count: a 5-byte chunk
        // at 12 has its body at 20, and the next chunk starts at 26.
        pos = body + size + (size & 1);
    }

    // The same stream goes to JUCE's reader next, which expects to start at the RIFF header.
    in.setPosition (0);
    sane = true;
    return dataStart;
}

/** Splits interleaved little-endian floats into the channels, fed in pieces of any size. */
class Deinterleaver
{
public:
    Deinterleaver (float* const* destination, int numChannels, juce::int64 numFrames)
        : channels (destination), channelCount (numChannels), frames (numFrames)
    {
    }

    void feed (const std::uint8_t* data, size_t size)
    {
        // Once every frame is filled, further bytes are ignored, so nothing is written past the
        // channels.
        while (size > 0 && frame < frames)
        {
            // A piece may end inside a sample. With 6 bytes of mono, 4 are copied directly and 2
            // wait in partial; the next piece gives its first 2 bytes to complete that sample
            // before anything else is read from it.
            if (partialBytes > 0 || size < 4)
            {
                const auto take = juce::jmin (size, (size_t) (4 - partialBytes));
                std::memcpy (partial + partialBytes, data, take);
                partialBytes += (int) take;
                data += take;
                size -= take;

                if (partialBytes == 4)
                {
                    store (partial);
                    partialBytes = 0;
                }

                continue;
            }

            if (channelCount == 1)
            {
                const auto count = (size_t) juce::jmin ((juce::int64) (size / 4), frames - frame);
                copyFloats (channels[0] + frame, data, count);
                frame += (juce::int64) count;
                data += count * 4;
                size -= count * 4;
                continue;
            }

            // Whole frames can be taken only from a frame boundary. With two channels and 20
            // bytes, two frames use 16 bytes and the last 4 go to channel 0 alone, leaving channel
            // at 1. The next piece first completes that frame in the loop below, then comes back
            // here.
            if (channel == 0)
            {
                // Whole frames, in blocks small enough to stay in the cache while each channel
                // is picked out of them in turn.
                const auto stride = (size_t) channelCount * 4;
                const auto count = (size_t) juce::jmin ((juce::int64) (size / stride), frames - frame);

                for (size_t block = 0; block < count; block += framesPerBlock)
                {
                    const auto blockFrames = juce::jmin (framesPerBlock, count - block);

                    for (int c = 0; c < channelCount; ++c)
                    {
                        auto* dest = channels[c] + frame + (juce::int64) block;
                        const auto* source = data + block * stride + 4 * (size_t) c;

                        for (size_t f = 0; f < blockFrames; ++f)
                            copyFloats (dest + f, source + f * stride, 1);
                    }
                }

                frame += (juce::int64) count;
                data += count * stride;
                size -= count * stride;
            }

            // What is left of a frame, one sample at a time.
            for (; size >= 4 && frame < frames && (channel != 0 || size < (size_t) channelCount * 4); data += 4, size -= 4)
                store (data);
        }
    }

private:
    static constexpr size_t framesPerBlock = 256;

    // The source may lie at any byte address, so the bits are copied with memcpy rather than read
    // through a float pointer.
    static void copyFloats (float* dest, const std::uint8_t* source, size_t count)
    {
       #if JUCE_LITTLE_ENDIAN
        std::memcpy (dest, source, count * 4);
       #else
        for (size_t i = 0; i < count; ++i)
        {
            const auto bits = getU32 (source + 4 * i);
            std::memcpy (dest + i, &bits, 4);
        }
       #endif
    }

    // Takes one sample and moves to the next place, going to a new frame after the last channel.
    // The caller must have checked that frame is still below frames.
    void store (const std::uint8_t* bytes)
    {
        copyFloats (channels[channel] + frame, bytes, 1);

        if (++channel == channelCount)
        {
            channel = 0;
            ++frame;
        }
    }

    // Borrowed from the caller, and must outlive the feeding.
    float* const* channels;
    int channelCount;
    juce::int64 frames;
    // With channel, the place of the next sample; both carry over from one piece to the next.
    juce::int64 frame = 0;
    int channel = 0;
    std::uint8_t partial[4] {};
    int partialBytes = 0;
};

/** Checks a WAV's chunks and header on the stream (which it takes) as JUCE's reader sees them;
    returns the shape and the offset of the samples. */
FloatWavShape readHeader (std::unique_ptr<juce::InputStream> stream, juce::int64& dataStart)
{
    const juce::int64 fileSize = stream->getTotalLength();
    bool sane = false;
    dataStart = scanChunks (*stream, fileSize, sane);

    if (! sane)
        fail ("Invalid project audio");

    juce::WavAudioFormat wav;
    // The reader owns the stream from here on, and the true has JUCE delete it also when no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->bitsPerSample != 32 || ! reader->usesFloatingPointData
        || reader->numChannels < 1 || reader->numChannels > (unsigned) maxChannels
        || reader->lengthInSamples < 1 || reader->lengthInSamples > maxFrames)
        fail ("Invalid project audio");

    const FloatWavShape shape { (int) reader->numChannels, (int) reader->lengthInSamples };
    // Needs 64 bits: 32 channels of 100000000 frames come to 12.8 billion bytes.
    const juce::int64 dataBytes = (juce::int64) shape.channels * shape.frames * 4;

    // The samples must really be in the file: this also bounds the buffer by the file's size.
    if (dataBytes > fileSize || dataStart < 0 || dataStart + dataBytes > fileSize)
        fail ("Invalid project audio");

    return shape;
}

using ChunkConsumer = std::function<void (juce::int64, const std::uint8_t*, size_t)>;

/** Reads the samples of a checked WAV into the channels (none: the chunks are only read) from the
    chunks that readAll hands over in order, each with its offset in the file. */
void readSamples (const FloatWavShape& shape, juce::int64 dataStart, float* const* channels,
                  const std::function<void (const ChunkConsumer&)>& readAll)
{
    if (channels == nullptr)
    {
        // The source is still read to its end with an empty consumer, because for an archive
        // member that reading is what checks the CRC.
        readAll ({});
        return;
    }

    Deinterleaver samples (channels, shape.channels, shape.frames);
    const juce::int64 dataEnd = dataStart + (juce::int64) shape.channels * shape.frames * 4;

    readAll ([&] (juce::int64 offset, const std::uint8_t* data, size_t size)
    {
        // Cuts each chunk down to the samples. With samples from byte 44 to 1044, a chunk of 500
        // bytes at 0 feeds 456 bytes, and one of 700 at 500 feeds the remaining 544. The chunks
        // must come in order, since the deinterleaver knows only how much it has been fed.
        const auto from = juce::jmax (offset, dataStart);
        const auto to = juce::jmin (offset + (juce::int64) size, dataEnd);

        if (from < to)
            samples.feed (data + (from - offset), (size_t) (to - from));
    });
}
} // namespace

std::int64_t floatWavSize (const juce::AudioBuffer<float>& audio)
{
    // Two channels of 48000 frames make 384000 bytes of samples, and 384044 with the header.
    const std::int64_t dataSize = (std::int64_t) audio.getNumChannels() * (std::int64_t) audio.getNumSamples() * 4;

    if (dataSize >= maxDataSize)
        fail ("Audio object too large");

    return 44 + dataSize;
}

void writeFloatWav (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate,
                    std::vector<std::uint8_t>& scratch)
{
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    // Throws for oversized audio before a byte has reached the stream.
    const std::int64_t dataSize = floatWavSize (audio) - 44;

    const auto rate = (std::uint32_t) (std::int64_t) std::nearbyint (sampleRate); // halves to even
    std::uint8_t header[44] {};
    std::memcpy (header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
    putU32 (header + 4, (std::uint32_t) (dataSize + 36));
    std::memcpy (header + 8, "WAVEfmt ", 8);
    putU32 (header + 16, 16);
    // 3 is the WAVE format tag for IEEE float.
    putU16 (header + 20, 3);
    putU16 (header + 22, (std::uint32_t) channels);
    putU32 (header + 24, rate);
    putU32 (header + 28, (std::uint32_t) channels * rate * 4u);
    putU16 (header + 32, (std::uint32_t) channels * 4u);
    putU16 (header + 34, 32);
    std::memcpy (header + 36, "data", 4);
    putU32 (header + 40, (std::uint32_t) dataSize);
    bool ok = out.write (header, sizeof (header));

    // Interleave in blocks of about a megabyte; each float's bits are copied as they are, little-endian.
    const int framesPerWrite = juce::jmax (1, bytesPerWrite / juce::jmax (1, channels * 4));
    // A stereo block is 1048576 / 8 = 131072 frames. Resizing to the same size on the next call
    // needs no new allocation.
    scratch.resize ((size_t) framesPerWrite * (size_t) juce::jmax (1, channels) * 4);

    for (int start = 0; start < frames && ok; start += framesPerWrite)
    {
        const int count = juce::jmin (framesPerWrite, frames - start);
        auto* dest = scratch.data();

        for (int c = 0; c < channels; ++c)
        {
            const auto* source = audio.getReadPointer (c, start);
            // Sample f of channel c belongs at byte 4 * (f * channels + c): the fourth stereo
            // frame's right sample lands at 28.
            auto* d = dest + 4 * c;

            for (int f = 0; f < count; ++f, d += 4 * channels)
            {
                std::uint32_t bits;
                std::memcpy (&bits, source + f, 4);
                putU32 (d, bits);
            }
        }

        ok = out.write (scratch.data(), (size_t) count * (size_t) channels * 4);
    }

    if (! ok)
        fail ("Cannot stage audio");
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Called only for its throw, so that audio too large is refused before the file is opened or
    // created.
    floatWavSize (audio);
    // JUCE opens an existing file positioned at its end, which is why the position is checked
    // below.
    juce::FileOutputStream out (file, 16384);

    if (! out.openedOk())
        fail ("Cannot stage audio");

    // A file that is already there is replaced rather than left with a stale tail.
    if (out.getPosition() != 0 && (! out.setPosition (0) || out.truncate().failed()))
        fail ("Cannot stage audio");

    std::vector<std::uint8_t> scratch;
    writeFloatWav (out, audio, sampleRate, scratch);
    out.flush(); // also pushes the file to the disk

    // Asked only after the flush, since buffered bytes may fail to reach the file only then.
    if (out.getStatus().failed())
        fail ("Cannot stage audio");
}

juce::AudioBuffer<float> readFloatWav (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        fail ("Invalid project audio");

    juce::int64 dataStart = 0;
    const auto shape = readHeader (std::move (stream), dataStart);
    juce::AudioBuffer<float> audio (shape.channels, shape.frames);

    readSamples (shape, dataStart, audio.getArrayOfWritePointers(), [&] (const ChunkConsumer& consume)
    {
        // Opened anew, because the first stream went to the header's reader and is gone with it.
        juce::FileInputStream in (file);
        std::vector<std::uint8_t> buffer ((size_t) bytesPerRead);
        juce::int64 offset = 0;

        for (int got; in.openedOk() && (got = in.read (buffer.data(), (int) buffer.size())) > 0; offset += got)
            consume (offset, buffer.data(), (size_t) got);

        // Also catches a file that could not be reopened: its offset stays 0, short of any sample
        // range.
        if (offset < dataStart + (juce::int64) shape.channels * shape.frames * 4)
            fail ("Cannot decode project audio");
    });

    return audio;
}

FloatWavShape readFloatWav (ProjectArchiveReader& archive, const juce::String& memberName,
                            tanvo::SharedAudioBuffer* destination, tanvo::LargePageArena* pages)
{
    juce::int64 dataStart = 0;
    const auto shape = readHeader (archive.openMember (memberName), dataStart);
    const auto readMember = [&] (const ChunkConsumer& consume) { archive.readMember (memberName, consume); };

    if (destination == nullptr)
    {
        readSamples (shape, dataStart, nullptr, readMember);
        return shape;
    }

    const auto frames = (size_t) shape.frames;
    auto piece = pages != nullptr ? pages->allocate ((size_t) shape.channels * frames * sizeof (float))
                                  : tanvo::LargePageArena::Piece {};

    // No pages were given or none could be had: the audio is decoded into an ordinary buffer, with
    // the same result.
    if (piece.data == nullptr)
    {
        juce::AudioBuffer<float> audio (shape.channels, shape.frames);
        readSamples (shape, dataStart, audio.getArrayOfWritePointers(), readMember);
        *destination = std::move (audio);
        return shape;
    }

    auto* first = static_cast<float*> (piece.data);
    // Large enough for every shape, as readHeader refuses more than maxChannels.
    std::array<float*, maxChannels> channels {};

    // The channels lie one after another in the piece: with 1000 frames, channel 1 starts 1000
    // floats, or 4000 bytes, in.
    for (size_t c = 0; c < (size_t) shape.channels; ++c)
        channels[c] = first + c * frames;

    // The destination is set only after this has succeeded, so a failed read leaves it as it was.
    // The piece's owner then goes into the new buffer together with the pointer.
    readSamples (shape, dataStart, channels.data(), readMember);
    *destination = tanvo::SharedAudioBuffer::referringTo (first, shape.channels, shape.frames, std::move (piece.owner));
    return shape;
}

} // namespace tanvo::project
