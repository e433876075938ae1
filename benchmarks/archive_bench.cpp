// Packing and verifying a project archive of 25 and 144 members of about 1 MB, beside a plain copy
// of the same files, which is the floor for work that streams every byte once.
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "project/ProjectArchive.h"

namespace
{
// Builds a project folder on disk for one benchmark and deletes it with everything made inside.
// The stage and the archive are siblings under root, so the archive does not land among the files
// being packed.
struct StagedProject
{
    explicit StagedProject (int members)
    {
        root.createDirectory();
        const auto stage = root.getChildFile ("stage");
        stage.getChildFile ("media").createDirectory();
        stage.getChildFile ("manifest.json").replaceWithText ("{}");
        stage.getChildFile ("project.xml").replaceWithText ("<TANVO_PROJECT/>");

        // Seeding with the member count gives the same bytes in every run of that size, and random
        // data leaves compression nothing to gain.
        juce::Random random (members);
        juce::MemoryBlock block (1000000);
        for (int i = 0; i < members; ++i)
        {
            random.fillBitsRandomly (block.getData(), block.getSize());
            stage.getChildFile ("media/" + juce::String (i) + ".wav").replaceWithData (block.getData(), block.getSize());
            // Counts the media files only, so 25 members give 25,000,000 bytes; the two small text
            // files are left out.
            totalBytes += (std::int64_t) block.getSize();
        }
    }

    ~StagedProject() { root.deleteRecursively(); }

    juce::File stage() const { return root.getChildFile ("stage"); }
    juce::File archive() const { return root.getChildFile ("out.tanvo"); }

    // Initialised before the constructor body, which already uses it; the Uuid keeps simultaneous
    // runs apart.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tanvo-archive-bench-" + juce::Uuid().toString());
    std::int64_t totalBytes = 0;
};

void BM_PackArchive (benchmark::State& state)
{
    StagedProject project ((int) state.range (0));
    for (auto _ : state)
        tanvo::project::writeProjectArchive (project.stage(), project.archive());
    // The total over all iterations, from which the library derives bytes per second: 10
    // iterations of 25 members are 250,000,000 bytes.
    state.SetBytesProcessed (state.iterations() * project.totalBytes);
}

void BM_VerifyArchive (benchmark::State& state)
{
    StagedProject project ((int) state.range (0));
    // Written once before the loop, so packing is not timed.
    tanvo::project::writeProjectArchive (project.stage(), project.archive());
    for (auto _ : state)
        tanvo::project::readProjectArchive (project.archive(), {}, true, {});
    state.SetBytesProcessed (state.iterations() * project.totalBytes);
}

void BM_ExtractArchive (benchmark::State& state)
{
    StagedProject project ((int) state.range (0));
    tanvo::project::writeProjectArchive (project.stage(), project.archive());
    const auto target = project.root.getChildFile ("extracted");
    for (auto _ : state)
    {
        tanvo::project::readProjectArchive (project.archive(), target, false, {});
        // Deleted with the clock stopped, so that each iteration extracts into a folder that is
        // not there yet.
        state.PauseTiming();
        target.deleteRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * project.totalBytes);
}

void BM_PlainCopy (benchmark::State& state)
{
    StagedProject project ((int) state.range (0));
    const auto target = project.root.getChildFile ("copy");
    for (auto _ : state)
    {
        // The member list is built anew in each iteration and counts towards the timed copy.
        for (const auto& member : tanvo::project::archiveMemberOrder (project.stage()))
        {
            const auto dest = target.getChildFile (member.name);
            // copyFileTo does not create missing parent folders, and the whole target was deleted
            // after the previous iteration.
            dest.getParentDirectory().createDirectory();
            member.file.copyFileTo (dest);
        }
        state.PauseTiming();
        target.deleteRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * project.totalBytes);
}
} // namespace

// Each Arg reaches its function as state.range (0). Real time is measured because waiting for the
// disk does not show up as CPU time.
BENCHMARK (BM_PackArchive)->Arg (25)->Arg (144)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VerifyArchive)->Arg (25)->Arg (144)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ExtractArchive)->Arg (25)->Arg (144)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_PlainCopy)->Arg (25)->Arg (144)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
