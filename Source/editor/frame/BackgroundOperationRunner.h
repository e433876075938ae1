#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

/** Reports a long operation's progress from its worker: a fraction 0..1 and an upper-case stage
    caption (an empty caption keeps the previous one). */
using BackgroundOperationProgress = std::function<void (float fraction, const juce::String& stage)>;

/** The work of a long operation, run on a worker thread; true on success. It may write an error or
    a result text into the message, which starts empty. */
using BackgroundOperationWork = std::function<bool (BackgroundOperationProgress& progress, juce::String& message)>;

/** Runs on the message thread with the work's result and message. */
using BackgroundOperationCompletion = std::function<void (bool ok, juce::String& message)>;

namespace tanvo::editor
{
/** Runs the editor's long operations one at a time on a worker thread behind the processing
    overlay. A request while one runs is dropped without a word. The worker turns an escaping
    exception into a failure; its result comes back to the message thread as a posted message, and
    the editor's poll timer finishes the operation once the overlay has been up for at least 320 ms
    and its bar is full, then runs the completion.

    Threads: start, tick, finish and the completion run on the message thread; the work and the
    progress callable on the worker. The caption is guarded by a mutex; the progress is an atomic.
    The destructor raises the cancel flag and waits for the worker, so no worker outlives it. */
class BackgroundOperationRunner
{
public:
    /** What the editor does around an operation. */
    struct Hooks
    {
        /** Before a start: stop playback and auditions, disarm the capture unless told to keep it,
            untoggle REC, drop a half-typed draft value. */
        std::function<void (bool keepCaptureArmed)> prepareForOperation;
        std::function<void (bool visible)> showOverlay;
        /** The overlay's caption, bar or result changed. */
        std::function<void()> repaintOverlay;
    };

    using Clock = std::function<double()>;

    static constexpr double minimumOverlayMs = 320.0;

    BackgroundOperationRunner (Hooks hooks, Clock clock);
    ~BackgroundOperationRunner();

    /** Starts the operation, or drops it (work and completion unrun) while another one runs. */
    bool start (const juce::String& title, BackgroundOperationWork work, BackgroundOperationCompletion completion,
                bool keepCaptureArmed, std::shared_ptr<std::atomic<bool>> cancelFlag);

    /** The poll timer's duty: eases the shown progress towards the reported one and finishes the
        operation when it is time. Does nothing while no operation runs. */
    void tick();

    /** Ends a finished operation and runs its completion; nothing unless running and finished. */
    void finish();

    /** Raises the cancel flag, if the operation has one, and waits for the worker. */
    void cancelAndWait();

    /** Keeps the overlay up after a completion, for a step that runs on the message thread
        (a project's instrument being restored); release() ends it. */
    void hold (const juce::String& caption);
    void release();

    bool isRunning() const noexcept { return operationRunning; }
    bool isFinished() const noexcept { return operationFinished; }
    float getShownProgress() const noexcept { return shownOverlayProgress; }
    float getReportedProgress() const noexcept { return operationProgress.load (std::memory_order_relaxed); }
    juce::String getCaption() const;
    /** Replaces the overlay's caption of the running operation (its next stage replaces it again). */
    void setCaption (const juce::String& caption);
    const std::shared_ptr<std::atomic<bool>>& getCancelFlag() const noexcept { return operationCancelFlag; }

private:
    void runOperationTask (BackgroundOperationWork work, std::weak_ptr<char> lifetime);
    void postOperationResult (bool ok, const juce::String& message);
    void reportProgress (float fraction, const juce::String& stage);

    Hooks hooks;
    Clock clock;

    bool operationRunning = false;
    bool operationFinished = false;
    bool operationSucceeded = false;
    juce::String operationMessage;
    juce::String operationCaption { "PREPARING" };
    mutable std::mutex operationMutex;
    std::atomic<float> operationProgress { 0.0f };
    float shownOverlayProgress = 0.0f;
    double operationStartMs = 0.0;
    std::shared_ptr<std::atomic<bool>> operationCancelFlag;
    std::future<void> operationFuture;
    BackgroundOperationCompletion operationCompletion;

    // Posted results hold a weak reference to this; once the runner is gone they do nothing.
    std::shared_ptr<char> lifetime = std::make_shared<char> (0);

    JUCE_DECLARE_NON_COPYABLE (BackgroundOperationRunner)
};
} // namespace tanvo::editor
