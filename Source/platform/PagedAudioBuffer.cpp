#include "platform/PagedAudioBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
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

/** Mappings given back, kept for the next allocation of about their size: fresh memory must be
    cleared and mapped by the system page by page (here that costs more than decoding the audio
    written into it), while a kept mapping is already in place, and clearing it is a plain memset.
    Kept mappings are marked free, so that the system may still take their pages back when memory
    runs short (a page it took reads as zeros again). Bounded by keptLimit. */
class KeptMappings
{
public:
    static KeptMappings& instance()
    {
        // Never destroyed: memory may be given back while static objects are destroyed.
        static auto* kept = new KeptMappings();
        return *kept;
    }

    /** A kept mapping of at least length bytes and not much more, or null. */
    void* take (size_t length, size_t& takenLength) noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto best = mappings.end();

        for (auto m = mappings.begin(); m != mappings.end(); ++m)
            if (m->second >= length && m->second - length <= length / 4 && (best == mappings.end() || m->second < best->second))
                best = m;

        if (best == mappings.end())
            return nullptr;

        auto* region = best->first;
        takenLength = best->second;
        total -= best->second;
        mappings.erase (best);
        return region;
    }

    /** Keeps the mapping, or unmaps it when that would pass the limit (or the system would not
        be free to take its pages back). */
    void give (void* region, size_t length) noexcept
    {
        if (hasRoomFor (length) && ::madvise (region, length, MADV_FREE) == 0)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (total + length <= keptLimit() && mappings.size() < mappings.capacity())
            {
                mappings.emplace_back (region, length);
                total += length;
                return;
            }
        }

        ::munmap (region, length);
    }

    /** Unmaps every kept mapping, for a new mapping that the system refused. */
    bool releaseAll() noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto any = ! mappings.empty();

        for (const auto& [region, length] : mappings)
            ::munmap (region, length);

        mappings.clear(); // keeps its capacity: giving back still never allocates
        total = 0;
        return any;
    }

private:
    KeptMappings() { mappings.reserve (256); }

    bool hasRoomFor (size_t length) noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);
        return total + length <= keptLimit() && mappings.size() < mappings.capacity();
    }

    /** An eighth of the memory, at most 1 GB: enough to hold an opened project's audio while the
        next one is opened. */
    static size_t keptLimit() noexcept
    {
        static const auto limit = juce::jmin ((size_t) 1 << 30, (size_t) juce::SystemStats::getMemorySizeInMegabytes() << 17);
        return limit;
    }

    std::mutex lock;
    std::vector<std::pair<void*, size_t>> mappings; // reserved up front: giving back never allocates
    size_t total = 0;
};
#endif
} // namespace

LargeAllocation::~LargeAllocation()
{
    release();
}

LargeAllocation::LargeAllocation (LargeAllocation&& other) noexcept
    : mapping (std::exchange (other.mapping, nullptr)), mapped (std::exchange (other.mapped, 0)),
      aligned (std::exchange (other.aligned, nullptr)), usable (std::exchange (other.usable, 0)),
      wasReused (std::exchange (other.wasReused, false)), reservedOnly (std::exchange (other.reservedOnly, false))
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
        wasReused = std::exchange (other.wasReused, false);
        reservedOnly = std::exchange (other.reservedOnly, false);
    }

    return *this;
}

bool LargeAllocation::allocate (size_t bytes, bool mapAhead, bool zeroReused)
{
    release();

    if (bytes == 0)
        return true;

    const auto rounded = (bytes + largePage - 1) / largePage * largePage;

    if (rounded < bytes)
        return false;

#if JUCE_LINUX
    // One large page more than asked, so that the usable part can start on a large page.
    auto length = rounded + largePage;

    if (auto* kept = KeptMappings::instance().take (length, length))
    {
        const auto address = reinterpret_cast<std::uintptr_t> (kept);
        mapping = kept;
        mapped = length;
        aligned = reinterpret_cast<void*> ((address + largePage - 1) / largePage * largePage);
        usable = rounded;
        wasReused = true;

        if (zeroReused)
            std::memset (aligned, 0, usable);

        return true;
    }

    auto* region = ::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    // Kept mappings still count against what the system will commit: given back, they may make
    // room for this one.
    if (region == MAP_FAILED && KeptMappings::instance().releaseAll())
        region = ::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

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

bool LargeAllocation::reserve (size_t bytes)
{
    release();

    if (bytes == 0)
        return true;

#if JUCE_LINUX
    const auto rounded = (bytes + largePage - 1) / largePage * largePage;

    if (rounded < bytes)
        return false;

    // Room without access counts for none of the memory the system commits: makeUsable takes
    // it, part by part, as it is needed.
    const auto length = rounded + largePage;
    auto* region = ::mmap (nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (region == MAP_FAILED)
        return false;

    const auto address = reinterpret_cast<std::uintptr_t> (region);
    auto* start = reinterpret_cast<void*> ((address + largePage - 1) / largePage * largePage);
    ::madvise (start, rounded, MADV_HUGEPAGE);

    mapping = region;
    mapped = length;
    aligned = start;
    usable = rounded;
    reservedOnly = true;
    return true;
#else
    return false;   // elsewhere memory is taken whole (see allocate)
#endif
}

bool LargeAllocation::makeUsable (size_t offset, size_t bytes) noexcept
{
    if (! reservedOnly || bytes == 0)
        return true;

    if (offset >= usable || bytes > usable - offset)
        return false;

#if JUCE_LINUX
    static const auto pageSize = (size_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));
    const auto first = offset / pageSize * pageSize;
    const auto end = juce::jmin (usable, (offset + bytes + pageSize - 1) / pageSize * pageSize);
    return ::mprotect (static_cast<char*> (aligned) + first, end - first, PROT_READ | PROT_WRITE) == 0;
#else
    return false;
#endif
}

void LargeAllocation::giveBack (size_t offset, size_t bytes) noexcept
{
#if JUCE_LINUX
    static const auto pageSize = (size_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));

    if (! reservedOnly || offset >= usable)
        return;

    const auto first = (offset + pageSize - 1) / pageSize * pageSize;
    const auto end = juce::jmin (usable, offset + bytes) / pageSize * pageSize;

    if (end > first)
    {
        auto* start = static_cast<char*> (aligned) + first;
        ::madvise (start, end - first, MADV_DONTNEED);
        ::mprotect (start, end - first, PROT_NONE);
    }
#else
    juce::ignoreUnused (offset, bytes);
#endif
}

void LargeAllocation::mapRange (size_t offset, size_t bytes) const noexcept
{
    if (aligned == nullptr || offset >= usable)
        return;

    mapPagesForWriting (static_cast<char*> (aligned) + offset, juce::jmin (bytes, usable - offset));
}

void mapPagesForWriting (void* data, size_t bytes) noexcept
{
#if JUCE_LINUX
    static const auto pageSize = (std::uintptr_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t> (data) / pageSize * pageSize;
    const auto end = reinterpret_cast<std::uintptr_t> (data) + bytes;

    if (data != nullptr && bytes > 0)
        ::madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE);
#else
    juce::ignoreUnused (data, bytes);
#endif
}

void LargeAllocation::release() noexcept
{
    if (mapping != nullptr)
    {
#if JUCE_LINUX
        // Reserved room is given back whole: the pages it took are not kept for later.
        if (reservedOnly)
            ::munmap (mapping, mapped);
        else
            KeptMappings::instance().give (mapping, mapped);
#else
        std::free (mapping);
#endif
    }

    mapping = nullptr;
    mapped = 0;
    aligned = nullptr;
    usable = 0;
    wasReused = false;
    reservedOnly = false;
}

bool PagedAudioBuffer::tryAllocate (int channels, int frames, bool mapAhead, bool zeroReused)
{
    channels = juce::jmax (0, channels);
    frames = juce::jmax (0, frames);
    const auto bytes = (size_t) channels * (size_t) frames * sizeof (float);

    // Reserved room is replaced: all of the memory is usable from here on.
    if (reserved && bytes > 0)
    {
        memory.release();
        reserved = false;
    }

    if (bytes > memory.size() && ! memory.allocate (bytes, mapAhead, zeroReused))
    {
        buffer = juce::AudioBuffer<float>();
        return false;
    }

    return referToMemory (channels, frames);
}

bool PagedAudioBuffer::tryReserve (int channels, int frames)
{
    channels = juce::jmax (0, channels);
    frames = juce::jmax (0, frames);
    usable = 0;
    reserved = memory.reserve ((size_t) channels * (size_t) frames * sizeof (float));

    if (! reserved)
    {
        memory.release();
        buffer = juce::AudioBuffer<float>();
        return false;
    }

    return referToMemory (channels, frames);
}

bool PagedAudioBuffer::growTo (int frames)
{
    frames = juce::jmin (frames, buffer.getNumSamples());

    if (! reserved || frames <= usable)
        return true;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto offset = (size_t) (reinterpret_cast<const char*> (buffer.getReadPointer (c) + usable) - static_cast<const char*> (memory.data()));

        if (! memory.makeUsable (offset, (size_t) (frames - usable) * sizeof (float)))
            return false;
    }

    usable = frames;
    return true;
}

bool PagedAudioBuffer::referToMemory (int channels, int frames)
{
    if (channels == 0 || frames == 0)
    {
        buffer = juce::AudioBuffer<float> (channels, 0);
        return true;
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

void PagedAudioBuffer::keepFirstFrames (int frames)
{
    const auto channels = buffer.getNumChannels();

    if (frames < 0 || frames >= buffer.getNumSamples() || channels == 0)
        return;

    std::vector<float*> pointers ((size_t) channels);

    for (int c = 0; c < channels; ++c)
        pointers[(size_t) c] = buffer.getWritePointer (c);

    if (reserved && frames < usable)
    {
        // Up to the end of the channel's room: the page that held its last usable frame goes
        // back too, as nothing past that frame is in use.
        for (int c = 0; c < channels; ++c)
        {
            const auto offset = (size_t) (reinterpret_cast<const char*> (pointers[(size_t) c] + frames) - static_cast<const char*> (memory.data()));
            memory.giveBack (offset, (size_t) (buffer.getNumSamples() - frames) * sizeof (float));
        }

        usable = frames;
    }

    buffer.setDataToReferTo (pointers.data(), channels, frames);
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
    reserved = false;
    usable = 0;
}
} // namespace tanvo
