#pragma once

#include <array>
#include <atomic>
#include <cstddef>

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

/** A fixed row of shared values, each read and written atomically; the row as a whole is not
    one atomic value. Assigns from and compares with a plain array, as a record of them would. */
template <typename T, size_t N>
class AtomicArray
{
public:
    AtomicValue<T>& operator[] (size_t index) noexcept { return values[index]; }
    const AtomicValue<T>& operator[] (size_t index) const noexcept { return values[index]; }

    void fill (T value) noexcept
    {
        for (auto& v : values)
            v = value;
    }

    AtomicArray& operator= (const std::array<T, N>& other) noexcept
    {
        for (size_t i = 0; i < N; ++i)
            values[i] = other[i];

        return *this;
    }

    std::array<T, N> load() const noexcept
    {
        std::array<T, N> copy {};

        for (size_t i = 0; i < N; ++i)
            copy[i] = values[i].load();

        return copy;
    }

    bool operator== (const AtomicArray& other) const noexcept { return load() == other.load(); }

private:
    std::array<AtomicValue<T>, N> values {};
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
