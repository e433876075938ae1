#include "platform/PagedAudioBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace tanvo
{
namespace
{
constexpr size_t largePage = (size_t) 2 << 20;

#if JUCE_LINUX
 #ifndef MADV_POPULATE_WRITE
  #define MADV_POPULATE_WRITE 23   // Linux 5.14
 #endif
#endif
} // namespace

LargeAllocation::~LargeAllocation()
{
    release();
}

LargeAllocation::LargeAllocation (LargeAllocation&& other) noexcept
    : mapping (std::exchange (other.mapping, nullptr)), mapped (std::exchange (other.mapped, 0)),
      aligned (std::exchange (other.aligned, nullptr)), usable (std::exchange (other.usable, 0))
{
}

LargeAllocation& LargeAllocation::operator= (LargeAllocation&& other) noexcept
{
    if (this != &other)
    {
        release();
        mapping = std::exchange (other.mapping, nullptr);
        mapped = std::exchange (other.mapped, 0);
        aligned = std::exchange (other.aligned, nullptr);
        usable = std::exchange (other.usable, 0);
    }

    return *this;
}

bool LargeAllocation::allocate (size_t bytes, bool mapAhead)
{
    release();

    if (bytes == 0)
        return true;

    const auto rounded = (bytes + largePage - 1) / largePage * largePage;

    if (rounded < bytes)
        return false;

#if JUCE_LINUX
    // One large page more than asked, so that the usable part can start on a large page.
    const auto length = rounded + largePage;
    auto* region = ::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (region == MAP_FAILED)
        return false;

    const auto address = reinterpret_cast<std::uintptr_t> (region);
    auto* start = reinterpret_cast<void*> ((address + largePage - 1) / largePage * largePage);

    // Both are hints: without large pages, or on a kernel that cannot map ahead, the memory is
    // mapped page by page as it is first written.
    ::madvise (start, rounded, MADV_HUGEPAGE);

    if (mapAhead)
        ::madvise (start, rounded, MADV_POPULATE_WRITE);

    mapping = region;
    mapped = length;
    aligned = start;
#else
    aligned = std::calloc (rounded, 1);

    if (aligned == nullptr)
        return false;

    mapping = aligned;
    mapped = rounded;
#endif

    usable = rounded;
    return true;
}

void LargeAllocation::mapRange (size_t offset, size_t bytes) const noexcept
{
#if JUCE_LINUX
    if (aligned == nullptr || offset >= usable)
        return;

    // Whole small pages around the range; madvise wants a page-aligned start.
    constexpr size_t page = 4096;
    const auto first = offset / page * page;
    const auto end = juce::jmin (usable, (offset + juce::jmin (bytes, usable - offset) + page - 1) / page * page);
    ::madvise (static_cast<char*> (aligned) + first, end - first, MADV_POPULATE_WRITE);
#else
    juce::ignoreUnused (offset, bytes);
#endif
}

void LargeAllocation::release() noexcept
{
    if (mapping != nullptr)
    {
#if JUCE_LINUX
        ::munmap (mapping, mapped);
#else
        std::free (mapping);
#endif
    }

    mapping = nullptr;
    mapped = 0;
    aligned = nullptr;
    usable = 0;
}

bool PagedAudioBuffer::tryAllocate (int channels, int frames, bool mapAhead)
{
    channels = juce::jmax (0, channels);
    frames = juce::jmax (0, frames);
    const auto bytes = (size_t) channels * (size_t) frames * sizeof (float);

    if (bytes == 0)
    {
        buffer = juce::AudioBuffer<float> (channels, 0);
        return true;
    }

    if (bytes > memory.size() && ! memory.allocate (bytes, mapAhead))
    {
        buffer = juce::AudioBuffer<float>();
        return false;
    }

    float* pointers[2] = {};
    std::vector<float*> many;
    auto** channelPointers = pointers;

    if (channels > 2)
    {
        many.resize ((size_t) channels);
        channelPointers = many.data();
    }

    auto* first = static_cast<float*> (memory.data());

    for (int c = 0; c < channels; ++c)
        channelPointers[c] = first + (size_t) c * (size_t) frames;

    buffer.setDataToReferTo (channelPointers, channels, frames);
    return true;
}

void PagedAudioBuffer::mapFrames (int first, int count) const noexcept
{
    const auto* start = static_cast<const char*> (memory.data());

    count = juce::jmin (count, buffer.getNumSamples() - first);

    if (start == nullptr || first < 0 || count <= 0)
        return;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* from = reinterpret_cast<const char*> (buffer.getReadPointer (c) + first);
        memory.mapRange ((size_t) (from - start), (size_t) count * sizeof (float));
    }
}

void PagedAudioBuffer::setSize (int channels, int frames)
{
    if (! tryAllocate (channels, frames))
        buffer.setSize (channels, frames, false, false, true);
}

void PagedAudioBuffer::release() noexcept
{
    buffer = juce::AudioBuffer<float>();
    memory.release();
}
} // namespace tanvo
