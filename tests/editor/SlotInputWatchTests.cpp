/*
 * Checks when a watch over the slots' inputs speaks up about a lost or returned connection. Each
 * look passes update() the slots and a device: its identity, the channels it runs and the channels
 * that have a connection. The answer is the news of that look, or an empty text. The watch
 * remembers earlier looks, so their order matters, while getLostInputsText() gives the losses that
 * still last.
 */
#include <gtest/gtest.h>

#include "editor/settings/SlotInputWatch.h"

using tanvo::editor::settings::SlotInputWatch;

namespace
{
juce::BigInteger bits (std::initializer_list<int> channels)
{
    juce::BigInteger set;

    for (const auto c : channels)
        set.setBit (c);

    return set;
}

/** KICK on input 0, SNARE on the stereo pair 2-3, OVERHEAD (inactive) on input 5. */
std::array<tanvo::SlotInfo, tanvo::maxSlots> threeSlots()
{
    std::array<tanvo::SlotInfo, tanvo::maxSlots> slots {};
    slots[0].active = true;
    slots[0].input = 0;
    slots[0].name = "Kick";
    slots[1].active = true;
    slots[1].input = 2;
    slots[1].stereo = true;
    slots[1].name = "Snare";
    slots[2].input = 5;
    slots[2].name = "Overhead";
    return slots;
}

// Only the addresses count. Two separate objects have different addresses, so they stand for two
// devices although their values are equal.
const int deviceA = 0, deviceB = 0;
// Covers input 4 and the inactive slot's input 5 as well, so in most looks the connections alone
// decide the outcome.
const auto running = bits ({ 0, 1, 2, 3, 4, 5 });
} // namespace

TEST (SlotInputWatch, TellsASlotsInputThatWasSeenConnectedAsLostAndAsBack)
{
    struct Step
    {
        // Null stands for having no device; the loop below then passes an empty set of running
        // channels too.
        const void* device;
        juce::BigInteger connected;
        const char* news;
    };

    // Each table is one run of checks on a fresh watch, in order.
    const std::vector<std::pair<const char*, std::vector<Step>>> runs {
        { "an unused input going changes nothing",
          { { &deviceA, bits ({ 0, 1, 2, 3, 4, 5 }), "" }, { &deviceA, bits ({ 0, 2, 3 }), "" } } },
        { "a slot's input going is told once, and its return",
          { { &deviceA, bits ({ 0, 2, 3 }), "" },
            { &deviceA, bits ({ 2, 3 }), "KICK INPUT DISCONNECTED" },
            { &deviceA, bits ({ 2, 3 }), "" },
            { &deviceA, bits ({ 0, 2, 3 }), "KICK INPUT RECONNECTED" },
            { &deviceA, bits ({ 0, 2, 3 }), "" } } },
        { "one side of a stereo pair is its input too; two at once are named together",
          { { &deviceA, bits ({ 0, 2, 3 }), "" }, { &deviceA, bits ({ 2 }), "KICK, SNARE INPUTS DISCONNECTED" } } },
        { "a loss outranks a return in the same look",
          { { &deviceA, bits ({ 0, 2, 3 }), "" },
            { &deviceA, bits ({ 2, 3 }), "KICK INPUT DISCONNECTED" },
            { &deviceA, bits ({ 0 }), "SNARE INPUT DISCONNECTED" } } },
        { "a port never seen connected (just opened) is no news",
          { { &deviceA, bits ({}), "" }, { &deviceA, bits ({}), "" }, { &deviceA, bits ({ 0, 2, 3 }), "" } } },
        { "another device starts afresh",
          { { &deviceA, bits ({ 0, 2, 3 }), "" }, { &deviceB, bits ({ 2, 3 }), "" }, { &deviceB, bits ({ 2, 3 }), "" } } },
        { "no device ends what was told",
          { { &deviceA, bits ({ 0, 2, 3 }), "" },
            { &deviceA, bits ({ 2, 3 }), "KICK INPUT DISCONNECTED" },
            { nullptr, bits ({}), "" },
            { &deviceA, bits ({ 0, 2, 3 }), "" } } },
    };

    for (const auto& [what, steps] : runs)
    {
        // A new watch per table keeps sightings of one run out of the next; within a run the looks
        // build on each other.
        SlotInputWatch watch;
        const auto slots = threeSlots();

        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ (watch.update (slots, { steps[i].device, steps[i].device != nullptr ? running : juce::BigInteger(), steps[i].connected }),
                       steps[i].news)
                << what << ", look " << i;
    }
}

TEST (SlotInputWatch, ASlotMovedToAnotherInputOrLeftOffIsJudgedAfresh)
{
    SlotInputWatch watch;
    auto slots = threeSlots();
    // Input 4 runs here but has no connection, which is what the move below needs.
    const SlotInputWatch::Device connected { &deviceA, running, bits ({ 0, 1, 2, 3 }) };
    ASSERT_EQ (watch.update (slots, connected), "");

    // Moved onto input 4, which has no connection: no news until it has been seen with one.
    slots[0].input = 4;
    EXPECT_EQ (watch.update (slots, connected), "") << "input 4 has no connection, and was never seen with one";
    // The first connection seen on input 4 is no return, because no loss was told before it; it
    // only makes the next loss count.
    EXPECT_EQ (watch.update (slots, { &deviceA, running, bits ({ 0, 1, 2, 3, 4 }) }), "");
    EXPECT_EQ (watch.update (slots, connected), "KICK INPUT DISCONNECTED");
    EXPECT_EQ (watch.getLostInputsText(), "KICK INPUT DISCONNECTED") << "said while it lasts";
    EXPECT_EQ (watch.update (slots, connected), "");
    EXPECT_EQ (watch.getLostInputsText(), "KICK INPUT DISCONNECTED");

    // A slot left off, or one on a channel the device does not run, is not judged.
    slots[0].active = false;
    // Switching the slot off drops its loss from the lasting text without announcing a return.
    EXPECT_EQ (watch.update (slots, connected), "");
    EXPECT_EQ (watch.getLostInputsText(), "");
    slots[0].active = true;
    // The slot is on again but still set to input 4, which this device does not run.
    EXPECT_EQ (watch.update (slots, { &deviceA, bits ({ 0, 1, 2, 3 }), bits ({ 0, 1, 2, 3 }) }), "");
    EXPECT_EQ (watch.update (slots, connected), "") << "not told twice, and not told back";
}
