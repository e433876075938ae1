#include "CaptureWorker.h"

#include "platform/ThreadChecks.h"

namespace tanvo
{
CaptureWorker::~CaptureWorker()
{
    stop();
}

void CaptureWorker::start (StoreFunction store)
{
    stop();
    storeFunction = std::move (store);
    quit = false;
    running = true;
    thread = std::thread ([this] { run(); });
}

void CaptureWorker::stop()
{
    if (! thread.joinable())
        return;

    quit = true;
    wake.signal();
    thread.join();
    running = false;
}

void CaptureWorker::prepareSpares (int channels, int frames, CaptureEngine& engine)
{
    waitUntilIdle();

    // The engine's buffer and the spares already given back keep their storage where it fits.
    std::array<juce::AudioBuffer<float>, queueSize + 2> kept;
    int keptCount = 0;
    kept[(size_t) keptCount++] = std::move (engine.captureBuffer);

    for (int n = spareFifo.getNumReady(); n > 0; --n)
    {
        const auto scope = spareFifo.read (1);
        kept[(size_t) keptCount++] = std::move (spares[(size_t) scope.startIndex1]);
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);

        for (size_t i = 0; i < toClear.size(); ++i)
        {
            auto& buffer = kept[i];

            // New storage arrives zeroed from the allocator, its pages untouched until cleared.
            if (buffer.getNumChannels() != channels || buffer.getNumSamples() != frames)
                buffer.setSize (channels, frames, false, true, false);

            toClear[i] = std::move (buffer);
        }

        toClearCount = (int) toClear.size();
    }

    wake.signal();
}

bool CaptureWorker::submit (CaptureEngine& engine, const CaptureJob& job) noexcept
{
    if (! running.load() || jobFifo.getFreeSpace() < 1)
        return false;

    pendingJobs.fetch_add (1);

    {
        const auto scope = jobFifo.write (1);
        auto& slot = jobs[(size_t) scope.startIndex1];
        slot.sampleRate = job.sampleRate;
        slot.channels = job.channels;
        slot.recordingMode = job.recordingMode;
        slot.column = job.column;
        slot.row = job.row;
        slot.disarmsAtBegin = job.disarmsAtBegin;
        slot.beganWhileStoring = job.beganWhileStoring;
        slot.cellLeftToStore = job.cellLeftToStore;
        slot.touchedByDropout = job.touchedByDropout;
        // The slot's buffer is empty (the worker moved it on): nothing is freed here.
        engine.handOver (slot);
    }

    // Takes no lock, and is kept when the worker is not waiting yet.
    wake.signal();

    if (spareFifo.getNumReady() > 0)
    {
        const auto spare = spareFifo.read (1);
        engine.installSpare (spares[(size_t) spare.startIndex1]);
    }

    return true;
}

bool CaptureWorker::supplySpare (CaptureEngine& engine) noexcept
{
    // Room for the take when it finishes, and a cleared buffer to record it into. Only a worker
    // that has fallen takes behind makes the audio thread wait here (the worker gives buffers
    // back before it stores): a late block is better than a lost or reordered take.
    const auto ready = [this, &engine] { return jobFifo.getFreeSpace() > 0 && (! engine.needsBuffer() || spareFifo.getNumReady() > 0); };

    if (! ready())
    {
        std::unique_lock<std::mutex> guard (stateLock);

        while (! ready() && running.load())
            idle.wait_for (guard, std::chrono::milliseconds (1));

        if (! ready())
            return false;
    }

    if (engine.needsBuffer())
    {
        const auto scope = spareFifo.read (1);
        engine.installSpare (spares[(size_t) scope.startIndex1]);
    }

    return true;
}

void CaptureWorker::waitUntilIdle()
{
    TANVO_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> guard (stateLock);
    idle.wait (guard, [this] { return (pendingJobs.load() == 0 && toClearCount.load() == 0) || ! running.load(); });
}

void CaptureWorker::supplyPreparedBuffers()
{
    while (toClearCount.load() > 0)
    {
        juce::AudioBuffer<float> buffer;

        {
            const std::lock_guard<std::mutex> guard (stateLock);
            buffer = std::move (toClear[(size_t) toClearCount.load() - 1]);
        }

        // Every sample written, whatever the buffer believes: this is what brings its pages in
        // here rather than in the audio callback's first capture.
        for (int k = 0; k < buffer.getNumChannels(); ++k)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (k), buffer.getNumSamples());

        {
            // Only this thread writes spares back, and the audio thread only reads them.
            const auto scope = spareFifo.write (1);

            if (scope.blockSize1 > 0)
                spares[(size_t) scope.startIndex1] = std::move (buffer);
        }

        {
            const std::lock_guard<std::mutex> guard (stateLock);
            toClearCount.fetch_sub (1);
        }

        idle.notify_all();
    }
}

void CaptureWorker::run()
{
    for (;;)
    {
        // Every hand-over, preparation and stop signals once, after its work is in place, so the
        // thread sleeps until there is work and looks for none on its own. A pass finds the work
        // of every signal given so far; the signals it leaves make passes that find nothing.
        wake.wait();

        if (quit.load() && jobFifo.getNumReady() == 0)
            break;

        supplyPreparedBuffers();

        while (jobFifo.getNumReady() > 0)
        {
            // The slot stays the worker's until it is done with it: read first, release after.
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            jobFifo.prepareToRead (1, start1, size1, start2, size2);
            process (jobs[(size_t) start1]);
            jobFifo.finishedRead (1);

            {
                const std::lock_guard<std::mutex> guard (stateLock);
                pendingJobs.fetch_sub (1);
            }

            idle.notify_all();
        }
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        running = false;
    }

    idle.notify_all();
}

void CaptureWorker::process (CaptureJob& job)
{
    // The take keeps a copy of just its frames; the capture buffer goes back at once, cleared
    // where it was written, so that the next capture can use it.
    const auto channels = juce::jlimit (0, job.buffer.getNumChannels(), job.channels);
    const auto frames = juce::jlimit (0, job.buffer.getNumSamples(), job.frames);
    juce::AudioBuffer<float> take (channels, frames);

    for (int k = 0; k < channels; ++k)
        take.copyFrom (k, 0, job.buffer, k, 0, frames);

    // Every channel: the engine may have widened its frame during an instrument capture.
    for (int k = 0; k < job.buffer.getNumChannels(); ++k)
        job.buffer.clear (k, 0, frames);

    {
        // Only this thread writes spares back, and the audio thread only reads them.
        const auto scope = spareFifo.write (1);

        if (scope.blockSize1 > 0)
            spares[(size_t) scope.startIndex1] = std::move (job.buffer);
        else
            job.buffer = {};
    }

    idle.notify_all();

    if (storeFunction)
        storeFunction (job, take);
}
} // namespace tanvo
