#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "session/AtomicValue.h"
#include "session/SessionLimits.h"

namespace tanvo
{
/** One of the ten slots: a microphone or an instrument output. The flags and numbers are read
    by the audio thread while the message thread edits them, so they are atomics; the name is
    never read by the audio thread (it is written and read under the library lock). */
struct SlotSettings
{
    tanvo::AtomicValue<bool> enabled { true };
    tanvo::AtomicValue<bool> solo { false };
    tanvo::AtomicValue<bool> muted { false };
    tanvo::AtomicValue<bool> stereo { false };
    tanvo::AtomicValue<int> input { -1 };
    tanvo::AtomicValue<float> gainDb { 0.0f };
    tanvo::AtomicValue<float> outputGainDb { 0.0f };
    tanvo::AtomicValue<bool> polarityInverted { false };
    juce::String name;
};

/** A slot's noise floor with the flag that says it was learned (or set). The two travel together
    as one atomic value, so that a reader never sees the floor of one learn with the flag of another. */
struct SlotNoiseFloor
{
    float dB = -80.0f;
    bool learned = false;
};

/** The tail of one slot: searched (automatic) or a fixed end, with its fade-out. */
struct SlotTailSettings
{
    bool manual = false;
    int endMs = 1000;
    int fadeMs = 150;
    int curve = 0; // 0 linear, 1 smooth, 2 exponential

    static int normaliseCurve (int c) noexcept { return (c == 1 || c == 2) ? c : 0; }

    /** A copy with END, fade and curve in the ranges a capture or a rebuild uses. */
    SlotTailSettings inRange() const noexcept
    {
        return { manual, juce::jlimit (20, 5000, endMs), juce::jlimit (10, 5000, fadeMs), normaliseCurve (curve) };
    }
};

struct ProcessingSettings
{
    int startOffsetMs = -5;
    bool manualNoiseFloorEnabled = false;
    float manualNoiseFloorDb = -60.0f;
    int autoEndThresholdDb = 6;
    int autoEndPadMs = 180;
    std::array<SlotTailSettings, tanvo::maxSlots> slots {};

    /** A copy with every slot's tail in its range, as a capture or a rebuild uses it. */
    ProcessingSettings withTailsInRange() const
    {
        auto settings = *this;

        for (auto& tail : settings.slots)
            tail = tail.inRange();

        return settings;
    }
};

/** Where each slot's channels lie in a multichannel buffer. */
struct SlotChannelLayout
{
    std::array<int, tanvo::maxSlots> sourceFormat {};
    std::array<int, tanvo::maxSlots> channelStart {};
    std::array<int, tanvo::maxSlots> channelCount {};
    std::array<juce::String, tanvo::maxSlots> slotNames;
    int totalChannels = 0;
    int leadChannelStart = 0;
    int leadChannelCount = 1;
    int leadSlot = 0;
};

/** One value per slot: frame counts (ends, fades) and linear gains (noise floors). */
using SlotFrames = std::array<int, maxSlots>;
using SlotGains = std::array<float, maxSlots>;
} // namespace tanvo

// The session records were global names before they moved into the namespace.
using tanvo::SlotSettings;
using tanvo::SlotNoiseFloor;
using tanvo::SlotTailSettings;
using tanvo::ProcessingSettings;
using tanvo::SlotChannelLayout;
