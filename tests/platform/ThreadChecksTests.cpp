/*
 * Checks what a thread can learn about itself: whether it holds a given mutex, and whether it is
 * inside an audio callback scope. Both answers belong to the asking thread, so helper threads
 * supply the contrasting case. The last test covers how a failed check ends the process.
 */
#include <gtest/gtest.h>

#include "platform/ThreadChecks.h"

#include <atomic>
#include <thread>

TEST (ThreadChecks, LockOwnershipIsSeenHoweverTheLockWasTaken)
{
    std::mutex mutex;
    EXPECT_FALSE (tanvo::platform::holdsLock (mutex));
    EXPECT_TRUE (tanvo::platform::lacksLock (mutex));

    {
        const std::lock_guard<std::mutex> guard (mutex);
        EXPECT_TRUE (tanvo::platform::holdsLock (mutex));
        EXPECT_FALSE (tanvo::platform::lacksLock (mutex));
    }

    {
        std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
        ASSERT_TRUE (lock.owns_lock());
        EXPECT_TRUE (tanvo::platform::holdsLock (mutex));
    }

    // Held by another thread: this one neither holds it nor may assume it does.
    std::atomic<bool> held { false }, release { false };
    std::thread other ([&]
    {
        const std::lock_guard<std::mutex> guard (mutex);
        held = true;

        // Keeps the mutex locked while the main thread makes its checks.
        while (! release.load())
            std::this_thread::yield();
    });

    while (! held.load())
        std::this_thread::yield();

    EXPECT_FALSE (tanvo::platform::holdsLock (mutex));
    EXPECT_TRUE (tanvo::platform::lacksLock (mutex));
    // Must come before the join: the other thread spins until it sees this, so joining first would
    // hang.
    release = true;
    other.join();
    EXPECT_FALSE (tanvo::platform::holdsLock (mutex));
}

TEST (ThreadChecks, AudioCallbackMarkCoversItsScopeOnItsThreadOnly)
{
    EXPECT_FALSE (tanvo::platform::isAudioCallbackThread());

    {
        const tanvo::platform::ScopedAudioCallback callback;
        // With the checks compiled out the mark reads false even inside the scope.
        EXPECT_EQ (tanvo::platform::isAudioCallbackThread(), TANVO_THREAD_CHECKS_ON != 0);

        // Starts as true so that the expectation passes only if the other thread really wrote
        // false.
        bool seenElsewhere = true;
        std::thread other ([&] { seenElsewhere = tanvo::platform::isAudioCallbackThread(); });
        other.join();
        EXPECT_FALSE (seenElsewhere);

        {
            const tanvo::platform::ScopedAudioCallback nested;
        }

        // The end of the nested scope must not clear the outer one's mark.
        EXPECT_EQ (tanvo::platform::isAudioCallbackThread(), TANVO_THREAD_CHECKS_ON != 0);
    }

    EXPECT_FALSE (tanvo::platform::isAudioCallbackThread());
}

TEST (ThreadChecksDeathTest, FailureNamesTheFunctionAndAborts)
{
    // The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH (tanvo::platform::failThreadCheck ("holds libraryLock", "evaluateDynamics", "Dynamics.cpp", 12),
                  "Thread check failed: evaluateDynamics expects that it holds libraryLock \\(Dynamics.cpp:12\\)");

   #if TANVO_THREAD_CHECKS_ON
    std::mutex mutex;
    EXPECT_DEATH (TANVO_ASSERT_HOLDS (mutex), "expects that it holds mutex");
    EXPECT_DEATH (TANVO_ASSERT_AUDIO_THREAD(), "runs on the audio thread");
   #endif
}
