#include "analysis/PaddedPcmReader.h"

#include "analysis/StemDecoders.h"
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
    bool integerPcm = true; // samples that are plain integers (a WAV's tag says, an AIFF's always are)
};

/** The "fmt " and "data" chunks of a RIFF or RF64 WAV file (whose "ds64" chunk states the size
    of a data chunk too large for its own). */
bool readWavLayout (juce::InputStream& in, PcmLayout& out)
{
    in.readInt(); // the RIFF size, which the chunks do not need

    if (in.readInt() != chunkId ("WAVE"))
        return false;

    bool format = false;
    juce::int64 largeDataBytes = -1;

    while (! (format && out.dataStart >= 0) && in.getPosition() + 8 <= in.getTotalLength())
    {
        const auto id = in.readInt();
        auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto body = in.getPosition();

        if (id == chunkId ("data") && size == 0xffffffff && largeDataBytes >= 0)
            size = largeDataBytes;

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
            out.integerPcm = tag == 1;
            format = true;
        }
        else if (id == chunkId ("ds64") && size >= 16)
        {
            in.readInt64(); // the RIFF size
            largeDataBytes = juce::jmax ((juce::int64) 0, in.readInt64());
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

/** The bytes of one sample, where a frame is a whole number of them; 0 where it is not. */
int containerBytes (const PcmLayout& layout) noexcept
{
    return layout.channels > 0 && layout.frameBytes % layout.channels == 0 ? layout.frameBytes / layout.channels : 0;
}

/** Integer samples in 2-, 3- or 4-byte containers, each read from its container. */
class ContainedPcmReader final : public juce::AudioFormatReader
{
public:
    ContainedPcmReader (std::unique_ptr<juce::InputStream> stream, const juce::AudioFormatReader& parsed, const PcmLayout& layout,
                        juce::int64 frames)
        : juce::AudioFormatReader (stream.release(), parsed.getFormatName()), pcm (layout), container (containerBytes (layout)), depthMask (~0u << (32 - layout.bits))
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
    template <typename Container>
    void convertFrom (const char* bytes, int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept
    {
        using A = juce::AudioData;

        if (pcm.littleEndian)
            ReadHelper<A::Int32, Container, A::LittleEndian>::read (destChannels, destOffset, numDestChannels, bytes, pcm.channels, frames);
        else
            ReadHelper<A::Int32, Container, A::BigEndian>::read (destChannels, destOffset, numDestChannels, bytes, pcm.channels, frames);
    }

    void convert (const char* bytes, int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept
    {
        using A = juce::AudioData;

        if (container == 2)
            convertFrom<A::Int16> (bytes, destChannels, numDestChannels, destOffset, frames);
        else if (container == 3)
            convertFrom<A::Int24> (bytes, destChannels, numDestChannels, destOffset, frames);
        else
            convertFrom<A::Int32> (bytes, destChannels, numDestChannels, destOffset, frames);

        // Read whole, a container's value is its sample's at full scale, and the bits below the
        // sample's depth are padding.
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = destChannels[c])
                for (int i = 0; i < frames; ++i)
                    dest[destOffset + i] = (int) ((juce::uint32) dest[destOffset + i] & depthMask);
    }

    PcmLayout pcm;
    int container;
    juce::uint32 depthMask;
    int blockFrames = juce::jmax (1, 8192 / pcm.frameBytes);
    juce::HeapBlock<char> block;
};

/** Whether JUCE's WAV and AIFF readers decode samples of the reader's depth: integers of 8, 16,
    24 or 32 bits, or 32-bit floats. Other depths they read as silence. */
bool decodesSampleDepth (const juce::AudioFormatReader& reader) noexcept
{
    const auto bits = reader.bitsPerSample;
    return reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

/** What is not supported about samples of the layout, as the end of a sentence. */
juce::String unsupportedSamples (const PcmLayout& layout)
{
    const auto depth = juce::String (layout.bits) + "-bit " + (layout.floatingPoint ? "floating-point " : "");

    if (layout.bits <= 32 && containerBytes (layout) > 0 && containerBytes (layout) != (layout.bits + 7) / 8)
        return depth + "samples in " + juce::String (containerBytes (layout)) + "-byte containers are not supported";

    return depth + "samples are not supported";
}
} // namespace

PcmSampleReading readPcmSamples (std::shared_ptr<const tanvo::platform::ReadableFile> file, const juce::AudioFormatReader* parsed)
{
    PcmSampleReading out;
    const auto juceReads = parsed != nullptr && decodesSampleDepth (*parsed);
    juce::BufferedInputStream header (new tanvo::platform::ReadableFileStream (file), 1 << 12, true);
    const auto fileBytes = header.getTotalLength();
    PcmLayout layout;
    const auto kind = header.readInt();

    // A header this reading does not follow is left to JUCE's reader.
    if (! (kind == chunkId ("RIFF") || kind == chunkId ("RF64") ? readWavLayout (header, layout)
                                                                : kind == chunkId ("FORM") && readAiffLayout (header, layout))
        || layout.bits < 1 || layout.channels < 1)
    {
        out.refused = ! juceReads;
        return out;
    }

    const auto sampleBytes = (layout.bits + 7) / 8;
    const auto container = containerBytes (layout);
    const auto wider = layout.frameBytes > layout.channels * sampleBytes;

    // Samples in the containers JUCE's reader takes them in (or a frame it takes as smaller, as it
    // always has), at a depth it reads.
    if (! wider && (layout.floatingPoint ? layout.bits == 32 : layout.bits % 8 == 0 && layout.bits <= 32))
    {
        out.refused = ! juceReads;
        return out;
    }

    const auto consistent = parsed != nullptr && ! parsed->usesFloatingPointData && (int) parsed->bitsPerSample == layout.bits
                            && (int) parsed->numChannels == layout.channels;

    if (consistent && layout.integerPcm && ! layout.floatingPoint && layout.bits >= 9 && container >= sampleBytes && container >= 2
        && container <= 4 && layout.bits < 8 * container)
    {
        const auto held = juce::jmin (layout.dataBytes, juce::jmax ((juce::int64) 0, fileBytes - layout.dataStart));
        const auto frames = juce::jmin (layout.frames, held / layout.frameBytes);
        auto in = std::make_unique<juce::BufferedInputStream> (new tanvo::platform::ReadableFileStream (std::move (file)),
                                                               stemReadBufferBytes, true);
        out.contained = std::make_unique<ContainedPcmReader> (std::move (in), *parsed, layout, frames);
        return out;
    }

    out.refused = true;
    out.refusal = unsupportedSamples (layout);
    return out;
}
} // namespace tanvo::analysis
