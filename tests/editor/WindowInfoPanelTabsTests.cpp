// The sample info panel's TUNER and DYNAMICS tabs in a real window on a private X display.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "RecordRangeSupport.h"
#include "processor/CaptureTestSupport.h"
#include "processor/ProcessorTestSupport.h"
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
            press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre());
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
            press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre());
            press (f, TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).tabs[1].getCentre());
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

namespace
{
/** An editor in a window on a processor prepared for a one-input device, slot 1 on it with its
    floor learned, and a full matrix whose levels Dynamics would change. */
struct PunchRunSession
{
    explicit PunchRunSession (int preset) : f (true, preset)
    {
        auto& p = *f.processor;
        p.setPlayConfigDetails (1, 2, rate, block);
        juce::BigInteger inputs;
        inputs.setRange (0, 1, true);
        p.buildInputChannelMap (inputs);
        tanvo::test::setSlotInputs (p, { { 0, false } });
        tanvo::test::learnAllFloors (p, -80.0f);
        p.prepareToPlay (rate, block);
        tanvo::test::fillMatrix (p, { { -38.0f, -36.0f, -33.0f }, { -27.0f, -26.0f, -22.0f }, { -18.0f, -16.0f, -15.0f }, { -7.0f, -6.0f, -2.0f } });

        // Dynamics applied once: until a take changes, nothing is left to apply.
        auto settings = p.getDynamicsEvaluation().settings;
        settings.amount = 0.6f;
        settings.tightness = 0.8f;
        EXPECT_TRUE (p.setDynamicsSettings (settings));
        EXPECT_TRUE (p.applyDynamics());
        f.editor->syncAfterSettingsApplied();
        f.runTimer (16.0);
    }

    void press (juce::Point<float> design)
    {
        const auto at = tanvo::test::mouseEventAt (*f.editor, design * f.editor->getUiScaleFactor());
        f.editor->mouseDown (at);
        f.editor->mouseUp (at);
        f.runTimer (16.0);
        f.snapshot();   // the paint lays out the panel's boxes again
    }

    /** The design points of the info panel whose hover text is the given one. */
    std::vector<juce::Point<float>> pointsWithHoverText (const juce::String& text)
    {
        std::vector<juce::Point<float>> points;
        const auto panel = f.editor->getLayout().infoPanel;

        for (auto y = panel.getY(); y < panel.getBottom(); ++y)
            for (auto x = panel.getX(); x < panel.getRight(); ++x)
                if (const juce::Point<float> q ((float) x + 0.5f, (float) y + 0.5f); f.editor->getInfoPanelHelpText (q) == text)
                    points.push_back (q);

        return points;
    }

    /** How bright the control at these points is drawn: an enabled one is filled and outlined
        strongly, a disabled one faintly. */
    float brightness (const juce::Image& image, const std::vector<juce::Point<float>>& points) const
    {
        float sum = 0.0f;

        for (const auto q : points)
        {
            const auto pixel = image.getPixelAt ((int) (q.x * f.editor->getUiScaleFactor()), (int) (q.y * f.editor->getUiScaleFactor()));
            sum += pixel.getBrightness();
        }

        return points.empty() ? 0.0f : sum / (float) points.size();
    }

    /** Whether the DYNAMICS tab now draws APPLY enabled: as bright as RESET (always enabled here),
        not as faint as UNDO (nothing to undo). */
    bool applyDrawnEnabled()
    {
        const auto image = f.snapshot();
        const auto apply = brightness (image, pointsWithHoverText ("Apply the proposed gains to this range across slots. "
                                                                   "Resolve the red warning first if APPLY is unavailable."));
        const auto reset = brightness (image, pointsWithHoverText ("Remove applied Dynamics gains and restore default Dynamics controls. "
                                                                   "Source audio stays unchanged."));
        const auto undo = brightness (image, pointsWithHoverText ("There is no applied Dynamics gain change to undo yet."));
        EXPECT_GT (reset, undo);
        return apply > (reset + undo) / 2.0f;
    }

    void pressApply()
    {
        const auto apply = pointsWithHoverText ("Apply the proposed gains to this range across slots. "
                                                "Resolve the red warning first if APPLY is unavailable.");
        ASSERT_FALSE (apply.empty());
        press (apply[apply.size() / 2]);
    }

    /** One drum hit at the level, fed as a device would, then silence until it is stored. */
    void hit (float levelDb)
    {
        juce::AudioBuffer<float> signal (1, (int) (rate * 0.8));
        signal.clear();
        tanvo::test::addBurst (signal, 0, (int) (rate * 0.05), juce::Decibels::decibelsToGain (levelDb), rate, 0.02, 7u);
        feed (signal);
    }

    /** The device going on with silence, as it does while the user presses buttons. */
    void silence (double seconds)
    {
        juce::AudioBuffer<float> signal (1, (int) (rate * seconds));
        signal.clear();
        feed (signal);
    }

    void feed (const juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            buffer.copyFrom (0, 0, signal, 0, start, n);
            f.processor->processBlock (buffer, midi);
        }

        f.processor->waitForCapturedHits();
        f.runTimer (16.0);
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 256;
    EditorFixture f;
};
} // namespace

TEST (WindowInfoPanelTabs, ApplyAfterAPunchRunIsDrawnAsAPressActs)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        PunchRunSession s (preset);
        auto& p = *s.f.processor;
        auto& editor = *s.f.editor;
        ASSERT_FALSE (p.getDynamicsEvaluation().canApply);
        ASSERT_EQ (p.dynamicsGainUndoStack.size(), 1u);

        tanvo::test::EditorWindow window (editor, "Tanvo apply after punch " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        // The range narrowed to column 2 with its handles, REC and the RECORD RANGE question's RECORD.
        tanvo::test::RangePointer m (editor);
        m.dragHandle (m.columnHandle (m.cell (0, 0).getX() + 3.0f), m.columnHandle (m.cell (1, 0).getX() + 2.0f));
        m.dragHandle (m.columnHandle (m.cell (3, 0).getRight() - 12.0f), m.columnHandle (m.cell (2, 0).getX() + 2.0f));
        ASSERT_FALSE (editor.isClampRangeFull());
        tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getRecButton (editor));
        ASSERT_NE (TanvoEditorTestAccess::getRecordRangeDialog (editor), nullptr);
        tanvo::test::pressAndDispatch (TanvoEditorTestAccess::getRecordRangeDialog (editor)->getPrimaryButton());
        s.f.runTimer (16.0);
        ASSERT_TRUE (p.isCaptureArmed()) << editor.statusMessage.getText();
        ASSERT_TRUE (editor.isPunchInMode());

        // One take kept in V02 RR01; the run goes on.
        s.hit (p.getPunchStatus().target);
        ASSERT_EQ (p.punchAcceptedCount.load(), 1);
        ASSERT_TRUE (p.isCaptureArmed());

        // While the run is armed, the DYNAMICS tab draws APPLY disabled and a press does nothing.
        s.f.snapshot();
        s.press (TanvoEditorTestAccess::getInfoPanelHitBoxes (editor).tabs[1].getCentre());
        ASSERT_TRUE (editor.isDynamicsTabShown());
        EXPECT_FALSE (s.applyDrawnEnabled());
        s.pressApply();
        EXPECT_EQ (p.dynamicsGainUndoStack.size(), 1u);

        // STOP on the tuner ends the run with the take kept.
        s.press (TanvoEditorTestAccess::getInfoPanelHitBoxes (editor).tabs[0].getCentre());
        const auto stop = s.pointsWithHoverText ("Stop replacement recording and keep completed takes.");
        ASSERT_FALSE (stop.empty());
        s.press (stop[stop.size() / 2]);
        s.silence (0.1);
        ASSERT_FALSE (p.isCaptureArmed());
        EXPECT_EQ (editor.statusMessage.getText(), "RETAKE FINISHED");

        // The new take's level differs from what the applied balance expects: APPLY acts again,
        // and is drawn enabled as a press on it applies.
        ASSERT_TRUE (p.getDynamicsEvaluation().canApply);
        s.press (TanvoEditorTestAccess::getInfoPanelHitBoxes (editor).tabs[1].getCentre());
        ASSERT_TRUE (editor.isDynamicsTabShown());
        const auto drawnEnabled = s.applyDrawnEnabled();
        editor.repaint();
        tanvo::test::pumpMessages (300);
        screen.takeScreenshot ("apply-after-punch-window-" + percent, shown->requestedBounds());
        s.pressApply();
        const auto applied = p.dynamicsGainUndoStack.size() == 2u;
        EXPECT_TRUE (applied);
        EXPECT_EQ (drawnEnabled, applied);
    }
}
