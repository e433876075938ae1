#include "EditorTestSupport.h"
#include "processor/SyntheticMatrix.h"

using tanvo::test::EditorFixture;
using namespace tanvo::editor::infopanel::dynamics;

namespace
{
/** An editor over three columns of rising levels whose Dynamics panel was painted once (which
    lays out its boxes), with the panel's context for presses. */
struct PaintedPanel
{
    explicit PaintedPanel (bool pollFirst)
    {
        tanvo::test::fillMatrix (*f.processor, { { -41.0f, -40.0f, -39.0f }, { -37.0f, -35.0f, -33.0f }, { -21.0f, -20.0f, -19.0f } });

        if (pollFirst)
            f.runTimer (16.0);

        f.editor->paintDynamicsPanel (g, area);
        context.panelBounds = area;
        context.dynamicsTab = true;
    }

    EditorFixture f;
    const juce::Rectangle<int> area { 7, 300, 420, 120 };
    juce::Image image { juce::Image::ARGB, 700, 573, true };
    juce::Graphics g { image };
    PanelContext context;
};
} // namespace

TEST (EditorDynamics, PanelPaintsPressesAndDragsReachTheProcessor)
{
    PaintedPanel panel (false);
    auto& f = panel.f;
    auto& g = panel.g;
    auto& context = panel.context;
    const auto area = panel.area;
    context.tabBoxes = { juce::Rectangle<int> (7, 280, 100, 15), juce::Rectangle<int> (107, 280, 100, 15) };
    const auto boxes = layoutPanel (area).boxes;
    const auto amount = boxes[curveAmount].toFloat();

    // A press on CURVE sets the value under the pointer; the drag carries on to the right end.
    auto r = f.editor->handleDynamicsMouseDown ({ amount.getX() + 1.0f, amount.getCentreY() }, context);
    EXPECT_TRUE (r.used);
    EXPECT_LT (f.processor->pendingDynamics.amount, 0.05f);
    f.editor->handleDynamicsDrag ({ amount.getRight() + 40.0f, amount.getCentreY() });
    EXPECT_FLOAT_EQ (f.processor->pendingDynamics.amount, 1.0f);
    f.editor->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         f.editor.get(), f.editor.get(), juce::Time(), {}, juce::Time(), 1, false));
    f.editor->handleDynamicsDrag ({ amount.getX(), amount.getCentreY() });   // the drag has ended
    EXPECT_FLOAT_EQ (f.processor->pendingDynamics.amount, 1.0f);

    f.editor->paintDynamicsPanel (g, area);
    f.editor->handleDynamicsMouseDown (boxes[preview].getCentre().toFloat(), context);
    EXPECT_TRUE (f.processor->dynamicsAudition.load());
    r = f.editor->handleDynamicsMouseDown ({ 20.0f, 285.0f }, context);   // the first tab
    EXPECT_EQ (r.selectTab, 0);
    EXPECT_FALSE (f.processor->dynamicsAudition.load());

    f.editor->handleDynamicsMouseDown (boxes[apply].getCentre().toFloat(), context);
    EXPECT_FALSE (f.processor->hasPendingDynamics());
    {
        const std::lock_guard<std::mutex> guard (f.processor->libraryLock);
        EXPECT_NEAR (tanvo::test::sampleAt (*f.processor, 1, 1)->dynamicsGainDb, 5.0f, 1.0e-3f);
    }

    EXPECT_EQ (f.editor->getDynamicsHoverText (boxes[reset].getCentre().toFloat(), context),
               "Remove applied Dynamics gains and restore default Dynamics controls. Source audio stays unchanged.");

    // Outside punch-in mode the tuner's target is not pressed.
    f.editor->paintPunchTunerBody (g, { 7, 300, 683, 150 }, true);
    EXPECT_FALSE (f.editor->handlePunchTargetMouseDown ({ 100.0f, 350.0f }, 1));
}

TEST (EditorDynamics, APressOrDragShowsItsSettingsWithoutWaitingForThePoll)
{
    PaintedPanel panel (true);
    auto& f = panel.f;
    auto& context = panel.context;
    const auto area = panel.area;
    const auto amount = layoutPanel (area).boxes[curveAmount].toFloat();
    const auto& shown = TanvoEditorTestAccess::getShownDynamicsEvaluation (*f.editor);

    // The paints only look the evaluation up: the press and the drag must leave it current.
    f.editor->handleDynamicsMouseDown ({ amount.getX() + 1.0f, amount.getCentreY() }, context);
    ASSERT_LT (f.processor->pendingDynamics.amount, 0.05f);
    EXPECT_FLOAT_EQ (shown.settings.amount, f.processor->pendingDynamics.amount);

    f.editor->handleDynamicsDrag ({ amount.getRight() + 40.0f, amount.getCentreY() });
    ASSERT_FLOAT_EQ (f.processor->pendingDynamics.amount, 1.0f);
    EXPECT_FLOAT_EQ (shown.settings.amount, 1.0f);
    EXPECT_TRUE (shown.pending);
}
