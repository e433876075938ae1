/*
 * Checks the rules behind the slot strip: solo clicks, gain text and dragging, glow easing, double
 * clicks, hit testing, the selected tile's outline and the help texts. The rules are called as
 * free functions on plain values, without a component; only the click tracker holds state between
 * calls. The hit, outline and help tests take their rectangles from computeEditorLayout and probe
 * them with fixed points, so a moved layout shows up there as well.
 */
#include <gtest/gtest.h>

#include "editor/matrix/SlotStripModel.h"

using namespace tanvo::editor;
using tanvo::editor::matrix::slotColour;
using matrix::slotstrip::Element;

namespace
{
// Builds a full set of flags from the zero-based indexes of the slots that are on; the others stay
// false.
matrix::slotstrip::SlotFlags flags (std::initializer_list<int> on)
{
    matrix::slotstrip::SlotFlags result {};

    for (auto slot : on)
        result[(size_t) slot] = true;

    return result;
}
} // namespace

TEST (SlotStripRules, SoloIsExclusiveUnlessTheCommandKeyIsHeld)
{
    struct Case
    {
        matrix::slotstrip::SlotFlags before;
        int slot;
        bool additive;
        matrix::slotstrip::SlotFlags after;
    };

    // Without the additive key a click replaces the whole set, so clicking slot 0 in { 0, 1 }
    // clears slot 1 as well. With the key only the clicked flag flips. An index beyond the slots
    // returns the set as it was.
    const Case cases[] {
        { flags ({}), 0, false, flags ({ 0 }) },
        { flags ({ 0 }), 1, true, flags ({ 0, 1 }) },          // Ctrl-click keeps both
        { flags ({ 0, 1 }), 2, false, flags ({ 2 }) },         // plain click: only this one
        { flags ({ 0, 1 }), 0, false, flags ({}) },            // plain click on a soloed slot: none
        { flags ({ 0, 1 }), 1, true, flags ({ 0 }) },          // Ctrl-click toggles only this one
        { flags ({ 3 }), 10, false, flags ({ 3 }) },           // no such slot
    };

    for (const auto& c : cases)
        EXPECT_EQ (matrix::slotstrip::applySoloClick (c.before, c.slot, c.additive), c.after) << c.slot << " " << c.additive;
}

TEST (SlotStripRules, TypedGainsAreCheckedRoundedAndLimited)
{
    struct Case
    {
        const char* text;
        std::optional<float> gain;
    };

    // A comma counts as a decimal point, and spaces around the number are ignored. The value is
    // rounded to one decimal and then held within -68 to +6: "+3,46" gives 3.46 and so 3.5, while
    // "7" gives 6. Halves round away from zero, so "-0.05" becomes -0.1. A second sign or
    // separator, an exponent or a text without digits gives no value, rather than the part that
    // could be read.
    const Case cases[] {
        { "+3,46", 3.5f }, { "-80", -68.0f }, { "7", 6.0f }, { " -3.5 ", -3.5f }, { "-0.05", -0.1f }, { "0.05", 0.1f },
        { ".5", 0.5f }, { "-12.", -12.0f }, { "+0", 0.0f },
        { "--3", std::nullopt }, { "3-", std::nullopt }, { "1.2.3", std::nullopt }, { ".", std::nullopt },
        { "", std::nullopt }, { "+", std::nullopt }, { "1e3", std::nullopt }, { "1,2,3", std::nullopt }, { "inf", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto gain = matrix::slotstrip::parseGainText (c.text);
        // This has to end the test on a mismatch, because the comparison below dereferences both
        // optionals after testing only one of them.
        ASSERT_EQ (gain.has_value(), c.gain.has_value()) << '"' << c.text << '"';

        if (gain.has_value())
        {
            EXPECT_FLOAT_EQ (*gain, *c.gain) << '"' << c.text << '"';
        }
    }

    // The text for typing has no plus sign, whereas the text shown in the box marks gains above
    // zero with one.
    EXPECT_EQ (matrix::slotstrip::gainEntryText (-3.5f), "-3.5");
    EXPECT_EQ (matrix::slotstrip::gainEntryText (2.0f), "2.0");
    EXPECT_EQ (matrix::slotstrip::gainBoxText (3.46f), "+3.5");
    EXPECT_EQ (matrix::slotstrip::gainBoxText (0.0f), "0.0");
    // A small negative gain that rounds to zero must lose its sign, or the box would show "-0.0".
    EXPECT_EQ (matrix::slotstrip::gainBoxText (-0.01f), "0.0");
    EXPECT_EQ (matrix::slotstrip::gainBoxText (-68.0f), "-68.0");
    EXPECT_EQ (matrix::slotstrip::gainBoxText (6.0f), "+6.0");
}

TEST (SlotStripRules, DraggingTheWholeBoxSweepsTheFullRange)
{
    // The arguments are the gain at the start, the x of the press, the x now and the box width.
    // The change is the moved distance divided by the width, times 74: here 19 / 38 * 74 = 37, so
    // -10 would become 27 and is held at 6.
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (-10.0f, 100.0f, 119.0f, 38.0f), 6.0f);      // half the box is 37 dB: limited
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (-40.0f, 100.0f, 119.0f, 38.0f), -3.0f);
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (-68.0f, 100.0f, 138.0f, 38.0f), 6.0f);      // the whole width: 74 dB
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (0.0f, 100.0f, 138.0f, 38.0f), 6.0f);
    // Dragging far to the left stops at the lower end in the same way: 100 / 38 * 74 is about 195
    // dB down, well past -68.
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (0.0f, 100.0f, 0.0f, 38.0f), -68.0f);
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (-3.3f, 100.0f, 100.5f, 38.0f), -3.3f + 0.5f / 38.0f * 74.0f);   // not rounded
    // A box without width cannot scale the movement, so the starting gain comes back instead of a
    // division by zero.
    EXPECT_FLOAT_EQ (matrix::slotstrip::dragGain (-5.0f, 100.0f, 150.0f, 0.0f), -5.0f);
}

TEST (SlotStripRules, GlowEasesPerTickAndSnaps)
{
    // Each tick covers 0.16 of what is left to the target, so n ticks leave 0.84 to the power n.
    // Four ticks at once from 0 reach about 0.502, which lets a late caller catch up in one call.
    EXPECT_FLOAT_EQ (matrix::slotstrip::advanceGlow (0.0f, 1.0f, 1), 0.16f);
    EXPECT_NEAR (matrix::slotstrip::advanceGlow (0.0f, 1.0f, 4), 1.0f - std::pow (0.84f, 4.0f), 1.0e-6f);
    // Easing alone would never quite arrive. One tick from 0.995 gives 0.9958, and four ticks from
    // 0.02 leave about 0.00996; both are close enough to land exactly on the target.
    EXPECT_FLOAT_EQ (matrix::slotstrip::advanceGlow (0.995f, 1.0f, 1), 1.0f);
    EXPECT_FLOAT_EQ (matrix::slotstrip::advanceGlow (0.02f, 0.0f, 4), 0.0f);

    matrix::slotstrip::TileClickTracker clicks;
    clicks.remember (3, 1000.0);
    // The second click counts up to and including 360 after the remembered one, and only on the
    // same slot.
    EXPECT_TRUE (clicks.isDoubleClick (3, 1360.0));
    EXPECT_FALSE (clicks.isDoubleClick (3, 1361.0));
    EXPECT_FALSE (clicks.isDoubleClick (4, 1100.0));
    clicks.forget();
    // This click would be in time, 100 after the first, so only forget() can have ruled it out.
    EXPECT_FALSE (clicks.isDoubleClick (3, 1100.0));
}

TEST (SlotStripHits, EachElementOfTheShownBankInTheStripsOrder)
{
    LayoutInputs inputs;
    auto layout = computeEditorLayout (inputs);

    // The layout of the first bank: tiles at y 76 + 39 k, the meter at (145, 76, 10, 191).
    ASSERT_EQ (layout.slotTiles[1], juce::Rectangle<int> (7, 115, 134, 35));
    ASSERT_EQ (layout.slotTabs[0], juce::Rectangle<int> (145, 76, 10, 191));
    // The first bank shows slots 0 to 4; slots outside the shown bank have empty rectangles.
    ASSERT_TRUE (layout.slotTiles[5].isEmpty());

    struct Case
    {
        juce::Point<float> point;
        Element element;
        int slot;
        bool onName;
    };

    // Most points lie in tile 1, which spans x 7 to 141 and y 115 to 150. The smaller boxes, some
    // of them grown by a few pixels, win over the tile beneath. At x 140.5 the selected tile 0
    // still answers, but tile 1 does not, as its hit area ends at 139. A miss gives slot -1.
    const Case cases[] {
        { { 105.0f, 122.0f }, Element::solo, 1, false },
        { { 96.0f, 118.0f }, Element::solo, 1, false },          // SOLO grown by 2
        { { 126.0f, 122.0f }, Element::mute, 1, false },
        { { 110.0f, 140.0f }, Element::gain, 1, false },
        { { 55.0f, 122.0f }, Element::lead, 1, false },
        { { 46.0f, 119.0f }, Element::lead, 1, false },          // lead box grown by 3
        { { 20.0f, 140.0f }, Element::tile, 1, true },           // the name
        { { 20.0f, 120.0f }, Element::tile, 1, false },
        { { 140.5f, 100.0f }, Element::tile, 0, false },         // the selected tile's glow reaches the meter
        { { 150.0f, 200.0f }, Element::tile, 0, false },
        { { 140.5f, 125.0f }, Element::none, -1, false },        // other tiles are narrowed by 2 at the right
        { { 30.0f, 300.0f }, Element::none, -1, false },
    };

    for (const auto& c : cases)
    {
        // Slot 0 is the selected one, at full glow.
        const auto hit = matrix::slotstrip::hitTest (layout, c.point, 0, 1.0f);
        EXPECT_EQ (hit.element, c.element) << c.point.toString();
        EXPECT_EQ (hit.slot, c.slot) << c.point.toString();
        EXPECT_EQ (hit.onName, c.onName) << c.point.toString();
    }

    // Without glow the selected tile is only its own rectangle.
    EXPECT_EQ (matrix::slotstrip::hitTest (layout, { 150.0f, 200.0f }, 0, 0.0f).element, Element::none);

    // The second bank puts slots 5 to 9 in the same places, so the point that hit slot 1 now hits
    // slot 6. The two points after it lie 39 higher, in the first row, and find slot 5.
    inputs.slotBank = 1;
    layout = computeEditorLayout (inputs);
    EXPECT_EQ (matrix::slotstrip::hitTest (layout, { 105.0f, 122.0f }, 5, 1.0f).slot, 6);
    EXPECT_EQ (matrix::slotstrip::findGainBoxAt (layout, { 110.0f, 101.0f }), 5);
    EXPECT_EQ (matrix::slotstrip::findLeadBoxAt (layout, { 55.0f, 83.0f }), 5);
    EXPECT_EQ (matrix::slotstrip::findLeadBoxAt (layout, { 20.0f, 83.0f }), -1);
}

TEST (SlotStripOutline, GlowJoinsTheTileToTheMeterColumn)
{
    LayoutInputs inputs;
    const auto layout = computeEditorLayout (inputs);

    // Whichever tile is selected, its outline takes in the whole height of the meter, from 76 to
    // 76 + 191 = 267, so all five share the same bounds.
    for (int slot = 0; slot < 5; ++slot)
    {
        const auto outline = matrix::slotstrip::tileOutline (layout.slotTiles[(size_t) slot], layout.slotTabs[(size_t) slot], 1.0f);
        const auto bounds = outline.getBounds();
        EXPECT_NEAR (bounds.getX(), 7.0f, 0.01f) << slot;
        EXPECT_NEAR (bounds.getRight(), 157.0f, 0.01f) << slot;   // meter right + 2
        EXPECT_NEAR (bounds.getY(), 76.0f, 0.01f) << slot;
        EXPECT_NEAR (bounds.getBottom(), 267.0f, 0.01f) << slot;
        EXPECT_TRUE (outline.contains (layout.slotTiles[(size_t) slot].getCentre().toFloat())) << slot;
        EXPECT_TRUE (outline.contains ({ 150.0f, 180.0f })) << slot;
    }

    const auto plain = matrix::slotstrip::tileOutline (layout.slotTiles[2], layout.slotTabs[2], 0.0f);
    // Without glow the outline is tile 2, (7, 154, 134, 35), drawn half a pixel inside its edges.
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<float> (7.5f, 154.5f, 133.0f, 34.0f));
    // A slot outside the shown bank has an empty tile and must get no outline, even at full glow.
    EXPECT_TRUE (matrix::slotstrip::tileOutline ({}, layout.slotTabs[2], 1.0f).isEmpty());
    // Indexes outside the slots still give a colour; negative ones use that of slot 0.
    EXPECT_EQ (slotColour (-3), slotColour (0));
    EXPECT_EQ (slotColour (12), juce::Colour (0xffd45a32));
}

TEST (SlotStripHelp, TextsFollowTheElementAndTheSlotsState)
{
    const auto layout = computeEditorLayout ({});
    // Only slot 0 gets any state. The other slots keep the defaults, so the same kind of element
    // gives a different text on tile 1 than on tile 0.
    matrix::slotstrip::HelpFacts facts;
    facts.active[0] = true;
    facts.usedBySamples[0] = true;
    facts.polarityInverted[0] = true;
    const auto centre = [] (juce::Rectangle<int> r) { return r.getCentre().toFloat(); };

    struct Case
    {
        juce::Point<float> point;
        bool samples;
        const char* text;
        // By default no slot is selected and nothing glows, so tiles answer only within their own
        // boxes.
        int selectedSlot = -1;
        float glow = 0.0f;
    };

    // Recorded samples switch the gain box between its two texts. The last three cases share x
    // 142, between the tile's right edge at 141 and the meter at 145: there the tile answers only
    // if it is both selected and glowing.
    const Case cases[] {
        { centre (layout.slotBankButtons[1]), false, "Show microphone/input slots 6 through 10." },
        { centre (layout.slotGainBoxes[0]), true, "Drag to change this slot's output level. Double-click to enter an exact dB value." },
        { centre (layout.slotGainBoxes[0]), false, "Output gain becomes available after recording samples." },
        { centre (layout.slotIcons[0]), true, "This slot is phase-inverted for preview and export. Use the INFO phase button to change it." },
        { centre (layout.slotIcons[1]), true, "Phase state becomes available after this slot records or imports audio." },
        { centre (layout.slotToggleA[2]), true, "Hear only this slot during playback and Live Monitor. Hold Cmd/Ctrl to solo several slots." },
        { { 70.0f, 86.0f }, true, "Shows assigned input format: bright linked rings mean stereo." },
        { { 20.0f, 82.0f }, true, "Select this slot. Double-click to enable or disable it." },
        { { 20.0f, 121.0f }, true, "Assign an audio input in Settings before this slot can record." },
        { centre (layout.slotTabs[0]), true, "Input level meter for the selected slot, with peak hold." },
        { { 400.0f, 300.0f }, true, "" },
        // Tile 0 is (7, 76, 134, 35); each part answers over its own box, grown as the Part says.
        { { 20.0f, 90.0f }, true, "Select this slot. Double-click to enable or disable it." },
        { { 20.0f, 130.0f }, true, "Assign an audio input in Settings before this slot can record." },
        { { 95.0f, 106.0f }, true, "Drag to change this slot's output level. Double-click to enter an exact dB value." },
        { { 100.0f, 100.0f }, false, "Output gain becomes available after recording samples." },
        { { 46.0f, 77.0f }, true, "Set the lead slot used for hit detection and trimming." },
        { { 89.0f, 86.0f }, true, "This slot is phase-inverted for preview and export. Use the INFO phase button to change it." },
        { { 83.5f, 126.0f }, true, "Phase state becomes available after this slot records or imports audio." },
        { { 95.5f, 80.0f }, true, "Hear only this slot during playback and Live Monitor. Hold Cmd/Ctrl to solo several slots." },
        { { 136.5f, 80.0f }, true, "Silence this slot during playback and Live Monitor. Recording stays active." },
        { { 81.5f, 94.5f }, true, "Shows assigned input format: bright linked rings mean stereo." },   // before the name grown by 3
        { { 9.0f, 109.0f }, true, "Double-click the slot name to rename exported files and folders." },
        { { 143.5f, 150.0f }, true, "Input level meter for the selected slot, with peak hold." },
        // Between a tile and the meter column: only the selected tile reaches there, by its outline.
        { { 142.0f, 90.0f }, true, "Select this slot. Double-click to enable or disable it.", 0, 1.0f },
        { { 142.0f, 90.0f }, true, "", 0, 0.0f },
        { { 142.0f, 90.0f }, true, "", 1, 1.0f },
    };

    for (const auto& c : cases)
    {
        // These three facts are set anew for each case, while the slot states filled in above stay
        // the same throughout.
        facts.hasRecordedSamples = c.samples;
        facts.selectedSlot = c.selectedSlot;
        facts.selectedGlow = c.glow;
        EXPECT_EQ (matrix::slotstrip::helpTextAt (layout, c.point, facts), c.text) << c.point.toString();
    }
}
