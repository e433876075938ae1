#include "analysis/PaddedPcmReader.h"

#include "platform/FileOperations.h"

#include <limits>

namespace tanvo::analysis
{
namespace
{
/** A chunk name as InputStream::readInt reads its four characters. */
constexpr int chunkId (const char (&name)[5]) noexcept
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | (juce::uint32) (juce::uint8) name[1] << 8
                  | (juce::uint32) (juce::uint8) name[2] << 16 | (juce::uint32) (juce::uint8) name[3] << 24);
}

/** Where a file's samples are and how they are laid out, from its chunks. */
struct PcmLayout
{
    int channels = 0, bits = 0, frameBytes = 0;
    juce::int64 dataStart = -1, dataBytes = 0;
    juce::int64 frames = std::numeric_limits<juce::int64>::max(); // what an AIFF header states
    bool littleEndian = true, floatingPoint = false;
};

/** The "fmt " and "data" chunks of a RIFF WAV file. */
bool readWavLayout (juce::InputStream& in, PcmLayout& out)
{
    in.readInt(); // the RIFF size, which the chunks do not need

    if (in.readInt() != chunkId ("WAVE"))
        return false;

    bool format = false;

    while (! (format && out.dataStart >= 0) && in.getPosition() + 8 <= in.getTotalLength())
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto body = in.getPosition();

        if (id == chunkId ("fmt ") && size >= 16)
        {
            auto tag = (juce::uint32) (juce::uint16) in.readShort();
            out.channels = (juce::uint16) in.readShort();
            in.readInt(); // frames per second
            in.readInt(); // bytes per second
            out.frameBytes = (juce::uint16) in.readShort();
            out.bits = (juce::uint16) in.readShort();

            // An extensible format's tag is the start of its sub-format's identifier.
            if (tag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8); // the extension's size, the valid bits and the channel mask
                tag = (juce::uint32) in.readInt();
            }

            out.floatingPoint = tag == 3;
            format = true;
        }
        else if (id == chunkId ("data"))
        {
            out.dataStart = body;
            out.dataBytes = size;
        }

        in.setPosition (body + size + (size & 1));
    }

    return format && out.dataStart >= 0;
}

/** The "COMM" and "SSND" chunks of an AIFF or AIFF-C file; its frames are a whole number of bytes
    per sample. */
bool readAiffLayout (juce::InputStream& in, PcmLayout& out)
{
    in.readIntBigEndian(); // the FORM size, which the chunks do not need
    const auto type = in.readInt();

    if (type != chunkId ("AIFF") && type != chunkId ("AIFC"))
        return false;

    bool common = false;
    out.littleEndian = false;

    while (! (common && out.dataStart >= 0) && in.getPosition() + 8 <= in.getTotalLength())
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto body = in.getPosition();

        if (id == chunkId ("COMM") && size >= 18)
        {
            out.channels = (juce::uint16) in.readShortBigEndian();
            out.frames = (juce::uint32) in.readIntBigEndian();
            out.bits = (juce::uint16) in.readShortBigEndian();
            out.frameBytes = out.channels * ((out.bits + 7) / 8);
            in.skipNextBytes (10); // the rate

            if (size >= 22)
            {
                const auto compression = in.readInt();

                if (compression == chunkId ("sowt"))
                    out.littleEndian = true;
                else if (compression == chunkId ("fl32") || compression == chunkId ("FL32") || compression == chunkId ("fl64")
                         || compression == chunkId ("FL64"))
                    out.floatingPoint = true;
                else if (compression != chunkId ("NONE") && compression != chunkId ("twos"))
                    return false;
            }

            common = true;
        }
        else if (id == chunkId ("SSND") && size >= 8)
        {
            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
            out.dataStart = body + 8 + offset;
            out.dataBytes = juce::jmax ((juce::int64) 0, size - 8 - offset);
        }

        in.setPosition (body + size + (size & 1));
    }

    return common && out.dataStart >= 0;
}

/** Whether each sample takes the fewest whole bytes that hold its bits. */
bool inOwnContainers (const PcmLayout& layout) noexcept
{
    return layout.frameBytes == layout.channels * ((layout.bits + 7) / 8);
}

/** Integer samples in 2- or 3-byte containers, each read whole. */
class PaddedPcmReader final : public juce::AudioFormatReader
{
public:
    PaddedPcmReader (std::unique_ptr<juce::InputStream> stream, const juce::AudioFormatReader& parsed, const PcmLayout& layout,
                     juce::int64 frames)
        : juce::AudioFormatReader (stream.release(), parsed.getFormatName()), pcm (layout)
    {
        sampleRate = parsed.sampleRate;
        bitsPerSample = (unsigned int) layout.bits;
        lengthInSamples = frames;
        numChannels = (unsigned int) layout.channels;
        usesFloatingPointData = false;
        metadataValues = parsed.metadataValues;
        block.malloc ((size_t) (blockFrames * pcm.frameBytes));
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (! input->setPosition (pcm.dataStart + startSampleInFile * pcm.frameBytes))
            return false;

        while (numSamples > 0)
        {
            const auto frames = juce::jmin (numSamples, blockFrames);

            // The length is what the file holds: a short read means it changed since it was opened.
            if (input->read (block, frames * pcm.frameBytes) != frames * pcm.frameBytes)
                return false;

            convert (block, destChannels, numDestChannels, startOffsetInDestBuffer, frames);
            startOffsetInDestBuffer += frames;
            numSamples -= frames;
        }

        return true;
    }

private:
    void convert (const char* bytes, int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept
    {
        using A = juce::AudioData;
        const auto channels = pcm.channels;

        if (pcm.frameBytes == 2 * channels)
        {
            if (pcm.littleEndian)
                ReadHelper<A::Int32, A::Int16, A::LittleEndian>::read (destChannels, destOffset, numDestChannels, bytes, channels, frames);
            else
                ReadHelper<A::Int32, A::Int16, A::BigEndian>::read (destChannels, destOffset, numDestChannels, bytes, channels, frames);
        }
        else if (pcm.littleEndian)
            ReadHelper<A::Int32, A::Int24, A::LittleEndian>::read (destChannels, destOffset, numDestChannels, bytes, channels, frames);
        else
            ReadHelper<A::Int32, A::Int24, A::BigEndian>::read (destChannels, destOffset, numDestChannels, bytes, channels, frames);
    }

    PcmLayout pcm;
    int blockFrames = juce::jmax (1, 8192 / pcm.frameBytes);
    juce::HeapBlock<char> block;
};
} // namespace

bool decodesSampleDepth (const juce::AudioFormatReader& reader) noexcept
{
    const auto bits = reader.bitsPerSample;
    return reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

std::unique_ptr<juce::AudioFormatReader> openPaddedPcm (std::shared_ptr<const tanvo::platform::ReadableFile> file,
                                                        const juce::AudioFormatReader& parsed)
{
    if (parsed.usesFloatingPointData)
        return nullptr;

    std::unique_ptr<juce::InputStream> in = std::make_unique<juce::BufferedInputStream> (new tanvo::platform::ReadableFileStream (std::move (file)),
                                                                                         1 << 16, true);
    const auto fileBytes = in->getTotalLength();
    PcmLayout layout;
    const auto kind = in->readInt();

    if (! (kind == chunkId ("RIFF") ? readWavLayout (*in, layout) : kind == chunkId ("FORM") && readAiffLayout (*in, layout)))
        return nullptr;

    // Only the standard containers of the samples' own size, as the header JUCE read states them.
    if (layout.floatingPoint || layout.bits < 9 || layout.bits > 24 || ! inOwnContainers (layout)
        || layout.bits != (int) parsed.bitsPerSample || layout.channels != (int) parsed.numChannels)
        return nullptr;

    const auto held = juce::jmin (layout.dataBytes, juce::jmax ((juce::int64) 0, fileBytes - layout.dataStart));
    const auto frames = juce::jmin (layout.frames, held / layout.frameBytes);
    return std::make_unique<PaddedPcmReader> (std::move (in), parsed, layout, frames);
}

juce::String unsupportedSamples (std::shared_ptr<const tanvo::platform::ReadableFile> file)
{
    juce::BufferedInputStream in (new tanvo::platform::ReadableFileStream (std::move (file)), 1 << 12, true);
    PcmLayout layout;
    const auto kind = in.readInt();

    if (! (kind == chunkId ("RIFF") || kind == chunkId ("RF64") ? readWavLayout (in, layout)
                                                                : kind == chunkId ("FORM") && readAiffLayout (in, layout))
        || layout.bits < 1 || layout.channels < 1)
        return {};

    const auto depth = juce::String (layout.bits) + "-bit ";

    if (layout.floatingPoint)
        return layout.bits == 32 ? juce::String() : depth + "floating-point samples are not supported";

    if (layout.bits <= 32 && inOwnContainers (layout))
        return layout.bits % 8 == 0 || (layout.bits > 8 && layout.bits < 24) ? juce::String() : depth + "samples are not supported";

    if (layout.bits <= 32 && layout.frameBytes > 0 && layout.frameBytes % layout.channels == 0)
        return depth + "samples in " + juce::String (layout.frameBytes / layout.channels) + "-byte containers are not supported";

    return depth + "samples are not supported";
}
} // namespace tanvo::analysis
