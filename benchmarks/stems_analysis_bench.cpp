// Time of a stems analysis for 1, 5 and 10 stems of 3 minutes with 100 hits and of 10 minutes
// with 120 hits (48 kHz, 24-bit WAV and FLAC), beside the time to read the same files once through
// JUCE's readers; the ratio is analysis / read, the cpu ratio the same for processor time (all
// threads). The stems are generated once into /tmp/tanvo-stems-bench and reused by later runs.
// Prints figures only.
//
// Usage: stems_analysis_bench [max-minutes] [wav|flac]   (e.g. 3 wav for the 3-minute WAV sets only)
//        stems_analysis_bench dump <file>   writes every field of analyses and imports of the 3-minute
//                                           sets, to compare two builds byte for byte
//        stems_analysis_bench repeat <stems> <wav|flac> <runs>   analyses the 3-minute set of that many
//                                           stems again and again (for a profiler), printing each time
//        stems_analysis_bench long-leads [runs]   a lone lead of 25 minutes (stereo, 120 hits) as WAV,
//                                           FLAC (also with no length in its header, as a streaming
//                                           recorder writes it, and after an ID3v2 tag) and Ogg
//                                           Vorbis, and of 2 hours (mono FLAC): each analysis in a
//                                           process of its own, its peak and final resident memory,
//                                           time and the times the audio was decoded; the peak ratio
//                                           is against the WAV lead's
//        stems_analysis_bench kept-lead [runs] [reference-bench]   a lone lead of 20 minutes (stereo
//                                           FLAC, 120 hits), which is kept in memory: each analysis in
//                                           a process of its own, its wall and processor time (user +
//                                           system, all threads); with the stems_analysis_bench of
//                                           another build (which has long-lead-run as this one prints
//                                           it), its runs in turn with this build's, printed beside them
//        stems_analysis_bench long-lead-run <file> [dump-file]   one such analysis (and its fields)

#include "analysis/StemDecoders.h"
#include "processor/TanvoAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Processor time of the whole process (every thread), in seconds: on a busy shared machine the
    work done says more than the time waited. */
double processorSeconds()
{
    return (double) std::clock() / (double) CLOCKS_PER_SEC;
}

/** Processor time of the whole process so far, user and system, in seconds, as the system
    accounts it. */
double userAndSystemSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** One microphone of a performance of evenly spaced hits in ten rising layers, written in
    blocks so that a 10-minute stem never sits in memory whole. */
bool writeStem (const juce::File& file, int minutes, int hitsPerStem, int stemIndex, int channels = 1, int bits = 24)
{
    if (file.existsAsFile() && file.getSize() > 0)
        return true;

    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (file.hasFileExtension ("ogg"))
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto partial = file.withFileExtension (file.getFileExtension() + ".part");
    partial.deleteFile();
    auto stream = partial.createOutputStream();

    if (stream == nullptr)
        return false;

    // Ogg Vorbis at about 128 kbit/s; FLAC at its fastest level, as before.
    const auto quality = file.hasFileExtension ("ogg") ? 4 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, quality));

    if (writer == nullptr)
        return false;

    stream.release();

    const auto frames = (juce::int64) minutes * 60 * (juce::int64) rate;
    const auto spacing = frames / (hitsPerStem + 1);
    const auto delay = stemIndex * 48;
    const auto gain = 1.0f / (1.0f + 0.3f * (float) stemIndex);
    juce::Random random (stemIndex + 1);
    juce::AudioBuffer<float> block (channels, 65536);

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

        // Further channels: the first one quieter, a few frames later.
        for (int c = 1; c < channels; ++c)
            for (int i = count - 1; i >= 0; --i)
                block.setSample (c, i, 0.7f * (i >= 7 * c ? data[i - 7 * c] : 0.0f));

        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return false;
    }

    writer.reset();
    return partial.moveFileTo (file);
}

double readOnce (const juce::Array<juce::File>& files, double& cpuSeconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processorSeconds();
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
    cpuSeconds = processorSeconds() - cpuStart;
    return checksum > 1.0e30 ? -1.0 : elapsed;   // keep the reads from being optimised away
}

juce::String exact (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a", value);
    return text;
}

/** FNV-1a of bytes, in hex. */
juce::String hashOfBytes (const void* data, size_t bytes)
{
    juce::uint64 hash = 14695981039346656037ull;

    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ static_cast<const juce::uint8*> (data)[i]) * 1099511628211ull;

    return juce::String::toHexString ((juce::int64) hash);
}

template <typename Values>
juce::String hashOfFloats (const Values& values)
{
    return hashOfBytes (values.data(), values.size() * sizeof (values[0]));
}

void dumpAnalysis (juce::FileOutputStream& out, const TanvoAudioProcessor::OfflineImportAnalysis& a, const juce::String& message)
{
    out << "message " << message << "\n";
    out << "lead " << a.leadFileIndex << " V " << a.velocityColumns << " R " << a.roundRobinRows << " raw " << a.rawCandidateCount
        << " retrigger " << a.automaticRetriggerMs << " confidence " << exact (a.layoutConfidence) << " floor "
        << exact (a.leadNoiseFloorGain) << " rate " << exact (a.sampleRate) << " length " << a.leadLengthSamples << "\n";

    for (int c = 0; c < tanvo::maxColumns; ++c)
        out << "column " << c << " " << exact (a.velocityImpactMinimum[(size_t) c]) << " " << exact (a.velocityImpactMaximum[(size_t) c])
            << " " << exact (a.velocityNormalizationGainDb[(size_t) c]) << "\n";

    for (const auto& hit : a.hits)
        out << "hit " << hit.sourceSample << " " << exact (hit.timeSeconds) << " " << exact (hit.peakDb) << " " << exact (hit.dynamicsDb)
            << " " << exact (hit.linkedPeakDb) << " " << exact (hit.attackMass80Db) << " " << exact (hit.impactScore) << " "
            << hit.velocityColumn << " " << hit.roundRobinRow << " " << (int) hit.included << (int) hit.excludedByUser
            << (int) hit.automaticExtra << (int) hit.manualAssignment << "\n";

    for (const auto& overview : a.stemOverviews)
        out << "overview " << overview.name << " " << exact (overview.lengthSeconds) << " " << overview.channels << " "
            << (int) overview.valid << " " << hashOfFloats (overview.minima) << " " << hashOfFloats (overview.maxima) << "\n";
}

void dumpLibrary (juce::FileOutputStream& out, TanvoAudioProcessor& p, const juce::String& message)
{
    out << "message " << message << "\n";
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    out << "matrix " << p.getColumnCount() << " x " << p.rows.load() << "\n";

    for (int i = 0; i < tanvo::cellCount; ++i)
        out << p.cellTable[i] << (i + 1 < tanvo::cellCount ? " " : "\n");

    for (int s = 0; s < tanvo::maxSlots; ++s)
        out << "noise " << s << " " << exact (p.offlineNoise[(size_t) s].load()) << "\n";

    out << "retrigger " << p.offlineRetrigger.load() << "\n";

    for (const auto& sample : p.samples)
    {
        const auto& audio = sample.audio.get();
        juce::MemoryBlock bytes;

        for (int c = 0; c < audio.getNumChannels(); ++c)
            bytes.append (audio.getReadPointer (c), (size_t) audio.getNumSamples() * sizeof (float));

        out << "sample " << sample.sourceOrder << " " << audio.getNumChannels() << "x" << audio.getNumSamples() << " "
            << hashOfBytes (bytes.getData(), bytes.getSize()) << " " << exact (sample.peak) << " " << exact (sample.rms) << " "
            << sample.appliedOffsetSamples << " " << sample.sourceZeroStartSample << " " << exact (sample.layerNormalizationGain) << " "
            << hashOfFloats (sample.slotPeaks) << " " << hashOfFloats (sample.slotRms) << " " << hashOfFloats (sample.slotAppliedEndSamples)
            << " " << hashOfFloats (sample.slotDetectedEndSamples) << " " << hashOfFloats (sample.slotAppliedFadeOutSamples) << "\n";
    }
}

/** Analyses (lead first and lead 3) and imports (automatic and of the analysis) of each 3-minute
    set, written field by field. */
int dumpResults (const juce::File& folder, const juce::File& target)
{
    target.deleteFile();
    juce::FileOutputStream out (target);

    // A mixed set beside the plain ones: stereo, mono FLAC and stereo float stems of 1 minute.
    juce::Array<juce::File> mixed { folder.getChildFile ("mixed0_stereo24.wav"), folder.getChildFile ("mixed1_mono.flac"),
                                    folder.getChildFile ("mixed2_stereo32.wav") };

    if (! writeStem (mixed[0], 1, 40, 0, 2, 24) || ! writeStem (mixed[1], 1, 40, 1, 1, 24) || ! writeStem (mixed[2], 1, 40, 2, 2, 32))
        return 1;

    struct DumpSet { juce::String name; juce::Array<juce::File> files; };
    std::vector<DumpSet> sets;

    for (const auto* extension : { "wav", "flac" })
    {
        for (const auto stems : { 1, 5, 10 })
        {
            DumpSet set { juce::String (extension) + " " + juce::String (stems), {} };

            for (int i = 0; i < stems; ++i)
            {
                const auto file = folder.getChildFile ("stem" + juce::String (i) + "_3min_100hits." + extension);

                if (! writeStem (file, 3, 100, i))
                    return 1;

                set.files.add (file);
            }

            sets.push_back (set);
        }
    }

    sets.push_back ({ "mixed 3", mixed });

    for (const auto& set : sets)
    {
        const auto& files = set.files;

        // Lead 0 and 2 with measured floors, lead 0 with a manual floor.
        for (const auto run : { 0, 2, -1 })
        {
            const auto lead = juce::jmax (0, run);
            const auto manual = run < 0;

            if (lead >= files.size())
                continue;

            auto withFloor = [manual] (TanvoAudioProcessor& p)
            {
                p.requestedSettings.manualNoiseFloorEnabled = manual;
                p.requestedSettings.manualNoiseFloorDb = -66.0f;
            };

            out << "== " << set.name << " lead " << lead << (manual ? " manual floor" : "") << "\n";
            TanvoAudioProcessor processor;
            withFloor (processor);
            TanvoAudioProcessor::OfflineImportAnalysis analysis;
            juce::String message;
            const auto analysed = processor.analyseStems (files, lead, analysis, message, {});
            out << "analysed " << (int) analysed << "\n";
            dumpAnalysis (out, analysis, message);

            TanvoAudioProcessor automatic;
            withFloor (automatic);
            out << "automatic " << (int) automatic.importStems (files, lead, message, {}, nullptr, nullptr) << "\n";
            dumpLibrary (out, automatic, message);

            if (analysed)
            {
                TanvoAudioProcessor reviewed;
                withFloor (reviewed);
                out << "reviewed " << (int) reviewed.importStems (files, lead, message, {}, nullptr, &analysis) << "\n";
                dumpLibrary (out, reviewed, message);
            }

            out.flush();
        }
    }

    return 0;
}
/** Analyses the 3-minute set of the first `stems` stems `runs` times, printing each run's time. */
int repeatAnalysis (const juce::File& folder, int stems, const juce::String& extension, int runs)
{
    juce::Array<juce::File> files;

    for (int i = 0; i < juce::jlimit (1, 10, stems); ++i)
    {
        const auto file = folder.getChildFile ("stem" + juce::String (i) + "_3min_100hits." + extension);

        if (! writeStem (file, 3, 100, i))
            return 1;

        files.add (file);
    }

    for (int run = 0; run < runs; ++run)
    {
        TanvoAudioProcessor processor;
        TanvoAudioProcessor::OfflineImportAnalysis analysis;
        juce::String message;
        const auto start = std::chrono::steady_clock::now();
        const auto ok = processor.analyseStems (files, 0, analysis, message, {});
        std::printf ("%.4f s %s\n", secondsSince (start), ok ? "" : message.toRawUTF8());
    }

    return 0;
}

/** A figure of this process's memory from /proc/self/status (VmHWM the peak so far, VmRSS now), in MB. */
double residentMegabytes (const char* field)
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

    return 0.0;
}

/** One analysis of a lone lead in this process, printed as: seconds, processor seconds (user and
    system, every thread), times its audio was decoded, peak and final resident MB, result; with a
    target, the analysis is written there field by field too (to compare two builds). */
int analyseLongLead (const juce::File& file, const juce::File& target)
{
    TanvoAudioProcessor processor;
    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    juce::String message;
    const auto decodedBefore = tanvo::analysis::framesDecodedByStemDecoders();
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = userAndSystemSeconds();
    const auto ok = processor.analyseStems ({ file }, 0, analysis, message, {});
    const auto seconds = secondsSince (start);
    const auto cpu = userAndSystemSeconds() - cpuStart;
    const auto decoded = tanvo::analysis::framesDecodedByStemDecoders() - decodedBefore;
    const auto decodes = analysis.leadLengthSamples > 0 ? (double) decoded / (double) analysis.leadLengthSamples : 0.0;
    std::printf ("%.3f %.3f %.3f %.1f %.1f %s\n", seconds, cpu, decodes, residentMegabytes ("VmHWM"), residentMegabytes ("VmRSS"),
                 ok ? "ok" : ("FAILED: " + message).toRawUTF8());

    if (target != juce::File())
    {
        target.deleteFile();
        juce::FileOutputStream out (target);
        dumpAnalysis (out, analysis, message);
    }

    return ok ? 0 : 1;
}

/** A copy of a FLAC lead as other writers leave it: with no length in its stream header (a
    recorder that streamed it), or after an ID3v2 tag (as some taggers put it). */
bool writeLeadVariant (const juce::File& flac, const juce::File& target, bool id3v2Tag)
{
    if (target.existsAsFile() && target.getSize() > 0)
        return true;

    const auto partial = target.withFileExtension (target.getFileExtension() + ".part");
    partial.deleteFile();

    {
        juce::FileOutputStream out (partial);
        juce::FileInputStream in (flac);

        if (! out.openedOk() || ! in.openedOk())
            return false;

        if (id3v2Tag)
        {
            // An ID3v2.4 tag of 4096 bytes (its size in 7-bit bytes), all padding.
            const juce::uint8 header[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0x20, 0 };
            out.write (header, sizeof (header));
            out.writeRepeatedByte (0, 4096);
        }

        const auto streamStart = out.getPosition();

        if (out.writeFromInputStream (in, -1) != flac.getSize())
            return false;

        // The stream header's frame count (36 bits from the low half of its 14th byte): 0.
        if (! id3v2Tag)
        {
            juce::uint8 count[5] = {};
            in.setPosition (8 + 13);
            in.read (count, 5);
            count[0] &= 0xf0;
            std::fill (count + 1, count + 5, (juce::uint8) 0);

            if (! out.setPosition (streamStart + 8 + 13) || ! out.write (count, 5))
                return false;
        }

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return partial.moveFileTo (target);
}

/** The figures one analysis in a fresh process of this program printed. */
struct ChildRun
{
    double seconds = 0.0, cpu = 0.0, decodes = 0.0, peak = 0.0, after = 0.0;
    juce::String result;
};

/** One long-lead-run of this program, or of another build's stems_analysis_bench. */
ChildRun analyseInChild (const juce::File& file, juce::String program = {})
{
    if (program.isEmpty())
        program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    const auto command = "'" + program + "' long-lead-run '" + file.getFullPathName() + "'";
    std::string text;

    if (auto* child = popen (command.toRawUTF8(), "r"))
    {
        char buffer[512];

        while (std::fgets (buffer, sizeof (buffer), child) != nullptr)
            text += buffer;

        pclose (child);
    }

    ChildRun run;
    char result[400] = {};

    if (std::sscanf (text.c_str(), "%lf %lf %lf %lf %lf %399[^\n]", &run.seconds, &run.cpu, &run.decodes, &run.peak, &run.after, result) < 6)
        std::snprintf (result, sizeof (result), "child failed");

    run.result = result;
    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** Analyses of long lone leads, each in a fresh process of this program, the cases taken in turn
    run after run; prints each figure's median and the peak beside the WAV lead's. */
int longLeads (const juce::File& folder, int runs)
{
    struct Case
    {
        const char* name;
        const char* file;
        int minutes, channels;
        int variant = 0; // of the 25-minute FLAC lead: 1 no length stated, 2 after an ID3v2 tag
        std::vector<double> seconds {}, decodes {}, peak {}, after {};
        juce::String result {};
    };

    std::vector<Case> cases { { "WAV 25 min stereo", "lead_25min_stereo.wav", 25, 2 },
                              { "FLAC 25 min stereo", "lead_25min_stereo.flac", 25, 2 },
                              { "FLAC no length", "lead_25min_stereo_nolength.flac", 25, 2, 1 },
                              { "FLAC after ID3v2", "lead_25min_stereo_id3v2.flac", 25, 2, 2 },
                              { "Ogg 25 min stereo", "lead_25min_stereo.ogg", 25, 2 },
                              { "FLAC 2 h mono", "lead_120min_mono.flac", 120, 1 } };

    folder.createDirectory();

    for (int run = 0; run < runs; ++run)
    {
        for (auto& c : cases)
        {
            const auto file = folder.getChildFile (c.file);
            const auto flac = folder.getChildFile ("lead_25min_stereo.flac");
            const auto written = c.variant == 0 ? writeStem (file, c.minutes, 120, 0, c.channels, 24)
                                                : writeStem (flac, c.minutes, 120, 0, c.channels, 24) && writeLeadVariant (flac, file, c.variant == 2);

            if (! written)
            {
                std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            const auto figures = analyseInChild (file);
            c.seconds.push_back (figures.seconds);
            c.decodes.push_back (figures.decodes);
            c.peak.push_back (figures.peak);
            c.after.push_back (figures.after);
            c.result = figures.result;
        }
    }

    const auto wavPeak = median (cases.front().peak);
    std::printf ("%-20s %10s %8s %10s %10s %14s  %s\n", "lead (120 hits)", "analysis s", "decodes", "peak MB", "peak/WAV", "resident after",
                 "result");

    // The peak beside the WAV lead's for the leads of the same audio.
    for (const auto& c : cases)
    {
        const auto sameAudio = c.minutes == cases.front().minutes && c.channels == cases.front().channels;
        const auto ratio = sameAudio && wavPeak > 0.0 ? juce::String (median (c.peak) / wavPeak, 2) : juce::String ("-");
        std::printf ("%-20s %10.2f %8.2f %10.1f %10s %14.1f  %s\n", c.name, median (c.seconds), median (c.decodes), median (c.peak),
                     ratio.toRawUTF8(), median (c.after), c.result.toRawUTF8());
    }

    std::printf ("medians of %d runs; decodes: frames decoded over the lead's frames (0 for WAV, which is not decoded)\n", runs);
    return 0;
}

/** Analyses of a lead short enough to be kept in memory (20 minutes of stereo FLAC), each in a
    fresh process of this program; prints the median wall and processor time. With another build's
    stems_analysis_bench (of a version to compare with; it must have this one's long-lead-run),
    that build's runs alternate with this one's and are printed beside them, with the median of
    the ratios run pair by run pair. */
int keptLead (const juce::File& folder, int runs, const juce::String& reference)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("lead_20min_stereo.flac");

    if (! writeStem (file, 20, 120, 0, 2, 24))
    {
        std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    struct Build
    {
        juce::String name, program;
        std::vector<double> seconds {}, cpu {}, peak {};
        juce::String result {};
    };

    std::vector<Build> builds { { "this build", {} } };

    if (reference.isNotEmpty())
        builds.push_back ({ "reference", reference });

    std::vector<double> cpuRatios, wallRatios;

    for (int run = 0; run < runs; ++run)
    {
        for (auto& build : builds)
        {
            const auto figures = analyseInChild (file, build.program);
            build.seconds.push_back (figures.seconds);
            build.cpu.push_back (figures.cpu);
            build.peak.push_back (figures.peak);
            build.result = figures.result;
            std::printf ("run %d, %s: wall %.2f s, cpu %.2f s\n", run + 1, build.name.toRawUTF8(), figures.seconds, figures.cpu);
            std::fflush (stdout);
        }

        if (builds.size() > 1 && builds[1].cpu.back() > 0.0 && builds[1].seconds.back() > 0.0)
        {
            cpuRatios.push_back (builds[0].cpu.back() / builds[1].cpu.back());
            wallRatios.push_back (builds[0].seconds.back() / builds[1].seconds.back());
        }
    }

    std::printf ("%-32s %8s %8s %10s  %s\n", "FLAC 20 min stereo (120 hits)", "wall s", "cpu s", "peak MB", "result");

    for (const auto& build : builds)
        std::printf ("%-32s %8.2f %8.2f %10.1f  %s\n", build.name.toRawUTF8(), median (build.seconds), median (build.cpu), median (build.peak),
                     build.result.toRawUTF8());

    if (! cpuRatios.empty())
        std::printf ("%-32s %8.2f %8.2f\n", "this / reference, pair by pair", median (wallRatios), median (cpuRatios));

    std::printf ("medians of %d runs; cpu: user + system time of the analysis, every thread\n", runs);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 2 && juce::String (argv[1]) == "dump")
        return dumpResults (juce::File ("/tmp/tanvo-stems-bench"), juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (argc > 2 && juce::String (argv[1]) == "long-lead-run")
        return analyseLongLead (juce::File (argv[2]), argc > 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]) : juce::File());

    if (argc > 1 && juce::String (argv[1]) == "long-leads")
        return longLeads (juce::File ("/tmp/tanvo-stems-bench"), argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 3);

    if (argc > 1 && juce::String (argv[1]) == "kept-lead")
        return keptLead (juce::File ("/tmp/tanvo-stems-bench"), argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 5, argc > 3 ? argv[3] : "");

    if (argc > 4 && juce::String (argv[1]) == "repeat")
        return repeatAnalysis (juce::File ("/tmp/tanvo-stems-bench"), std::atoi (argv[2]), argv[3], std::atoi (argv[4]));

    const auto maxMinutes = argc > 1 ? std::atoi (argv[1]) : 10;
    const juce::String onlyFormat = argc > 2 ? argv[2] : "";
    const auto folder = juce::File ("/tmp/tanvo-stems-bench");
    folder.createDirectory();

    std::printf ("%-6s %-6s %-6s %-6s %12s %12s %8s %10s %s\n", "format", "min", "hits", "stems", "analysis s", "read once s", "ratio",
                 "cpu ratio", "result");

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
                auto readSeconds = 1.0e30, analysisSeconds = 1.0e30, readCpu = 1.0e30, analysisCpu = 1.0e30;
                auto ok = false;
                juce::String message;

                for (int run = 0; run < runs; ++run)
                {
                    double cpu = 0.0;
                    readSeconds = juce::jmin (readSeconds, readOnce (files, cpu));
                    readCpu = juce::jmin (readCpu, cpu);

                    TanvoAudioProcessor processor;
                    TanvoAudioProcessor::OfflineImportAnalysis analysis;
                    const auto start = std::chrono::steady_clock::now();
                    const auto cpuStart = processorSeconds();
                    ok = processor.analyseStems (files, 0, analysis, message, {});
                    analysisSeconds = juce::jmin (analysisSeconds, secondsSince (start));
                    analysisCpu = juce::jmin (analysisCpu, processorSeconds() - cpuStart);
                }

                std::printf ("%-6s %-6d %-6d %-6d %12.2f %12.2f %8.2f %10.2f %s\n", extension, minutes, set.hits, stems, analysisSeconds,
                             readSeconds, readSeconds > 0.0 ? analysisSeconds / readSeconds : 0.0, readCpu > 0.0 ? analysisCpu / readCpu : 0.0,
                             ok ? message.toRawUTF8() : ("FAILED: " + message).toRawUTF8());
                std::fflush (stdout);
            }
        }
    }

    return 0;
}
