// The worker's wake-up: kept when given before the wait, counted, and never lost between two
// threads that hand the turn to each other.

#include <gtest/gtest.h>

#include "platform/WakeSignal.h"

#include <atomic>
#include <thread>

using tanvo::platform::WakeSignal;

TEST (WakeSignal, SignalsGivenBeforeTheWaitAreKeptOneEach)
{
    WakeSignal wake;
    wake.signal();
    wake.signal();
    wake.wait();
    wake.wait();
    EXPECT_FALSE (wake.tryWait()) << "the two signals were not used up";

    wake.signal();
    EXPECT_TRUE (wake.tryWait());
    EXPECT_FALSE (wake.tryWait());

    // A thread that waits returns on a signal given from another thread, and uses it up.
    std::atomic<bool> woke { false };
    std::thread waiter ([&]
    {
        wake.wait();
        woke = true;
    });

    wake.signal();
    waiter.join();
    EXPECT_TRUE (woke.load());
    EXPECT_FALSE (wake.tryWait());
}

TEST (WakeSignal, TwoThreadsHandingTheTurnToEachOtherNeverMissOne)
{
    // Each side signals the other and waits for its answer: a lost wake-up leaves both waiting.
    WakeSignal toWorker, toCaller;
    constexpr int turns = 20000;
    int handled = 0;

    std::thread worker ([&]
    {
        for (int i = 0; i < turns; ++i)
        {
            toWorker.wait();
            ++handled;
            toCaller.signal();
        }
    });

    for (int i = 0; i < turns; ++i)
    {
        toWorker.signal();
        toCaller.wait();
    }

    worker.join();
    EXPECT_EQ (handled, turns);
}
