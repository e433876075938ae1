// Library export time for 25 and 144 cells with 1 and 10 slots, at the samples' own rate and
// resampled from 48 to 44.1 kHz, and for 144 cells of 10 slots whose samples carry a Dynamics
// gain or that export each cell's mix too, beside the time to write the same files' bytes with one plain write per file; closes
// with the ratio of the two for each case. Prints figures only; asserts nothing.

#include "processor/TanvoAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double sourceRate = 48000.0;
constexpr int framesPerSample = 48000; // one second per hit, every slot mono

using LibraryKey = std::tuple<int, int, bool>; // cells, slots, Dynamics gains
using ExportKey = std::tuple<int, int, bool, bool, bool>; // cells, slots, resampled, Dynamics gains, mix

/** A processor whose library fills a square matrix of the given cell count; with Dynamics
    gains, every sample has one between -3 and +1.5 dB. */
TanvoAudioProcessor& libraryFor (int cells, int slots, bool dynamics)
{
    // Libraries are built once per key and kept for later cases, because they are large: 144 cells
    // of 10 slots hold 69 million floats, about 276 MB. The unique_ptr keeps each processor at a
    // fixed address, so returned references stay valid as the map grows.
    static std::map<LibraryKey, std::unique_ptr<TanvoAudioProcessor>> libraries;
    auto& entry = libraries[{ cells, slots, dynamics }];

    if (entry != nullptr)
        return *entry;

    entry = std::make_unique<TanvoAudioProcessor>();
    auto& processor = *entry;
    // Expects a square count: 25 gives 5 and 144 gives 12, but 30 would also give 5 and fill only
    // 25 cells.
    const int side = (int) std::lround (std::sqrt ((double) cells));
    processor.columns = side;
    processor.rows = side;

    for (int c = 0; c < side; ++c)
    {
        for (int r = 0; r < side; ++r)
        {
            TanvoAudioProcessor::SampleRecord sample;
            sample.audio.setSize (slots, framesPerSample);

            for (int ch = 0; ch < slots; ++ch)
            {
                auto* data = sample.audio.getWritePointer (ch);

                // Pitch rises with the channel and the phase shifts with the column, so cells of
                // one column hold the same audio. The envelope falls to about 0.0025 of its start
                // by the last frame.
                for (int i = 0; i < framesPerSample; ++i)
                    data[i] = 0.5f * std::exp (-(float) i / 8000.0f) * std::sin (0.05f * (float) i * (float) (ch + 1) + (float) c);
            }

            for (int s = 0; s < slots; ++s)
            {
                sample.slotChannelStarts[(size_t) s] = s;
                sample.slotChannelCounts[(size_t) s] = 1;
            }

            sample.sampleRate = sourceRate;
            // The gain repeats every ten diagonals: a remainder of 0 gives -3 dB and 9 gives +1.5
            // dB.
            sample.dynamicsGainDb = dynamics ? -3.0f + 0.5f * (float) ((c + r) % 10) : 0.0f;
            // The size before push_back is the index the sample is about to get; with the two
            // steps swapped, the cell would point one past it.
            processor.cellTable[tanvo::cellIndex (c, r)] = (int) processor.samples.size();
            processor.samples.push_back (std::move (sample));
        }
    }

    return processor;
}

/** Processor time of the whole process, every thread, in ms. */
double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}

// Returns an unused path without creating the folder, so a caller that writes files itself must
// create it first.
juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tanvo-export-bench", "");
}

TanvoAudioProcessor::ExportSettings settingsFor (bool resampled, bool mix)
{
    TanvoAudioProcessor::ExportSettings settings;
    // A rate of 0 leaves the samples at their own rate.
    settings.exportRate = resampled ? 44100.0 : 0.0;
    settings.exportBits = 24;
    settings.exportMix = mix;
    return settings;
}

/** Sizes of the files one export of these arguments writes, measured once. */
const std::vector<juce::int64>& exportedFileSizes (int cells, int slots, bool resampled, bool dynamics, bool mix)
{
    static std::map<ExportKey, std::vector<juce::int64>> sizes;
    auto& entry = sizes[{ cells, slots, resampled, dynamics, mix }];

    // An empty list means not measured yet, so the export below runs once per key as long as it
    // writes at least one file.
    if (! entry.empty())
        return entry;

    const auto folder = benchFolder();
    juce::String message;
    libraryFor (cells, slots, dynamics).exportLibrary (folder, "Bench", settingsFor (resampled, mix), message, nullptr, {}, {});

    // The search is recursive, so files in subfolders count as well. Their order does not matter,
    // since only the sizes are used.
    for (const auto& file : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        entry.push_back (file.getFileSize());

    folder.deleteRecursively();
    return entry;
}

void BM_LibraryExport (benchmark::State& state)
{
    const int cells = (int) state.range (0);
    const int slots = (int) state.range (1);
    const bool resampled = state.range (2) != 0;
    const bool mix = state.range (4) != 0;
    // Fetched before the loop, so building the library is never timed.
    auto& processor = libraryFor (cells, slots, state.range (3) != 0);
    juce::int64 bytes = 0;
    double cpuMs = 0.0;

    for (auto _ : state)
    {
        const auto folder = benchFolder();
        juce::String message;
        TanvoAudioProcessor::ExportSummary summary;
        const auto cpuBefore = processCpuMs();

        if (! processor.exportLibrary (folder, "Bench", settingsFor (resampled, mix), message, &summary, {}, {}))
            state.SkipWithError (message.toRawUTF8());

        // Taken before the clean-up, so the processor time covers the export and not the deletion.
        cpuMs += processCpuMs() - cpuBefore;

        // Sizing and deleting the files stay outside the timing; deleting them each time also
        // keeps exports from piling up in the temporary folder.
        state.PauseTiming();
        for (const auto& file : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            bytes += file.getFileSize();
        folder.deleteRecursively();
        state.ResumeTiming();
    }

    state.SetBytesProcessed (bytes);
    // Calculated from the arguments, not counted on disk: 144 cells of 10 slots with the mix give
    // 1440 + 144 = 1584.
    state.counters["files"] = (double) (cells * slots + (mix ? cells : 0));
    // cpuMs is a sum over all iterations; this flag makes the library divide it by their number.
    state.counters["cpu_ms"] = benchmark::Counter (cpuMs, benchmark::Counter::kAvgIterations);
}

// The baseline for BM_LibraryExport with the same arguments. Asking for the sizes may run a whole
// export first, but that happens before the timed loop.
void BM_PlainWrites (benchmark::State& state)
{
    const auto& sizes = exportedFileSizes ((int) state.range (0), (int) state.range (1), state.range (2) != 0, state.range (3) != 0,
                                          state.range (4) != 0);
    juce::int64 largest = 0;

    for (auto size : sizes)
        largest = juce::jmax (largest, size);

    // One buffer as long as the largest file serves them all: each file writes its first sizes[i]
    // bytes. Random content keeps a compressing file system from shrinking the writes.
    std::vector<char> payload ((size_t) largest);
    juce::Random random (1);

    for (auto& byte : payload)
        byte = (char) random.nextInt (256);

    juce::int64 bytes = 0;

    for (auto _ : state)
    {
        const auto folder = benchFolder();
        folder.createDirectory();

        for (size_t i = 0; i < sizes.size(); ++i)
        {
            // The stream is destroyed at the end of each pass, so flushing and closing every file
            // is part of the timed work.
            juce::FileOutputStream out (folder.getChildFile ("f" + juce::String ((int) i) + ".bin"), 32768);
            out.write (payload.data(), (size_t) sizes[i]);
            bytes += sizes[i];
        }

        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
    }

    state.SetBytesProcessed (bytes);
    state.counters["files"] = (double) sizes.size();
}

// The order of the values must match the state.range indexes in both benchmarks. It yields 12
// cases: eight plain ones, two with Dynamics gains and two with the mix.
void exportArguments (benchmark::internal::Benchmark* bench)
{
    for (int cells : { 25, 144 })
        for (int slots : { 1, 10 })
            for (int resampled : { 0, 1 })
                bench->Args ({ cells, slots, resampled, 0, 0 });

    for (int resampled : { 0, 1 })
        bench->Args ({ 144, 10, resampled, 1, 0 });

    for (int resampled : { 0, 1 })
        bench->Args ({ 144, 10, resampled, 0, 1 });

    // Real time is needed because work or waiting outside the benchmark's own thread would not
    // show in its CPU time.
    bench->ArgNames ({ "cells", "slots", "resampled", "dynamics", "mix" })->Unit (benchmark::kMillisecond)->UseRealTime();
}

// Both benchmarks must share the same arguments, since the ratios pair cases by the part of the
// name after the function.
BENCHMARK (BM_LibraryExport)->Apply (exportArguments);
BENCHMARK (BM_PlainWrites)->Apply (exportArguments);

/** The console report, keeping each case's real time per export so that the ratios can follow. */
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    // Aggregate rows and failed runs are left out of the ratios. If a case is repeated, its last
    // run replaces the earlier ones. The base call still prints the usual report.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();

        ConsoleReporter::ReportRuns (runs);
    }

    void printRatios() const
    {
        const std::string exportName = "BM_LibraryExport", plainName = "BM_PlainWrites";
        std::printf ("\n%-62s %12s %12s %8s\n", "case", "export ms", "plain ms", "ratio");

        for (const auto& [name, exportTime] : realTimes)
        {
            if (name.rfind (exportName, 0) != 0)
                continue;

            // Swaps the function name and keeps the rest: BM_LibraryExport/cells:25/... looks up
            // BM_PlainWrites/cells:25/... A case without its partner, for example when a filter
            // ran only one benchmark, prints no row.
            const auto plain = realTimes.find (plainName + name.substr (exportName.size()));

            if (plain != realTimes.end() && plain->second > 0.0)
                std::printf ("%-62s %12.1f %12.1f %8.2f\n", name.substr (exportName.size() + 1).c_str(), exportTime, plain->second,
                             exportTime / plain->second);
        }
    }

private:
    std::map<std::string, double> realTimes;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    // Initialize has already removed the flags it knows from argv, so whatever remains is an
    // error.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // Has to follow the whole run, because a ratio needs the times of both benchmarks.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
