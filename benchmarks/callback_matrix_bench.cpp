// The audio callback while a live session fills a 12 x 12 matrix: hits every 0.4 s on three slots,
// 64-frame blocks at 48 kHz, the capture worker storing the takes, and a thread that reads the
// session as the editor's poll does (the capture status every 4 ms; the grid's layers, 144 cells and
// their overviews, each time the library changes). The blocks of the first twelve takes (an empty
// matrix) are set against those of the last twelve (a full one), measured in the same run: each
// block's processor time (its cost), the wall time of the blocks in which a take begins, and how
// many blocks the callback's thread slept in (it waited for a lock or for the worker: the kernel
// counts each such sleep, a busy machine's preemptions apart). Two sessions: a new one, whose takes
// are reviewed in recording order, and one that records into the free cells of a kept matrix (after
// reopening a project), whose takes each look for their cell when they begin. Prints figures and
// ratios; asserts nothing.
//
// Usage: callback_matrix_bench [--rounds N]   (N sessions of each kind, 3 by default; the figures of
// a session are medians over the rounds, the sleeps their sum)

#include "processor/TanvoAudioProcessor.h"
#include "BenchStatistics.h"
#include "../tests/support/DrumTakes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
using tanvo::bench::median;
using tanvo::bench::percentile;

constexpr double rate = 48000.0;
constexpr int block = 64;
constexpr int inputs = 3;
constexpr int edgeTakes = 12;

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** Times this thread went to sleep so far (voluntary context switches). */
long sleepsOfThisThread()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The editor's reads of the session, on a thread of their own until stopped. */
class EditorReads
{
public:
    explicit EditorReads (TanvoAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~EditorReads()
    {
        quit = true;
        thread.join();
    }

private:
    void run()
    {
        int seenRevision = -1;

        while (! quit.load())
        {
            const auto status = processor.getCaptureStatus (TanvoAudioProcessor::InputPeakRead::leave);

            if (const auto revision = processor.libraryRevision.load(); revision != seenRevision)
            {
                seenRevision = revision;
                waveforms = processor.getMatrixWaveforms (0);

                for (int column = 0; column < status.columns; ++column)
                    for (int row = 0; row < status.rows; ++row)
                        cells[(size_t) tanvo::cellIndex (column, row)] = processor.getCellInfo (column, row);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    TanvoAudioProcessor& processor;
    std::atomic<bool> quit { false };
    MatrixWaveformOverview waveforms;
    std::array<CellInfo, tanvo::cellCount> cells {};
    std::thread thread;
};

struct Edge
{
    std::vector<double> cpu, beginWall;
    int sleptIn = 0;
};

struct Session
{
    Edge empty, full;
    int stored = 0;
};

enum class Kind
{
    newSession,
    keptCells
};

void setUp (TanvoAudioProcessor& p, Kind kind)
{
    p.setPlayConfigDetails (inputs, 2, rate, block);
    juce::BigInteger active;
    active.setRange (0, inputs, true);
    p.buildInputChannelMap (active);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        p.slots[(size_t) s].input = s < inputs ? s : -1;
        p.setNoiseFloor (s, { -80.0f, true });
    }

    p.prepareToPlay (rate, block);
    p.setMatrixSize (tanvo::maxColumns, tanvo::maxRows);

    if (kind == Kind::keptCells)
    {
        // A reopened project whose matrix was accepted with one take kept in its first cell.
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        auto take = tanvo::test::makeDrumTake (0, 0.3f, inputs, 9600);
        take.assignedCell = tanvo::cellIndex (0, 0);
        p.samples.push_back (std::move (take));
        p.nextSourceOrder = 1;
        p.preserveAssignments = true;
        p.cellTable[tanvo::cellIndex (0, 0)] = 0;
        p.assignedCellCount = 1;
    }

    p.setCaptureArmed (true);
}

Session record (Kind kind)
{
    TanvoAudioProcessor p;
    setUp (p, kind);
    Session session;

    if (! p.isCaptureArmed())
        return session;

    const EditorReads editor (p);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (inputs, block);
    juce::MidiBuffer midi;
    const auto hitPeriod = (long long) (0.4 * rate);
    const auto hitLength = (long long) (0.12 * rate);
    long long frame = 0;

    while (p.isCaptureArmed() && frame < (long long) (200.0 * rate))
    {
        for (int i = 0; i < block; ++i, ++frame)
        {
            const auto t = frame % hitPeriod;
            const auto take = (int) (frame / hitPeriod);
            const auto level = t < hitLength ? (0.1f + 0.8f * (float) (take % 12) / 11.0f) * std::exp (-(float) t / 1200.0f) : 0.0f;

            for (int ch = 0; ch < inputs; ++ch)
                buffer.setSample (ch, i, level * (ch == 0 ? 1.0f : 0.6f) * noise (random));
        }

        const auto stored = p.assignedCellCount.load();
        const auto wasActive = p.captureActive.load();
        const auto sleepsBefore = sleepsOfThisThread();
        const auto wallStart = wallSeconds();
        const auto cpuStart = threadSeconds();
        p.processBlock (buffer, midi);
        const auto cpu = threadSeconds() - cpuStart;
        const auto wall = wallSeconds() - wallStart;
        const auto slept = sleepsOfThisThread() != sleepsBefore;

        auto* edge = stored < edgeTakes ? &session.empty : (stored >= tanvo::cellCount - edgeTakes ? &session.full : nullptr);

        if (edge != nullptr)
        {
            edge->cpu.push_back (cpu);
            edge->sleptIn += slept ? 1 : 0;

            if (! wasActive && p.captureActive.load())
                edge->beginWall.push_back (wall);
        }
    }

    p.waitForCapturedHits();
    session.stored = p.getCaptureStatus().filledCells;
    return session;
}

double mean (const std::vector<double>& values)
{
    double sum = 0.0;

    for (const auto v : values)
        sum += v;

    return values.empty() ? 0.0 : sum / (double) values.size();
}

} // namespace

int main (int argc, char** argv)
{
    int rounds = 3;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = juce::jmax (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: callback_matrix_bench [--rounds N]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("Audio callback, %d-frame blocks at %.0f Hz, 3 slots, a hit every 0.4 s, the editor's reads beside it;\n", block, rate);
    std::printf ("the blocks of the first %d takes (empty matrix) against those of the last %d (full 12 x 12), median of %d rounds\n",
                 edgeTakes, edgeTakes, rounds);
    std::printf ("%-14s %-6s %10s %10s %12s %12s %14s %7s\n", "session", "matrix", "cpu us", "cpu p99", "begin us", "begin p90",
                 "blocks slept", "takes");

    for (const auto kind : { Kind::newSession, Kind::keptCells })
    {
        struct Figures
        {
            std::vector<double> cpu, cpu99, begin, begin90;
            int sleptIn = 0, blocks = 0;
        } figures[2];
        int stored = 0;

        for (int round = 0; round < rounds; ++round)
        {
            const auto session = record (kind);
            stored = session.stored;

            for (int e = 0; e < 2; ++e)
            {
                const auto& edge = e == 0 ? session.empty : session.full;
                figures[e].cpu.push_back (mean (edge.cpu));
                figures[e].cpu99.push_back (percentile (edge.cpu, 0.99));
                figures[e].begin.push_back (median (edge.beginWall));
                figures[e].begin90.push_back (percentile (edge.beginWall, 0.9));
                figures[e].sleptIn += edge.sleptIn;
                figures[e].blocks += (int) edge.cpu.size();
            }
        }

        const auto* name = kind == Kind::newSession ? "new session" : "kept cells";

        for (int e = 0; e < 2; ++e)
            std::printf ("%-14s %-6s %10.2f %10.2f %12.2f %12.2f %7d / %-6d %7d\n", e == 0 ? name : "", e == 0 ? "empty" : "full",
                         1.0e6 * median (figures[e].cpu), 1.0e6 * median (figures[e].cpu99), 1.0e6 * median (figures[e].begin),
                         1.0e6 * median (figures[e].begin90), figures[e].sleptIn, figures[e].blocks, stored);

        const auto ratio = [] (const std::vector<double>& full, const std::vector<double>& empty)
        { return median (empty) > 0.0 ? median (full) / median (empty) : 0.0; };
        std::printf ("%-14s %-6s %10.2f %10.2f %12.2f %12.2f\n", "", "ratio", ratio (figures[1].cpu, figures[0].cpu),
                     ratio (figures[1].cpu99, figures[0].cpu99), ratio (figures[1].begin, figures[0].begin),
                     ratio (figures[1].begin90, figures[0].begin90));
    }

    return 0;
}
