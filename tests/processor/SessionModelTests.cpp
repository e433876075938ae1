/*
 * Checks the state a new TanvoAudioProcessor starts with and the rules for changing and resetting
 * it. Processing settings exist in a requested and a committed form: the tests write
 * requestedSettings directly, and hasPendingProcessingChanges reports a difference until a commit
 * or a reset settles it. Session values outside those settings are moved away from their defaults
 * and then reset.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"

using namespace tanvo::test;

TEST (SessionModel, NewProcessorHasDefaultSession)
{
    TanvoAudioProcessor processor;
    EXPECT_EQ (processor.columns.load(), 5);
    EXPECT_EQ (processor.rows.load(), 5);
    EXPECT_TRUE (processor.samples.empty());
    // 144 is 12 by 12, the largest matrix setMatrixSize allows, so a take for every cell fits
    // without the vector reallocating.
    EXPECT_GE (processor.samples.capacity(), 144u);
    EXPECT_EQ (processor.countFilledCells(), 0);
    EXPECT_EQ (processor.getName(), "Tanvo");

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        EXPECT_EQ (processor.getSlotName (s), "SLOT" + juce::String (s + 1));
        // Only slot 0 starts with an input; -1 stands for none.
        EXPECT_EQ (processor.slots[(size_t) s].input.load(), s == 0 ? 0 : -1);
        EXPECT_TRUE (processor.slots[(size_t) s].enabled.load());
        EXPECT_FLOAT_EQ (processor.getNoiseFloor (s).dB, -80.0f);
    }

    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
    {
        EXPECT_EQ (processor.inputChannelMap[(size_t) i].load(), i);
        EXPECT_EQ (processor.meters.inputPeakDb[(size_t) i], -100.0f);
    }

    EXPECT_EQ (processor.retriggerSamples, 0); // set once a rate is known
    EXPECT_FALSE (processor.hasPendingProcessingChanges());
}

TEST (SessionModel, TailSetters)
{
    struct Case
    {
        const char* name;
        bool manual;
        int endMs, fadeMs;
        int call; // 0 setSlotTailEndMs, 1 setSlotFadeOutMs
        int slot, value;
        int expectedEnd, expectedFade;
    };

    // Ends are limited to 20..5000 ms and fades to 10..5000 ms. In a manual tail the fade may not
    // exceed the end either: with an end of 300, a fade of 1000 becomes 300, while an automatic
    // tail keeps 1000.
    const Case cases[] = {
        { "end below range", false, 1000, 150, 0, 4, 10, 20, 150 },
        { "end above range", false, 1000, 150, 0, 4, 9000, 5000, 150 },
        { "slot outside 0..9", false, 1000, 150, 0, 10, 500, 1000, 150 },
        { "manual end pulls the fade down", true, 800, 600, 0, 2, 500, 500, 500 },
        { "automatic end leaves the fade", false, 800, 600, 0, 2, 500, 500, 600 },
        { "manual fade limited by the end", true, 300, 150, 1, 2, 1000, 300, 300 },
        { "automatic fade up to 5000", false, 300, 150, 1, 2, 1000, 300, 1000 },
        { "fade below 10", false, 300, 150, 1, 2, 5, 300, 10 },
        { "fade above 5000", false, 300, 150, 1, 2, 7000, 300, 5000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        // Slot 10 has no entry, so slot 9 is watched: its end staying at 1000 shows that a bad
        // slot is ignored, not limited to 9.
        const auto slot = juce::jlimit (0, 9, c.slot);
        auto& tail = p.requestedSettings.slots[(size_t) slot];
        tail.manual = c.manual;
        tail.endMs = c.endMs;
        tail.fadeMs = c.fadeMs;

        if (c.call == 0)
            p.setSlotTailEndMs (c.slot, c.value);
        else
            p.setSlotFadeOutMs (c.slot, c.value);

        EXPECT_EQ (tail.endMs, c.expectedEnd);
        EXPECT_EQ (tail.fadeMs, c.expectedFade);
    }

    TanvoAudioProcessor p;
    p.setSlotFadeOutMs (0, 400);
    EXPECT_EQ (p.sampleFadeOutMs, 400);
    EXPECT_EQ (p.getSampleFadeOutMs(), 400);
}

TEST (SessionModel, PendingProcessingChanges)
{
    TanvoAudioProcessor p;
    p.requestedSettings.manualNoiseFloorDb = -60.0005f;
    EXPECT_FALSE (p.hasPendingProcessingChanges());
    p.requestedSettings.slots[3].endMs = 700; // automatic on both sides
    EXPECT_FALSE (p.hasPendingProcessingChanges());
    // An automatic tail ignores its stored end, so the 700 above was no change; switching to
    // manual makes one.
    p.requestedSettings.slots[3].manual = true;
    EXPECT_TRUE (p.hasPendingProcessingChanges());
    p.commitProcessingSettings();
    EXPECT_FALSE (p.hasPendingProcessingChanges());
    p.requestedSettings.startOffsetMs = -4;
    EXPECT_TRUE (p.hasPendingProcessingChanges());
    p.resetSessionDefaults();
    EXPECT_FALSE (p.hasPendingProcessingChanges());
}

TEST (SessionModel, ResetSessionDefaults)
{
    TanvoAudioProcessor p;
    prepare (p, 48000.0, 256);
    learnAllFloors (p);
    p.setMatrixSize (8, 3);
    addSamples (p, risingTakes (4));
    p.setSlotName (2, "Room");
    p.slots[4].input = 6;
    p.slots[1].muted = true;
    p.setRetriggerMs (200);
    p.leadSlot = 4;
    p.selectedSlot = 3;
    p.offlineNoise[2] = -50.0f;
    // With only bit 1 set, device input 1 feeds channel 0. That differs from the identity map of a
    // new processor, so the last check can tell whether the reset touched it.
    p.buildInputChannelMap (juce::BigInteger().setBit (1));

    p.resetSessionDefaults();
    EXPECT_EQ (p.columns.load(), 5);
    EXPECT_EQ (p.rows.load(), 5);
    EXPECT_TRUE (p.samples.empty());
    EXPECT_EQ (p.getSlotName (2), "SLOT3");
    EXPECT_EQ (p.slots[4].input.load(), -1);
    EXPECT_FALSE (p.slots[1].muted.load());
    EXPECT_EQ (p.retriggerMs, 70);
    // 70 ms at 48000 Hz is 70 * 48 = 3360 samples, derived from the prepared rate.
    EXPECT_EQ (p.retriggerSamples, 3360);
    EXPECT_EQ (p.leadSlot.load(), 0);
    EXPECT_EQ (p.selectedSlot.load(), 0);
    EXPECT_FALSE (p.getNoiseFloor (0).learned);
    EXPECT_EQ (p.inputChannelMap[1].load(), 0); // the input map stays
}
