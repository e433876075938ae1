#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message dispatch on Linux (juce_linux_Messaging.cpp); the program is built
// without modal loops, so tests that need posted messages delivered call it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tanvo::test
{
/** Delivers posted messages, timers and window events on this (the message) thread for the
    given time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

/** Delivers messages until the condition holds or the time is up; returns the condition. */
template <typename Condition>
bool pumpMessagesUntil (Condition&& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }

    return true;
}
} // namespace tanvo::test
