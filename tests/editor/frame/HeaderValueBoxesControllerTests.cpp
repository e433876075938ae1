// The header value boxes on their own: presses to steps, the held repeat on a hand-moved clock,
// the typed entry and the hover highlight, with plain sliders and a field instead of an editor.

#include <gtest/gtest.h>

#include "editor/frame/DesignGeometry.h"
#include "editor/frame/HeaderValueBoxes.h"
#include "editor/frame/HeaderValueBoxesController.h"

using tanvo::editor::frame::HeaderValueBoxesController;

namespace
{
// The hooks read this fixture's members at each call, so a test moves the clock or releases the
// mouse button by assigning nowMs or buttonDown between calls.
struct BoxesFixture
{
    tanvo::editor::EditorLayout layout = tanvo::editor::computeEditorLayout ({});
    juce::Slider velocity, roundRobin, retrigger;
    juce::Component parent;
    tanvo::editor::frame::OnDemandTextField field { parent, {} };
    juce::TextButton playbackButton;
    double nowMs = 1000.0;
    bool buttonDown = true;
    int fullRepaints = 0, otherEntriesCommitted = 0;
    std::vector<juce::Rectangle<int>> repaintedAreas;
    // Stays the last member: it is built from the layout, sliders, field and button declared
    // above, and members are constructed in declaration order and destroyed in reverse.
    HeaderValueBoxesController boxes { { layout, velocity, roundRobin, retrigger, field, playbackButton }, makeHooks() };

    BoxesFixture()
    {
        // Ranges come before values because a slider limits a value to the range it has at that
        // moment; 70 needs the 20 to 500 range in place first.
        velocity.setRange (1.0, 12.0, 1.0);
        roundRobin.setRange (1.0, 12.0, 1.0);
        retrigger.setRange (20.0, 500.0, 10.0);
        velocity.setValue (5.0);
        roundRobin.setValue (5.0);
        retrigger.setValue (70.0);
    }

    // Gives the editor the controller filled while one exists, but makes a hidden one otherwise,
    // so tests that expect no entry ask isVisible() instead.
    juce::TextEditor& text() { return field.open(); }

    HeaderValueBoxesController::Hooks makeHooks()
    {
        HeaderValueBoxesController::Hooks hooks;
        hooks.clockMs = [this] { return nowMs; };
        hooks.leftButtonDown = [this] { return buttonDown; };
        // A scale other than 1 makes design units and UI units differ, so the checks on the
        // field's bounds also prove that the scaling was applied.
        hooks.uiScale = [] { return 2.0f; };
        hooks.repaintAll = [this] { ++fullRepaints; };
        hooks.repaintArea = [this] (juce::Rectangle<int> area) { repaintedAreas.push_back (area); };
        hooks.commitOtherEntries = [this] { ++otherEntriesCommitted; };
        return hooks;
    }

    // A fraction of 0 is the box's left edge; 1 lands on x + width, which is already outside
    // because a rectangle's right edge is exclusive.
    juce::Point<float> at (juce::Rectangle<int> box, float xFraction) const
    {
        return { (float) box.getX() + xFraction * (float) box.getWidth(), box.toFloat().getCentreY() };
    }

    // Aims at the middle of the number's own area, since a double click opens the entry there and
    // not everywhere in the box.
    juce::Point<float> onNumber (juce::Rectangle<int> box) const
    {
        return tanvo::editor::headervalues::textArea (box).toFloat().getCentre();
    }
};
} // namespace

TEST (HeaderValueBoxesController, PressesStepTheBoxUnderThePointerByItsInterval)
{
    struct Case
    {
        const char* name;
        int box;              // 0 velocity, 1 round robin, 2 retrigger
        float xFraction;
        bool used;
        double velocity, roundRobin, retrigger;
    };

    // Each case starts from 5, 5 and 70, so a row shows both the slider that moves and the two
    // that must not.
    const Case cases[] = {
        { "velocity -", 0, 0.05f, true, 4.0, 5.0, 70.0 },
        { "velocity +", 0, 0.95f, true, 6.0, 5.0, 70.0 },
        { "velocity middle", 0, 0.5f, true, 5.0, 5.0, 70.0 },
        { "round robin +", 1, 0.9f, true, 5.0, 6.0, 70.0 },
        { "retrigger + by its interval", 2, 0.9f, true, 5.0, 5.0, 80.0 },
        { "retrigger -", 2, 0.1f, true, 5.0, 5.0, 60.0 },
        { "right of the box", 0, 1.0f, false, 5.0, 5.0, 70.0 },
    };

    for (const auto& c : cases)
    {
        // A fresh fixture for each case keeps a stepped value or a running repeat from leaking
        // into the next one.
        BoxesFixture f;
        const juce::Rectangle<int> boxes[] = { f.layout.velocityBox, f.layout.roundRobinBox, f.layout.retriggerBox };
        EXPECT_EQ (f.boxes.mouseDown (f.at (boxes[c.box], c.xFraction), 1, false), c.used) << c.name;
        EXPECT_EQ (f.velocity.getValue(), c.velocity) << c.name;
        EXPECT_EQ (f.roundRobin.getValue(), c.roundRobin) << c.name;
        EXPECT_EQ (f.retrigger.getValue(), c.retrigger) << c.name;

        // A press in the middle is used but changes no value, so it must start no repeat and ask
        // for no repaint; only a real step does both.
        const auto stepped = c.velocity != 5.0 || c.roundRobin != 5.0 || c.retrigger != 70.0;
        EXPECT_EQ (f.boxes.isRepeatActive(), stepped) << c.name;
        EXPECT_EQ (f.fullRepaints, stepped ? 1 : 0) << c.name;
        EXPECT_FALSE (f.field.isVisible()) << c.name;
    }
}

TEST (HeaderValueBoxesController, ReviewButtonsAndDisabledSlidersTakeNoPress)
{
    BoxesFixture f;
    const auto plus = f.at (f.layout.velocityBox, 0.95f);

    // Only the last argument differs from a press that would step, as the slider is still enabled
    // at this point.
    EXPECT_FALSE (f.boxes.mouseDown (plus, 1, true));
    f.velocity.setEnabled (false);
    EXPECT_FALSE (f.boxes.mouseDown (plus, 1, false));
    EXPECT_FALSE (f.boxes.mouseDown (f.onNumber (f.layout.velocityBox), 2, false));
    EXPECT_EQ (f.velocity.getValue(), 5.0);
    EXPECT_FALSE (f.boxes.isRepeatActive());
    EXPECT_FALSE (f.field.isVisible());
}

TEST (HeaderValueBoxesController, HeldRepeatWaitsThenSpeedsUpAndEndsOnReleaseOrAtTheRangeEnd)
{
    BoxesFixture f;
    ASSERT_TRUE (f.boxes.mouseDown (f.at (f.layout.velocityBox, 0.95f), 1, false));   // 5 -> 6 at 1000 ms

    const struct
    {
        double nowMs;
        double velocity;
    } ticks[] = {
        { 1299.0, 6.0 },   // the first repeat waits 300 ms, so that a click steps once
        { 1300.0, 7.0 },
        { 1387.0, 7.0 },   // then 100 ms less 12 %
        { 1388.0, 8.0 },
        { 1465.0, 8.0 },
        { 1465.5, 9.0 },
    };

    // The waits shrink by a factor of 0.88: 300 ms after the press gives 1300, then 100 x 0.88 =
    // 88 gives 1388, then 88 x 0.88 = 77.44 gives 1465.44. That is why 1465.0 is still too early
    // and 1465.5 steps.
    for (const auto& t : ticks)
    {
        f.nowMs = t.nowMs;
        // Read before the tick, since tick() must return true exactly when it changed the value.
        const auto before = f.velocity.getValue();
        EXPECT_EQ (f.boxes.tick(), t.velocity != before) << t.nowMs;
        EXPECT_EQ (f.velocity.getValue(), t.velocity) << t.nowMs;
    }

    // Released: the next tick ends the repeat without a step, however late it comes.
    f.buttonDown = false;
    // Far past the next due time, so a step would follow if the button were not looked at first.
    f.nowMs = 5000.0;
    EXPECT_FALSE (f.boxes.tick());
    EXPECT_FALSE (f.boxes.isRepeatActive());
    EXPECT_EQ (f.velocity.getValue(), 9.0);

    // At the end of the range the value stops changing and the repeat ends with it.
    f.buttonDown = true;
    // One press takes 11 to the maximum of 12. The repeat due 300 ms later then finds nothing left
    // to add, and tick() reports no change.
    f.velocity.setValue (11.0);
    ASSERT_TRUE (f.boxes.mouseDown (f.at (f.layout.velocityBox, 0.95f), 1, false));
    EXPECT_EQ (f.velocity.getValue(), 12.0);
    f.nowMs += 300.0;
    EXPECT_FALSE (f.boxes.tick());
    EXPECT_FALSE (f.boxes.isRepeatActive());

    // A release reported by the editor stops it at once.
    ASSERT_TRUE (f.boxes.mouseDown (f.at (f.layout.velocityBox, 0.05f), 1, false));
    // buttonDown is still true here, so only mouseUp() can have ended the repeat. The value stays
    // at 11, one step below 12, although a second passes.
    f.boxes.mouseUp();
    f.nowMs += 1000.0;
    EXPECT_FALSE (f.boxes.tick());
    EXPECT_EQ (f.velocity.getValue(), 11.0);
}

TEST (HeaderValueBoxesController, TypedValuesLandInTheSlidersRangeOnItsInterval)
{
    struct Case
    {
        const char* text;
        double retrigger;
    };

    // The range starts at 20 with steps of 10, so 123 lies 10.3 steps up and lands on step 10,
    // which is 120. A number outside the range goes to the nearer end, while text that is no
    // number leaves the starting 70.
    const Case cases[] = {
        { "123", 120.0 },    // onto the 10 ms interval
        { " 250 ", 250.0 },
        { "+90", 90.0 },
        { "9999", 500.0 },   // clamped to the range
        { "-40", 20.0 },
        { "0", 20.0 },
        { "", 70.0 },        // not a number: no change
        { "-", 70.0 },
        { "1-2", 70.0 },
    };

    for (const auto& c : cases)
    {
        BoxesFixture f;
        f.boxes.beginEntry (f.retrigger, f.layout.retriggerBox);
        ASSERT_TRUE (f.field.isVisible()) << c.text;
        EXPECT_EQ (f.text().getText(), "70") << c.text;
        EXPECT_EQ (f.otherEntriesCommitted, 1) << c.text;

        // The false argument sends no change message, so the text reaches the slider through
        // commitEntry() alone.
        f.text().setText (c.text, false);
        f.boxes.commitEntry();
        EXPECT_EQ (f.retrigger.getValue(), c.retrigger) << c.text;
        EXPECT_FALSE (f.field.isVisible()) << c.text;
        EXPECT_FALSE (f.boxes.isEntryOpen()) << c.text;
        // Opening and committing together ask for one area, the box with a margin of 2 around it.
        ASSERT_EQ (f.repaintedAreas.size(), 1u) << c.text;
        EXPECT_EQ (f.repaintedAreas[0], f.layout.retriggerBox.expanded (2)) << c.text;
    }
}

TEST (HeaderValueBoxesController, DoubleClickOnTheNumberOpensTheFieldOverItsBoxAndANewEntryCommitsTheOpenOne)
{
    BoxesFixture f;

    // One click on the number, or two beside it, open nothing.
    EXPECT_TRUE (f.boxes.mouseDown (f.onNumber (f.layout.velocityBox), 1, false));
    // One unit below the top edge is inside the box but off the number: the press is taken, yet no
    // field opens.
    EXPECT_TRUE (f.boxes.mouseDown ({ f.layout.velocityBox.toFloat().getCentreX(), (float) f.layout.velocityBox.getY() + 1.0f }, 2, false));
    EXPECT_FALSE (f.field.isVisible());

    EXPECT_TRUE (f.boxes.mouseDown (f.onNumber (f.layout.velocityBox), 2, false));
    ASSERT_TRUE (f.boxes.isEntryOpen());
    EXPECT_EQ (f.text().getText(), "5");
    // The whole number is selected, so the first key typed replaces it.
    EXPECT_EQ (f.text().getHighlightedText(), "5");
    EXPECT_EQ (f.text().getBounds(), tanvo::editor::scaleToUi (tanvo::editor::headerValueFieldBounds (f.layout.velocityBox), 2.0f));

    f.text().setText ("8", false);
    // The 8 is still uncommitted when the second entry begins. It must go to the velocity slider
    // before the field is refilled with the round robin's 5 and moved over that box.
    f.boxes.beginEntry (f.roundRobin, f.layout.roundRobinBox);
    EXPECT_EQ (f.velocity.getValue(), 8.0);
    EXPECT_EQ (f.text().getText(), "5");
    EXPECT_EQ (f.text().getBounds(), tanvo::editor::scaleToUi (tanvo::editor::headerValueFieldBounds (f.layout.roundRobinBox), 2.0f));

    f.boxes.cancelEntry();
    EXPECT_EQ (f.roundRobin.getValue(), 5.0);
    EXPECT_FALSE (f.field.isVisible());
}

TEST (HeaderValueBoxesController, HoverLightsTheBoxUnderThePointerAndRepaintsOnlyOnAChange)
{
    BoxesFixture f;
    // A hover change repaints all three boxes as one area, which covers both the box that loses
    // the highlight and the one that gains it.
    const auto all = f.layout.velocityBox.expanded (2).getUnion (f.layout.roundRobinBox.expanded (2)).getUnion (
        f.layout.retriggerBox.expanded (2));

    f.boxes.mouseMove (f.layout.roundRobinBox.getCentre().toFloat(), false);
    EXPECT_TRUE (f.boxes.isHovered (1));
    EXPECT_FALSE (f.boxes.isHovered (0));
    // One unit to the right is still the same box, so this move adds no repaint.
    f.boxes.mouseMove (f.layout.roundRobinBox.getCentre().toFloat() + juce::Point<float> (1.0f, 0.0f), false);
    ASSERT_EQ (f.repaintedAreas.size(), 1u);
    EXPECT_EQ (f.repaintedAreas[0], all);

    // The About card hides the highlight.
    f.boxes.mouseMove (f.layout.roundRobinBox.getCentre().toFloat(), true);
    EXPECT_FALSE (f.boxes.isHovered (1));
    EXPECT_EQ (f.repaintedAreas.size(), 2u);

    f.boxes.mouseMove (f.layout.retriggerBox.getCentre().toFloat(), false);
    EXPECT_TRUE (f.boxes.isHovered (2));
    f.boxes.mouseExit();
    EXPECT_FALSE (f.boxes.isHovered (2));
    // Nothing is lit any more, so the second exit adds nothing: the four repaints are light, hide,
    // light and exit.
    f.boxes.mouseExit();
    EXPECT_EQ (f.repaintedAreas.size(), 4u);
}
