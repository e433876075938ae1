#pragma once

#include <juce_core/juce_core.h>
#include <mutex>

// Thread and lock expectations, checked at run time in debug builds (or with the CMake option
// TANVO_THREAD_CHECKS) and compiled out otherwise. A failed check names the function and aborts.
#if JUCE_DEBUG || (defined (TANVO_THREAD_CHECKS) && TANVO_THREAD_CHECKS)
 #define TANVO_THREAD_CHECKS_ON 1
#else
 #define TANVO_THREAD_CHECKS_ON 0
#endif

namespace tanvo::platform
{
/** True when the calling thread holds the mutex. The locks stay plain std::mutex, so that every
    std::lock_guard<std::mutex> keeps working: the owner is read from the C library's own record,
    and where the platform keeps none the answer is true (nothing to check against). */
bool holdsLock (const std::mutex& mutex) noexcept;

/** True when the calling thread can be told not to hold the mutex (see holdsLock). */
bool lacksLock (const std::mutex& mutex) noexcept;

/** True inside a ScopedAudioCallback on this thread. */
bool isAudioCallbackThread() noexcept;

[[noreturn]] void failThreadCheck (const char* expectation, const char* function, const char* file, int line) noexcept;

#if TANVO_THREAD_CHECKS_ON
/** Marks the calling thread as the audio callback for its lifetime (put it at the top of the
    callback; nested marks are fine). */
class ScopedAudioCallback
{
public:
    ScopedAudioCallback() noexcept;
    ~ScopedAudioCallback();

private:
    bool previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedAudioCallback)
};
#else
class ScopedAudioCallback
{
public:
    ScopedAudioCallback() noexcept {}
};
#endif
} // namespace tanvo::platform

#if TANVO_THREAD_CHECKS_ON
 #define TANVO_THREAD_CHECK(condition, expectation) \
     do { if (! (condition)) ::tanvo::platform::failThreadCheck (expectation, __func__, __FILE__, __LINE__); } while (false)
#else
 #define TANVO_THREAD_CHECK(condition, expectation) do {} while (false)
#endif

/** The caller holds the mutex (for functions whose callers take the lock). */
#define TANVO_ASSERT_HOLDS(mutex) TANVO_THREAD_CHECK (::tanvo::platform::holdsLock (mutex), "holds " #mutex)
/** The caller does not hold the mutex (for functions that take it themselves). */
#define TANVO_ASSERT_NOT_HOLDS(mutex) TANVO_THREAD_CHECK (::tanvo::platform::lacksLock (mutex), "does not hold " #mutex)
#define TANVO_ASSERT_AUDIO_THREAD() TANVO_THREAD_CHECK (::tanvo::platform::isAudioCallbackThread(), "runs on the audio thread")
#define TANVO_ASSERT_NOT_AUDIO_THREAD() TANVO_THREAD_CHECK (! ::tanvo::platform::isAudioCallbackThread(), "runs off the audio thread")
