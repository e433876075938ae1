#include <gtest/gtest.h>

#include "editor/instrument/SetupBatchRange.h"
#include "editor/look/SetupLookAndFeel.h"
#include "editor/instrument/SetupSamplingKeyboard.h"
#include "editor/instrument/SetupVelocityMap.h"

using namespace tanvo::editor::instrument;

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time(), p, juce::Time(), 1, false);
}

std::vector<int> used (const SetupVelocityMap& map)
{
    return { map.getPoints().begin(), map.getPoints().begin() + map.getLayerCount() };
}

SetupVelocityMap::Points pointsOf (std::initializer_list<int> values)
{
    SetupVelocityMap::Points points {};
    std::copy (values.begin(), values.end(), points.begin());
    return points;
}

/** A map at the design size with its change reports counted. */
struct MapFixture
{
    MapFixture()
    {
        map.setSize (226, 107);
        map.onChange = [this] (bool, int, int, int, SetupVelocityMap::Points&) { ++changes; };
    }

    float xOf (int velocity) const { return map.xForVelocity (velocity); }

    SetupVelocityMap map;
    int changes = 0;
};
} // namespace

//============================================================================== velocity map
TEST (SetupVelocityMap, ValuesAreSpreadOrKeptStrictlyInsideTheRange)
{
    const struct Case { const char* what; bool custom; int minimum, maximum, count; SetupVelocityMap::Points points; std::vector<int> expected; } cases[] = {
        { "five even layers, halves to even", false, 1, 127, 5, {}, { 1, 32, 64, 96, 127 } },
        { "a narrow range widens down", false, 126, 127, 3, {}, { 125, 126, 127 } },
        { "one layer sits at the maximum", false, 1, 100, 1, {}, { 100 } },
        { "custom points are sorted and kept apart", true, 1, 127, 3, pointsOf ({ 90, 10, 10 }), { 10, 11, 90 } },
        { "custom points leave room above", true, 1, 127, 3, pointsOf ({ 127, 127, 127 }), { 125, 126, 127 } },
    };

    for (const auto& c : cases)
    {
        MapFixture f;
        f.map.setValues (c.custom, c.minimum, c.maximum, c.count, c.points);
        EXPECT_EQ (used (f.map), c.expected) << c.what;
        EXPECT_EQ (f.map.getMaximumVelocity(), c.expected.back()) << c.what;
        EXPECT_EQ (f.changes, 0) << c.what << ": taking values reports nothing";
    }
}

TEST (SetupVelocityMap, GrowingAndShrinkingKeepTheEnds)
{
    const struct Case { const char* what; std::vector<int> start; int count; std::vector<int> expected; } cases[] = {
        { "grow into the first widest gap", { 1, 32, 64, 96, 127 }, 6, { 1, 32, 48, 64, 96, 127 } },
        { "shrink the most crowded inner point", { 1, 32, 64, 96, 127 }, 4, { 1, 64, 96, 127 } },
        { "shrink never removes an end", { 1, 2, 127 }, 2, { 1, 127 } },
        { "growth stops at adjacent points", { 1, 2, 3 }, 5, { 1, 2, 3 } },
        { "two is the least", { 1, 64, 127 }, 1, { 1, 127 } },
    };

    for (const auto& c : cases)
    {
        MapFixture f;
        SetupVelocityMap::Points points {};
        std::copy (c.start.begin(), c.start.end(), points.begin());
        f.map.setValues (true, 1, 127, (int) c.start.size(), points);
        f.map.setLayerCount (c.count);
        EXPECT_EQ (used (f.map), c.expected) << c.what;
        EXPECT_TRUE (f.map.isCustom()) << c.what;
        EXPECT_EQ (f.changes, 1) << c.what;
    }
}

TEST (SetupVelocityMap, DraggingAndDoubleClickingPoints)
{
    MapFixture f;
    f.map.setValues (false, 1, 127, 5, {});

    // A press away from every point holds nothing, and a drag then changes nothing.
    f.map.mouseDown (mouseAt (f.map, { (f.xOf (32) + f.xOf (64)) / 2.0f, 50.0f }));
    EXPECT_EQ (f.map.getDragIndex(), -1);
    f.map.mouseDrag (mouseAt (f.map, { f.xOf (100), 50.0f }));
    EXPECT_EQ (f.changes, 0);

    // Dragging a point past its neighbour stops one velocity short of it.
    f.map.mouseDown (mouseAt (f.map, { f.xOf (32) + 3.0f, 50.0f }));
    EXPECT_EQ (f.map.getDragIndex(), 1);
    EXPECT_TRUE (f.map.isCustom());
    f.map.mouseDrag (mouseAt (f.map, { f.xOf (110), 50.0f }));
    EXPECT_EQ (used (f.map), (std::vector<int> { 1, 63, 64, 96, 127 }));
    EXPECT_EQ (f.changes, 1);

    // A double click puts it back at its even place.
    f.map.mouseDoubleClick (mouseAt (f.map, { f.xOf (63), 50.0f }));
    EXPECT_EQ (used (f.map), (std::vector<int> { 1, 32, 64, 96, 127 }));

    // While mixed, a press still takes a point and a drag moves it.
    f.map.setMixed (true);
    f.map.mouseDown (mouseAt (f.map, { f.xOf (96), 50.0f }));
    f.map.mouseDrag (mouseAt (f.map, { f.xOf (90), 50.0f }));
    EXPECT_EQ (f.map.getPoints()[3], 90);
}

//============================================================================== keyboard and batch range
namespace
{
struct KeyboardFixture
{
    KeyboardFixture()
    {
        keyboard.setSize (652, 71);
        range.setBounds (0, 71, 652, 9);
        keyboard.onKeyClicked = [this] (int key, juce::ModifierKeys mods) { clicks.push_back ({ key, mods }); };
        keyboard.onAuditionNote = [this] (int key, int velocity) { auditions.push_back ({ key, velocity }); };
    }

    juce::Point<float> centreOf (int key) const { return keyboard.getShiftedKeyArea (key).getCentre(); }

    juce::MidiKeyboardState state;
    SetupSamplingKeyboard keyboard { state, {} };
    SetupBatchRange range { keyboard, [this] (int start, int end) { ranges.push_back ({ start, end }); } };
    std::vector<std::pair<int, juce::ModifierKeys>> clicks;
    std::vector<std::pair<int, int>> auditions;
    std::vector<std::pair<int, int>> ranges;
};
} // namespace

TEST (SetupSamplingKeyboard, KeyWidthFillsFiveOctavesAtEveryScale)
{
    const struct Case { int width; float scale; float keyWidth; } cases[] = {
        { 652, 1.0f, (652.0f - 26.0f) / 35.0f },
        { 1304, 2.0f, (1304.0f - 52.0f) / 35.0f },
        { 40, 1.0f, 1.0f },  // too narrow: never below one pixel a key
    };

    for (const auto& c : cases)
    {
        juce::MidiKeyboardState state;
        SetupSamplingKeyboard keyboard (state, {});
        keyboard.setUiScale (c.scale);
        keyboard.setSize (c.width, 71);
        EXPECT_NEAR (keyboard.getKeyWidth(), c.keyWidth, 1.0e-4f) << c.width;
        EXPECT_EQ (keyboard.getScrollButtonWidth(), juce::roundToInt (13.0f * c.scale));
    }
}

TEST (SetupSamplingKeyboard, AuditionVelocityFollowsTheHeightToTheNearestLayer)
{
    KeyboardFixture f;
    SamplingPlan plan;
    plan.valid = true;
    plan.notes[60].include = 1;
    f.keyboard.setPlan (plan);

    const struct Case { float y; int velocity; } cases[] = {
        { 0.0f, 127 }, { 71.0f, 1 }, { 71.0f * 0.5f, 64 }, { 71.0f * 0.62f, 64 }, { 71.0f * 0.9f, 1 }, { -20.0f, 127 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.keyboard.auditionVelocity (60, c.y), c.velocity) << c.y;

    // A plain press auditions an included key; Shift and Ctrl clicks report but audition nothing.
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (60)));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (60)));
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (60), juce::ModifierKeys::shiftModifier));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (60)));
    ASSERT_EQ (f.auditions.size(), 1u);
    EXPECT_EQ (f.auditions[0].first, 60);
    ASSERT_EQ (f.clicks.size(), 2u);
    EXPECT_TRUE (f.clicks[1].second.isShiftDown());

    // An excluded key is never auditioned, and a moved press reports no click.
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (62)));
    f.keyboard.mouseDrag (mouseAt (f.keyboard, f.centreOf (64)));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (62)));
    EXPECT_EQ (f.auditions.size(), 1u);
    EXPECT_EQ (f.clicks.size(), 2u);
}

TEST (SetupSamplingKeyboard, AltDragCopiesOnlyToAnotherKey)
{
    KeyboardFixture f;
    std::vector<std::pair<int, int>> copies;
    f.keyboard.onCopyNoteSettings = [&copies] (int source, int target) { copies.push_back ({ source, target }); };
    const auto alt = juce::ModifierKeys::altModifier;

    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (48), alt));
    f.keyboard.mouseDrag (mouseAt (f.keyboard, f.centreOf (52), alt));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (52), alt));
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (48), alt));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (48), alt));

    ASSERT_EQ (copies.size(), 1u);
    EXPECT_EQ (copies[0], std::make_pair (48, 52));
    EXPECT_TRUE (f.clicks.empty());
}

TEST (SetupSamplingKeyboard, OctaveShiftsStopAtTheEnds)
{
    KeyboardFixture f;
    const struct Case { int from, delta, to; } cases[] = { { 0, -1, 0 }, { 9, 1, 9 }, { 4, 1, 5 }, { 4, -1, 3 } };

    for (const auto& c : cases)
    {
        while (f.keyboard.getComputerKeyboardOctave() != c.from)
            f.keyboard.shiftComputerKeyboardOctave (c.from > f.keyboard.getComputerKeyboardOctave() ? 1 : -1);

        f.keyboard.shiftComputerKeyboardOctave (c.delta);
        EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), c.to);
    }

    // The octave is remembered for the next keyboard.
    juce::MidiKeyboardState state;
    EXPECT_EQ (SetupSamplingKeyboard (state, {}).getComputerKeyboardOctave(), 3);
}

TEST (SetupBatchRange, TheNearerEndMovesAndNeverCrosses)
{
    KeyboardFixture f;
    const auto xOf = [&f] (int key) { return f.keyboard.getShiftedKeyArea (key).getCentreX(); };

    // A press picks the nearer end (the first key on a tie); a drag keeps moving that end.
    const struct Case { const char* what; int start, end; float pressX, dragX; int expectedStart, expectedEnd; } cases[] = {
        { "first key dragged past the last", 40, 50, xOf (41), xOf (55), 50, 50 },
        { "last key dragged below the first", 40, 50, xOf (49), xOf (35), 40, 40 },
        { "nearer end moves", 40, 50, xOf (48), xOf (48), 40, 48 },
        { "halfway moves the first key", 40, 50,
          (f.keyboard.getShiftedKeyArea (40).getX() + f.keyboard.getShiftedKeyArea (50).getRight()) / 2.0f, xOf (43), 43, 50 },
    };

    for (const auto& c : cases)
    {
        f.range.setRange (c.start, c.end);
        f.range.mouseDown (mouseAt (f.range, { c.pressX, 4.0f }));
        f.range.mouseDrag (mouseAt (f.range, { c.dragX, 4.0f }));
        EXPECT_EQ (f.range.getRangeStart(), c.expectedStart) << c.what;
        EXPECT_EQ (f.range.getRangeEnd(), c.expectedEnd) << c.what;
        EXPECT_EQ (f.ranges.back(), std::make_pair (c.expectedStart, c.expectedEnd)) << c.what;
    }

    // The ends are chosen by the keys' real edges, also when they lie outside the strip: with
    // the keyboard starting at key 24, key 0's left edge lies far left of the strip.
    f.range.setRange (0, 127);
    const auto leftEdge = f.keyboard.getShiftedKeyArea (0).getX();
    const auto rightEdge = f.keyboard.getShiftedKeyArea (127).getRight();
    ASSERT_LT (leftEdge, 0.0f);
    ASSERT_GT (rightEdge, 652.0f);
    const auto nearerRight = (leftEdge + rightEdge) / 2.0f + 1.0f;
    f.range.mouseDown (mouseAt (f.range, { nearerRight, 4.0f }));
    EXPECT_FALSE (f.range.isMovingStart());
    f.range.setRange (0, 127);
    f.range.mouseDown (mouseAt (f.range, { nearerRight - 2.0f, 4.0f }));
    EXPECT_TRUE (f.range.isMovingStart());
}

TEST (SetupLookAndFeel, ButtonTextAreaNeverNegative)
{
    EXPECT_EQ (tanvo::editor::SetupLookAndFeel::buttonTextArea (96, 21), juce::Rectangle<int> (4, 1, 88, 19));
    EXPECT_EQ (tanvo::editor::SetupLookAndFeel::buttonTextArea (6, 2), juce::Rectangle<int> (4, 1, 0, 0));
}

TEST (SetupSamplingKeyboard, ScrollsToTheDetectedKeysAndByTheWheel)
{
    KeyboardFixture f;
    const int before = f.keyboard.getLowestVisibleKey();
    f.keyboard.scrollToDetectedKeys();
    EXPECT_EQ (f.keyboard.getLowestVisibleKey(), before) << "nothing audible, nothing moves";

    std::array<std::uint8_t, 128> states {};
    states[70] = states[90] = 2;
    f.keyboard.setDetectionStates (states);
    f.keyboard.scrollToDetectedKeys();
    EXPECT_EQ (f.keyboard.getLowestVisibleKey(), 50) << "(70 + 90) / 2 - 30";
    EXPECT_FLOAT_EQ (f.keyboard.getSubKeyOffset(), 0.0f);

    // A smooth wheel moves by pixels, so the keys can stop part-way into a key.
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.2f;
    wheel.isSmooth = true;
    f.keyboard.mouseWheelMove (mouseAt (f.keyboard, { 100.0f, 10.0f }), wheel);
    EXPECT_LT (f.keyboard.getLowestVisibleKey(), 50);
    EXPECT_GE (f.keyboard.getSubKeyOffset(), 0.0f);
    EXPECT_LT (f.keyboard.getSubKeyOffset(), f.keyboard.getKeyWidth() * 1.01f);

    // The far right never scrolls past key 127.
    states.fill (0);
    states[127] = 2;
    f.keyboard.setDetectionStates (states);
    f.keyboard.scrollToDetectedKeys();
    EXPECT_LE (f.keyboard.getShiftedKeyArea (127).getRight(), 652.0f + 0.5f);
}
