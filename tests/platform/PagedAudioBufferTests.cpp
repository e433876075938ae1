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

TEST (PagedAudioBuffer, ReservedRoomTakesMemoryOnlyAsItGrows)
{
    // Room for 512 MB of frames, of which only the first ones grown to are taken and touched:
    // each step's new frames start as zeros and keep what was written, channel apart from
    // channel; narrowed, the frames kept stay and no more can be grown to; taken again whole
    // after its release.
    PagedAudioBuffer paged;
    const auto most = 1 << 26;
    ASSERT_TRUE (paged.tryReserve (2, most));
    ASSERT_EQ (paged.audio().getNumSamples(), most);
    EXPECT_EQ (paged.usableFrames(), 0);

    int grown = 0;

    for (const auto step : { 1000, 65536, (1 << 20) + 7 })
    {
        ASSERT_TRUE (paged.growTo (step));
        EXPECT_EQ (paged.usableFrames(), step);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (paged.audio().getMagnitude (c, grown, step - grown), 0.0f) << step;
            juce::FloatVectorOperations::fill (paged.audio().getWritePointer (c, grown), (float) (c + 1), step - grown);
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
    EXPECT_TRUE (paged.growTo (100000));
    EXPECT_EQ (paged.usableFrames(), 5000);
    EXPECT_EQ (paged.audio().findMinMax (1, 0, 5000), juce::Range<float> (2.0f, 2.0f));

    paged.release();
    EXPECT_EQ (paged.usableFrames(), 0);
    ASSERT_TRUE (paged.tryAllocate (1, 1000));
    EXPECT_EQ (paged.usableFrames(), 1000);
    paged.audio().getWritePointer (0)[999] = 3.0f;
    EXPECT_EQ (paged.audio().getSample (0, 999), 3.0f);
}
