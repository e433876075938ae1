#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "support/DrumTakes.h"
#include "support/AllocationCounter.h"

#include <future>
#include <thread>

using tanvo::test::addBurst;
using tanvo::test::CaptureRig;

namespace
{
constexpr double rate = 48000.0;

/** Hits of the given levels on every input, the given seconds apart. */
juce::AudioBuffer<float> hits (int channels, const std::vector<float>& levels, double spacingSeconds)
{
    juce::AudioBuffer<float> signal (channels, (int) (rate * (0.1 + spacingSeconds * (double) levels.size() + 0.4)));
    signal.clear();

    for (size_t h = 0; h < levels.size(); ++h)
        for (int ch = 0; ch < channels; ++ch)
            addBurst (signal, ch, (int) (rate * (0.1 + spacingSeconds * (double) h)), levels[h], rate, 0.01, (unsigned) (h * 10 + (size_t) ch + 1));

    return signal;
}

/** Lead peaks of the stored takes in source order. */
std::vector<float> peaksInTakeOrder (TanvoAudioProcessor& p)
{
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    std::vector<std::pair<int, float>> takes;

    for (const auto& sample : p.samples)
        takes.emplace_back (sample.sourceOrder, sample.slotPeaks[0]);

    std::sort (takes.begin(), takes.end());
    std::vector<float> peaks;

    for (const auto& take : takes)
        peaks.push_back (take.second);

    return peaks;
}

void expectPeaks (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "take " << i;
}
} // namespace

TEST (CaptureWorker, TakesFinishingBackToBackAreStoredInOrder)
{
    // Blocks run far faster than real time here, so each take begins while the one before is
    // still with the worker.
    CaptureRig rig (rate, 2, 64);
    rig.useSlots (2);
    rig.processor.setMatrixSize (2, 3);
    rig.processor.setCaptureArmed (true);

    const std::vector<float> levels { 0.3f, 0.8f, 0.5f, 0.6f };
    rig.play (hits (2, levels, 1.0));

    expectPeaks (peaksInTakeOrder (rig.processor), levels);
    EXPECT_FALSE (rig.processor.isHitInProgress());
    EXPECT_EQ (rig.processor.assignedCellCount.load(), 4);
}

TEST (CaptureWorker, EachTakeWakesTheSleepingWorker)
{
    // Every take is stored before the next one begins, so the worker has gone back to sleep each
    // time: only the hand-over's wake-up brings it back (it looks for takes on no clock of its own).
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    rig.processor.setMatrixSize (12, 1);
    rig.processor.setCaptureArmed (true);
    std::vector<float> levels;

    for (int take = 0; take < 12; ++take)
    {
        levels.push_back (0.2f + 0.05f * (float) take);
        rig.play (hits (1, { levels.back() }, 0.5));
        ASSERT_EQ (rig.processor.samples.size(), levels.size());
    }

    expectPeaks (peaksInTakeOrder (rig.processor), levels);
}

TEST (CaptureWorker, CapturesFinishWhileEarlierOnesAreStillBeingStored)
{
    CaptureRig rig (rate, 2, 256);
    rig.useSlots (2);
    rig.processor.setMatrixSize (3, 3);
    rig.processor.setCaptureArmed (true);
    const std::vector<float> levels { 0.3f, 0.5f, 0.7f };

    {
        // The worker cannot store while the library is held: every take waits.
        std::unique_lock<std::mutex> hold (rig.processor.libraryLock);
        rig.feed (hits (2, levels, 0.5));
        EXPECT_TRUE (rig.processor.samples.empty());
        EXPECT_TRUE (rig.processor.isHitInProgress()) << "a take is in progress until it is stored";
        EXPECT_FALSE (rig.processor.captureActive.load());
    }

    rig.processor.waitForCapturedHits();
    expectPeaks (peaksInTakeOrder (rig.processor), levels);
    EXPECT_FALSE (rig.processor.isHitInProgress());
    EXPECT_EQ (rig.processor.assignedCellCount.load(), 3);
}

TEST (CaptureWorker, TakesBegunWhileAStoreFillsTheMatrixAreDropped)
{
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    rig.processor.setMatrixSize (1, 2);
    rig.processor.setCaptureArmed (true);

    {
        std::unique_lock<std::mutex> hold (rig.processor.libraryLock);
        rig.feed (hits (1, { 0.3f, 0.5f, 0.7f, 0.9f }, 0.5));
    }

    rig.processor.waitForCapturedHits();
    expectPeaks (peaksInTakeOrder (rig.processor), { 0.3f, 0.5f });
    EXPECT_FALSE (rig.processor.isCaptureArmed());
    EXPECT_TRUE (rig.processor.matrixFull.load());
    EXPECT_EQ (rig.processor.droppedHitCount.load(), 0);
}

TEST (CaptureWorker, SessionChangesWaitForPendingStores)
{
    struct Case
    {
        const char* name;
        std::function<void (TanvoAudioProcessor&)> change;
        int takesAfter;
    };

    const Case cases[] = {
        { "disarm", [] (TanvoAudioProcessor& p) { p.setCaptureArmed (false); }, 2 },
        { "reset", [] (TanvoAudioProcessor& p) { p.resetCaptureState(); }, 2 },
        { "clear", [] (TanvoAudioProcessor& p) { p.clearLibrary(); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig (rate, 1, 256);
        rig.useSlots (1);
        rig.processor.setMatrixSize (3, 3);
        rig.processor.setCaptureArmed (true);

        // Another thread holds the library, so the worker cannot store, and lets it go only
        // once the change has begun to wait.
        std::promise<void> held, changeStarted;
        std::thread holder ([&] {
            const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
            held.set_value();
            changeStarted.get_future().wait();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        });

        held.get_future().wait();
        rig.feed (hits (1, { 0.4f, 0.6f }, 0.5));
        ASSERT_TRUE (rig.processor.samples.empty());
        ASSERT_EQ (rig.processor.captureWorker.pending(), 2);

        changeStarted.set_value();
        c.change (rig.processor);
        holder.join();

        EXPECT_EQ ((int) rig.processor.samples.size(), c.takesAfter);
        EXPECT_FALSE (rig.processor.isHitInProgress());

        // Nothing stored late into the changed session.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        rig.processor.waitForCapturedHits();
        EXPECT_EQ ((int) rig.processor.samples.size(), c.takesAfter);
    }
}

TEST (CaptureWorker, ATakeInAKeptMatrixBegunWhileTheLibraryIsHeldWaitsForNothingAndStillFindsItsCell)
{
    // A reopened matrix keeps its cells: V01 RR01 holds a take, and the takes recorded now go to
    // the first free cells in recording order, V01 RR02 and then V02 RR01.
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    rig.processor.setMatrixSize (2, 2);

    {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        auto kept = tanvo::test::makeDrumTake (0, 0.2f, 1);
        kept.assignedCell = tanvo::cellIndex (0, 0);
        rig.processor.samples.push_back (std::move (kept));
        rig.processor.cellTable[tanvo::cellIndex (0, 0)] = 0;
        rig.processor.assignedCellCount = 1;
        rig.processor.nextSourceOrder = 1;
        rig.processor.preserveAssignments = true;
    }

    rig.processor.setCaptureArmed (true);
    ASSERT_TRUE (rig.processor.isReviewingTakes());

    // The first take begins while another thread holds the library (the editor reading the grid,
    // say): the callback goes on without a cell, and the take gets it when it is stored.
    const auto take = hits (1, { 0.6f }, 0.5);
    const auto onset = (int) (0.1 * rate);
    juce::AudioBuffer<float> start (1, onset + 1024), rest (1, take.getNumSamples() - start.getNumSamples());
    start.copyFrom (0, 0, take, 0, 0, start.getNumSamples());
    rest.copyFrom (0, 0, take, 0, start.getNumSamples(), rest.getNumSamples());

    std::promise<void> held, release;
    std::thread holder ([&] {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        held.set_value();
        release.get_future().wait();
    });

    held.get_future().wait();
    rig.feed (start); // a callback that waited for the library would never come back
    EXPECT_TRUE (rig.processor.captureActive.load());
    EXPECT_EQ (rig.processor.recordingColumn.load(), -1);
    release.set_value();
    holder.join();
    rig.play (rest);

    // The second one finds the library free and its cell at once.
    rig.feed (start);
    EXPECT_EQ (std::pair (rig.processor.recordingColumn.load(), rig.processor.recordingRow.load()), std::pair (1, 0));
    rig.play (rest);

    const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
    ASSERT_EQ (rig.processor.samples.size(), 3u);
    EXPECT_EQ (rig.processor.sampleAtCell (0, 1), 1);
    EXPECT_EQ (rig.processor.sampleAtCell (1, 0), 2);
    EXPECT_EQ (rig.processor.sampleAtCell (1, 1), -1);
}

TEST (CaptureWorker, HitsFindingEveryBufferBusyWaitForTheWorkerAndAreAllRecorded)
{
    CaptureRig rig (rate, 1, 256);
    rig.useSlots (1);
    rig.processor.setMatrixSize (3, 3);
    rig.processor.setCaptureArmed (true);
    const std::vector<float> levels { 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f };

    // The worker cannot store for 300 ms: more takes finish meanwhile than there are buffers
    // and places in its queue, so the audio thread has to wait for it once they run out.
    std::promise<void> held;
    std::thread holder ([&] {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        held.set_value();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    });

    held.get_future().wait();
    rig.feed (hits (1, levels, 0.5));
    holder.join();
    rig.processor.waitForCapturedHits();

    expectPeaks (peaksInTakeOrder (rig.processor), levels);
    EXPECT_FALSE (rig.processor.isHitInProgress());
}

TEST (CaptureWorker, TheAudioThreadDoesNotAllocateWhenACaptureCompletes)
{
    if (! tanvo::test::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "the sanitizers bring their own allocator";

    // Ten stereo slots, the largest capture, with a take filling its whole 5 s.
    CaptureRig rig (rate, 20, 512);
    rig.useSlots (10, true);
    rig.processor.setMatrixSize (3, 3);
    rig.processor.setCaptureArmed (true);

    juce::AudioBuffer<float> signal (20, (int) (rate * 6.0));
    signal.clear();

    for (int ch = 0; ch < 20; ++ch)
        for (int i = (int) (rate * 0.1); i < signal.getNumSamples() - (int) (rate * 0.5); ++i)
            signal.setSample (ch, i, 0.4f * std::sin (0.05f * (float) (i + ch)));

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (20, 512);
    int completions = 0;

    for (int start = 0; start + 512 <= signal.getNumSamples(); start += 512)
    {
        for (int ch = 0; ch < 20; ++ch)
            block.copyFrom (ch, 0, signal, ch, start, 512);

        const auto wasActive = rig.processor.captureActive.load();
        int allocations = 0;

        {
            const tanvo::test::ScopedAllocationCount count;
            rig.processor.processBlock (block, midi);
            allocations = count.count();
        }

        if (wasActive && ! rig.processor.captureActive.load())
            ++completions;

        ASSERT_EQ (allocations, 0) << "block at frame " << start;
    }

    rig.processor.waitForCapturedHits();
    EXPECT_EQ (completions, 1);
    ASSERT_EQ ((int) rig.processor.samples.size(), 1);
    EXPECT_EQ (rig.processor.samples.front().rawCapture.getNumSamples(), rig.processor.maxCaptureFrames);
}

TEST (CaptureWorker, PreparedBuffersReachTheEngineClearedAndSized)
{
    const auto fill = [] (juce::AudioBuffer<float>& buffer)
    {
        for (int k = 0; k < buffer.getNumChannels(); ++k)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (k), 0.5f, buffer.getNumSamples());
    };

    const auto isSilent = [] (const juce::AudioBuffer<float>& buffer)
    {
        for (int k = 0; k < buffer.getNumChannels(); ++k)
            if (buffer.findMinMax (k, 0, buffer.getNumSamples()) != juce::Range<float>())
                return false;

        return true;
    };

    tanvo::CaptureEngine engine;
    engine.prepare ({ rate, 4800, 100, 240, 0.99f }, 2);
    tanvo::CaptureWorker worker;
    worker.start ({});
    std::vector<juce::AudioBuffer<float>> recorded;

    // First the engine's own storage, kept at its size but holding an earlier take's frames;
    // then a new size, all new storage.
    fill (engine.captureBuffer);

    for (const int frames : { 4800, 9600 })
    {
        SCOPED_TRACE (frames);
        worker.prepareSpares (tanvo::maxLayoutChannels, frames, engine);
        EXPECT_TRUE (engine.needsBuffer());

        for (int i = 0; i <= tanvo::CaptureWorker::spareCount; ++i)
        {
            ASSERT_TRUE (worker.supplySpare (engine));
            EXPECT_EQ (engine.captureBuffer.getNumChannels(), tanvo::maxLayoutChannels);
            EXPECT_EQ (engine.captureBuffer.getNumSamples(), frames);
            EXPECT_TRUE (isSilent (engine.captureBuffer)) << "buffer " << i;

            // A capture writes it and takes it away; nothing comes back before the next prepare.
            fill (engine.captureBuffer);
            recorded.push_back (std::move (engine.captureBuffer));
        }
    }

    worker.stop();
}
