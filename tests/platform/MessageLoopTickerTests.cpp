/*
 * Checks a ticker that calls a function periodically from the message loop. Calls arrive only
 * while the test pumps that loop on its own thread, so the plain counters need no locking. Overdue
 * ticks merge into one call, a second start replaces the first function, and a tick may stop its
 * own ticker.
 */
#include <gtest/gtest.h>

#include "platform/MessageLoopTicker.h"
#include "support/MessagePump.h"

#include <thread>

using tanvo::platform::MessageLoopTicker;

TEST (MessageLoopTicker, TicksOnTheMessageLoopUntilStopped)
{
    MessageLoopTicker ticker;
    int ticks = 0;
    bool onMessageThread = true;

    ASSERT_TRUE (ticker.start (4, [&]
    {
        ++ticks;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }));

    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ticks >= 10; }, 10000));
    EXPECT_TRUE (onMessageThread);

    ticker.stop();
    EXPECT_FALSE (ticker.isRunning());
    const auto stoppedAt = ticks;
    tanvo::test::pumpMessages (30);
    EXPECT_EQ (ticks, stoppedAt);
}

TEST (MessageLoopTicker, TicksMissedWhileBusyAreOneCall)
{
    MessageLoopTicker ticker;
    int ticks = 0;
    ASSERT_TRUE (ticker.start (2, [&] { ++ticks; }));

    // The message thread is busy for many periods, then returns to its loop once.
    std::this_thread::sleep_for (std::chrono::milliseconds (40));
    // Dispatches at most one message; true makes it return when none is pending instead of
    // waiting.
    juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (ticks, 1);
}

TEST (MessageLoopTicker, StoppingFromItsOwnTickAndRestartingReplaceTheCall)
{
    MessageLoopTicker ticker;
    int first = 0, second = 0;

    ASSERT_TRUE (ticker.start (2, [&] { ++first; }));
    // Nothing is pumped between the two starts, so the first function must never run.
    ASSERT_TRUE (ticker.start (2, [&]
    {
        ++second;
        ticker.stop();
    }));

    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return second > 0; }, 10000));
    tanvo::test::pumpMessages (20);
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_FALSE (ticker.isRunning());
}
