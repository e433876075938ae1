/*
 * Checks how TanvoAudioProcessor measures noise floors, using synthetic input whose level is known
 * exactly. Each test prepares a processor, assigns inputs to its slots, then either requests a
 * measurement or switches on the manual floor. A measurement advances as processBlock receives
 * audio, so the tests drive it through feed and then read the floor and status of single slots.
 * Inputs are assigned before the request, because a request with no connected slot is dropped.
 */
#include "ProcessorTestSupport.h"

#include <cmath>
#include <functional>

using namespace tanvo::test;

namespace
{
/** Feeds the processor blocks whose sample at absolute frame f of channel c is level (c, f). */
void feed (TanvoAudioProcessor& p, int totalFrames, int block, const std::function<float (int, int)>& level)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < totalFrames; start += block)
    {
        // The last block is cut short so that exactly totalFrames frames arrive: 2500 frames in
        // blocks of 1024 go in as 1024, 1024 and 452.
        const auto n = juce::jmin (block, totalFrames - start);
        juce::AudioBuffer<float> buffer (8, n);

        // All 8 device inputs are filled, used by a slot or not. The frame passed to level starts
        // again at 0 in every call of feed.
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, level (c, start + i));

        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST (NoiseFloor, LearnTakesTheEightiethPercentileOfEveryConnectedSlot)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        TanvoAudioProcessor p;
        prepare (p, rate, 512);
        // Slots 1, 3 and 4 are connected; slot 4 is stereo on inputs 4 and 5.
        setSlotInputs (p, { { -1, false }, { 1, false }, { -1, false }, { 3, false }, { 4, true } });
        ASSERT_EQ (p.getConnectedSlotMask(), (1u << 1) | (1u << 3) | (1u << 4));

        const auto window = p.noiseWindowFrames;
        ASSERT_EQ (p.noiseLearnFrames, 100 * window);

        // Windows 0..19 hold a loud tone; windows 20..99 are quiet and slowly rising, so the
        // loudest quiet window (index 79 of the sorted list) is window 99.
        auto quiet = [] (int w) { return 0.001f + 0.00001f * (float) (w - 20); };
        auto level = [&] (int channel, int frame)
        {
            const auto w = frame / window;
            // Alternating the sign keeps the magnitude constant within a window, so its peak and
            // its RMS are the same known value and its mean stays near zero.
            const auto sign = (frame & 1) ? -1.0f : 1.0f;

            if (w < 20)
                return sign * 0.5f;

            const auto base = quiet (w) * sign;
            // The two sides of the stereo slot differ by a factor of four, so using the left side
            // alone or an average of both would miss the expected floor.
            return channel == 5 ? 2.0f * base : channel == 4 ? 0.5f * base : base;
        };

        // The request names slot 3, yet slots 1 and 4 are measured with it; the named slot comes
        // back as measuringSlot.
        p.requestNoiseFloorLearn (3);
        feed (p, 2 * window, 512, level);
        auto status = p.getNoiseFloorStatus (4);
        EXPECT_TRUE (status.measuring);
        EXPECT_EQ (status.measuringSlot, 3);
        EXPECT_EQ (status.secondsLeft, 5);
        // Two of the 100 windows have been fed, hence 0.02.
        EXPECT_NEAR (status.progress, 0.02f, 0.003f);
        EXPECT_FALSE (p.getNoiseFloorStatus (2).measuring);

        // The offset of two windows continues the signal where the first call stopped, since feed
        // counts from 0 again. The extra 1000 frames run past the end of the hundredth window.
        feed (p, 98 * window + 1000, 512, [&] (int c, int f) { return level (c, f + 2 * window); });

        // quiet (99) is 0.00179, about -54.9 dB; slot 4 should land about 6 dB higher, near -48.9
        // dB.
        const auto expected = 20.0f * std::log10 (quiet (99));
        EXPECT_NEAR (p.getNoiseFloor (1).dB, expected, 0.01);
        EXPECT_NEAR (p.getNoiseFloor (3).dB, expected, 0.01);
        EXPECT_NEAR (p.getNoiseFloor (4).dB, expected + 20.0f * std::log10 (2.0f), 0.01); // louder side of the pair
        EXPECT_TRUE (p.getNoiseFloor (1).learned);
        EXPECT_TRUE (p.getNoiseFloor (3).learned);
        EXPECT_TRUE (p.getNoiseFloor (4).learned);
        EXPECT_FALSE (p.getNoiseFloor (0).learned);
        EXPECT_FALSE (p.getNoiseFloor (2).learned);
        EXPECT_EQ (p.noiseLearner.noiseLearnRemaining.load(), 0);
        EXPECT_FALSE (p.getNoiseFloorStatus (3).measuring);
        EXPECT_TRUE (p.getNoiseFloorStatus (3).hasFloor);
        EXPECT_TRUE (p.hasNoiseFloorForActiveSlots());
    }
}

TEST (NoiseFloor, LearnedFloorsAreLimited)
{
    struct Case
    {
        const char* name;
        float level;
        float expectedDb;
    };

    // Unlimited, 0.5 would give about -6 dB and 1.0e-6 would give -120 dB. Zero has no finite
    // logarithm and gets its own value, -80, not the lower limit of -96.
    const Case cases[] = {
        { "digital silence counts as learned at -80", 0.0f, -80.0f },
        { "a loud input is stored as -30", 0.5f, -30.0f },
        { "a very quiet input is stored as -96", 1.0e-6f, -96.0f },
        { "an ordinary floor", 0.001f, -60.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        prepare (p, 48000.0, 1024);
        setSlotInputs (p, { { 0, false } });
        p.requestNoiseFloorLearn (0);
        // Exactly noiseLearnFrames frames are fed, so the measurement has to finish with the last
        // of them.
        feed (p, p.noiseLearnFrames, 1024, [&] (int, int) { return c.level; });
        EXPECT_NEAR (p.getNoiseFloor (0).dB, c.expectedDb, 0.01);
        EXPECT_TRUE (p.getNoiseFloor (0).learned);
    }
}

TEST (NoiseFloor, RequestWithoutConnectedSlotIsDropped)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    setSlotInputs (p, { { 12, false } }); // beyond the 8 device inputs
    EXPECT_EQ (p.getConnectedSlotMask(), 0u);
    EXPECT_FALSE (p.canLearnNoiseFloor());
    p.requestNoiseFloorLearn (0);
    feed (p, 256, 256, [] (int, int) { return 0.01f; });
    // After one block the request is gone (-1) and nothing has started, so it cannot fire later
    // when a slot gets connected.
    EXPECT_EQ (p.noiseLearner.noiseLearnRequest.load(), -1);
    EXPECT_EQ (p.noiseLearner.noiseLearnRemaining.load(), 0);
    EXPECT_FALSE (p.getNoiseFloorStatus (0).measuring);
}

TEST (NoiseFloor, ResetNoiseFloorsCancelsAMeasurement)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 512);
    setSlotInputs (p, { { 0, false } });
    p.requestNoiseFloorLearn (0);
    feed (p, 4800, 512, [] (int, int) { return 0.001f; });
    // The measurement must still be running here, or the reset below would have nothing to cancel.
    ASSERT_GT (p.noiseLearner.noiseLearnRemaining.load(), 0);
    // Slot 1 has no input, so its learned flag is set by hand; the reset must clear stored floors
    // as well as the running measurement.
    p.setNoiseFloor (1, { p.getNoiseFloor (1).dB, true });
    p.resetNoiseFloors();
    EXPECT_EQ (p.noiseLearner.noiseLearnRemaining.load(), 0);
    EXPECT_FALSE (p.getNoiseFloor (1).learned);
    EXPECT_FALSE (p.getNoiseFloorStatus (0).measuring);
    // Another 300000 frames (6.25 s at 48 kHz) show that the cancelled measurement does not resume
    // and store a floor.
    feed (p, 300000, 4096, [] (int, int) { return 0.001f; });
    EXPECT_FALSE (p.getNoiseFloor (0).learned);
}

TEST (NoiseFloor, StatusUsesTheManualFloor)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    setSlotInputs (p, { { 0, false }, { 1, false } });
    EXPECT_FALSE (p.hasNoiseFloorForActiveSlots());
    EXPECT_TRUE (p.canLearnNoiseFloor());
    // No audio is fed in this test: the status has to follow the requested settings directly,
    // without a processBlock call in between.
    p.requestedSettings.manualNoiseFloorEnabled = true;
    p.requestedSettings.manualNoiseFloorDb = -55.0f;
    EXPECT_TRUE (p.hasNoiseFloorForActiveSlots());
    // With the manual floor on, learning is refused although both slots are still connected.
    EXPECT_FALSE (p.canLearnNoiseFloor());
    const auto status = p.getNoiseFloorStatus (1);
    EXPECT_TRUE (status.hasFloor);
    EXPECT_FLOAT_EQ (status.floorDb, -55.0f);
}
