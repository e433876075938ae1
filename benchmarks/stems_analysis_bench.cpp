// Time of a stems analysis for 1, 5 and 10 stems of 3 minutes with 100 hits and of 10 minutes
// with 120 hits (48 kHz, 24-bit WAV and FLAC), beside the time to read the same files once through
// JUCE's readers; the ratio is analysis / read. The stems are generated once into
// /tmp/tanvo-stems-bench and reused by later runs. Prints figures only.
//
// Usage: stems_analysis_bench [max-minutes] [wav|flac]   (e.g. 3 wav for the 3-minute WAV sets only)

#include "processor/TanvoAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** One microphone of a performance of evenly spaced hits in ten rising layers, written in
    blocks so that a 10-minute stem never sits in memory whole. */
bool writeStem (const juce::File& file, int minutes, int hitsPerStem, int stemIndex)
{
    if (file.existsAsFile() && file.getSize() > 0)
        return true;

    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto partial = file.withFileExtension (file.getFileExtension() + ".part");
    partial.deleteFile();
    auto stream = partial.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();

    const auto frames = (juce::int64) minutes * 60 * (juce::int64) rate;
    const auto spacing = frames / (hitsPerStem + 1);
    const auto delay = stemIndex * 48;
    const auto gain = 1.0f / (1.0f + 0.3f * (float) stemIndex);
    juce::Random random (stemIndex + 1);
    juce::AudioBuffer<float> block (1, 65536);

    for (juce::int64 start = 0; start < frames; start += block.getNumSamples())
    {
        const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), frames - start);
        auto* data = block.getWritePointer (0);

        for (int i = 0; i < count; ++i)
        {
            const auto frame = start + i;
            auto value = 3.0e-4f * (random.nextFloat() * 2.0f - 1.0f);
            const auto sinceHit = (frame - delay) % spacing;
            const auto hit = (frame - delay) / spacing;

            if (frame >= delay && hit >= 1 && hit <= hitsPerStem && sinceHit < (juce::int64) rate)
            {
                const auto layer = (hit - 1) * 10 / hitsPerStem;
                const auto level = 0.02f * std::pow (1.4f, (float) layer) * gain;
                const auto t = (double) sinceHit;
                value += (float) (level * std::exp (-t / (0.06 * rate)) * std::cos (2.0 * juce::MathConstants<double>::pi * 180.0 * t / rate));
            }

            data[i] = value;
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return false;
    }

    writer.reset();
    return partial.moveFileTo (file);
}

double readOnce (const juce::Array<juce::File>& files)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto start = std::chrono::steady_clock::now();
    juce::AudioBuffer<float> block (2, 65536);
    double checksum = 0.0;

    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        for (juce::int64 position = 0; reader != nullptr && position < reader->lengthInSamples; position += 65536)
        {
            const auto count = (int) juce::jmin ((juce::int64) 65536, reader->lengthInSamples - position);
            reader->read (&block, 0, count, position, true, true);
            checksum += block.getSample (0, 0);
        }
    }

    const auto elapsed = secondsSince (start);
    return checksum > 1.0e30 ? -1.0 : elapsed;   // keep the reads from being optimised away
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto maxMinutes = argc > 1 ? std::atoi (argv[1]) : 10;
    const juce::String onlyFormat = argc > 2 ? argv[2] : "";
    const auto folder = juce::File ("/tmp/tanvo-stems-bench");
    folder.createDirectory();

    std::printf ("%-6s %-6s %-6s %-6s %12s %12s %8s %s\n", "format", "min", "hits", "stems", "analysis s", "read once s", "ratio", "result");

    struct Set { int minutes; int hits; };

    for (const auto* extension : { "wav", "flac" })
    {
        if (onlyFormat.isNotEmpty() && onlyFormat != extension)
            continue;

        for (const auto set : { Set { 3, 100 }, Set { 10, 120 } })
        {
            const auto minutes = set.minutes;

            if (minutes > maxMinutes)
                continue;

            for (const auto stems : { 1, 5, 10 })
            {
                juce::Array<juce::File> files;

                for (int i = 0; i < stems; ++i)
                {
                    const auto file = folder.getChildFile ("stem" + juce::String (i) + "_" + juce::String (minutes) + "min_"
                                                           + juce::String (set.hits) + "hits." + extension);

                    if (! writeStem (file, minutes, set.hits, i))
                    {
                        std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
                        return 1;
                    }

                    files.add (file);
                }

                // Best of a few alternating runs of each side, so that a busy moment of a shared
                // machine weighs on neither alone.
                const auto runs = minutes <= 3 ? 3 : 1;
                auto readSeconds = 1.0e30, analysisSeconds = 1.0e30;
                auto ok = false;
                juce::String message;

                for (int run = 0; run < runs; ++run)
                {
                    readSeconds = juce::jmin (readSeconds, readOnce (files));

                    TanvoAudioProcessor processor;
                    TanvoAudioProcessor::OfflineImportAnalysis analysis;
                    const auto start = std::chrono::steady_clock::now();
                    ok = processor.analyseStems (files, 0, analysis, message, {});
                    analysisSeconds = juce::jmin (analysisSeconds, secondsSince (start));
                }

                std::printf ("%-6s %-6d %-6d %-6d %12.2f %12.2f %8.2f %s\n", extension, minutes, set.hits, stems, analysisSeconds, readSeconds,
                             readSeconds > 0.0 ? analysisSeconds / readSeconds : 0.0,
                             ok ? message.toRawUTF8() : ("FAILED: " + message).toRawUTF8());
                std::fflush (stdout);
            }
        }
    }

    return 0;
}
