/*
 * Counts wake-ups so that one given before the thread sleeps is not lost, in a semaphore or,
 * elsewhere, in a counter guarded by a mutex and a condition variable.
 */
#include "WakeSignal.h"

#include <cerrno>

namespace tanvo::platform
{
#if TANVO_WAKE_SIGNAL_SEMAPHORE
WakeSignal::WakeSignal()
{
    ::sem_init (&semaphore, 0, 0);
}

WakeSignal::~WakeSignal()
{
    ::sem_destroy (&semaphore);
}

void WakeSignal::signal() noexcept
{
    ::sem_post (&semaphore);
}

void WakeSignal::wait() noexcept
{
    // A signal delivered to the thread interrupts the wait without a post.
    while (::sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

bool WakeSignal::tryWait() noexcept
{
    int result = 0;

    do
        result = ::sem_trywait (&semaphore);
    while (result != 0 && errno == EINTR);

    return result == 0;
}
#else
WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::signal() noexcept
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++count;
    }

    // Notified after the guard is gone, so the woken thread need not block on the mutex at once.
    condition.notify_one();
}

void WakeSignal::wait() noexcept
{
    std::unique_lock<std::mutex> guard (lock);
    // The condition covers spurious wake-ups and signals counted before the wait began, for which
    // no notification will come.
    condition.wait (guard, [this] { return count > 0; });
    --count;
}

bool WakeSignal::tryWait() noexcept
{
    const std::lock_guard<std::mutex> guard (lock);

    if (count == 0)
        return false;

    --count;
    return true;
}
#endif
} // namespace tanvo::platform
