// Saving and opening a whole project of 25 and 144 samples, with no stems and with 10, beside
// copying the same number of bytes with cp and sync: the floor for work that writes every byte
// to the disk once.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"

#include <cstdlib>

namespace
{
struct BenchSession
{
    BenchSession (int sampleCount, int stemCount)
    {
        root.createDirectory();
        const int columns = sampleCount > 25 ? 12 : 5;
        const int rows = sampleCount > 25 ? 12 : 5;
        processor.setMatrixSize (columns, rows);
        juce::Random random (sampleCount * 100 + stemCount);

        {
            const std::lock_guard<std::mutex> guard (processor.libraryLock);

            for (int i = 0; i < sampleCount; ++i)
            {
                TanvoAudioProcessor::SampleRecord s;
                s.audio.setSize (2, 48000);
                s.rawCapture.setSize (2, 60000);

                for (auto* buffer : { &s.audio, &s.rawCapture })
                    for (int c = 0; c < buffer->getNumChannels(); ++c)
                        for (int f = 0; f < buffer->getNumSamples(); ++f)
                            buffer->setSample (c, f, random.nextFloat() * 0.5f - 0.25f);

                s.slotChannelStarts = { 0, 1 };
                s.slotChannelCounts = { 1, 1 };
                s.sampleRate = 48000.0;
                s.sourceOrder = i;
                s.computeLevelsAndOverview();
                processor.samples.push_back (std::move (s));
            }

            processor.nextSourceOrder = sampleCount;
            processor.rebuildCellTable();
        }

        juce::MemoryBlock stem (4 * 1000 * 1000);
        juce::StringArray stems;

        for (int j = 0; j < stemCount; ++j)
        {
            random.fillBitsRandomly (stem.getData(), stem.getSize());
            const auto file = root.getChildFile ("stem" + juce::String (j) + ".wav");
            file.replaceWithData (stem.getData(), stem.getSize());
            stems.add (file.getFullPathName());
        }

        const std::lock_guard<std::mutex> guard (processor.importLock);
        processor.loadedStems = stems;
    }

    ~BenchSession() { root.deleteRecursively(); }

    juce::File project() const { return root.getChildFile ("bench.tanvo"); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tanvo-project-bench-" + juce::Uuid().toString());
    TanvoAudioProcessor processor;
};

juce::XmlElement editor ("EDITOR");

void BM_SaveProject (benchmark::State& state)
{
    BenchSession session ((int) state.range (0), (int) state.range (1));
    juce::String error;

    for (auto _ : state)
        if (! session.processor.saveProject (session.project(), editor, error))
            state.SkipWithError (error.toRawUTF8());

    state.SetBytesProcessed (state.iterations() * session.project().getSize());
}

void BM_OpenProject (benchmark::State& state)
{
    BenchSession session ((int) state.range (0), (int) state.range (1));
    juce::String error;
    session.processor.saveProject (session.project(), editor, error);
    TanvoAudioProcessor target;

    for (auto _ : state)
        if (! target.loadProject (session.project(), error, {}))
            state.SkipWithError (error.toRawUTF8());

    state.SetBytesProcessed (state.iterations() * session.project().getSize());
}

void BM_CopyAndSync (benchmark::State& state)
{
    BenchSession session ((int) state.range (0), (int) state.range (1));
    juce::String error;
    session.processor.saveProject (session.project(), editor, error);
    const auto copy = session.root.getChildFile ("copy.tanvo");
    const auto command = "cp '" + session.project().getFullPathName() + "' '" + copy.getFullPathName() + "' && sync";

    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("cp failed");

    state.SetBytesProcessed (state.iterations() * session.project().getSize());
}

void projectArguments (benchmark::internal::Benchmark* b)
{
    for (int samples : { 25, 144 })
        for (int stems : { 0, 10 })
            b->Args ({ samples, stems });

    b->ArgNames ({ "samples", "stems" })->Unit (benchmark::kMillisecond)->UseRealTime();
}
} // namespace

BENCHMARK (BM_SaveProject)->Apply (projectArguments);
BENCHMARK (BM_OpenProject)->Apply (projectArguments);
BENCHMARK (BM_CopyAndSync)->Apply (projectArguments);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
