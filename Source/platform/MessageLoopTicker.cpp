/*
 * Runs a periodic callback from a kernel timer whose descriptor JUCE's Linux event loop polls. The
 * descriptor doubles as the running flag: start sets it once the timer is armed, and stop resets
 * it to -1. On other platforms start just reports false.
 */
#include "MessageLoopTicker.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/timerfd.h>
 #include <unistd.h>
 #include <cstdint>
#endif

namespace tanvo::platform
{
MessageLoopTicker::~MessageLoopTicker()
{
    stop();
}

#if JUCE_LINUX || JUCE_BSD
bool MessageLoopTicker::start (int periodMilliseconds, std::function<void()> onTick)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stop();

    if (periodMilliseconds <= 0 || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    const auto fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (fd < 0)
        return false;

    itimerspec period {};
    period.it_interval.tv_sec = periodMilliseconds / 1000;
    // The nanosecond field must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    period.it_interval.tv_nsec = (long) (periodMilliseconds % 1000) * 1000000L;
    // A zero first expiry would leave the timer disarmed.
    period.it_value = period.it_interval;

    if (::timerfd_settime (fd, 0, &period, nullptr) != 0)
    {
        ::close (fd);
        return false;
    }

    descriptor = fd;
    tick = std::move (onTick);

    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readable)
    {
        // Reading resets the count, without which the descriptor would stay readable; three missed
        // periods read as 3 but tick once.
        std::uint64_t expirations = 0;

        // Nothing to read means another wake-up already took the expiry.
        if (::read (readable, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations) || expirations == 0)
            return;

        if (tick)
            tick();
    });

    return true;
}

void MessageLoopTicker::stop() noexcept
{
    if (descriptor < 0)
        return;

    // Unregistered before closing, so the loop never polls a closed or reused descriptor.
    juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    ::close (descriptor);
    descriptor = -1;
}
#else
bool MessageLoopTicker::start (int, std::function<void()>)
{
    return false;
}

void MessageLoopTicker::stop() noexcept
{
}
#endif
} // namespace tanvo::platform
