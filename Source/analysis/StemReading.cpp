#include "analysis/StemReading.h"

#include "analysis/PaddedPcmReader.h"
#include "analysis/StemDecoders.h"
#include "platform/FileNames.h"
#include "platform/FileOperations.h"

#include <limits>

namespace tanvo::analysis
{
namespace
{
/** The most frames a compressed stem of this many bytes can decode to: more than any of these
    formats' smallest coded units give per byte (a FLAC frame of 65535 frames takes at least 8
    bytes, a Vorbis packet of at most 4096 frames at least 2, an MP3 frame of 1152 frames at least
    its 4-byte header). A bound only against absurd streams: real files stay far below it. */
juce::int64 compressedFrameBound (const juce::AudioFormat& format, juce::int64 fileBytes)
{
    const auto name = format.getFormatName();
    const juce::int64 framesPerByte = name.startsWithIgnoreCase ("MP3")   ? 1152 / 4
                                      : name.startsWithIgnoreCase ("Ogg") ? 4096 / 2
                                                                          : 65536 / 8;
    return fileBytes > std::numeric_limits<juce::int64>::max() / framesPerByte ? std::numeric_limits<juce::int64>::max()
                                                                               : fileBytes * framesPerByte;
}

/** The formats whose samples JUCE reads straight from the file, at the depth the header states. */
bool isUncompressed (juce::AudioFormat& format)
{
    return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
}

/** Whether JUCE's WAV or AIFF reader can read the reader's frames: it reads through a buffer of
    5,760 bytes, a whole number of frames at a time, and a larger frame (thousands of channels,
    which only a damaged header states) has each read go round for ever without a frame. */
bool framesFitJuceReadBuffer (const juce::AudioFormatReader& reader) noexcept
{
    return (juce::int64) reader.numChannels * reader.bitsPerSample / 8 <= 480 * 3 * 4;
}

/** A read buffer that notes where it was last sent. */
class NotingBufferedInput final : public juce::BufferedInputStream
{
public:
    using BufferedInputStream::BufferedInputStream;

    bool setPosition (juce::int64 newPosition) override
    {
        lastSet = newPosition;
        return BufferedInputStream::setPosition (newPosition);
    }

    juce::int64 lastSet = -1;
};

/** The frames an uncompressed file can hold, whatever its header claims: every pass reads a stem
    to its length, and a damaged header (2 GB claimed over a file of 1 MB) would otherwise have
    each read gigabytes of silence. The data holds the whole frames between its start and the end
    of the file. JUCE's readers keep where the data starts to themselves, but a read of the first
    frame goes there. */
juce::int64 framesTheFileCanHold (juce::AudioFormatReader& reader, NotingBufferedInput& in, juce::int64 fileBytes)
{
    const auto bytesPerFrame = juce::jmax ((juce::int64) 1, (juce::int64) reader.numChannels * reader.bitsPerSample / 8);
    int first = 0;
    int* const firstChannel[] = { &first };
    in.lastSet = -1;

    if (reader.lengthInSamples > 0 && reader.read (firstChannel, 1, 0, 1, false) && in.lastSet >= 0)
        return juce::jmin (reader.lengthInSamples, juce::jmax ((juce::int64) 0, fileBytes - in.lastSet) / bytesPerFrame);

    // Without it, the header's bytes count as data too.
    return fileBytes / bytesPerFrame;
}

/** Whether stems of the format are read through a decoder of ours, which finds their end by
    reading (FLAC and Ogg Vorbis). */
bool isDecodedHere (juce::AudioFormat& format)
{
    return dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr || dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr;
}
} // namespace

std::unique_ptr<FiniteSampleReader> openStemReader (const juce::File& file, const StemDecodeIndex* index)
{
    const auto opened = tanvo::platform::ReadableFile::open (file);
    return opened != nullptr ? openStemReader (opened, file, index) : nullptr;
}

std::unique_ptr<FiniteSampleReader> openStemReader (const std::shared_ptr<const tanvo::platform::ReadableFile>& opened,
                                                    const juce::File& file, const StemDecodeIndex* index, juce::String* refusal)
{
    // What AudioFormatManager::createReaderFor (file) opens, the first format taking the file's
    // extension that reads it, through a read buffer (see stemReadBufferBytes).
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        // A stem of these ends where its decoder stops, whatever the file states; a file they
        // cannot read (a chain of streams that differ included) is no such stem.
        if (isDecodedHere (*format))
        {
            std::unique_ptr<juce::AudioFormatReader> decoded { dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr
                                                                   ? openFlacStem (opened, index)
                                                                   : openOggVorbisStem (opened, index) };

            if (decoded != nullptr)
                return std::make_unique<FiniteSampleReader> (std::move (decoded), compressedFrameBound (*format, opened->size()), opened);

            continue;
        }

        auto buffered = std::make_unique<NotingBufferedInput> (new tanvo::platform::ReadableFileStream (opened), stemReadBufferBytes, true);
        auto& in = *buffered;
        std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (buffered.release(), true) };

        // Samples narrower than their containers are read from them; any other depth or
        // container that JUCE's WAV or AIFF reader would misread, or does not read, is refused
        // with what it is.
        if (isUncompressed (*format))
        {
            auto samples = readPcmSamples (opened, reader.get());

            if (samples.contained != nullptr)
                return std::make_unique<FiniteSampleReader> (std::move (samples.contained), std::numeric_limits<juce::int64>::max(), opened);

            if (samples.refused)
            {
                if (refusal != nullptr)
                    *refusal = samples.refusal;

                return nullptr;
            }
        }

        if (reader != nullptr && (! isUncompressed (*format) || framesFitJuceReadBuffer (*reader)))
        {
            const auto held = isUncompressed (*format) ? framesTheFileCanHold (*reader, in, opened->size())
                                                       : compressedFrameBound (*format, opened->size());
            return std::make_unique<FiniteSampleReader> (std::move (reader), held, opened);
        }
    }

    return nullptr;
}

juce::String cannotReadMessage (const juce::File& stem, const juce::String& reason)
{
    return "Cannot read " + tanvo::platform::displayFileName (stem) + (reason.isNotEmpty() ? ": " + reason : juce::String());
}

namespace
{
/** Lead first, then the others in order; each slot named after its file. */
void layOutSlots (StemSet& set, int leadIndex)
{
    const auto n = set.size();
    set.stemOfSlot.clear();
    set.stemOfSlot.push_back (leadIndex);

    for (int i = 0; i < n; ++i)
        if (i != leadIndex)
            set.stemOfSlot.push_back (i);

    auto& layout = set.layout;
    layout = SlotChannelLayout();
    layout.channelStart.fill (-1);

    for (int s = 0; s < n; ++s)
    {
        const auto& stem = set.inSlot (s);
        layout.channelStart[(size_t) s] = layout.totalChannels;
        layout.channelCount[(size_t) s] = stem.channels;
        layout.slotNames[(size_t) s] = tanvo::platform::displayFileNameWithoutExtension (stem.file);
        layout.sourceFormat[(size_t) s] = stem.reader->usesFloatingPointData ? -(int) stem.reader->bitsPerSample
                                                                             : (int) stem.reader->bitsPerSample;
        layout.totalChannels += stem.channels;
    }

    layout.leadSlot = 0;
    layout.leadChannelStart = 0;
    layout.leadChannelCount = layout.channelCount[0];
}
} // namespace

bool openStems (const juce::Array<juce::File>& files, int leadIndex, StemSet& out, juce::String& message,
                const ProgressReporter& report)
{
    const auto n = files.size();

    if (n < 1 || n > maxStems)
    {
        message = "Choose from 1 to " + juce::String (maxStems) + " audio stems";
        return false;
    }

    if ((unsigned int) leadIndex >= (unsigned int) n)
    {
        message = "Choose a lead stem";
        return false;
    }

    out.stems.clear();
    out.stems.resize ((size_t) n);
    out.rate = 0.0;

    for (int i = 0; i < n; ++i)
    {
        auto& stem = out.stems[(size_t) i];
        stem.file = files[i];
        // Opened once, never waiting (a pipe at the name is refused), and read only through this
        // handle: the name may name something else by the next look.
        stem.source = tanvo::platform::ReadableFile::open (stem.file);
        juce::String refusal;

        if (stem.source != nullptr)
            stem.reader = openStemReader (stem.source, stem.file, nullptr, &refusal);

        // The rate sizes every window and segment read later, so a header claiming an absurd rate
        // would drive allocations far beyond the file itself; such a stem counts as unreadable.
        if (stem.reader == nullptr || stem.reader->numChannels == 0 || stem.reader->lengthInSamples < 1
            || ! (stem.reader->sampleRate >= 8000.0 && stem.reader->sampleRate <= 768000.0))
        {
            message = cannotReadMessage (stem.file, refusal);
            return false;
        }

        stem.channels = juce::jlimit (1, 2, (int) stem.reader->numChannels);
        stem.length = stem.reader->lengthInSamples;

        if (i == 0)
            out.rate = stem.reader->sampleRate;
        else if (std::abs (stem.reader->sampleRate - out.rate) > 0.5)
        {
            message = "All stems must use the same sample rate";
            return false;
        }

        report (0.05 * (i + 1) / n, "LOADING FILES " + juce::String (i + 1) + "/" + juce::String (n));
    }

    layOutSlots (out, leadIndex);
    return true;
}

std::shared_ptr<const StemDecodeIndex> Stem::decodeIndex() const
{
    const auto* decoder = reader != nullptr ? reader->getDecoder() : nullptr;
    return decoder != nullptr ? decoder->decodeIndex() : nullptr;
}

bool readStem (Stem& stem, juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
{
    if (count <= 0)
        return true;

    if (const auto* kept = stem.keptAudio())
    {
        // The frames the reader gave when they were kept, and silence outside the stem.
        const auto first = juce::jmax (start, (juce::int64) 0);
        const auto inside = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, juce::jmin (start + count, stem.length) - first);
        const auto before = inside > 0 ? (int) (first - start) : count;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto source = juce::jmin (c, kept->getNumChannels() - 1);
            buffer.clear (c, 0, before);

            if (inside > 0)
                buffer.copyFrom (c, before, *kept, source, (int) first, inside);

            buffer.clear (c, before + inside, count - before - inside);
        }

        return true;
    }

    const auto ok = stem.reader->read (&buffer, 0, count, start, true, true);

    // Written only when it changes: once known, other stems' threads read the length while this
    // stem is read on.
    if (stem.reader->isLengthKnown() && stem.length != stem.reader->lengthInSamples)
        stem.length = stem.reader->lengthInSamples;

    return ok;
}

int readStemInOrder (Stem& stem, juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
{
    if (! readStem (stem, buffer, start, count))
        return -1;

    return stem.lengthKnown() ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, stem.length - start) : count;
}

bool readRestInOrder (Stem& stem, juce::int64 from, int blockFrames, const StemBlockPass& pass, std::atomic<float>& done)
{
    stem.work.setSize (stem.channels, blockFrames);

    for (auto position = from;;)
    {
        const auto count = stem.nextBlockFrames (position, blockFrames);

        if (count <= 0)
            return true;

        auto& block = stem.work.audio();
        const auto got = readStemInOrder (stem, block, position, count);

        if (got < 0)
            return false;

        pass (block, got, position);
        position += got;
        done = (float) stem.reader->fractionRead (position);
    }
}

juce::String silencedSamplesNote (const StemSet& set)
{
    juce::StringArray names;

    for (const auto& stem : set.stems)
        if (stem.reader != nullptr && stem.reader->getReplacedSampleCount() > 0)
            names.add (tanvo::platform::displayFileName (stem.file));

    return names.isEmpty() ? juce::String()
                           : "; non-finite samples read as silence in " + names.joinIntoString (", ");
}
} // namespace tanvo::analysis
