/*
 * Builds sections of the settings window on bare components and checks them without the full
 * editor. SettingsControls ties a section to its window and to a shared updating flag, and that
 * flag decides whether a changed field reports through the section's actions. The remaining tests
 * cover how slot values are limited and worded, and where lists and labels land at two scales.
 */
#include <gtest/gtest.h>

#include "editor/settings/SettingsWindowSections.h"

#include <algorithm>
#include <vector>

using tanvo::editor::settings::InputsOutputsSection;
using tanvo::editor::settings::SettingsControls;
using tanvo::editor::settings::TrimSection;

namespace
{
/** A trim section on a bare window, recording what its controls report. */
struct TrimFixture
{
    // Runs after all members below are built, so the callbacks can use the vectors even though
    // those are declared last.
    TrimFixture()
    {
        TrimSection::Actions actions;
        actions.endThreshold = [this] (int v) { thresholds.push_back (v); };
        actions.endPad = [this] (int v) { pads.push_back (v); };
        trim.create (controls, std::move (actions));
    }

    // The window and the flag come before the controls that refer to them, and the trim section
    // comes last of the four. Destruction runs the other way round, so the section's fields go
    // before their window.
    juce::Component window;
    bool updating = false;
    SettingsControls controls { window, updating };
    TrimSection trim;
    std::vector<int> thresholds, pads;
};
} // namespace

TEST (SettingsWindowSections, FieldsReportOnlyWhenTheWindowIsNotFillingThem)
{
    TrimFixture f;

    f.updating = true;
    // The true asks for a notification, so it is the updating flag alone that keeps the vector
    // empty.
    f.trim.endThresholdField.setValue (12, true);
    f.trim.showValues (-10, -45.0f, 9, 300);
    EXPECT_TRUE (f.thresholds.empty());
    EXPECT_TRUE (f.pads.empty());
    EXPECT_EQ (f.trim.endThresholdField.getValue(), 9);
    // The field counts in tenths: -45.0 is shown as -450.
    EXPECT_EQ (f.trim.noiseFloorField.getValue(), -450);

    f.updating = false;
    // The same kind of call as above, now with the flag down, reports each value exactly once.
    f.trim.endThresholdField.setValue (14, true);
    f.trim.endPadField.setValue (200, true);
    EXPECT_EQ (f.thresholds, std::vector<int> { 14 });
    EXPECT_EQ (f.pads, std::vector<int> { 200 });
}

TEST (SettingsWindowSections, TrimShowsTheSlotsValuesInsideTheirRanges)
{
    TrimFixture f;

    struct Case
    {
        TrimSection::SlotValues values;
        int endShown, fadeShown;
        const char *endMode, *curve, *noiseFloor;
    };

    // The first two rows lie outside the ranges: an end of 10 is raised to 20 and 7000 lowered to
    // 5000, a fade of 9000 is lowered to 5000 and 5 raised to 10. The third row passes unchanged,
    // but its curve number 7 is unknown and falls back to LINEAR.
    const Case cases[] = {
        { { "SL1 KICK", true, 10, 9000, 1, true }, 20, 5000, "MAN", "SMOOTH", "MANUAL" },
        { { "SL2 SNARE", false, 7000, 5, 2, false }, 5000, 10, "AUTO", "EXPONENTIAL", "AUTO" },
        { { "SL3", false, 400, 150, 7, false }, 400, 150, "AUTO", "LINEAR", "AUTO" },
    };

    for (const auto& c : cases)
    {
        f.trim.showSlot (c.values);
        EXPECT_EQ (f.trim.slotButton.getButtonText(), c.values.slotText);
        EXPECT_EQ (f.trim.endField.getValue(), c.endShown) << c.values.slotText;
        // The end can be edited only in manual mode, though its value is shown in both.
        EXPECT_EQ (f.trim.endField.isEnabled(), c.values.manualEnd) << c.values.slotText;
        EXPECT_EQ (f.trim.fadeOutField.getValue(), c.fadeShown) << c.values.slotText;
        EXPECT_EQ (f.trim.endModeButton.getButtonText(), c.endMode);
        EXPECT_EQ (f.trim.curveButton.getButtonText(), c.curve);
        EXPECT_EQ (f.trim.noiseFloorButton.getButtonText(), c.noiseFloor);
    }

    f.trim.setEnablement (false, true);
    EXPECT_FALSE (f.trim.noiseFloorField.isEnabled());
    EXPECT_TRUE (f.trim.reloadButton.isEnabled());
}

TEST (SettingsWindowSections, ControlsAndTheirLabelsArePlacedTogetherOnTheWindow)
{
    juce::Component window;
    bool updating = false;
    SettingsControls controls { window, updating };
    InputsOutputsSection section;
    section.create (controls, {});

    // Three switches, four device lists and ten slot lists, each list with its label.
    EXPECT_EQ (window.getNumChildComponents(), 3 + 2 * (4 + 10));

    // The same section is placed twice, so the second pass also shows that lists and labels move
    // together when the scale changes.
    for (const auto scale : { 1.0f, 2.0f })
    {
        section.place (controls, scale);
        const auto list = section.slotInputLists[6].getBounds();
        // The section's labels are looked up by their text among the window's children. The cast
        // gives null for children of another type, which are skipped.
        const auto label = std::find_if (window.getChildren().begin(), window.getChildren().end(), [] (juce::Component* c)
        {
            auto* l = dynamic_cast<juce::Label*> (c);
            return l != nullptr && l->getText() == "SL7";
        });
        // Must stop the test on failure, because the lines below dereference the result.
        ASSERT_NE (label, window.getChildren().end());
        EXPECT_EQ ((*label)->getY(), list.getY()) << scale;
        EXPECT_LT ((*label)->getRight(), list.getX()) << scale;
        EXPECT_GT (section.slotInputLists[6].getX(), section.slotInputLists[1].getRight()) << "SL7 sits in the second column";
    }
}
