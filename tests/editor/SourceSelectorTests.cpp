/*
 * Checks a selector that has an arrow on each side and a picture in the middle. The tests call the
 * component's mouse handlers and paint() directly, without a window, and then look at the areas it
 * reports, the callbacks it makes, its cursor and the alpha of the painted pixels. A press and a
 * release in the same area fire a callback: the arrows step by -1 or +1, and the middle runs the
 * action if one is available. Positions are in units of a selector 27 high and grow with its
 * height.
 */
#include <gtest/gtest.h>
#include "ImageProbes.h"

#include "editor/frame/SourceSelectorComponent.h"

using tanvo::editor::SourceSelectorComponent;
using tanvo::test::mouseEventAt;

namespace
{
/** A white block filling its box, so pictures show up as opaque pixels. */
std::unique_ptr<juce::Drawable> block (float w, float h)
{
    auto d = std::make_unique<juce::DrawableRectangle>();
    d->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (w, h)));
    d->setFill (juce::Colours::white);
    return d;
}

struct Selector
{
    // The width follows the height at 200 to 27, so a height of 54 gives a width of 400, which
    // just fits the parent.
    explicit Selector (int height = 27)
    {
        parent.setSize (400, 100);
        parent.addAndMakeVisible (selector);
        selector.setBounds (0, 0, height * 200 / 27, height);
        // These pictures are destroyed when the constructor returns, while painting happens later,
        // so the fixture relies on setImages not holding on to the pointers.
        const auto live = block (23, 21), stems = block (17, 20), instrument = block (19, 15), exportPicture = block (24, 24),
                   left = block (7, 9), right = block (7, 9);
        selector.setImages (live.get(), stems.get(), instrument.get(), exportPicture.get(), left.get(), right.get());
        selector.onStep = [this] (int step) { steps.add (step); };
        selector.onAction = [this] { ++actions; };
    }

    // Press and release both happen at mid-height and differ only in x, so a test can let go over
    // another area than the one it pressed.
    void click (float pressX, float releaseX)
    {
        const auto y = (float) selector.getHeight() / 2.0f;
        selector.mouseDown (mouseEventAt (selector, { pressX, y }));
        selector.mouseUp (mouseEventAt (selector, { releaseX, y }));
    }

    juce::Image render()
    {
        // The image starts out fully transparent, so the alpha read from a pixel comes from what
        // the selector painted there.
        juce::Image image (juce::Image::ARGB, selector.getWidth(), selector.getHeight(), true);
        juce::Graphics g (image);
        selector.paint (g);
        return image;
    }

    // Declared before the selector so that it is destroyed after it; the child can still leave its
    // parent.
    juce::Component parent;
    SourceSelectorComponent selector;
    juce::Array<int> steps;
    int actions = 0;
};
} // namespace

TEST (SourceSelector, HitZonesScaleWithHeight)
{
    struct Case { int height; float xUnits; bool actionAvailable; bool enabled; int area; };
    // The area numbers are 0 for none, 1 for the left arrow, 2 for the right arrow and 3 for the
    // middle. The cases sit close to the edges: 31 is still the left arrow and 30.5 is not, 125 is
    // still the middle and 125.5 is not. The gaps between the areas belong to none.
    const Case cases[] {
        { 27, 46.0f, true, true, 1 },  { 27, 31.0f, true, true, 1 },   { 27, 30.5f, true, true, 0 },
        { 27, 61.0f, true, true, 1 },  { 27, 81.0f, true, true, 3 },   { 27, 103.0f, true, true, 3 },
        { 27, 125.0f, true, true, 3 }, { 27, 125.5f, true, true, 0 },  { 27, 145.0f, true, true, 2 },
        { 27, 175.0f, true, true, 2 }, { 27, 176.0f, true, true, 0 },  { 27, 103.0f, false, true, 0 },
        { 27, 46.0f, true, false, 0 }, { 54, 46.0f, true, true, 1 },   { 54, 103.0f, true, true, 3 },
        { 54, 160.0f, true, true, 2 }, { 54, 128.0f, true, true, 0 },
    };

    for (const auto& c : cases)
    {
        Selector s (c.height);
        s.selector.actionAvailable = c.actionAvailable;
        s.selector.setEnabled (c.enabled);
        // Turns units into pixels: at height 54, 46 units are 92 pixels and must hit the same area
        // as 46 at height 27.
        const auto u = (float) c.height / 27.0f;
        EXPECT_EQ ((int) s.selector.getAreaAt ({ c.xUnits * u, (float) c.height / 2.0f }), c.area)
            << "height " << c.height << " x " << c.xUnits << " action " << c.actionAvailable << " enabled " << c.enabled;
    }

    Selector s;
    EXPECT_EQ ((int) s.selector.getAreaAt ({ 46.0f, -1.0f }), 0) << "outside the bounds";
}

TEST (SourceSelector, FiresOnlyWhenReleasedOnThePressedArea)
{
    Selector s;
    s.selector.actionAvailable = true;

    // None of these three clicks may count, neither for the area pressed nor for the one released
    // on.
    s.click (46.0f, 160.0f);   // left pressed, released on the right
    s.click (160.0f, 46.0f);
    s.click (103.0f, 46.0f);
    EXPECT_TRUE (s.steps.isEmpty());
    EXPECT_EQ (s.actions, 0);

    // Press and release may be at different points as long as both are in one area.
    s.click (40.0f, 50.0f);
    s.click (165.0f, 155.0f);
    s.click (100.0f, 110.0f);
    EXPECT_EQ (s.steps, juce::Array<int> ({ -1, 1 }));
    EXPECT_EQ (s.actions, 1);

    // Without an action the middle is dead; a disabled selector ignores everything.
    s.selector.actionAvailable = false;
    s.click (103.0f, 103.0f);
    EXPECT_EQ (s.actions, 1);

    s.selector.setEnabled (false);
    s.click (46.0f, 46.0f);
    EXPECT_EQ (s.steps.size(), 2);

    // Empty callbacks do nothing.
    s.selector.setEnabled (true);
    s.selector.onStep = nullptr;
    // Nothing is expected of this click except that it returns with no callback set.
    s.click (46.0f, 46.0f);
}

TEST (SourceSelector, HoverMarkStrongerWhilePressedAndClearedOnExitAndDisable)
{
    Selector s;
    s.selector.actionAvailable = true;
    // Renders anew on each call, so it shows the state after the latest mouse event.
    const auto markAlpha = [&] { return (int) s.render().getPixelAt (46, 2).getAlpha(); };   // above the arrow, inside the mark

    EXPECT_EQ (markAlpha(), 0);

    s.selector.mouseMove (mouseEventAt (s.selector, { 46.0f, 13.0f }));
    // 0.065 of 255 rounds to 17 and the pressed mark's 0.12 to 31, so a tolerance of 2 still tells
    // them apart.
    EXPECT_NEAR (markAlpha(), juce::roundToInt (0.065f * 255.0f), 2);
    EXPECT_EQ (s.selector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    s.selector.mouseDown (mouseEventAt (s.selector, { 46.0f, 13.0f }));
    EXPECT_NEAR (markAlpha(), juce::roundToInt (0.12f * 255.0f), 2);

    // The pointer leaves with the button still down; the mark and the hand must go without waiting
    // for a release.
    s.selector.mouseExit (mouseEventAt (s.selector, { -5.0f, 13.0f }));
    EXPECT_EQ (markAlpha(), 0);
    EXPECT_EQ (s.selector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Over the middle without an action: no mark, no hand.
    s.selector.actionAvailable = false;
    s.selector.mouseMove (mouseEventAt (s.selector, { 103.0f, 13.0f }));
    EXPECT_EQ ((int) s.render().getPixelAt (103, 2).getAlpha(), 0);
    EXPECT_EQ (s.selector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Hovers over the right arrow first, so that disabling has a mark and a hand to clear without
    // a further mouse event.
    s.selector.mouseMove (mouseEventAt (s.selector, { 160.0f, 13.0f }));
    s.selector.setEnabled (false);
    EXPECT_EQ ((int) s.render().getPixelAt (160, 2).getAlpha(), 0);
    EXPECT_EQ (s.selector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (SourceSelector, PictureOpacityFollowsActionAndEnablement)
{
    struct Case { bool actionAvailable; bool enabled; float middle; float arrow; };
    // The factors multiply: a missing action dims only the middle to 0.34, and disabling dims
    // everything by 0.34 again. With both, the middle is at 0.1156, an alpha of about 29.
    const Case cases[] {
        { true, true, 1.0f, 0.82f },
        { false, true, 0.34f, 0.82f },
        { true, false, 0.34f, 0.82f * 0.34f },
        { false, false, 0.34f * 0.34f, 0.82f * 0.34f },
    };

    for (const auto& c : cases)
    {
        Selector s;
        s.selector.actionAvailable = c.actionAvailable;
        s.selector.setEnabled (c.enabled);
        const auto image = s.render();
        EXPECT_NEAR (image.getPixelAt (103, 13).getAlpha(), juce::roundToInt (c.middle * 255.0f), 2) << c.actionAvailable << c.enabled;
        EXPECT_NEAR (image.getPixelAt (46, 13).getAlpha(), juce::roundToInt (c.arrow * 255.0f), 2) << c.actionAvailable << c.enabled;
    }
}

TEST (SourceSelector, PicturePerPosition)
{
    // Picture widths in units: live 23, stems 17, virtual instrument 21 and export (square, so height-bound) 17. Probe the
    // column just inside each width.
    struct Case { int sourceMode; bool showsExport; float halfWidth; };
    // Showing the export picture overrides the source mode, so modes 0 and 1 give the same width
    // in the last two cases.
    const Case cases[] { { 0, false, 11.5f }, { 1, false, 8.5f }, { 2, false, 10.5f }, { 0, true, 8.5f }, { 1, true, 8.5f } };

    for (const auto& c : cases)
    {
        Selector s;
        s.selector.actionAvailable = true;
        s.selector.sourceMode = c.sourceMode;
        s.selector.showsExport = c.showsExport;
        const auto image = s.render();
        // Start values beyond both ends let the first opaque pixel set both edges. If there is
        // none, the width comes out negative and the check fails.
        int left = 200, right = 0;

        // The scan stays between the two arrows, whose pictures would otherwise widen the result.
        for (int x = 70; x < 140; ++x)
            if (image.getPixelAt (x, 13).getAlpha() > 128)
            {
                left = juce::jmin (left, x);
                // One past the pixel, so the difference is a width: pixels 92 to 114 give 115 - 92
                // = 23, half of which is 11.5.
                right = juce::jmax (right, x + 1);
            }

        EXPECT_NEAR ((right - left) / 2.0f, c.halfWidth, 1.0f) << c.sourceMode << c.showsExport;
    }
}
