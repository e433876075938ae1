/*
 * Drives the velocity map, the axis-label chooser, the sampling keyboard and the batch-range strip
 * without a window: the tests build a component, call its mouse handlers with made-up events, then
 * read back its state and what its callbacks recorded. Two fixtures hold the shared set-up, one
 * around a velocity map, the other around a keyboard and the range strip that measures by it.
 * Positions for keys and velocities come from the components' own geometry calls, so a change of
 * margins moves press and target together. Order matters where one gesture starts from the state
 * the last one left.
 */
#include <gtest/gtest.h>

#include "VelocityMapInk.h"
#include "editor/instrument/AxisLabels.h"
#include "editor/instrument/SetupBatchRange.h"
#include "editor/instrument/SetupLayout.h"
#include "editor/look/EditorResources.h"
#include "editor/look/SetupLookAndFeel.h"
#include "editor/instrument/SetupSamplingKeyboard.h"
#include "editor/instrument/SetupVelocityMap.h"

using namespace tanvo::editor::instrument;

namespace
{
// The press position equals the current position and the event says the mouse was not dragged, so
// a handler that recognises a drag must have noticed it from its own earlier calls. Coordinates
// are relative to the component given, which is both the event's target and its originator.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time(), p, juce::Time(), 1, false);
}

// The point array has a fixed size and only its first getLayerCount() entries are in use, so
// comparisons must cut off the rest.
std::vector<int> used (const SetupVelocityMap& map)
{
    return { map.getPoints().begin(), map.getPoints().begin() + map.getLayerCount() };
}

// Entries after the listed ones stay zero. Nothing checks the length, so a list longer than the
// array would write past its end.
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
        // The callback holds a pointer to this fixture, so a fixture must stay where it was built:
        // a copy's map would still count into the first one.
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
    // Five layers over 1 to 127 lie 31.5 apart: 1, 32.5, 64, 95.5, 127. Rounding halves to even
    // gives 32 and 96, where rounding up would give 33. Three layers do not fit into 126 to 127,
    // so the minimum drops to 125. Custom points 90, 10, 10 sort to 10, 10, 90 and the second 10
    // moves up to 11; three points at 127 have no room above and are pushed down instead.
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
    // The gaps of 1, 32, 64, 96, 127 are 31, 32, 32, 31, so growth halves the first gap of 32 and
    // adds 48. For shrinking, an inner point counts by the distance between its neighbours: 63 for
    // 32, 64 for 64, 63 for 96, and the first of the two smallest goes. With 1, 2, 3 no velocity
    // is free between points, so asking for five layers leaves three.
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
        // One report is expected in every case, also where growth found no room and the points
        // stayed as they were.
        EXPECT_EQ (f.changes, 1) << c.what;
    }
}

// One map goes through the whole sequence, and no mouseUp is sent between gestures, so each
// mouseDown has to choose its point afresh, including choosing none.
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
    // The press was three pixels beside the point, so a near miss still takes it. Index 1 is the
    // second point, 32.
    EXPECT_EQ (f.map.getDragIndex(), 1);
    // Taking a point is enough to make the map custom, before it has moved.
    EXPECT_TRUE (f.map.isCustom());
    f.map.mouseDrag (mouseAt (f.map, { f.xOf (110), 50.0f }));
    EXPECT_EQ (used (f.map), (std::vector<int> { 1, 63, 64, 96, 127 }));
    // The single report belongs to the drag: the press that took the point and turned the map
    // custom added none.
    EXPECT_EQ (f.changes, 1);

    // A double click puts it back at its even place.
    f.map.mouseDoubleClick (mouseAt (f.map, { f.xOf (63), 50.0f }));
    // Index 1 of five layers from 1 to 127 has its even place at 32.5, which rounds to 32, the
    // value it started from.
    EXPECT_EQ (used (f.map), (std::vector<int> { 1, 32, 64, 96, 127 }));

    // While mixed, a press still takes a point and a drag moves it.
    f.map.setMixed (true);
    f.map.mouseDown (mouseAt (f.map, { f.xOf (96), 50.0f }));
    f.map.mouseDrag (mouseAt (f.map, { f.xOf (90), 50.0f }));
    EXPECT_EQ (f.map.getPoints()[3], 90);
}

TEST (AxisLabels, DrawnLabelsKeepClearAndNoneIsLeftOutThatFits)
{
    const auto even = [] (int count, float step, float length) {
        std::vector<AxisLabel> labels;

        for (int i = 0; i < count; ++i)
            labels.push_back ({ (float) i * step, length });

        return labels;
    };

    // A label needs half of both lengths plus the gap to its neighbour. With step 6.6, length 6.3
    // and gap 2 that is 8.3, so every second label fits; 10 then gives way to 11, since the last
    // is wanted and lies only 6.6 away. With unequal lengths the room differs by pair: the labels
    // at 0 and 9 need 6, those at 9 and 18 need 10, so 2 is dropped, and 3 is dropped because it
    // is 9 from the last and needs 14.
    const struct Case
    {
        const char* what;
        std::vector<AxisLabel> labels;
        float gap;
        // Index of the label to be placed before the others, or -1 for none.
        int held;
        std::vector<int> expected;
    } cases[] = {
        { "room for all", even (5, 20.0f, 10.0f), 2.0f, -1, { 0, 1, 2, 3, 4 } },
        { "every second, the last kept", even (12, 6.6f, 6.3f), 2.0f, -1, { 0, 2, 4, 6, 8, 11 } },
        { "every third", even (10, 5.0f, 10.0f), 2.0f, -1, { 0, 3, 6, 9 } },
        { "a step that ends on the last", even (7, 5.0f, 8.0f), 1.0f, -1, { 0, 2, 4, 6 } },
        { "first and last too close: the first", even (2, 3.0f, 6.0f), 2.0f, -1, { 0 } },
        { "one", even (1, 0.0f, 6.0f), 2.0f, -1, { 0 } },
        { "none", {}, 2.0f, -1, {} },
        { "a crowded cluster keeps its first", { { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 5 }, { 100, 5 } }, 2.0f, -1, { 0, 4 } },
        { "the held label comes before the first", { { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 5 }, { 100, 5 } }, 2.0f, 2, { 2, 4 } },
        { "wide numbers need more room than narrow ones", { { 0, 4 }, { 9, 4 }, { 18, 12 }, { 27, 12 }, { 36, 12 } }, 2.0f, -1, { 0, 1, 4 } },
        { "a held index out of range is ignored", even (3, 20.0f, 5.0f), 2.0f, 7, { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        const auto chosen = chooseAxisLabels (c.labels, c.gap, c.held);
        EXPECT_EQ (chosen, c.expected) << c.what;

        // Every label left out would run into one that is drawn.
        const auto clash = [&c] (int a, int b) {
            const auto& la = c.labels[(size_t) a];
            const auto& lb = c.labels[(size_t) b];
            // The comparison is strict, so two labels exactly the needed distance apart do not
            // clash.
            return std::abs (la.centre - lb.centre) < (la.length + lb.length) * 0.5f + c.gap;
        };

        for (int i = 0; i < (int) c.labels.size(); ++i)
        {
            const auto drawn = std::find (chosen.begin(), chosen.end(), i) != chosen.end();
            // A label is at distance zero from itself, so without the test for other != i every
            // drawn label would count as clashing.
            const auto clashes = std::any_of (chosen.begin(), chosen.end(), [&] (int other) { return other != i && clash (i, other); });
            // Exactly one of the two must hold. This also catches the opposite failure, two drawn
            // labels that run into each other.
            EXPECT_NE (drawn, clashes) << c.what << ": label " << i;
        }
    }
}

// The numbers at the map's left edge (round robins) and above it (layer velocities), painted at the
// screen's three scales for 1 to 12 of each, as runs of ink: each number drawn is a run of its own,
// apart from the next; the first and last are always there, and those between follow a regular step.
TEST (SetupVelocityMap, EveryNumberDrawnStandsApartAtEveryScale)
{
    // Registered before anything is painted, because the width of a number depends on the font
    // that draws it.
    tanvo::editor::registerInterTypeface();

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        // Takes the map's size from the real layout at this scale. At 1.5 the height is 859.5,
        // which lround takes to 860.
        const auto size = computeSetupLayout ((int) std::lround (700.0f * scale), (int) std::lround (573.0f * scale)).velocityMap;

        for (int count = 1; count <= 12; ++count)
        {
            SCOPED_TRACE (juce::String (scale * 100.0f) + " %, " + juce::String (count) + " x " + juce::String (count));
            SetupVelocityMap map;
            map.setSize (size.getWidth(), size.getHeight());
            map.setUiScale (scale);
            map.setRoundRobins (count);
            map.setValues (false, 1, 127, count, {});
            // The snapshot is taken at factor 1, so its pixels are the component's own; the
            // interface scale is already in the map's size and is passed to the counter
            // separately.
            const auto drawn = tanvo::test::countVelocityMapNumbers (map.createComponentSnapshot (map.getLocalBounds(), true, 1.0f), scale);

            const auto rows = map.getRoundRobinLabels();
            // Two numbers that touch form one run of ink, so a count below the number of labels
            // means an overlap.
            EXPECT_EQ (drawn.roundRobins, rows.size()) << "round-robin numbers run together";
            ASSERT_FALSE (rows.empty());
            EXPECT_EQ (rows.front(), 0);
            EXPECT_EQ (rows.back(), count - 1);

            // The last interval is left out on purpose, as the last label may stand off the
            // regular step: 0, 2, 4, 6, 8, 11 passes.
            for (size_t i = 2; i + 1 < rows.size(); ++i)
                EXPECT_EQ (rows[i] - rows[i - 1], rows[1] - rows[0]) << "an irregular step";

            const auto layers = map.getVelocityLabels();
            EXPECT_EQ (drawn.velocities, layers.size()) << "velocity numbers run together";
            ASSERT_FALSE (layers.empty());
            EXPECT_EQ (layers.front(), 0);
            EXPECT_EQ (layers.back(), count - 1);
        }
    }

    // Twelve round robins at 100 % are too close for a number each.
    SetupVelocityMap map;
    map.setSize (226, 107);
    map.setRoundRobins (12);
    EXPECT_LT (map.getRoundRobinLabels().size(), 12u);
}

// The number of the point being dragged stays drawn, though the layers around it are crowded.
TEST (SetupVelocityMap, TheHeldPointKeepsItsNumber)
{
    tanvo::editor::registerInterTypeface();
    MapFixture f;
    f.map.setValues (false, 1, 127, 12, {});
    const auto shown = f.map.getVelocityLabels();
    // The search below needs a number that is left out. If all twelve were shown it would run on
    // to index 12, which is no layer.
    ASSERT_LT (shown.size(), 12u) << "12 layers at 100 % leave out some numbers";

    // Starts at 1 because the first number is always among those shown.
    int held = 1;

    while (std::find (shown.begin(), shown.end(), held) != shown.end())
        ++held;

    f.map.mouseDown (mouseAt (f.map, { f.xOf (f.map.getPoints()[(size_t) held]), 50.0f }));
    ASSERT_EQ (f.map.getDragIndex(), held);
    const auto drawn = f.map.getVelocityLabels();
    EXPECT_NE (std::find (drawn.begin(), drawn.end(), held), drawn.end());
}

//============================================================================== keyboard and batch range
namespace
{
// Keyboard and strip at their design sizes, with callbacks that record into vectors. Members are
// built in the order declared: the keyboard needs the state and the strip needs the keyboard. The
// vectors come after both, so the callbacks may run only once the fixture is complete.
struct KeyboardFixture
{
    KeyboardFixture()
    {
        keyboard.setSize (652, 71);
        // The strip has the keyboard's left edge and width, which lets the tests use a key's x
        // position in either component.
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
    // Five octaves hold 35 white keys. At scale 1 two scroll buttons of 13 pixels leave 652 - 26 =
    // 626, about 17.9 a key. A width of 40 would leave 14 for 35 keys, 0.4 each, and is raised to
    // 1.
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

    // The values fit a straight fall from 127 at the top to 1 at the bottom, then the nearest of
    // the layers 1, 32, 64, 96, 127. At 0.62 of the height the line gives 48.9, closer to 64 than
    // to 32; at 0.9 it gives 13.6, closer to 1. Heights above the key count as the top.
    const struct Case { float y; int velocity; } cases[] = {
        { 0.0f, 127 }, { 71.0f, 1 }, { 71.0f * 0.5f, 64 }, { 71.0f * 0.62f, 64 }, { 71.0f * 0.9f, 1 }, { -20.0f, 127 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.keyboard.auditionVelocity (60, c.y), c.velocity) << c.y;

    // A plain press auditions an included key; Shift and Ctrl clicks report but audition nothing.
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (60)));
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (60)));
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (60), juce::ModifierKeys::shiftModifier));
    // Released without Shift, while the check below still expects Shift in the click: the
    // modifiers reported are those of the press.
    f.keyboard.mouseUp (mouseAt (f.keyboard, f.centreOf (60)));
    ASSERT_EQ (f.auditions.size(), 1u);
    EXPECT_EQ (f.auditions[0].first, 60);
    ASSERT_EQ (f.clicks.size(), 2u);
    EXPECT_TRUE (f.clicks[1].second.isShiftDown());

    // An excluded key is never auditioned, and a moved press reports no click.
    f.keyboard.mouseDown (mouseAt (f.keyboard, f.centreOf (62)));
    f.keyboard.mouseDrag (mouseAt (f.keyboard, f.centreOf (64)));
    // The release is back on the pressed key and its event claims no movement, so the keyboard
    // must have remembered the drag in between.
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
    // The second gesture is released on its own key, so it must copy nothing.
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
        // Walks one octave at a time from wherever the keyboard opened, since that octave outlives
        // a keyboard. The starting values must be reachable, 0 to 9, or the loop would not end.
        while (f.keyboard.getComputerKeyboardOctave() != c.from)
            f.keyboard.shiftComputerKeyboardOctave (c.from > f.keyboard.getComputerKeyboardOctave() ? 1 : -1);

        f.keyboard.shiftComputerKeyboardOctave (c.delta);
        EXPECT_EQ (f.keyboard.getComputerKeyboardOctave(), c.to);
    }

    // The octave is remembered for the next keyboard.
    juce::MidiKeyboardState state;
    // 3 is what the last case above left behind, so this line depends on the order of the table.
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

    // Dragging the first key of 40 to 50 towards 55 stops at 50, which leaves a range of one key.
    // In the third case the press on 48 alone is enough to bring the last key there from 50.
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
    // One pixel right of the true midpoint. Edges cut to the strip would put the midpoint at 326,
    // but of 75 white keys 35 are in view, 14 lie off to the left and 26 to the right, so the true
    // one is further right and the two rules give different answers.
    const auto nearerRight = (leftEdge + rightEdge) / 2.0f + 1.0f;
    f.range.mouseDown (mouseAt (f.range, { nearerRight, 4.0f }));
    EXPECT_FALSE (f.range.isMovingStart());
    f.range.setRange (0, 127);
    f.range.mouseDown (mouseAt (f.range, { nearerRight - 2.0f, 4.0f }));
    EXPECT_TRUE (f.range.isMovingStart());
}

TEST (SetupLookAndFeel, ButtonTextAreaNeverNegative)
{
    // The text area is inset by 4 at each side and 1 above and below: 96 - 8 = 88 and 21 - 2 = 19.
    // A width of 6 would give -2 and is held at 0.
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
    // The offset stays within one key's width; the extra 1 % allows for float rounding.
    EXPECT_LT (f.keyboard.getSubKeyOffset(), f.keyboard.getKeyWidth() * 1.01f);

    // The far right never scrolls past key 127.
    states.fill (0);
    // A lone key 127 would ask for 127 - 30 = 97 as the lowest key, with too few keys above it to
    // fill the view, so the scroll has to stop earlier.
    states[127] = 2;
    f.keyboard.setDetectionStates (states);
    f.keyboard.scrollToDetectedKeys();
    EXPECT_LE (f.keyboard.getShiftedKeyArea (127).getRight(), 652.0f + 0.5f);
}
