#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__linux__) || defined(__FreeBSD__)
 #include <semaphore.h>
 #define TANVO_WAKE_SIGNAL_SEMAPHORE 1
#else
 #define TANVO_WAKE_SIGNAL_SEMAPHORE 0
#endif

namespace tanvo::platform
{
/** Wakes a thread that sleeps until there is work, from any thread, audio thread included: a
    signal given while the thread is not waiting yet is kept, so the thread needs no timed looks
    of its own to find work whose wake-up it missed. Where the platform has a semaphore, signal()
    takes no lock; elsewhere it holds a mutex for a moment. Signals count: every signal lets one
    wait() return. */
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    void signal() noexcept;
    /** Returns once a signal has been given since the last return. */
    void wait() noexcept;
    /** Takes a signal that was given and not yet taken, without waiting; false when there is none. */
    bool tryWait() noexcept;

private:
#if TANVO_WAKE_SIGNAL_SEMAPHORE
    sem_t semaphore;
#else
    std::mutex lock;
    std::condition_variable condition;
    long long count = 0;
#endif
};
} // namespace tanvo::platform
