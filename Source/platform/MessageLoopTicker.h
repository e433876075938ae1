#pragma once

#include <functional>

namespace tanvo::platform
{
/** Calls a function on the message thread at a fixed period, woken by the message loop itself.
    A juce::Timer wakes JUCE's timer thread, which posts a message to the message thread and then
    waits to hear it was delivered: three thread wake-ups per tick, which at a period of a few
    milliseconds is most of what an idle window costs. Here a kernel timer that the message loop
    polls beside its other descriptors wakes the message thread alone. Ticks missed while the
    thread was busy are folded into one call, as juce::Timer does.

    start() returns false where no such timer can be had; the caller then keeps a juce::Timer. */
class MessageLoopTicker
{
public:
    MessageLoopTicker() = default;
    ~MessageLoopTicker();

    MessageLoopTicker (const MessageLoopTicker&) = delete;
    MessageLoopTicker& operator= (const MessageLoopTicker&) = delete;

    /** Message thread only. Replaces a running tick. */
    bool start (int periodMilliseconds, std::function<void()> onTick);
    void stop() noexcept;
    bool isRunning() const noexcept { return descriptor >= 0; }

private:
    int descriptor = -1;
    std::function<void()> tick;
};
} // namespace tanvo::platform
