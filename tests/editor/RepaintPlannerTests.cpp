/*
 * Checks that a repaint is planned just when something a paint reads has changed. A set of paint
 * inputs is boiled down to a fingerprint, paired with an animation flag as a region, and passed to
 * plan(), which answers with the indices of the regions to paint. The planner remembers what it
 * was last given, so the plan() calls inside the expectations are steps of the test as well as
 * checks: moving or dropping one changes what the next returns. The last test compares
 * fingerprints directly, without a planner.
 */
#include <gtest/gtest.h>

#include "editor/frame/RepaintPlanner.h"

using namespace tanvo::editor::frame;

namespace
{
/** A state the way a paint reads it: a few values of the kinds the editor feeds in. */
struct PaintInputs
{
    int selected = 2;
    bool armed = false;
    float glow = 0.25f;
    double position = 12.5;
    juce::String status { "READY" };
    juce::Rectangle<int> bounds { 0, 0, 700, 573 };
    juce::Point<float> hover { 10.0f, 20.0f };
    std::array<float, 3> meters { -100.0f, -60.0f, -3.0f };

    // All eight fields are fed in. A field added to the struct but not listed here could change
    // without the planner asking for a repaint.
    FrameFingerprint fingerprint() const
    {
        FrameFingerprint f;
        return f.addAll (selected, armed, glow, position, status, bounds, hover, meters);
    }
};

RepaintPlanner::Region regionOf (const PaintInputs& in, bool animating = false)
{
    return { in.fingerprint(), animating };
}
} // namespace

TEST (RepaintPlanner, RepaintsOnlyWhenWhatThePaintReadsChanged)
{
    RepaintPlanner planner;
    const PaintInputs idle;

    EXPECT_EQ (planner.plan ({ regionOf (idle) }), std::vector<int> { 0 }) << "the first pass paints";

    for (int pass = 0; pass < 3; ++pass)
        EXPECT_TRUE (planner.plan ({ regionOf (idle) }).empty()) << "an unchanged state needs no repaint, pass " << pass;

    // Every kind of input, changed alone, asks for one repaint, then rests again.
    const std::vector<std::pair<const char*, std::function<void (PaintInputs&)>>> changes {
        { "int", [] (PaintInputs& p) { p.selected = 3; } },
        { "bool", [] (PaintInputs& p) { p.armed = true; } },
        { "float, by the smallest step", [] (PaintInputs& p) { p.glow = std::nextafter (p.glow, 1.0f); } },
        { "double", [] (PaintInputs& p) { p.position += 1.0e-9; } },
        { "text", [] (PaintInputs& p) { p.status = "READY "; } },
        { "rectangle", [] (PaintInputs& p) { p.bounds.setWidth (1050); } },
        { "point", [] (PaintInputs& p) { p.hover.y += 0.5f; } },
        { "array element", [] (PaintInputs& p) { p.meters[2] = -3.5f; } },
    };

    for (const auto& [name, change] : changes)
    {
        // Each change starts from a fresh copy of idle, and the last two passes of the round
        // before put the planner back on idle, so a repaint here can come from this one field
        // alone.
        auto changed = idle;
        change (changed);
        EXPECT_EQ (planner.plan ({ regionOf (changed) }), std::vector<int> { 0 }) << name;
        EXPECT_TRUE (planner.plan ({ regionOf (changed) }).empty()) << name << ", the same state again";
        EXPECT_EQ (planner.plan ({ regionOf (idle) }), std::vector<int> { 0 }) << name << ", back to what it was";
        EXPECT_TRUE (planner.plan ({ regionOf (idle) }).empty()) << name;
    }
}

TEST (RepaintPlanner, AnimationsAndInvalidationRepaintWhateverTheValues)
{
    RepaintPlanner planner;
    const PaintInputs idle;
    // Uses up the repaint of the first pass, so the passes below are judged by the animation flag.
    planner.plan ({ regionOf (idle) });

    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ (planner.plan ({ regionOf (idle, true) }), std::vector<int> { 0 }) << "a running animation follows the clock";

    EXPECT_TRUE (planner.plan ({ regionOf (idle) }).empty()) << "the last animated pass painted this state";

    // The state is the one just planned, so the single repaint that follows comes from
    // invalidate() and not from a changed value.
    planner.invalidate();
    EXPECT_EQ (planner.plan ({ regionOf (idle) }), std::vector<int> { 0 });
    EXPECT_TRUE (planner.plan ({ regionOf (idle) }).empty());
}

TEST (RepaintPlanner, RegionsAreComparedEachWithItsOwnLastState)
{
    RepaintPlanner planner (3);
    PaintInputs a, b, c;
    b.selected = 7;
    c.status = "RECORDING";

    EXPECT_EQ (planner.plan ({ regionOf (a), regionOf (b), regionOf (c) }), (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (planner.plan ({ regionOf (a), regionOf (b), regionOf (c) }).empty());

    // Only b changes, from 0.25 to 0.5, so index 1 comes back alone. The next pass finds b already
    // remembered and c unchanged but animating, which gives index 2.
    b.glow = 0.5f;
    EXPECT_EQ (planner.plan ({ regionOf (a), regionOf (b), regionOf (c) }), std::vector<int> { 1 });
    EXPECT_EQ (planner.plan ({ regionOf (a), regionOf (b), regionOf (c, true) }), std::vector<int> { 2 });

    // Regions showing each other's former content still count as changed.
    EXPECT_EQ (planner.plan ({ regionOf (c), regionOf (b), regionOf (a) }), (std::vector<int> { 0, 2 }));
}

TEST (FrameFingerprint, TextBoundariesAndOrderCount)
{
    const auto of = [] (auto... values) { return FrameFingerprint().addAll (values...).value(); };

    // Both pairs join to the same characters, so the place where one text ends has to count.
    EXPECT_NE (of (juce::String ("AB"), juce::String()), of (juce::String ("A"), juce::String ("B")));
    EXPECT_NE (of (1, 2), of (2, 1));
    // Equal zeros of different types must differ as well: float against double here, bool against
    // int below.
    EXPECT_NE (of (0.0f), of (0.0));
    EXPECT_NE (of (false), of (0));
    EXPECT_EQ (of (juce::String ("A"), 3.5f), of (juce::String ("A"), 3.5f));
}
