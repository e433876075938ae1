// The info panel's tab row through the editor's own mouse handling: the DYNAMICS tab's controls, the
// TUNER in punch-in mode, and renders of both tabs.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "MatrixSessionSupport.h"
#include "processor/SyntheticMatrix.h"

using tanvo::test::EditorFixture;
using namespace tanvo::editor::infopanel::dynamics;

namespace
{
/** Mouse events on the editor at a point in design units. */
struct Mouse
{
    EditorFixture& f;

    juce::MouseEvent at (juce::Point<float> design) const
    {
        return tanvo::test::mouseEventAt (*f.editor, design * f.editor->getUiScaleFactor());
    }

    void press (juce::Point<float> design) const
    {
        f.editor->mouseDown (at (design));
        f.editor->mouseUp (at (design));
        f.snapshot();   // the paint rebuilds the hit boxes, as on screen
    }
};

/** The area the DYNAMICS tab's controls own: the panel below its tab row. */
juce::Rectangle<int> dynamicsArea (const TanvoAudioProcessorEditor& editor)
{
    const auto panel = editor.getLayout().infoPanel;
    auto content = panel.reduced (7, 6).withBottom (panel.getBottom() - 4);
    content.removeFromTop (17);
    return content;
}

/** The first point of the panel whose hover text is the given one. */
std::optional<juce::Point<float>> findByHoverText (TanvoAudioProcessorEditor& editor, const juce::String& text)
{
    const auto panel = editor.getLayout().infoPanel;

    for (auto y = panel.getY(); y < panel.getBottom(); y += 2)
        for (auto x = panel.getX(); x < panel.getRight(); x += 2)
            if (const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f); editor.getInfoPanelHelpText (p) == text)
                return p;

    return std::nullopt;
}

void fillLevels (EditorFixture& f)
{
    tanvo::test::fillMatrix (*f.processor, { { -41.0f, -40.0f, -39.0f }, { -37.0f, -35.0f, -33.0f }, { -21.0f, -20.0f, -19.0f } });
    f.runTimer (16.0);
    f.snapshot();
}

/** A full matrix with a partial record range: the first tab is the TUNER. */
void punchIn (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 4, 4, 1);
    f.processor->setClampRange (1, 3, 0, 4);
    f.runTimer (16.0);
    f.snapshot();
}
} // namespace

TEST (EditorInfoPanelTabs, TabClicksSwitchTheBodyAndReachTheDynamicsControls)
{
    for (const auto preset : { 0, 2 })
    {
        EditorFixture f (true, preset);
        fillLevels (f);
        const Mouse mouse { f };
        const auto tabs = TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).tabs;
        ASSERT_FALSE (f.editor->isDynamicsTabShown());

        mouse.press (tabs[1].getCentre());
        ASSERT_TRUE (f.editor->isDynamicsTabShown());
        EXPECT_TRUE (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea.isEmpty());
        EXPECT_EQ (f.editor->getInfoPanelHelpText (tabs[1].getCentre()),
                   "Balance velocity layers and round-robin levels across the selected range.");

        // A press at CURVE's left end sets it there; dragging past the right end sets 100 %.
        const auto boxes = layoutPanel (dynamicsArea (*f.editor)).boxes;
        const auto amount = boxes[curveAmount].toFloat();
        const juce::Point<float> left { amount.getX() + 1.0f, amount.getCentreY() };
        f.editor->mouseDown (mouse.at (left));
        EXPECT_LT (f.processor->pendingDynamics.amount, 0.05f);
        f.editor->mouseDrag (mouse.at ({ amount.getRight() + 40.0f, amount.getCentreY() }));
        EXPECT_FLOAT_EQ (f.processor->pendingDynamics.amount, 1.0f);
        EXPECT_TRUE (f.processor->hasPendingDynamics());
        f.editor->mouseUp (mouse.at (left));
        EXPECT_EQ (f.editor->getInfoPanelHelpText (boxes[reset].getCentre().toFloat()),
                   "Remove applied Dynamics gains and restore default Dynamics controls. Source audio stays unchanged.");

        // PREVIEW on, then the WAVEFORM tab: the preview ends with the tab.
        mouse.press (boxes[preview].getCentre().toFloat());
        EXPECT_TRUE (f.processor->dynamicsAudition.load());
        mouse.press (tabs[0].getCentre());
        EXPECT_FALSE (f.editor->isDynamicsTabShown());
        EXPECT_FALSE (f.processor->dynamicsAudition.load());
        EXPECT_TRUE (f.processor->hasPendingDynamics()) << "switching tabs keeps the pending settings";
    }
}

TEST (EditorInfoPanelTabs, TunerStopEndsTheReplacementRun)
{
    EditorFixture f (true, 0);
    punchIn (f);
    ASSERT_TRUE (f.editor->isPunchInMode());
    const Mouse mouse { f };

    const auto stop = findByHoverText (*f.editor, "Stop replacement recording and keep completed takes.");
    ASSERT_TRUE (stop.has_value()) << "the TUNER body shows its STOP chip";

    // From the TUNER, the DYNAMICS tab and back.
    const auto tabs = TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).tabs;
    mouse.press (tabs[1].getCentre());
    EXPECT_TRUE (f.editor->isDynamicsTabShown());
    EXPECT_FALSE (findByHoverText (*f.editor, "Stop replacement recording and keep completed takes.").has_value());
    mouse.press (tabs[0].getCentre());
    EXPECT_FALSE (f.editor->isDynamicsTabShown());

    // While armed, STOP waits for the hit; the run finishes once capture has stopped.
    ASSERT_TRUE (f.processor->startPunch (1, 0));
    f.processor->captureArmed = true;
    mouse.press (*stop);
    EXPECT_EQ (f.editor->statusMessage.getText(), "STOPPING - FINISHING HIT");
    EXPECT_TRUE (f.editor->isPunchInMode());
    f.processor->captureArmed = false;
    f.runTimer (16.0);
    EXPECT_EQ (f.editor->statusMessage.getText(), "RETAKE FINISHED");
    EXPECT_FALSE (f.editor->isPunchInMode());
    const auto range = f.processor->getClampRange();
    EXPECT_EQ (range.velocityStart, 0);
    EXPECT_EQ (range.velocityEnd, 4);
}

TEST (EditorInfoPanelTabs, TunerStopWhileIdleFinishesAtOnce)
{
    EditorFixture f (true, 0);
    punchIn (f);
    const auto stop = findByHoverText (*f.editor, "Stop replacement recording and keep completed takes.");
    ASSERT_TRUE (stop.has_value());
    Mouse { f }.press (*stop);
    EXPECT_EQ (f.editor->statusMessage.getText(), "RETAKE FINISHED");
    EXPECT_FALSE (f.editor->isPunchInMode());
}

TEST (EditorInfoPanelTabRenders, PaintsEachTab)
{
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());

    struct State
    {
        const char* name;
        std::function<void (EditorFixture&)> prepare;
    };

    const auto openDynamics = [] (EditorFixture& f) { Mouse { f }.press (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).tabs[1].getCentre()); };
    const auto expand = [] (EditorFixture& f) { Mouse { f }.press (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre()); };
    const State states[] {
        { "info-tab-dynamics", [&] (EditorFixture& f) { fillLevels (f); openDynamics (f); } },
        { "info-tab-dynamics-expanded", [&] (EditorFixture& f) { fillLevels (f); expand (f); openDynamics (f); } },
        { "info-tab-tuner", [] (EditorFixture& f) { punchIn (f); } },
        { "info-tab-tuner-expanded", [&] (EditorFixture& f) { punchIn (f); expand (f); } },
    };

    tanvo::test::renderEachStateAt100And200 (states);
}
