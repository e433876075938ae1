#include <gtest/gtest.h>

#include "platform/PagedAudioBuffer.h"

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
