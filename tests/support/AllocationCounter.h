#pragma once

namespace tanvo::test
{
/** Counts the heap allocations (malloc, calloc, realloc, and operator new through them) the
    current thread makes while an instance lives. Not available under the sanitizers, which
    bring their own allocator. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    int count() const noexcept;

    static bool isAvailable() noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    int startCount = 0;
};
} // namespace tanvo::test
