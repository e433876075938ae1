#include <gtest/gtest.h>

#include "platform/PagedAudioBuffer.h"

#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using tanvo::PagedAudioBuffer;

TEST (PagedAudioBuffer, ChannelsAreSeparateZeroedAndReusedWhenTheyFit)
{
    PagedAudioBuffer paged;
    ASSERT_TRUE (paged.tryAllocate (2, 300000));
    auto& audio = paged.audio();
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), 300000);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (audio.getMagnitude (c, 0, 300000), 0.0f) << c;

    juce::FloatVectorOperations::fill (audio.getWritePointer (0), 1.0f, 300000);
    juce::FloatVectorOperations::fill (audio.getWritePointer (1), -2.0f, 300000);
    EXPECT_EQ (audio.getMagnitude (0, 0, 300000), 1.0f);
    EXPECT_EQ (audio.getMagnitude (1, 0, 300000), 2.0f);
    EXPECT_EQ (audio.getSample (0, 299999), 1.0f);

    // Narrower: the same memory; wider than it: other memory, still usable to its last frame.
    const auto* first = audio.getReadPointer (0);
    paged.setSize (1, 1000);
    EXPECT_EQ (paged.audio().getReadPointer (0), first);
    EXPECT_EQ (paged.audio().getNumSamples(), 1000);

    paged.setSize (3, 1 << 20);
    ASSERT_EQ (paged.audio().getNumChannels(), 3);
    paged.audio().getWritePointer (2)[(1 << 20) - 1] = 3.0f;
    EXPECT_EQ (paged.audio().getSample (2, (1 << 20) - 1), 3.0f);

    paged.release();
    EXPECT_EQ (paged.audio().getNumSamples(), 0);
    EXPECT_TRUE (paged.tryAllocate (1, 0));
}

TEST (PagedAudioBuffer, MemoryMappedLaterOrInPartsIsZeroedAndWritable)
{
    PagedAudioBuffer paged;
    ASSERT_TRUE (paged.tryAllocate (2, 1 << 20, false));
    auto& audio = paged.audio();

    // Ranges inside, across the end and past it; then every frame written and read back.
    paged.mapFrames (0, 65536);
    paged.mapFrames (1000, 3);
    paged.mapFrames ((1 << 20) - 100, 65536);
    paged.mapFrames (1 << 21, 10);
    paged.mapFrames (-5, 10);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (audio.getMagnitude (c, 0, 1 << 20), 0.0f) << c;
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), (float) (c + 1), 1 << 20);
    }

    EXPECT_EQ (audio.getSample (0, (1 << 20) - 1), 1.0f);
    EXPECT_EQ (audio.getSample (1, 0), 2.0f);
}

namespace
{
/** The bytes of [data, data + bytes) that sit in memory (whole pages), by the system's own
    account of this mapping's pages, which no other thread's allocations change; -1 where the
    range is not mapped at all. */
juce::int64 residentBytes (const void* data, size_t bytes)
{
    const auto page = static_cast<size_t> (::sysconf (_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t> (data) / page * page;
    const auto length = reinterpret_cast<std::uintptr_t> (data) + bytes - first;
    std::vector<unsigned char> pages ((length + page - 1) / page);

    if (::mincore (reinterpret_cast<void*> (first), length, pages.data()) != 0)
        return -1;

    juce::int64 resident = 0;

    for (const auto p : pages)
        resident += (p & 1) != 0 ? (juce::int64) page : 0;

    return resident;
}
} // namespace

TEST (PagedAudioBuffer, ReservedRoomTakesMemoryOnlyAsItGrows)
{
    // Room for 512 MB of frames, of which only the first ones grown to are taken and touched:
    // reserved, it holds no memory; each step's new frames start as zeros, keep what was written,
    // channel apart from channel, and cost the memory they grew by (a large page more at most,
    // where the system maps them so); narrowed, the frames kept stay, the memory past them goes
    // back and no more can be grown to; released, all of it goes back, and it is taken again
    // whole after that.
    PagedAudioBuffer paged;
    const auto most = 1 << 26;
    const auto channelBytes = (size_t) most * sizeof (float);
    const auto largePage = (juce::int64) 2 << 20;
    ASSERT_TRUE (paged.tryReserve (2, most));
    ASSERT_EQ (paged.audio().getNumSamples(), most);
    EXPECT_EQ (paged.usableFrames(), 0);

    const float* channels[2] = { paged.audio().getReadPointer (0), paged.audio().getReadPointer (1) };
    const auto resident = [&] (int c) { return residentBytes (channels[c], channelBytes); };

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (resident (c), 0) << c;

    int grown = 0;

    for (const auto step : { 1000, 65536, (1 << 20) + 7 })
    {
        ASSERT_TRUE (paged.growTo (step));
        EXPECT_EQ (paged.usableFrames(), step);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (paged.audio().getMagnitude (c, grown, step - grown), 0.0f) << step;
            juce::FloatVectorOperations::fill (paged.audio().getWritePointer (c, grown), (float) (c + 1), step - grown);

            const auto written = (juce::int64) step * (juce::int64) sizeof (float);
            EXPECT_GE (resident (c), written / 4096 * 4096) << step;
            EXPECT_LE (resident (c), written + largePage) << step;
        }

        grown = step;
    }

    EXPECT_TRUE (paged.growTo (10));
    EXPECT_EQ (paged.usableFrames(), grown);
    EXPECT_EQ (paged.audio().findMinMax (0, 0, grown), juce::Range<float> (1.0f, 1.0f));
    EXPECT_EQ (paged.audio().findMinMax (1, 0, grown), juce::Range<float> (2.0f, 2.0f));

    paged.keepFirstFrames (5000);
    EXPECT_EQ (paged.audio().getNumSamples(), 5000);
    EXPECT_EQ (paged.usableFrames(), 5000);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GE (resident (c), 5000 * (juce::int64) sizeof (float) / 4096 * 4096) << c;
        EXPECT_LE (resident (c), 5000 * (juce::int64) sizeof (float) + 4096) << c;
    }

    EXPECT_TRUE (paged.growTo (100000));
    EXPECT_EQ (paged.usableFrames(), 5000);
    EXPECT_EQ (paged.audio().findMinMax (1, 0, 5000), juce::Range<float> (2.0f, 2.0f));

    // Given back whole: the room is no longer mapped (or, were another mapping to take its place
    // at once, none of it is in memory).
    paged.release();
    EXPECT_EQ (paged.usableFrames(), 0);

    for (int c = 0; c < 2; ++c)
        EXPECT_LE (resident (c), 0) << c;

    ASSERT_TRUE (paged.tryAllocate (1, 1000));
    EXPECT_EQ (paged.usableFrames(), 1000);
    paged.audio().getWritePointer (0)[999] = 3.0f;
    EXPECT_EQ (paged.audio().getSample (0, 999), 3.0f);
}
