#include <gtest/gtest.h>

#include "session/SharedAudioBuffer.h"

#include <functional>
#include <thread>

using tanvo::SharedAudioBuffer;

namespace
{
SharedAudioBuffer ramp (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            audio.setSample (c, f, (float) (c * 1000 + f));
    return SharedAudioBuffer (std::move (audio));
}
} // namespace

TEST (SharedAudioBuffer, CopiesShareUntilOneOfThemChanges)
{
    // Every way of changing a copy leaves the other copy's audio as it was.
    const std::vector<std::pair<const char*, std::function<void (SharedAudioBuffer&)>>> changes = {
        { "setSample", [] (SharedAudioBuffer& b) { b.setSample (1, 2, -1.0f); } },
        { "applyGain", [] (SharedAudioBuffer& b) { b.applyGain (0.5f); } },
        { "clear", [] (SharedAudioBuffer& b) { b.clear(); } },
        { "write pointer", [] (SharedAudioBuffer& b) { b.getWritePointer (1)[2] = -1.0f; } },
        { "setSize keeping content", [] (SharedAudioBuffer& b) { b.setSize (2, 3, true); } },
        { "setSize", [] (SharedAudioBuffer& b) { b.setSize (1, 5); } },
        { "assignment", [] (SharedAudioBuffer& b) { b = juce::AudioBuffer<float> (1, 1); } },
        { "swap with a plain buffer", [] (SharedAudioBuffer& b) { juce::AudioBuffer<float> other (1, 1); b.swapWith (other); } },
    };

    for (const auto& [label, change] : changes)
    {
        SCOPED_TRACE (label);
        auto library = ramp (2, 4);
        const auto* before = library.getReadPointer (0);
        auto saved = library;
        ASSERT_TRUE (saved.sharesBufferWith (library));
        EXPECT_EQ (saved.getReadPointer (0), before);

        change (library);

        EXPECT_FALSE (saved.sharesBufferWith (library));
        ASSERT_EQ (saved.getNumChannels(), 2);
        ASSERT_EQ (saved.getNumSamples(), 4);
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ (saved.getSample (c, f), (float) (c * 1000 + f));
    }
}

TEST (SharedAudioBuffer, AnUnsharedBufferIsChangedInPlace)
{
    auto audio = ramp (2, 4);
    const auto* before = audio.getReadPointer (1);

    {
        auto copy = audio; // shared, then gone again
    }

    audio.setSample (1, 0, 7.0f);
    audio.applyGain (2.0f);
    EXPECT_EQ (audio.getReadPointer (1), before);
    EXPECT_EQ (audio.getSample (1, 0), 14.0f);

    SharedAudioBuffer empty;
    EXPECT_EQ (empty.getNumChannels(), 0);
    EXPECT_EQ (empty.getNumSamples(), 0);
    empty.setSize (1, 3);
    empty.clear();
    EXPECT_EQ (empty.getMagnitude (0, 3), 0.0f);
}

TEST (SharedAudioBuffer, AReaderOnAnotherThreadKeepsItsAudioWhileTheOwnerReplacesIt)
{
    auto library = ramp (1, 1 << 16);
    auto saved = library;
    double sum = 0.0;

    std::thread reader ([&saved, &sum]
    {
        for (int round = 0; round < 50; ++round)
            for (int f = 0; f < saved.getNumSamples(); ++f)
                sum += saved.getSample (0, f);
    });

    for (int round = 0; round < 50; ++round)
        library.applyGain (0.0f);

    reader.join();
    EXPECT_EQ (sum, 50.0 * ((double) (1 << 16) * ((1 << 16) - 1) / 2.0));
    EXPECT_EQ (library.getMagnitude (0, 0, library.getNumSamples()), 0.0f);
}
