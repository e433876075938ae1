#include "analysis/StemReading.h"

namespace tanvo::analysis
{
namespace
{
/** What AudioFormatManager::createReaderFor (file) opens, the first format taking the file's
    extension that reads it, through a read buffer: the readers fetch a few kilobytes at a time,
    and each fetch would otherwise be a system call. A quarter of a megabyte makes those calls
    rare; more only adds fresh memory that every open of a stem must touch. */
std::unique_ptr<juce::AudioFormatReader> openBufferedReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    constexpr int readBufferBytes = 1 << 18;

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        if (auto in = file.createInputStream())
        {
            auto buffered = std::make_unique<juce::BufferedInputStream> (in.release(), readBufferBytes, true);

            if (auto* reader = format->createReaderFor (buffered.release(), true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}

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
        layout.slotNames[(size_t) s] = stem.file.getFileNameWithoutExtension();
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

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    out.stems.clear();
    out.stems.resize ((size_t) n);
    out.rate = 0.0;

    for (int i = 0; i < n; ++i)
    {
        auto& stem = out.stems[(size_t) i];
        stem.file = files[i];
        auto opened = openBufferedReader (formats, stem.file);

        if (opened != nullptr)
            stem.reader = std::make_unique<FiniteSampleReader> (std::move (opened));

        // The rate sizes every window and segment read later, so a header claiming an absurd rate
        // would drive allocations far beyond the file itself; such a stem counts as unreadable.
        if (stem.reader == nullptr || stem.reader->numChannels == 0 || stem.reader->lengthInSamples < 1
            || ! (stem.reader->sampleRate >= 8000.0 && stem.reader->sampleRate <= 768000.0))
        {
            message = "Cannot read " + stem.file.getFileName();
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

    return stem.reader->read (&buffer, 0, count, start, true, true);
}

juce::String silencedSamplesNote (const StemSet& set)
{
    juce::StringArray names;

    for (const auto& stem : set.stems)
        if (stem.reader != nullptr && stem.reader->getReplacedSampleCount() > 0)
            names.add (stem.file.getFileName());

    return names.isEmpty() ? juce::String()
                           : "; non-finite samples read as silence in " + names.joinIntoString (", ");
}
} // namespace tanvo::analysis
