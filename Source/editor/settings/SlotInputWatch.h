#pragma once

#include "session/SessionLimits.h"
#include "session/Snapshots.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tanvo::editor::settings
{
/** Notices an active slot's input losing its last connection on the device (another JACK client
    unpatched it) and getting one again, for the status line. The device keeps running and the
    slot keeps recording what its input gives, silence included; the user is only told.

    A slot is judged by what it was last seen as: only a slot seen connected is told when it loses
    its input, so a port the server has not connected yet after an open is no news. A new device or
    a new route of the slot starts it afresh. Plain data in, news out; no device here. */
class SlotInputWatch
{
public:
    /** The device as last seen: its identity (any value that changes with the device), the input
        channels it runs and those of them that have a connection. */
    struct Device
    {
        const void* identity = nullptr;
        juce::BigInteger activeInputs, connectedInputs;
    };

    /** The news since the last call, or an empty string: "KICK INPUT DISCONNECTED",
        "KICK, SNARE INPUTS DISCONNECTED", "KICK INPUT RECONNECTED". A loss outranks a return. */
    juce::String update (const std::array<SlotInfo, maxSlots>& slots, const Device& device);

    /** The slots told disconnected and not back yet, as at the last update: "KICK INPUT
        DISCONNECTED"; empty when there are none. */
    juce::String getLostInputsText() const;

private:
    enum class Seen
    {
        unknown,
        connected,
        disconnected
    };

    struct SlotState
    {
        Seen seen = Seen::unknown;
        int input = -1;
        bool stereo = false;
        bool told = false;
        juce::String name;
    };

    const void* lastDevice = nullptr;
    std::array<SlotState, maxSlots> states {};
};

/** The status line's news for slot names that lost their inputs or got them back. */
juce::String makeSlotInputNews (const juce::StringArray& names, bool disconnected);
} // namespace tanvo::editor::settings
