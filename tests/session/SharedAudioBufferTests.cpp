/*
 * Checks an audio buffer whose copies share their samples until one of them is changed. Most tests
 * fill a buffer with a ramp, apply one change and compare what the other holder still reads.
 * Buffers can also refer to memory lent by someone else; there an owner object overwrites the
 * samples when it is released, so that a result still reading them no longer matches the ramp.
 */
#include <gtest/gtest.h>

#include "session/SharedAudioBuffer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <thread>

using tanvo::SharedAudioBuffer;

namespace
{
// The value tells where a sample belongs: channel 1, frame 3 holds 1003. Whole numbers of this
// size are exact in a float, so the tests can compare with EXPECT_EQ.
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

        // Only library is changed and only saved is checked afterwards. It must still hold the
        // full ramp even where library was resized, replaced or swapped away.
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
        // The copy ends with this block, so the audio has a single holder again before setSample.
        // If the sharing outlasted the copy, the change would move the samples and the address
        // check below would fail.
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
    // The copy has to exist before the thread starts. From then on each thread uses its own
    // SharedAudioBuffer object, and only the samples behind them are shared.
    auto saved = library;
    double sum = 0.0;

    std::thread reader ([&saved, &sum]
    {
        for (int round = 0; round < 50; ++round)
            for (int f = 0; f < saved.getNumSamples(); ++f)
                sum += saved.getSample (0, f);
    });

    // The first round must give library samples of its own. Zeroing the shared ones would make the
    // reader's sum too small.
    for (int round = 0; round < 50; ++round)
        library.applyGain (0.0f);

    // sum is a plain double written by the reader, so it may be read only after the join.
    reader.join();
    // One round adds 0 to 65535, which is 2147450880, and 50 rounds give 107372544000. Whole
    // numbers of this size are exact in a double, so the order of adding doesn't matter.
    EXPECT_EQ (sum, 50.0 * ((double) (1 << 16) * ((1 << 16) - 1) / 2.0));
    EXPECT_EQ (library.getMagnitude (0, 0, library.getNumSamples()), 0.0f);
}

namespace
{
/** Memory a borrowed buffer refers to: its owner marks every sample when it lets go, so that a
    buffer still reading it afterwards shows the mark. */
struct LentMemory
{
    // Ramp values are never negative, so the mark can't be mistaken for one of them.
    static constexpr float mark = -12345.0f;

    struct Owner
    {
        Owner (std::vector<float>& m, std::vector<float>& last, bool& r) : memory (m), atRelease (last), released (r) {}
        // The destructor is the release, so a copy of the owner would release the memory a second
        // time.
        Owner (const Owner&) = delete;

        std::vector<float>& memory;
        std::vector<float>& atRelease;
        bool& released;

        ~Owner()
        {
            // The contents are saved before they are overwritten; the tests compare them with the
            // original to see whether anyone wrote to the lent memory.
            atRelease = memory;
            std::fill (memory.begin(), memory.end(), mark);
            released = true;
        }
    };

    LentMemory (int channels, int frames) : memory ((size_t) (channels * frames))
    {
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                memory[(size_t) (c * frames + f)] = (float) (c * 1000 + f);
    }

    SharedAudioBuffer lend (int channels, int frames)
    {
        // The buffers keep the owner alive through the shared pointer, and the last one to let go
        // runs its destructor. The owner refers to members of this object, which must therefore
        // outlive those buffers. released is never set back, so an instance is good for one loan.
        return SharedAudioBuffer::referringTo (memory.data(), channels, frames, std::make_shared<Owner> (memory, atRelease, released));
    }

    std::vector<float> memory, atRelease;
    bool released = false;
};

void expectRamp (const juce::AudioBuffer<float>& audio, int channels, int frames)
{
    // A failed ASSERT returns from this helper only, before samples outside the buffer are read;
    // the calling test goes on.
    ASSERT_EQ (audio.getNumChannels(), channels);
    ASSERT_EQ (audio.getNumSamples(), frames);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            ASSERT_EQ (audio.getSample (c, f), (float) (c * 1000 + f)) << c << " " << f;
}
} // namespace

TEST (SharedAudioBuffer, BorrowedAudioIsReadInPlaceAndEveryCopyOrChangeOfItOwnsItsSamples)
{
    {
        // Read in place; copies hold the lender's memory until the last one goes.
        LentMemory lent (3, 5);
        auto borrowed = lent.lend (3, 5);
        // Channels lie one after the other, so channel 1 starts 5 frames in. Equal addresses prove
        // that nothing was copied.
        EXPECT_EQ (borrowed.getReadPointer (1), lent.memory.data() + 5);
        expectRamp (borrowed.get(), 3, 5);
        auto copy = borrowed;
        borrowed = SharedAudioBuffer();
        EXPECT_FALSE (lent.released);
        expectRamp (copy.get(), 3, 5);
        copy = SharedAudioBuffer();
        EXPECT_TRUE (lent.released);
    }

    // Each way of changing the audio or copying it out: the result must keep its samples once the
    // lender's memory is gone, and the lender's memory must not have been written.
    struct Way
    {
        const char* label;
        int frames;       // of the result, which starts like the ramp
        bool inLibrary;   // the result is the changed library itself
        std::function<void (SharedAudioBuffer&)> take;
    };

    juce::AudioBuffer<float> plain;
    SharedAudioBuffer shared;
    // The changes write what is already there, such as 1003 at channel 1, frame 3, or a gain of 1.
    // They still ask for write access, yet the result can be compared with the plain ramp.
    const std::vector<Way> ways = {
        { "setSample", 4, true, [] (SharedAudioBuffer& b) { b.setSample (1, 3, 1003.0f); } },
        { "applyGain", 4, true, [] (SharedAudioBuffer& b) { b.applyGain (1.0f); } },
        { "write pointer", 4, true, [] (SharedAudioBuffer& b) { b.getWritePointer (0)[0] = 0.0f; } },
        { "setSize keeping content", 3, true, [] (SharedAudioBuffer& b) { b.setSize (2, 3, true, false, true); } },
        { "swap with a plain buffer", 4, false, [&plain] (SharedAudioBuffer& b) { b.swapWith (plain); } },
        { "JUCE makeCopyOf of its buffer", 4, false, [&plain] (SharedAudioBuffer& b) { plain.makeCopyOf (b.get()); } },
        { "constructed from its buffer", 4, false, [&shared] (SharedAudioBuffer& b) { shared = SharedAudioBuffer (b.get()); } },
        { "assigned its buffer", 4, false, [&shared] (SharedAudioBuffer& b) { shared = b.get(); } },
        { "makeCopyOf", 4, false, [&shared] (SharedAudioBuffer& b) { shared.makeCopyOf (b); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.label);
        // Both targets outlive the loop because the lambdas refer to them. They are reset for each
        // way, since an empty shared is what later tells that the result went to plain.
        plain = juce::AudioBuffer<float> (1, 1);
        shared = SharedAudioBuffer();
        LentMemory lent (2, 4);
        const auto original = lent.memory;
        auto library = lent.lend (2, 4);

        way.take (library);

        // Where the audio was copied out, library may still hold the loan and is dropped here. A
        // library changed in place must have let go of it already.
        if (! way.inLibrary)
            library = SharedAudioBuffer();

        EXPECT_TRUE (lent.released);
        EXPECT_EQ (lent.atRelease, original);
        const auto& result = way.inLibrary ? library.get() : shared.getNumChannels() > 0 ? shared.get() : plain;
        // By now the lent memory holds the mark, so a result that still refers to it fails here.
        expectRamp (result, 2, way.frames);
    }
}
