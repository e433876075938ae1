// The sample info panel's TUNER and DYNAMICS tabs in a real window on a private X display.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "processor/SyntheticMatrix.h"

using tanvo::test::EditorFixture;

namespace
{
void press (EditorFixture& f, juce::Point<float> design)
{
    const auto at = tanvo::test::mouseEventAt (*f.editor, design * f.editor->getUiScaleFactor());
    f.editor->mouseDown (at);
    f.editor->mouseUp (at);
    f.snapshot();   // the paint rebuilds the hit boxes
}

/** Six columns of four takes, uneven in level; pending Dynamics settings when asked. */
void fillLevels (EditorFixture& f)
{
    const float medians[] = { -42.0f, -37.0f, -26.0f, -22.0f, -14.0f, -8.0f };
    std::vector<std::vector<float>> levels;

    for (const auto m : medians)
        levels.push_back ({ m - 1.5f, m - 0.5f, m + 0.4f, m + 1.2f });

    tanvo::test::fillMatrix (*f.processor, levels);
    f.processor->slots[0].input = 0;
    f.processor->slots[0].enabled = true;
    f.editor->syncAfterSettingsApplied();   // the header boxes show the matrix size
}
} // namespace

TEST (WindowInfoPanelTabs, TunerAndDynamicsAtOneAndTwoHundredPercent)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);

        {
            // Punch in on column 3 with its corridor, the panel expanded beside the compact Dynamics.
            EditorFixture f (true, preset);
            fillLevels (f);
            f.processor->setClampRange (2, 4, 0, 4);
            ASSERT_TRUE (f.processor->startPunch (2, 0));
            f.runTimer (16.0);
            f.editor->selectAndPlayCell (2, 0, true);
            f.runTimer (200.0);
            f.snapshot();
            press (f, f.editor->getInfoPanelHitBoxes().grip.getCentre());
            ASSERT_TRUE (f.editor->isPunchInMode());
            ASSERT_FALSE (f.editor->isDynamicsTabShown());

            const auto file = tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo tuner " + percent, "tuner-window-" + percent);
            EXPECT_TRUE (file.existsAsFile());
        }

        {
            EditorFixture f (true, preset);
            fillLevels (f);
            f.runTimer (16.0);
            f.editor->selectAndPlayCell (3, 1, true);
            f.runTimer (200.0);
            f.snapshot();
            press (f, f.editor->getInfoPanelHitBoxes().grip.getCentre());
            press (f, f.editor->getInfoPanelHitBoxes().tabs[1].getCentre());
            ASSERT_TRUE (f.editor->isDynamicsTabShown());

            auto settings = f.processor->getDynamicsEvaluation().settings;
            settings.amount = 0.6f;
            settings.tightness = 0.35f;
            f.processor->setDynamicsSettings (settings);
            f.runTimer (16.0);

            const auto file = tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo dynamics " + percent,
                                                                   "dynamics-window-" + percent);
            EXPECT_TRUE (file.existsAsFile());
        }
    }
}
