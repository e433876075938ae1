#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace tanvo
{
/** Memory for a large buffer that a pass fills and later passes read. Fresh memory is taken from
    the system in 2 MB pages where it allows them, and mapped in one call: touched one small page
    at a time, fresh memory costs more here than decoding the audio written into it. Contents start
    as zeros. */
class LargeAllocation
{
public:
    LargeAllocation() noexcept = default;
    ~LargeAllocation();

    LargeAllocation (LargeAllocation&& other) noexcept;
    LargeAllocation& operator= (LargeAllocation&& other) noexcept;

    /** Replaces the memory with at least bytes of it; false (and empty) when it cannot be had.
        Without mapAhead the pages are mapped as they are first written, or by mapRange. Memory
        given back by an earlier allocation may be taken again (see reused()); without zeroReused
        its old contents are then left for the caller to clear. */
    bool allocate (size_t bytes, bool mapAhead = true, bool zeroReused = true);

    /** True when the memory was given back by an earlier allocation: it is mapped already. */
    bool reused() const noexcept { return wasReused; }

    /** Replaces the memory with room for at least bytes that takes none of the system's memory
        yet: only ranges made usable by makeUsable may be touched. Released, it goes back to the
        system at once, never kept for another allocation. False (and empty) when the room cannot
        be had. */
    bool reserve (size_t bytes);

    /** Takes memory for [offset, offset + bytes) of reserved room (for other memory, a no-op);
        false when the system refuses it. Contents start as zeros. */
    bool makeUsable (size_t offset, size_t bytes) noexcept;

    /** Gives the memory of the whole pages inside [offset, offset + bytes) of reserved room back
        to the system; the range may not be touched again until made usable. */
    void giveBack (size_t offset, size_t bytes) noexcept;

    /** Maps the pages of bytes from offset now (a hint, like mapping ahead), so that a thread
        that writes them later does not wait for the system to clear them. */
    void mapRange (size_t offset, size_t bytes) const noexcept;

    void release() noexcept;

    void* data() const noexcept { return aligned; }
    size_t size() const noexcept { return usable; }

private:
    void* mapping = nullptr;
    size_t mapped = 0;
    void* aligned = nullptr;
    size_t usable = 0;
    bool wasReused = false;
    bool reservedOnly = false;

    JUCE_DECLARE_NON_COPYABLE (LargeAllocation)
};

/** Asks the system to map the pages holding [data, data + bytes) for writing in one call, ahead
    of the writes that fill them; contents are kept. Only a hint: where the system refuses, the
    pages are mapped as they are written. */
void mapPagesForWriting (void* data, size_t bytes) noexcept;

/** An audio buffer in a LargeAllocation: a buffer that is sized once for a long pass and then only
    narrowed or reused, without touching fresh memory page by page. */
class PagedAudioBuffer
{
public:
    /** Makes audio() channels x frames in paged memory; the memory is only replaced when it is too
        small, and its contents are then lost. False, with audio() empty, when the memory cannot be
        had. Without zeroReused, memory given back earlier is taken as it is (for frames that are
        written before they are read: clearing it would touch every page of it). */
    bool tryAllocate (int channels, int frames, bool mapAhead = true, bool zeroReused = true);

    /** As tryAllocate, for frames that are found as they are written: audio() is channels x
        frames, but no memory is taken for it yet; growTo takes it for the first frames of every
        channel as they come. Released, the memory goes back to the system at once. */
    bool tryReserve (int channels, int frames);

    /** Has the first frames of every channel (at most audio()'s) usable; false when the system
        refuses the memory, the frames usable before staying so. Memory from tryAllocate or
        setSize is usable whole. */
    bool growTo (int frames);

    /** The first frames of every channel that may be touched. */
    int usableFrames() const noexcept { return reserved ? usable : buffer.getNumSamples(); }

    /** Narrows audio() to its first frames, its channels where they are; reserved memory past
        them goes back to the system. */
    void keepFirstFrames (int frames);

    /** Maps the memory of frames [first, first + count) of every channel now (see
        LargeAllocation::mapRange); for memory taken without mapping it ahead. */
    void mapFrames (int first, int count) const noexcept;

    /** As tryAllocate, but where paged memory cannot be had audio() becomes an ordinary buffer of
        that size (which throws std::bad_alloc as any buffer does when memory runs out). */
    void setSize (int channels, int frames);

    juce::AudioBuffer<float>& audio() noexcept { return buffer; }
    const juce::AudioBuffer<float>& audio() const noexcept { return buffer; }

    /** Gives the memory back; audio() is empty after it. */
    void release() noexcept;

private:
    bool referToMemory (int channels, int frames);

    LargeAllocation memory;
    juce::AudioBuffer<float> buffer;
    bool reserved = false;
    int usable = 0;   // of reserved memory
};
} // namespace tanvo
