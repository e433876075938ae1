/*
 * Compares the slots and device channels of each update with what it remembers per slot, and words
 * the differences as one status line. A change of device or route wipes the memory first, so news
 * comes only from two sightings of the same input. getLostInputsText() reads the told flags the
 * last update left.
 */
#include "editor/settings/SlotInputWatch.h"

namespace tanvo::editor::settings
{
juce::String makeSlotInputNews (const juce::StringArray& names, bool disconnected)
{
    if (names.isEmpty())
        return {};

    juce::StringArray upper;

    for (const auto& name : names)
        upper.add (name.toUpperCase());

    return upper.joinIntoString (", ") + (names.size() > 1 ? " INPUTS " : " INPUT ") + (disconnected ? "DISCONNECTED" : "RECONNECTED");
}

juce::String SlotInputWatch::update (const std::array<SlotInfo, maxSlots>& slots, const Device& device)
{
    if (device.identity != lastDevice)
        states.fill ({});

    lastDevice = device.identity;
    juce::StringArray lost, back;

    for (size_t s = 0; s < states.size(); ++s)
    {
        const auto& slot = slots[s];
        auto& state = states[s];

        // The told flag goes too, so a slot rerouted while disconnected brings no RECONNECTED for
        // its old input.
        if (slot.input != state.input || slot.stereo != state.stereo)
            state = { Seen::unknown, slot.input, slot.stereo, false, {} };

        state.name = slot.name;

        // Only what the device runs for an active slot is judged; a channel it lacks is told elsewhere.
        const auto last = slot.input + (slot.stereo ? 1 : 0);
        bool runs = device.identity != nullptr && slot.active && slot.input >= 0 && last < maxDeviceInputs;
        bool connected = true;

        for (int c = slot.input; runs && c <= last; ++c)
        {
            runs = device.activeInputs[c];
            connected = connected && device.connectedInputs[c];
        }

        if (! runs)
        {
            // A slot that stops running leaves the lost list silently, and finding it connected
            // later is no news either.
            state.seen = Seen::unknown;
            state.told = false;
            continue;
        }

        const auto now = connected ? Seen::connected : Seen::disconnected;

        if (now == Seen::disconnected && state.seen == Seen::connected)
        {
            lost.add (slot.name);
            state.told = true;
        }
        else if (now == Seen::connected && state.told)
        {
            back.add (slot.name);
            state.told = false;
        }

        state.seen = now;
    }

    // If KICK is lost and SNARE returns in one call, only the loss is worded; SNARE's return is
    // not repeated later, as its told flag is already cleared.
    return lost.isEmpty() ? makeSlotInputNews (back, false) : makeSlotInputNews (lost, true);
}

juce::String SlotInputWatch::getLostInputsText() const
{
    juce::StringArray names;

    for (const auto& state : states)
        if (state.told)
            names.add (state.name);

    return makeSlotInputNews (names, true);
}
} // namespace tanvo::editor::settings
