#include "AllocationCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TANVO_COUNT_ALLOCATIONS 0
#else
 #define TANVO_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

#if TANVO_COUNT_ALLOCATIONS
// The test program's own definitions take the place of the C library's for every caller in the
// process; they count, then hand over to the C library's allocator, which also frees.
extern "C"
{
    void* __libc_malloc (std::size_t size) noexcept;
    void* __libc_calloc (std::size_t count, std::size_t size) noexcept;
    void* __libc_realloc (void* pointer, std::size_t size) noexcept;

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }
}
#endif

namespace tanvo::test
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : startCount (allocations)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = false;
}

int ScopedAllocationCount::count() const noexcept
{
    return allocations - startCount;
}

bool ScopedAllocationCount::isAvailable() noexcept
{
    return TANVO_COUNT_ALLOCATIONS != 0;
}
} // namespace tanvo::test
