#pragma once

#include <atomic>

namespace tanvo
{
/** A value shared between the message thread and the audio thread that can still be copied
    as part of a plain record. Copies read and write the value atomically; the record as a
    whole is not copied atomically, which is fine for fields that are independent settings. */
template <typename T>
class AtomicValue
{
    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread reads these values");

public:
    AtomicValue() noexcept : value (T {}) {}
    AtomicValue (T initial) noexcept : value (initial) {}
    AtomicValue (const AtomicValue& other) noexcept : value (other.load()) {}
    AtomicValue& operator= (const AtomicValue& other) noexcept { store (other.load()); return *this; }
    AtomicValue& operator= (T newValue) noexcept { store (newValue); return *this; }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load (std::memory_order_acquire); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_release); }
    T exchange (T newValue) noexcept { return value.exchange (newValue, std::memory_order_acq_rel); }

private:
    std::atomic<T> value {};
};

/** Raises a shared maximum by compare-and-swap; negative values count as 0. */
inline void raiseAtomicMaximum (std::atomic<float>& maximum, float candidate) noexcept
{
    if (! (candidate > 0.0f))
        candidate = 0.0f;

    auto current = maximum.load (std::memory_order_relaxed);

    while (candidate > current
           && ! maximum.compare_exchange_weak (current, candidate, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
}
} // namespace tanvo
