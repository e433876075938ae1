#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "CaptureEngine.h"
#include "platform/WakeSignal.h"

namespace tanvo
{
/** A finished capture on its way to the library, with what the session reserved for it when it began. */
struct CaptureJob : FinishedCapture
{
    double sampleRate = 44100.0;
    int channels = 0;
    int recordingMode = 0;
    int column = -1, row = -1;
    // Stores that disarmed capture before this one began; a later one means it should not have begun.
    unsigned int disarmsAtBegin = 0;
    // Begun while an earlier capture was still being stored: its cell is chosen again when stored.
    bool beganWhileStoring = false;
    // Begun while the library was busy: its cell was not looked for, and is chosen when stored.
    bool cellLeftToStore = false;
    // A dropout of the device cost the capture frames somewhere, its pre-roll included.
    bool touchedByDropout = false;
};

/** Builds and stores finished captures away from the audio thread. The audio thread hands the
    capture buffer over with its job and takes a cleared spare in its place (both without
    allocating or locking); the worker copies the frames out, clears the buffer and gives it back
    as a spare, then stores the take. Jobs are stored in the order they finished. */
class CaptureWorker
{
public:
    /** Copies of the capture buffer besides the engine's: takes that may finish while earlier
        ones are still being stored. */
    static constexpr int spareCount = 2;

    using StoreFunction = std::function<void (CaptureJob& job, juce::AudioBuffer<float>& captured)>;

    CaptureWorker() = default;
    ~CaptureWorker();

    void start (StoreFunction store);
    /** Stores what is pending, then ends the thread. */
    void stop();

    /** Gives the worker spareCount buffers of this size and takes the engine's own buffer too,
        kept where their size still fits. The worker clears them and supplies each to the engine
        as soon as it is cleared: clearing 5 s of every channel touches tens of megabytes, which
        would hold the caller (the message thread, as the device starts) for a noticeable time.
        Only while nothing is pending and the audio callback is held off (allocates). */
    void prepareSpares (int channels, int frames, CaptureEngine& engine);

    /** Audio thread: hands the engine's finished capture over; false when the worker does not run
        or its queue is full, and the engine keeps its buffer. */
    bool submit (CaptureEngine& engine, const CaptureJob& job) noexcept;
    /** Audio thread, before a capture begins: a spare for the engine and room for the take; waits
        for the worker when it has fallen behind. False only when the worker does not run. */
    bool supplySpare (CaptureEngine& engine) noexcept;

    /** Captures handed over and not yet stored (buffers still being cleared are not counted). */
    int pending() const noexcept { return pendingJobs.load(); }
    bool isRunning() const noexcept { return running.load(); }
    /** Waits until every capture handed over is stored and every prepared buffer is supplied;
        not for the audio thread or the worker. */
    void waitUntilIdle();

private:
    void run();
    void process (CaptureJob& job);
    void supplyPreparedBuffers();

    static constexpr int queueSize = spareCount + 2;

    StoreFunction storeFunction;
    std::array<CaptureJob, queueSize + 1> jobs;
    juce::AbstractFifo jobFifo { queueSize + 1 };
    std::array<juce::AudioBuffer<float>, queueSize + 1> spares;
    juce::AbstractFifo spareFifo { queueSize + 1 };
    // Buffers from prepareSpares that the worker clears before it supplies them (under stateLock).
    std::array<juce::AudioBuffer<float>, spareCount + 1> toClear;
    std::atomic<int> toClearCount { 0 };

    std::atomic<int> pendingJobs { 0 };
    std::atomic<bool> running { false };
    std::atomic<bool> quit { false };
    // Guards the buffers to clear and the counts that waitUntilIdle and submit wait on.
    std::mutex stateLock;
    platform::WakeSignal wake;
    std::condition_variable idle;
    std::thread thread;
};
} // namespace tanvo
