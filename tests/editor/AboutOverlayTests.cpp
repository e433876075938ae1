/*
 * Exercises the about overlay in three ways: stepping its fade by hand on a bare component,
 * driving it with mouse events inside an editor at UI scale 2, and calling its card painter
 * directly on an image. The link's bounds connect the last two: painting the card yields them and
 * the mouse handling depends on them, so the editor test takes a snapshot before it hovers or
 * clicks.
 */
#include "EditorTestSupport.h"
#include "ImageProbes.h"

#include "editor/dialogs/AboutOverlayComponent.h"

using tanvo::editor::AboutOverlayComponent;
using tanvo::test::EditorFixture;
using tanvo::test::mouseEventAt;

TEST (AboutOverlay, FadesInAndOutOnTheSlowPass)
{
    AboutOverlayComponent overlay;
    EXPECT_FALSE (overlay.isVisible());

    overlay.open();
    EXPECT_TRUE (overlay.isVisible());
    // Each opening pass covers 22 % of the distance still left to full opacity, so the second one
    // goes from 0.22 to 0.3916.
    overlay.advanceFade();
    EXPECT_NEAR (overlay.getOpacity(), 0.22f, 1.0e-6f);
    overlay.advanceFade();
    EXPECT_NEAR (overlay.getOpacity(), 0.22f + 0.78f * 0.22f, 1.0e-6f);

    for (int i = 0; i < 60; ++i)
        overlay.advanceFade();

    EXPECT_GT (overlay.getOpacity(), 0.99f);

    overlay.close();
    const auto full = overlay.getOpacity();
    overlay.advanceFade();
    EXPECT_NEAR (overlay.getOpacity(), 0.66f * full, 1.0e-6f);
    EXPECT_TRUE (overlay.isVisible()) << "fading out it still takes clicks";

    // Starts at 1 because one closing pass has already run. From about 1, eleven passes of times
    // 0.66 leave roughly 0.0103 and the twelfth about 0.0068, which becomes 0; the limit of 100
    // keeps a fade that never ends from hanging the test.
    int steps = 1;
    while (overlay.getOpacity() > 0.0f && steps < 100)
    {
        overlay.advanceFade();
        ++steps;
    }

    EXPECT_EQ (overlay.getOpacity(), 0.0f);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_LT (steps, 15) << "snaps to 0 below 0.01";

    // A single pass leaves the overlay partly faded in, so closeAtOnce is checked from the middle
    // of a fade.
    overlay.open();
    overlay.advanceFade();
    overlay.closeAtOnce();
    EXPECT_EQ (overlay.getOpacity(), 0.0f);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isOpen());
}

TEST (AboutOverlay, LinkAtUiScaleTwoOpensTheFixedAddressAndElsewhereCloses)
{
    EditorFixture f (true, 2);
    auto& overlay = TanvoEditorTestAccess::getAboutOverlay (*f.editor);
    juce::StringArray opened;
    overlay.setLinkLauncher ([&] (const juce::URL& url) { opened.add (url.toString (false)); return true; });

    EXPECT_TRUE (overlay.getLinkBounds().isEmpty()) << "no link before the first paint";
    f.editor->openAboutOverlay();
    f.runTimer (400.0);
    ASSERT_GT (overlay.getOpacity(), 0.9f);

    // The snapshot has to come first, since painting sets the link bounds. They are in design
    // points: at scale 2 the link covers pixels 642 to 757 across and 722 to 751 down.
    const auto image = f.snapshot();
    EXPECT_EQ (overlay.getLinkBounds(), juce::Rectangle<int> (321, 361, 58, 15));
    EXPECT_LT (image.getPixelAt (40, 160).getBrightness(), 0.35f) << "the editor dimmed under the card";

    // Hover: pixel (700, 740) is design point (350, 370).
    overlay.mouseMove (mouseEventAt (overlay, { 700.0f, 740.0f }));
    EXPECT_TRUE (overlay.isLinkHovered());
    EXPECT_EQ (overlay.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    overlay.mouseExit (mouseEventAt (overlay, { -1.0f, -1.0f }));
    EXPECT_FALSE (overlay.isLinkHovered());
    EXPECT_EQ (overlay.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    overlay.mouseDown (mouseEventAt (overlay, { 700.0f, 740.0f }));
    EXPECT_EQ (opened, juce::StringArray (tanvo::editor::supportPageAddress));
    EXPECT_TRUE (overlay.isOpen());

    // The link's right edge is exclusive: design x 379 is pixel 758.
    overlay.mouseDown (mouseEventAt (overlay, { 758.0f, 740.0f }));
    EXPECT_EQ (opened.size(), 1);
    EXPECT_FALSE (overlay.isOpen());

    // The click only started the fade-out; the timer has to finish it before the hit test can
    // reach the editor.
    f.runTimer (400.0);
    EXPECT_FALSE (overlay.isVisible()) << "the editor below takes clicks again";
    EXPECT_EQ (f.editor->getComponentAt (300, 300), f.editor.get());
}

TEST (AboutOverlay, CardRowsFollowTheOverlayArea)
{
    juce::Image image (juce::Image::ARGB, 700, 573, true);
    juce::Graphics g (image);

    EXPECT_TRUE (AboutOverlayComponent::paintCard (g, { 0, 69, 700, 477 }, 0.0f, false, nullptr, nullptr).isEmpty());
    EXPECT_TRUE (AboutOverlayComponent::paintCard (g, {}, 1.0f, false, nullptr, nullptr).isEmpty());
    EXPECT_EQ (AboutOverlayComponent::paintCard (g, { 0, 69, 700, 477 }, 1.0f, false, nullptr, nullptr),
               juce::Rectangle<int> (321, 361, 58, 15));

    // A short area runs out of room before the link: nothing clickable.
    EXPECT_TRUE (AboutOverlayComponent::paintCard (g, { 0, 0, 700, 200 }, 1.0f, false, nullptr, nullptr).isEmpty());
}
