/*
 * Tells whether the calling thread holds a mutex or runs inside the audio callback, and ends the
 * program with a message when an expectation fails. The lock answer comes from the C library's
 * owner record, the audio answer from a flag kept per thread. Where no owner can be read, both
 * lock questions answer true, so neither check fails.
 */
#include "ThreadChecks.h"

#include <cstdio>
#include <cstdlib>

#if defined (__GLIBC__)
 #include <pthread.h>
 #include <unistd.h>
#endif

namespace tanvo::platform
{
namespace
{
thread_local bool audioCallbackThread = false;

enum class Ownership { mine, other, unknown };

Ownership ownershipOf (const std::mutex& mutex) noexcept
{
   #if defined (__GLIBC__)
    // glibc records the kernel thread id of a normal mutex's owner (0 while it is free).
    auto* handle = const_cast<std::mutex&> (mutex).native_handle();
    return handle->__data.__owner == (int) gettid() ? Ownership::mine : Ownership::other;
   #else
    juce::ignoreUnused (mutex);
    return Ownership::unknown;
   #endif
}
} // namespace

bool holdsLock (const std::mutex& mutex) noexcept
{
    return ownershipOf (mutex) != Ownership::other;
}

bool lacksLock (const std::mutex& mutex) noexcept
{
    return ownershipOf (mutex) != Ownership::mine;
}

bool isAudioCallbackThread() noexcept
{
    return audioCallbackThread;
}

void failThreadCheck (const char* expectation, const char* function, const char* file, int line) noexcept
{
    std::fprintf (stderr, "Thread check failed: %s expects that it %s (%s:%d)\n", function, expectation, file, line);
    std::fflush (stderr);
    std::abort();
}

#if TANVO_THREAD_CHECKS_ON
ScopedAudioCallback::ScopedAudioCallback() noexcept : previous (audioCallbackThread)
{
    audioCallbackThread = true;
}

ScopedAudioCallback::~ScopedAudioCallback()
{
    // Puts back the value found at the start, so the end of a nested mark leaves the outer one in
    // force.
    audioCallbackThread = previous;
}
#endif
} // namespace tanvo::platform
