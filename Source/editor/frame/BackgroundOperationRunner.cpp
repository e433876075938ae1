/*
 * Carries one operation from start() to a worker thread and back. The worker runs
 * runOperationTask(), which posts its outcome to the message thread; postOperationResult() records
 * it there, and a later tick() calls finish(), which runs the completion. The running and finished
 * flags are plain members because the worker never touches them; it shares only the caption and
 * the progress.
 */
#include "editor/frame/BackgroundOperationRunner.h"

#include <cmath>

namespace tanvo::editor
{
BackgroundOperationRunner::BackgroundOperationRunner (Hooks hooksToUse, Clock clockToUse)
    : hooks (std::move (hooksToUse)), clock (std::move (clockToUse))
{
}

BackgroundOperationRunner::~BackgroundOperationRunner()
{
    // The worker uses this object through a raw pointer, so it must have returned before any
    // member is destroyed.
    cancelAndWait();
}

bool BackgroundOperationRunner::start (const juce::String& title, BackgroundOperationWork work,
                                       BackgroundOperationCompletion completion, bool keepCaptureArmed,
                                       std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (operationRunning)
        return false;

    // The previous worker may still be unwinding after it posted its result.
    if (operationFuture.valid())
        operationFuture.wait();

    // Runs before the state below is set, so isRunning() is still false inside the hook.
    if (hooks.prepareForOperation != nullptr)
        hooks.prepareForOperation (keepCaptureArmed);

    operationCancelFlag = std::move (cancelFlag);
    operationRunning = true;
    operationFinished = false;
    operationSucceeded = false;
    operationMessage.clear();
    operationCompletion = std::move (completion);
    // Must be zeroed before the worker starts, because reportProgress() only ever raises it.
    operationProgress.store (0.0f, std::memory_order_relaxed);
    shownOverlayProgress = 0.0f;
    operationStartMs = clock();
    setCaption (title);

    if (hooks.showOverlay != nullptr)
        hooks.showOverlay (true);

    // The async policy forces a real thread; a deferred task would not run until something waited
    // on the future. The token is weak so that the worker does not keep lifetime alive.
    operationFuture = std::async (std::launch::async, [this, task = std::move (work), token = std::weak_ptr<char> (lifetime)]() mutable
    {
        runOperationTask (std::move (task), std::move (token));
    });

    return true;
}

void BackgroundOperationRunner::runOperationTask (BackgroundOperationWork work, std::weak_ptr<char> token)
{
    BackgroundOperationProgress progress = [this] (float fraction, const juce::String& stage) { reportProgress (fraction, stage); };
    juce::String message;
    bool ok = false;

    // An exception that escaped would end up in the future and no result would be posted, leaving
    // the overlay up for good.
    try
    {
        // Missing work counts as a failure with an empty message.
        ok = work != nullptr && work (progress, message);
    }
    catch (const std::exception& e)
    {
        ok = false;
        message = "Processing failed: " + juce::String (e.what());
    }
    catch (...)
    {
        ok = false;
        message = "Processing failed";
    }

    // Fills the bar after a failure too, since tick() does not finish an operation until the bar
    // is full.
    progress (1.0f, ok ? "COMPLETE" : "PROCESSING FAILED");

    juce::MessageManager::callAsync ([this, token = std::move (token), ok, message]
    {
        // The check and the call share one message, so a runner destroyed on the message thread
        // cannot vanish between them.
        if (token.lock() != nullptr)
            postOperationResult (ok, message);
    });
}

void BackgroundOperationRunner::postOperationResult (bool ok, const juce::String& message)
{
    operationSucceeded = ok;
    operationMessage = message;
    operationFinished = true;

    // The overlay shows the result; the editor beneath it is repainted once the overlay goes,
    // not under it as well (a whole-window paint for a change nobody can see yet).
    if (hooks.repaintOverlay != nullptr)
        hooks.repaintOverlay();
}

void BackgroundOperationRunner::reportProgress (float fraction, const juce::String& stage)
{
    // A NaN leaves the bar where it is, yet its stage text still applies. A fraction of 0.3
    // reported after 0.5 is ignored as well.
    if (! std::isnan (fraction))
    {
        const auto clamped = juce::jlimit (0.0f, 1.0f, fraction);
        auto current = operationProgress.load (std::memory_order_relaxed);

        // Only the worker writes the progress, so a plain load and store cannot lose a value.
        if (clamped > current)
            operationProgress.store (clamped, std::memory_order_relaxed);
    }

    if (stage.isNotEmpty())
        setCaption (stage.toUpperCase());
}

void BackgroundOperationRunner::setCaption (const juce::String& caption)
{
    const std::lock_guard<std::mutex> guard (operationMutex);
    operationCaption = caption;
}

juce::String BackgroundOperationRunner::getCaption() const
{
    // Copies the text under the lock, so a painter never reads a string that the worker is
    // replacing.
    const std::lock_guard<std::mutex> guard (operationMutex);
    return operationCaption;
}

void BackgroundOperationRunner::tick()
{
    if (! operationRunning)
        return;

    const auto target = operationProgress.load (std::memory_order_relaxed);
    // Each tick closes a fifth of the gap: 0, 0.2, 0.36, 0.488 towards 1. The snap below ends the
    // approach, which would otherwise only creep closer.
    shownOverlayProgress += (target - shownOverlayProgress) * 0.2f;

    if (std::abs (target - shownOverlayProgress) < 0.002f)
        shownOverlayProgress = target;

    if (hooks.repaintOverlay != nullptr)
        hooks.repaintOverlay();

    // Even instant work waits for the bar: a jump from 0 to 1 needs 24 ticks to pass 0.995.
    if (operationFinished && clock() - operationStartMs >= minimumOverlayMs && shownOverlayProgress >= 0.995f)
        finish();
}

void BackgroundOperationRunner::finish()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! operationRunning || ! operationFinished)
        return;

    operationRunning = false;
    operationCancelFlag.reset();
    operationFinished = false;

    if (hooks.showOverlay != nullptr)
        hooks.showOverlay (false);

    // The worker has posted already; this only joins it. The future stays held until the next start.
    if (operationFuture.valid())
        operationFuture.wait();

    // Moved out and cleared first because the completion may call start(), which sets these
    // members anew. Nothing after the call touches the state.
    auto completion = std::move (operationCompletion);
    operationCompletion = nullptr;
    const auto ok = operationSucceeded;
    auto message = operationMessage;
    operationMessage.clear();
    operationProgress.store (0.0f, std::memory_order_relaxed);
    shownOverlayProgress = 0.0f;

    if (completion != nullptr)
        completion (ok, message);
}

void BackgroundOperationRunner::cancelAndWait()
{
    // The flag is only a request, so the wait lasts until the work returns. Work that itself waits
    // for the message thread would deadlock here.
    if (operationCancelFlag != nullptr)
        operationCancelFlag->store (true);

    if (operationFuture.valid())
        operationFuture.wait();
}

void BackgroundOperationRunner::hold (const juce::String& caption)
{
    // Running but not finished: start() drops requests and tick() never reaches finish(), so only
    // release() ends the hold.
    operationRunning = true;
    operationFinished = false;
    setCaption (caption);

    if (hooks.showOverlay != nullptr)
        hooks.showOverlay (true);
}

void BackgroundOperationRunner::release()
{
    // No completion runs here; the operation before the hold has already had its own.
    operationRunning = false;

    if (hooks.showOverlay != nullptr)
        hooks.showOverlay (false);
}
} // namespace tanvo::editor
