#include <gtest/gtest.h>

#include "editor/matrix/SlotStripController.h"

using namespace tanvo::editor;
using tanvo::editor::matrix::SlotStripController;

namespace
{
/** A controller on the first bank's layout with every hook writing down what it was asked. */
struct StripFixture
{
    StripFixture()
    {
        for (int slot = 0; slot < 3; ++slot)
            facts.slots[(size_t) slot].active = true;

        facts.slots[1].name = "Snare";
        facts.slots[1].outputGainDb = -3.0f;
        facts.hasRecordedSamples = true;
    }

    juce::Point<float> centre (const EditorLayout::SlotTable& table, int slot) const
    {
        return table[(size_t) slot].getCentre().toFloat();
    }

    bool press (juce::Point<float> point, int clickCount = 1, juce::ModifierKeys modifiers = {})
    {
        return strip.mouseDown (point, clickCount, modifiers, facts);
    }

    juce::TextEditor& renameText() { return renameField.open(); }
    juce::TextEditor& gainText() { return gainField.open(); }

    EditorLayout layout = computeEditorLayout ({});
    SlotStripFacts facts;
    juce::Component parent;
    frame::OnDemandTextField renameField { parent, {} }, gainField { parent, {} };
    double nowMs = 1000.0;

    std::vector<int> selected, mutes, toggles, leads;
    std::vector<matrix::slotstrip::SlotFlags> solos;
    std::vector<std::pair<int, float>> gains;
    std::vector<std::pair<int, juce::String>> names;
    std::vector<juce::Rectangle<int>> repaintedAreas;
    int playbackChanges = 0, leadRefusals = 0, otherEntryCommits = 0;

    SlotStripController strip { makeHooks(), layout, renameField, gainField };

private:
    matrix::SlotStripHooks makeHooks()
    {
        matrix::SlotStripHooks h;
        h.now = [this] { return nowMs; };
        h.selectSlot = [this] (int slot) { selected.push_back (slot); };
        h.setSolo = [this] (const matrix::slotstrip::SlotFlags& solo) { solos.push_back (solo); };
        h.toggleMute = [this] (int slot) { mutes.push_back (slot); };
        h.toggleEnabled = [this] (int slot) { toggles.push_back (slot); };
        h.setLeadSlot = [this] (int slot) { leads.push_back (slot); };
        h.refuseLeadChange = [this] { ++leadRefusals; };
        h.setGain = [this] (int slot, float gainDb) { gains.emplace_back (slot, gainDb); };
        h.renameSlot = [this] (int slot, const juce::String& name) { names.emplace_back (slot, name); };
        h.playbackStateChanged = [this] { ++playbackChanges; };
        h.commitOtherEntries = [this] { ++otherEntryCommits; };
        h.repaintArea = [this] (juce::Rectangle<int> area) { repaintedAreas.push_back (area); };
        return h;
    }
};

matrix::slotstrip::SlotFlags flags (std::initializer_list<int> on)
{
    matrix::slotstrip::SlotFlags result {};

    for (auto slot : on)
        result[(size_t) slot] = true;

    return result;
}
} // namespace

TEST (SlotStripController, GainDragRunsFromThePressedGainAcrossTheBoxWidth)
{
    StripFixture f;
    const auto box = f.layout.slotGainBoxes[1].toFloat();

    ASSERT_TRUE (f.press (box.getCentre()));
    EXPECT_EQ (f.selected, std::vector<int> { 1 });
    ASSERT_TRUE (f.strip.isGainDragActive());
    EXPECT_EQ (f.strip.getGainDragSlot(), 1);

    // A quarter of the width is a quarter of the 74 dB range, from the gain at the press.
    f.facts.slots[1].outputGainDb = 0.0f;   // what the drag itself stored must not move its anchor
    ASSERT_TRUE (f.strip.dragGain (box.getCentre() - juce::Point<float> (box.getWidth() * 0.25f, 0.0f), f.facts));
    ASSERT_EQ (f.gains.size(), 1u);
    EXPECT_EQ (f.gains[0].first, 1);
    EXPECT_NEAR (f.gains[0].second, -3.0f - 18.5f, 1.0e-4f);
    EXPECT_EQ (f.repaintedAreas.back(), f.layout.slotTiles[1].expanded (4));

    // Far to the right: limited to +6 dB.
    f.strip.dragGain (box.getCentre() + juce::Point<float> (box.getWidth() * 2.0f, 0.0f), f.facts);
    EXPECT_FLOAT_EQ (f.gains.back().second, 6.0f);

    // Once the library is empty, or after the release, moves change nothing.
    f.facts.hasRecordedSamples = false;
    EXPECT_FALSE (f.strip.dragGain (box.getCentre(), f.facts));
    f.facts.hasRecordedSamples = true;
    f.strip.endGainDrag();
    EXPECT_FALSE (f.strip.isGainDragActive());
    EXPECT_FALSE (f.strip.dragGain (box.getCentre(), f.facts));
    EXPECT_EQ (f.gains.size(), 2u);

    // Without samples a press on a gain box only selects.
    f.facts.hasRecordedSamples = false;
    ASSERT_TRUE (f.press (f.centre (f.layout.slotGainBoxes, 2)));
    EXPECT_EQ (f.selected.back(), 2);
    EXPECT_FALSE (f.strip.isGainDragActive());
}

TEST (SlotStripController, DoubleClickOnTheGainBoxOpensTheTypedEntry)
{
    StripFixture f;
    const auto point = f.centre (f.layout.slotGainBoxes, 1);

    f.press (point, 2);
    ASSERT_EQ (f.strip.getGainEntrySlot(), 1);
    EXPECT_FALSE (f.strip.isGainDragActive());
    EXPECT_TRUE (f.gainField.isVisible());
    EXPECT_EQ (f.gainText().getText(), "-3.0");
    EXPECT_EQ (f.gainText().getBounds(), f.layout.slotGainBoxes[1].expanded (1, 2));
    EXPECT_EQ (f.otherEntryCommits, 1);

    // Opening it again on the same slot stores the typed value first and starts from it.
    f.gainText().setText ("+3,46");
    f.strip.beginGainEntry (1, f.facts);
    ASSERT_EQ (f.gains.size(), 1u);
    EXPECT_EQ (f.gains[0], std::make_pair (1, 3.5f));
    EXPECT_EQ (f.gainText().getText(), "3.5");

    // Invalid text stores nothing; the field closes either way.
    f.gainText().setText ("1.2.3");
    f.strip.commitGainEntry();
    EXPECT_EQ (f.gains.size(), 1u);
    EXPECT_EQ (f.strip.getGainEntrySlot(), -1);
    EXPECT_FALSE (f.gainField.isVisible());
}

TEST (SlotStripController, TileDoubleClicksRenameOnTheNameAndToggleElsewhere)
{
    StripFixture f;
    const auto namePoint = f.centre (f.layout.slotSecondBoxes, 1);
    const auto tilePoint = f.centre (f.layout.slotTiles, 1) + juce::Point<float> (0.0f, -8.0f);

    // The strip counts its own double clicks: the same tile within 360 ms.
    f.press (tilePoint);
    f.nowMs += 400.0;
    f.press (tilePoint);
    EXPECT_TRUE (f.toggles.empty());
    f.nowMs += 200.0;
    f.press (tilePoint, 2);
    EXPECT_EQ (f.toggles, std::vector<int> { 1 });
    EXPECT_EQ (f.selected, (std::vector<int> { 1, 1, 1 }));

    // The double click was used up: a third click starts a new pair.
    f.nowMs += 100.0;
    f.press (tilePoint);
    EXPECT_EQ (f.toggles.size(), 1u);

    f.nowMs += 1000.0;
    f.press (namePoint);
    f.nowMs += 100.0;
    f.press (namePoint, 2);
    ASSERT_EQ (f.strip.getRenameSlot(), 1);
    EXPECT_TRUE (f.renameField.isVisible());
    EXPECT_EQ (f.renameText().getText(), "Snare");
    EXPECT_EQ (f.renameText().getBounds(), juce::Rectangle<int> (7, 115 + 9, 402, 24));
    EXPECT_EQ (f.toggles.size(), 1u);

    f.renameText().setText ("Snare top");
    f.strip.commitRename();
    EXPECT_EQ (f.names, (std::vector<std::pair<int, juce::String>> { { 1, "Snare top" } }));
    EXPECT_EQ (f.strip.getRenameSlot(), -1);
    EXPECT_FALSE (f.renameField.isVisible());

    // A second commit has nothing to store.
    f.strip.commitRename();
    EXPECT_EQ (f.names.size(), 1u);
}

TEST (SlotStripController, SoloMuteAndLeadClicksCallTheirHooks)
{
    StripFixture f;
    f.facts.slots[2].solo = true;

    ASSERT_TRUE (f.press (f.centre (f.layout.slotToggleA, 0)));
    ASSERT_TRUE (f.press (f.centre (f.layout.slotToggleA, 1), 1, juce::ModifierKeys::commandModifier));
    ASSERT_TRUE (f.press (f.centre (f.layout.slotToggleA, 2)));
    EXPECT_EQ (f.solos, (std::vector<matrix::slotstrip::SlotFlags> { flags ({ 0 }), flags ({ 1, 2 }), flags ({}) }));

    ASSERT_TRUE (f.press (f.centre (f.layout.slotToggleB, 1)));
    EXPECT_EQ (f.mutes, std::vector<int> { 1 });
    EXPECT_EQ (f.playbackChanges, 4);
    EXPECT_EQ (f.repaintedAreas.back(), f.layout.slotTiles[1].expanded (4));
    EXPECT_TRUE (f.selected.empty());

    // The lead changes only while the library holds no takes.
    f.facts.leadLocked = true;
    f.press (f.centre (f.layout.slotLeadMarkers, 1));
    EXPECT_EQ (f.leadRefusals, 1);
    EXPECT_TRUE (f.leads.empty());
    f.facts.leadLocked = false;
    f.press (f.centre (f.layout.slotLeadMarkers, 1));
    EXPECT_EQ (f.leads, std::vector<int> { 1 });

    // An unavailable slot swallows the press; outside the strip nothing is used.
    EXPECT_TRUE (f.press (f.centre (f.layout.slotToggleA, 4)));
    EXPECT_FALSE (f.press ({ 30.0f, 400.0f }));
    EXPECT_EQ (f.solos.size(), 3u);
    EXPECT_EQ (f.playbackChanges, 4);
}
