/*
 * Runs BackgroundOperationRunner against a clock that only the test moves. The work runs on a
 * thread of its own, its progress and result arrive through dispatched messages, and the
 * completion is called from tick(). A test therefore starts an operation, dispatches messages
 * until the result is there, then moves the clock and ticks until the runner is idle. Atomics hold
 * the work at a known point while the test looks at caption, progress and hooks.
 */
#include "EditorTestSupport.h"

#include "editor/frame/BackgroundOperationRunner.h"

#include <thread>

using namespace tanvo::editor;

namespace
{
/** A runner with recorded hooks and a clock the test moves. */
struct RunnerFixture
{
    // Declared before the runner, like the counters below. Members are destroyed in reverse order,
    // so the runner goes first, while what its hooks write to still exists.
    tanvo::test::ManualClock clock;
    int prepareCalls = 0;
    bool lastKeepArmed = false;
    bool overlayVisible = false;
    int overlayRefreshes = 0;
    std::unique_ptr<BackgroundOperationRunner> runner = std::make_unique<BackgroundOperationRunner> (
        BackgroundOperationRunner::Hooks { [this] (bool keep) { ++prepareCalls; lastKeepArmed = keep; },
                                           [this] (bool visible) { overlayVisible = visible; },
                                           [this] { ++overlayRefreshes; } },
        clock.function());

    /** Ticks every 4 ms of test time until the operation has finished or the tick budget is spent. */
    int tickUntilIdle (int maxTicks = 2000)
    {
        int ticks = 0;

        // The budget turns a hang into a normal return: 2000 ticks move the clock by 8000 ms.
        // Running out is no failure here, so a test that depends on the end must check for it.
        while (runner->isRunning() && ticks < maxTicks)
        {
            // Messages go first so that a result posted since the last tick counts in this one.
            // The clock moves before tick() so that the overlay's minimum time can run out.
            tanvo::test::dispatchPendingMessages();
            clock.nowMs += 4.0;
            runner->tick();
            ++ticks;
        }

        return ticks;
    }

    // Dispatches messages but neither ticks nor moves the clock, so on return a finished operation
    // still waits for its completion. The ASSERT leaves only this helper; the calling test goes on
    // after a failure.
    void waitForResult()
    {
        ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([this] { return runner->isFinished() || ! runner->isRunning(); }));
    }
};
} // namespace

TEST (BackgroundOperationRunner, ASecondStartIsDroppedUnrun)
{
    RunnerFixture f;
    std::atomic<bool> release { false };
    std::atomic<int> secondWorkRuns { 0 };
    int completions = 0;

    // The work spins until released, so the first operation is certain to be running when the
    // second start comes.
    ASSERT_TRUE (f.runner->start ("SAVING PROJECT", [&] (BackgroundOperationProgress&, juce::String&)
                                  {
                                      while (! release.load())
                                          std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                      return true;
                                  },
                                  [&] (bool ok, juce::String&) { EXPECT_TRUE (ok); ++completions; }, true, nullptr));

    EXPECT_EQ (f.prepareCalls, 1);
    EXPECT_TRUE (f.lastKeepArmed);
    EXPECT_TRUE (f.overlayVisible);
    EXPECT_EQ (f.runner->getCaption(), "SAVING PROJECT");

    // A token to watch the lifetime of the refused work. The lambda holds a copy, so once the
    // local pointer is reset, the weak pointer expires only if the runner kept nothing of that
    // work.
    auto dropped = std::make_shared<int> (0);
    std::weak_ptr<int> droppedAlive = dropped;
    EXPECT_FALSE (f.runner->start ("EXPORTING AUDIO", [&secondWorkRuns, keep = dropped] (BackgroundOperationProgress&, juce::String&)
                                   {
                                       ++secondWorkRuns;
                                       return true;
                                   },
                                   [&] (bool, juce::String&) { ++completions; }, false, nullptr));
    dropped.reset();
    EXPECT_TRUE (droppedAlive.expired());   // the dropped work was destroyed at once
    // Still 1: the refusal comes before the prepare hook, so a dropped start does not disturb the
    // running operation.
    EXPECT_EQ (f.prepareCalls, 1);

    release = true;
    f.waitForResult();
    f.tickUntilIdle();

    // Both completions raise this counter, so 1 means that only the first was called.
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (secondWorkRuns.load(), 0);
    EXPECT_FALSE (f.overlayVisible);
}

TEST (BackgroundOperationRunner, AQuickOperationKeepsItsOverlayForAtLeast320Ms)
{
    RunnerFixture f;
    double completedAt = -1.0;
    const auto startedAt = f.clock.nowMs;

    // The work returns at once, so the time measured is the overlay's minimum alone.
    f.runner->start ("APPLYING SETTINGS", [] (BackgroundOperationProgress&, juce::String&) { return true; },
                     [&] (bool, juce::String&) { completedAt = f.clock.nowMs; }, false, nullptr);
    f.waitForResult();
    EXPECT_TRUE (f.runner->isRunning());
    EXPECT_EQ (f.overlayRefreshes, 1) << "the arriving result shows on the overlay before any tick";

    f.tickUntilIdle();
    ASSERT_GE (completedAt, 0.0);
    EXPECT_GE (completedAt - startedAt, BackgroundOperationRunner::minimumOverlayMs);
    // Each tick moves the clock by 4 ms, so the completion may come less than two ticks after the
    // minimum is reached.
    EXPECT_LT (completedAt - startedAt, BackgroundOperationRunner::minimumOverlayMs + 8.0);
    EXPECT_FALSE (f.runner->isRunning());
    EXPECT_EQ (f.runner->getShownProgress(), 0.0f);
}

TEST (BackgroundOperationRunner, ProgressNeverGoesBackAndCaptionsAreUpperCase)
{
    RunnerFixture f;
    // A handshake between worker and test: odd means a report was made and waits to be read, even
    // means the worker may go on. For the first report the worker sets 1, the test reads and sets
    // 2. Only one side writes at a time, so the separate load and store lose no step.
    std::atomic<int> step { 0 };
    std::vector<float> seen;
    std::vector<juce::String> captions;

    f.runner->start ("ANALYZING FILES", [&] (BackgroundOperationProgress& progress, juce::String&)
                     {
                         // One rule each: 0.6 is taken; 0.4 is lower, so 0.6 stays, and its empty
                         // stage keeps the caption; the NaN leaves 0.6 but its stage is taken; 1.5
                         // is limited to 1.0.
                         const std::pair<float, const char*> reports[] { { 0.6f, "loading files" }, { 0.4f, "" },
                                                                         { std::nanf (""), "fitting layout" }, { 1.5f, "" } };

                         for (const auto& [fraction, stage] : reports)
                         {
                             progress (fraction, stage);
                             step = step + 1;

                             while (step.load() % 2 == 1)
                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                         }

                         return true;
                     },
                     {}, false, nullptr);

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { return step.load() == 2 * i + 1; }));
        seen.push_back (f.runner->getReportedProgress());
        captions.push_back (f.runner->getCaption());
        step = step + 1;
    }

    EXPECT_EQ (seen, (std::vector<float> { 0.6f, 0.6f, 0.6f, 1.0f }));
    EXPECT_EQ (captions, (std::vector<juce::String> { "LOADING FILES", "LOADING FILES", "FITTING LAYOUT", "FITTING LAYOUT" }));

    // The caption is replaced when the result arrives, before any tick, which is why the four
    // captions had to be collected while the worker was held.
    f.waitForResult();
    EXPECT_EQ (f.runner->getCaption(), "COMPLETE");
    f.tickUntilIdle();
}

TEST (BackgroundOperationRunner, AThrownErrorBecomesAFailureWithAFullBar)
{
    // An exception derived from std::exception adds its text to the message; anything else thrown,
    // such as an int, gives the fixed text alone.
    struct Case { std::function<void()> thrower; juce::String message; };
    const Case cases[] {
        { [] { throw std::runtime_error ("Cannot open project"); }, "Processing failed: Cannot open project" },
        { [] { throw 42; }, "Processing failed" },
    };

    for (const auto& c : cases)
    {
        RunnerFixture f;
        // Starts as true, so only a completion that reports failure can turn it to false.
        bool result = true;
        juce::String message;

        f.runner->start ("OPENING PROJECT", [&c] (BackgroundOperationProgress&, juce::String&) -> bool { c.thrower(); return true; },
                         [&] (bool ok, juce::String& m) { result = ok; message = m; }, true, nullptr);
        f.waitForResult();

        EXPECT_EQ (f.runner->getCaption(), "PROCESSING FAILED");
        EXPECT_EQ (f.runner->getReportedProgress(), 1.0f);

        f.tickUntilIdle();
        EXPECT_FALSE (result);
        EXPECT_EQ (message, c.message);
    }
}

TEST (BackgroundOperationRunner, CompletionMayStartTheNextOperation)
{
    RunnerFixture f;
    bool firstDone = false;
    juce::String secondMessage;
    // The second operation ends only once its caption was checked: finishing replaces the caption.
    std::atomic<bool> releaseSecond { false };

    f.runner->start ("AUTO TRIM", [] (BackgroundOperationProgress&, juce::String& m) { m = "PLAN READY"; return true; },
                     [&] (bool, juce::String& message)
                     {
                         firstDone = true;
                         EXPECT_EQ (message, "PLAN READY");
                         // Called from inside the first completion. It is accepted only if the
                         // runner already counts the first operation as over by then.
                         EXPECT_TRUE (f.runner->start ("APPLYING TO ALL CELLS",
                                                       [&releaseSecond] (BackgroundOperationProgress&, juce::String& m)
                                                       {
                                                           while (! releaseSecond.load())
                                                               std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                                           m = "DONE";
                                                           return false;
                                                       },
                                                       [&] (bool ok, juce::String& m2) { EXPECT_FALSE (ok); secondMessage = m2; }, false, nullptr));
                     },
                     false, nullptr);

    f.waitForResult();

    // Ticks without dispatching messages: the first result has arrived already, and the loop stops
    // on the tick that calls its completion.
    while (! firstDone)
    {
        f.clock.nowMs += 4.0;
        f.runner->tick();
    }

    EXPECT_TRUE (f.runner->isRunning());
    EXPECT_EQ (f.runner->getCaption(), "APPLYING TO ALL CELLS");
    EXPECT_EQ (f.prepareCalls, 2);
    releaseSecond = true;
    f.waitForResult();
    f.tickUntilIdle();
    // The text set by the work reaches the completion even though the work returned false.
    EXPECT_EQ (secondMessage, "DONE");
}

TEST (BackgroundOperationRunner, DestroyingItMidOperationCancelsAndWaits)
{
    auto cancel = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> workEnded { false };
    bool completed = false;

    {
        RunnerFixture f;
        // Nothing in the test sets the cancel flag, so the loop below can end only if the runner
        // sets it while being destroyed.
        f.runner->start ("EXPORTING AUDIO", [cancel, &workEnded] (BackgroundOperationProgress& progress, juce::String&)
                         {
                             while (! cancel->load())
                             {
                                 progress (0.5f, "WRITING FILES");
                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                             }

                             workEnded = true;
                             return false;
                         },
                         [&] (bool, juce::String&) { completed = true; }, false, cancel);

        // Real time, not the test clock: it gives the worker thread a chance to start and report
        // before the runner goes.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        f.runner.reset();
        // Checked right after the reset with no waiting, so the destructor itself must have waited
        // for the work to return.
        EXPECT_TRUE (workEnded.load());
    }

    // The result posted meanwhile finds the runner gone.
    tanvo::test::dispatchPendingMessages();
    EXPECT_FALSE (completed);
}
