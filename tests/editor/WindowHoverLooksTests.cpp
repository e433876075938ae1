// The header value boxes and the info panel's buttons light under the pointer in a real window with
// the hover hints off, the display's pointer moved as a user moves it: only what changes its look
// is repainted, and the poll adds no repaint of the rest.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "support/X11Messages.h"

using tanvo::test::EditorFixture;
using tanvo::test::PaintCounter;
namespace infopanel = tanvo::editor::infopanel;

namespace
{
/** The part of the editor's window pixels inside a pixel rectangle. */
std::vector<std::uint32_t> pixelsIn (const std::vector<std::uint32_t>& editorPixels, int editorWidth, juce::Rectangle<int> area)
{
    std::vector<std::uint32_t> part;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            part.push_back (editorPixels[(size_t) (y * editorWidth + x)]);

    return part;
}

/** The same picture but for antialiased corners: a region repainted alone can come out a level
    or two off a whole repaint there, while a hover look moves a box's colours by tens. */
bool looksAlike (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : { 0, 8, 16 })
            if (std::abs ((int) ((a[i] >> shift) & 0xffu) - (int) ((b[i] >> shift) & 0xffu)) > 2)
                return false;

    return true;
}

/** Moves the display's pointer to a screen point and delivers JUCE's events until the editor shows
    it has seen the move. The window is woken meanwhile: the motion event can wait unseen in Xlib's
    queue (see wakeWindow). */
bool movePointer (tanvo::test::XvfbSession& screen, juce::Component& editor, juce::Point<int> screenPoint,
                  const std::function<bool()>& seen)
{
    juce::Desktop::setMousePosition (screenPoint);
    const auto windowId = (unsigned long) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle();
    auto nextWake = juce::Time::getMillisecondCounter();

    const auto seenAfterWaking = [&] {
        if (const auto now = juce::Time::getMillisecondCounter(); now >= nextWake)
        {
            tanvo::test::wakeWindow (screen.getDisplayName().toRawUTF8(), windowId);
            nextWake = now + 100;
        }

        return seen();
    };

    return tanvo::test::pumpMessagesUntil (seenAfterWaking, 10000);
}
} // namespace

TEST (WindowHoverLooks, ValueBoxesAndPanelButtonsLightAloneUnderThePointer)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        EditorFixture f (true, preset);
        auto& editor = *f.editor;
        tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
        f.runTimer (16.0);
        ASSERT_TRUE (editor.selectAndPlayCell (1, 1, true));
        ASSERT_FALSE (editor.isHoverHelpEnabled());

        tanvo::test::EditorWindow window (editor, "Tanvo hover looks " + percent);
        const auto windowInfo = window.waitUntilShown (screen);
        ASSERT_TRUE (windowInfo.has_value());
        editor.stopPlayback (true);

        const auto& layout = editor.getLayout();
        const auto& boxes = TanvoEditorTestAccess::getInfoPanelHitBoxes (editor);
        const auto panelPointer = [&editor] { return TanvoEditorTestAccess::getInfoPanelPointer (editor); };
        const auto onScreen = [&editor] (juce::Point<float> design) {
            return editor.localPointToGlobal ((design * editor.getUiScaleFactor()).roundToInt());
        };

        // The pointer starts beside the editor, away from everything it lights.
        const auto beside = juce::Point<int> (editor.getScreenBounds().getRight() + 20, editor.getScreenY() + 100);
        ASSERT_TRUE (movePointer (screen, editor, beside, [&] { return ! layout.infoPanel.toFloat().contains (panelPointer()); }));
        f.runTimer (1000.0);
        tanvo::test::pumpMessages (300);

        const auto velocity = layout.velocityBox.toFloat();
        const auto attack = boxes.controls[infopanel::attackButton];
        const auto overlay = boxes.controls[infopanel::overlayButton];
        ASSERT_FALSE (attack.isEmpty());
        ASSERT_FALSE (overlay.isEmpty());
        const auto velocityPixels = editor.scaleToUi (velocity), attackPixels = editor.scaleToUi (attack);
        const auto overlayPixels = editor.scaleToUi (overlay);

        // Counters over the matrix (far from every hovered box), the VELOCITY box and the A button.
        PaintCounter far, overVelocity, overAttack;

        for (auto* counter : { &far, &overVelocity, &overAttack })
            editor.addAndMakeVisible (counter);

        far.setBounds (editor.scaleToUi (layout.matrixGrid.withTrimmedLeft (40)));
        overVelocity.setBounds (velocityPixels);
        overAttack.setBounds (attackPixels);
        tanvo::test::pumpMessages (150);
        const auto idle = tanvo::test::windowPixels (screen, editor);
        const auto width = editor.getWidth();
        far.paints = overVelocity.paints = overAttack.paints = 0;

        // What the window shows once the move is seen; then the poll runs and must change nothing.
        const auto showAfter = [&] (juce::Point<int> screenPoint, const std::function<bool()>& seen) {
            EXPECT_TRUE (movePointer (screen, editor, screenPoint, seen)) << screenPoint.toString();
            const auto shown = tanvo::test::windowPixels (screen, editor);
            f.runTimer (200.0);
            tanvo::test::pumpMessages (100);
            EXPECT_EQ (tanvo::test::windowPixels (screen, editor), shown) << "the poll changed nothing on screen";
            return shown;
        };

        auto shown = showAfter (onScreen (velocity.getCentre()), [&] { return TanvoEditorTestAccess::isValueBoxHovered (editor, 0); });
        EXPECT_FALSE (looksAlike (pixelsIn (shown, width, velocityPixels), pixelsIn (idle, width, velocityPixels))) << "VELOCITY lights";
        EXPECT_GT (overVelocity.paints, 0);
        EXPECT_EQ (overAttack.paints, 0);
        screen.takeScreenshot ("hover-looks-velocity-" + percent, windowInfo->requestedBounds());

        // A press takes the highlight off; a drag puts it back.
        const auto onVelocity = velocity.getCentre() * editor.getUiScaleFactor();
        editor.mouseDown (tanvo::test::leftButtonEventAt (editor, onVelocity, 1, true));
        EXPECT_FALSE (TanvoEditorTestAccess::isValueBoxHovered (editor, 0));
        editor.mouseDrag (tanvo::test::leftButtonEventAt (editor, onVelocity, 1, true));
        EXPECT_TRUE (TanvoEditorTestAccess::isValueBoxHovered (editor, 0));
        editor.mouseUp (tanvo::test::leftButtonEventAt (editor, onVelocity, 1, false));

        shown = showAfter (onScreen (attack.getCentre()), [&] { return attack.contains (panelPointer()); });
        EXPECT_FALSE (TanvoEditorTestAccess::isValueBoxHovered (editor, 0));
        EXPECT_TRUE (looksAlike (pixelsIn (shown, width, velocityPixels), pixelsIn (idle, width, velocityPixels))) << "VELOCITY dark again";
        EXPECT_FALSE (looksAlike (pixelsIn (shown, width, attackPixels), pixelsIn (idle, width, attackPixels))) << "A lights";
        EXPECT_GT (overAttack.paints, 0);
        screen.takeScreenshot ("hover-looks-attack-" + percent, windowInfo->requestedBounds());

        // Moving inside the button repaints nothing; onto another, only the two buttons.
        const auto paintsOnA = overAttack.paints;
        const auto inside = onScreen (attack.getCentre()).translated (1, 1);
        showAfter (inside, [&] { return editor.localPointToGlobal ((panelPointer() * editor.getUiScaleFactor()).roundToInt()) == inside; });
        EXPECT_EQ (overAttack.paints, paintsOnA);
        const auto paintsOnVelocity = overVelocity.paints;
        shown = showAfter (onScreen (overlay.getCentre()), [&] { return overlay.contains (panelPointer()); });
        EXPECT_GT (overAttack.paints, paintsOnA);
        EXPECT_EQ (overVelocity.paints, paintsOnVelocity);
        EXPECT_TRUE (looksAlike (pixelsIn (shown, width, attackPixels), pixelsIn (idle, width, attackPixels))) << "A dark again";
        EXPECT_FALSE (looksAlike (pixelsIn (shown, width, overlayPixels), pixelsIn (idle, width, overlayPixels))) << "OVERLAY lights";

        shown = showAfter (beside, [&] { return ! layout.infoPanel.toFloat().contains (panelPointer()); });
        EXPECT_TRUE (looksAlike (shown, idle)) << "the pointer gone, the editor looks as it did";
        EXPECT_EQ (far.paints, 0) << "no hover repainted the matrix";

        // At rest nothing is painted.
        overVelocity.paints = overAttack.paints = 0;
        f.runTimer (1000.0);
        tanvo::test::pumpMessages (150);
        EXPECT_EQ (far.paints + overVelocity.paints + overAttack.paints, 0);

        for (auto* counter : { &far, &overVelocity, &overAttack })
            editor.removeChildComponent (counter);
    }
}
