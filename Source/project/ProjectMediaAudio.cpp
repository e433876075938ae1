#include "project/ProjectMediaAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tanvo::project
{
namespace
{
constexpr std::int64_t maxDataSize = 0xFFFFFF00LL;
constexpr int maxChannels = 32;
constexpr juce::int64 maxFrames = 100000000;
constexpr int framesPerWrite = 4096;

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

void putU32 (std::uint8_t* p, std::uint32_t v)
{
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
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

/** Walks the RIFF chunks before JUCE's reader sees the file. JUCE's reader allocates a buffer of
    the declared size for several metadata chunks, so a crafted header could make it allocate
    gigabytes: refuse any chunk but "data" that claims more bytes than the file holds. Returns the
    offset of the last "data" chunk's samples (JUCE's reader uses the last one), or -1. */
juce::int64 scanChunks (juce::InputStream& in, juce::int64 fileSize, bool& sane)
{
    sane = false;
    std::uint8_t head[12] {};

    if (in.read (head, 12) != 12)
        return -1;

    if ((std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0) || std::memcmp (head + 8, "WAVE", 4) != 0)
        return -1;

    juce::int64 dataStart = -1;
    juce::int64 pos = 12;

    while (pos + 8 <= fileSize)
    {
        std::uint8_t chunk[8] {};
        in.setPosition (pos);

        if (in.read (chunk, 8) != 8)
            break;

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

        pos = body + size + (size & 1);
    }

    in.setPosition (0);
    sane = true;
    return dataStart;
}
} // namespace

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    const std::int64_t dataSize = (std::int64_t) channels * (std::int64_t) frames * 4;

    if (dataSize >= maxDataSize)
        fail ("Audio object too large");

    juce::FileOutputStream out (file, 16384);

    if (! out.openedOk())
        fail ("Cannot stage audio");

    // A staging file is normally new; if one is there, replace it rather than leave a stale tail.
    bool ok = out.setPosition (0) && out.truncate().wasOk();

    const auto rate = (std::uint32_t) (std::int64_t) std::nearbyint (sampleRate); // halves to even
    std::uint8_t header[44] {};
    std::memcpy (header, "RIFF", 4);
    putU32 (header + 4, (std::uint32_t) (dataSize + 36));
    std::memcpy (header + 8, "WAVEfmt ", 8);
    putU32 (header + 16, 16);
    putU16 (header + 20, 3);
    putU16 (header + 22, (std::uint32_t) channels);
    putU32 (header + 24, rate);
    putU32 (header + 28, (std::uint32_t) channels * rate * 4u);
    putU16 (header + 32, (std::uint32_t) channels * 4u);
    putU16 (header + 34, 32);
    std::memcpy (header + 36, "data", 4);
    putU32 (header + 40, (std::uint32_t) dataSize);
    ok = out.write (header, sizeof (header)) && ok;

    // Interleave in blocks; each float's bits are copied as they are, little-endian.
    std::vector<std::uint8_t> block ((size_t) framesPerWrite * (size_t) juce::jmax (1, channels) * 4);

    for (int start = 0; start < frames && ok; start += framesPerWrite)
    {
        const int count = juce::jmin (framesPerWrite, frames - start);
        auto* dest = block.data();

        for (int f = 0; f < count; ++f)
        {
            for (int c = 0; c < channels; ++c)
            {
                std::uint32_t bits;
                std::memcpy (&bits, audio.getReadPointer (c) + start + f, 4);
                putU32 (dest, bits);
                dest += 4;
            }
        }

        ok = out.write (block.data(), (size_t) (dest - block.data())) && ok;
    }

    out.flush(); // also pushes the file to the disk

    if (! ok || out.getStatus().failed())
        fail ("Cannot stage audio");
}

juce::AudioBuffer<float> readFloatWav (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        fail ("Invalid project audio");

    const juce::int64 fileSize = stream->getTotalLength();
    bool sane = false;
    const juce::int64 dataStart = scanChunks (*stream, fileSize, sane);

    if (! sane)
        fail ("Invalid project audio");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->bitsPerSample != 32 || ! reader->usesFloatingPointData
        || reader->numChannels < 1 || reader->numChannels > (unsigned) maxChannels
        || reader->lengthInSamples < 1 || reader->lengthInSamples > maxFrames)
        fail ("Invalid project audio");

    const int channels = (int) reader->numChannels;
    const int frames = (int) reader->lengthInSamples;
    const juce::int64 dataBytes = (juce::int64) channels * frames * 4;

    // The samples must really be in the file: this also bounds the buffer below by the file's size.
    if (dataBytes > fileSize || dataStart < 0 || dataStart + dataBytes > fileSize)
        fail ("Invalid project audio");

    juce::AudioBuffer<float> audio (channels, frames);

    if (! reader->read (audio.getArrayOfWritePointers(), channels, 0, frames))
        fail ("Cannot decode project audio");

    return audio;
}

} // namespace tanvo::project
