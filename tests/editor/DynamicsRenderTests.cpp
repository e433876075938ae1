/*
 * Draws the dynamics graph, both panel layouts and the punch tuner with sample sessions and writes
 * each picture as a PNG at 100 and 200 %. Each session is a processor filled by prepareSession(),
 * whose evaluation is taken once its settings are final and then handed to the views as a
 * snapshot. render() sets up the scaled image and calls the paint callback straight away, so
 * callbacks may refer to locals of the block that made them. The pictures are not compared with
 * stored ones; the checks cover the state drawn and that files were written.
 */
#include <gtest/gtest.h>

#include "EditorPictureSupport.h"
#include "editor/infopanel/DynamicsView.h"
#include "editor/infopanel/PunchTuner.h"
#include "editor/matrix/SlotStripModel.h"
#include "processor/SyntheticMatrix.h"

using namespace tanvo::editor;
using tanvo::editor::infopanel::DynamicsGraphSnapshot;
using tanvo::editor::infopanel::DynamicsGraphView;
using tanvo::editor::infopanel::DynamicsPanelSnapshot;
using tanvo::editor::infopanel::DynamicsPanelView;
using tanvo::editor::infopanel::PunchTunerSnapshot;
using tanvo::editor::infopanel::PunchTunerView;
using tanvo::editor::matrix::slotColour;
using tanvo::test::fillMatrix;
using tanvo::test::renderFolder;

namespace
{
/** Six velocity columns of four takes, uneven in level and spread, with pending settings. */
void prepareSession (TanvoAudioProcessor& p, float amount, float tightness)
{
    // Steps between the columns run from 4 to 11 dB, so both the curve and the round-robin setting
    // have something visible to correct.
    const float medians[] = { -42.0f, -37.0f, -26.0f, -22.0f, -14.0f, -8.0f };
    const float spreads[] = { 1.5f, 3.0f, 1.0f, 2.2f, 1.2f, 0.8f };
    std::vector<std::vector<float>> levels;

    for (int c = 0; c < 6; ++c)
        levels.push_back ({ medians[c] - spreads[c], medians[c] - 0.3f * spreads[c], medians[c] + 0.4f * spreads[c], medians[c] + spreads[c] });

    fillMatrix (p, levels);
    // The settings are read back after the matrix is filled, so the targets fit these levels and
    // only the two amounts are replaced. Nothing is applied: the samples keep their gains and the
    // graph shows a proposal.
    auto settings = p.getDynamicsEvaluation().settings;
    settings.amount = amount;
    settings.tightness = tightness;
    p.setDynamicsSettings (settings);
}

/** Paints at the UI factor into an image of the design size times the factor and writes it. */
void render (const juce::String& name, int width, int height, int factor, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width * factor, height * factor, true);
    {
        // The inner scope ends the drawing before the image is written.
        juce::Graphics g (image);
        // This fill comes before the scaling and so covers the image in its own pixels. From the
        // transform on, coordinates are in design units: at factor 2 a width of 683 covers 1366
        // pixels.
        g.fillAll (juce::Colour (0xff141210));
        g.addTransform (juce::AffineTransform::scale ((float) factor));
        g.setColour (juce::Colours::black.withAlpha (0.88f));
        g.fillRect (0, 0, width, height);
        paint (g);
    }

    // A failed ASSERT marks the test as failed but returns only from this helper, so the remaining
    // pictures are still drawn.
    ASSERT_TRUE (renderFolder().createDirectory());
    ASSERT_TRUE (tanvo::test::writeRenderPng (image, name + "@" + juce::String (factor * 100)));
}
} // namespace

TEST (DynamicsRenders, GraphPanelsAndTuner)
{
    // Declared first and so destroyed last: JUCE's GUI services have to outlive the processors,
    // views and images below.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto colour = slotColour (0);

    for (const auto factor : { 1, 2 })
    {
        {
            TanvoAudioProcessor p;
            prepareSession (p, 0.6f, 0.35f);
            const auto e = p.getDynamicsEvaluation();
            ASSERT_TRUE (e.valid);

            const auto tab = [&] (juce::Rectangle<int> area, bool previewOn)
            {
                // The area and the preview flag are copied because they are parameters of the
                // outer lambda and gone by the time the picture is painted. The evaluation can be
                // held by reference, since it lives until the end of the block.
                return [&e, colour, area, previewOn] (juce::Graphics& g)
                {
                    DynamicsPanelView view;
                    DynamicsPanelSnapshot s;
                    s.evaluation = &e;
                    s.slotColour = colour;
                    s.previewOn = previewOn;
                    view.paintPanel (g, area, s);
                };
            };

            // The areas leave a margin of 7 at the sides and 4 above and below. 669 is over the
            // 320 limit and gives the column of controls on the right; 136 gives the rows at the
            // bottom.
            render ("dynamics-tab-wide", 683, 150, factor, tab ({ 7, 4, 669, 142 }, true));
            render ("dynamics-tab-narrow", 150, 230, factor, tab ({ 7, 4, 136, 222 }, false));
        }

        {
            // The middle columns pulled together until their takes overlap: red marks.
            TanvoAudioProcessor p;
            prepareSession (p, 1.0f, 0.0f);
            auto s = p.getDynamicsEvaluation().settings;
            // Six columns on a straight line from -30 to -20 dB are 2 dB apart, and with a
            // tightness of 0 they keep their spreads. The second then reaches up to -28 + 3 = -25
            // dB and the third down to -26 - 1 = -27 dB, so they overlap.
            s.low = -30.0f;
            s.high = -20.0f;
            p.setDynamicsSettings (s);
            const auto e = p.getDynamicsEvaluation();
            EXPECT_TRUE (e.overlap);

            render ("dynamics-graph-overlap", 400, 170, factor, [&] (juce::Graphics& g)
                    {
                        DynamicsGraphView view;
                        DynamicsGraphSnapshot snapshot;
                        snapshot.evaluation = &e;
                        snapshot.slotColour = colour;
                        view.paint (g, { 4, 4, 392, 162 }, snapshot);
                    });
        }

        render ("dynamics-graph-incomplete", 200, 100, factor, [&] (juce::Graphics& g)
                {
                    // A default evaluation is not valid, so the graph draws its message in place
                    // of the curve.
                    const TanvoAudioProcessor::DynamicsEvaluation none;
                    DynamicsGraphView view;
                    DynamicsGraphSnapshot snapshot;
                    snapshot.evaluation = &none;
                    snapshot.slotColour = colour;
                    snapshot.compact = true;
                    view.paint (g, { 4, 4, 192, 92 }, snapshot);
                });

        {
            // Punch on column 3 with Dynamics pending: tuner and compact panel side by side.
            TanvoAudioProcessor p;
            prepareSession (p, 0.0f, 0.0f);
            // Columns count from 0 here, so 2 is the third column.
            ASSERT_TRUE (p.startPunch (2, 1));
            auto settings = p.getDynamicsEvaluation().settings;
            settings.amount = 0.5f;
            p.setDynamicsSettings (settings);
            // Both snapshots are taken after the settings changed, so the tuner and the compact
            // panel show the same state.
            const auto e = p.getDynamicsEvaluation();
            const auto punch = p.getPunchStatus();

            for (const auto expanded : { true, false })
            {
                const auto width = expanded ? 683 : 150;
                render (expanded ? "punch-tuner-expanded" : "punch-tuner-narrow", width, 170, factor, [&] (juce::Graphics& g)
                        {
                            DynamicsPanelView dynamics;
                            DynamicsPanelSnapshot ds;
                            ds.evaluation = &e;
                            ds.slotColour = colour;
                            ds.punchModelValid = p.punchModelValid.load();
                            ds.punch = punch;

                            PunchTunerView tuner;
                            PunchTunerSnapshot ts;
                            ts.punch = punch;
                            ts.slotColour = colour;
                            ts.columnCount = 6;
                            // The live level and the last hit are put on opposite sides of the
                            // target, so their marks can be told apart in the picture.
                            ts.liveLevelDb = punch.target + 0.8f;
                            ts.lastHitDb = punch.target - 1.2f;
                            ts.hitFlash = 0.7f;
                            ts.canApplyDynamics = e.canApply;
                            ts.expanded = expanded;
                            // The tuner decides where the compact panel goes and calls back to
                            // have it painted there. The graph's area is known only after that
                            // paint, which is why it is read from the view's geometry afterwards
                            // and returned.
                            ts.paintCompactDynamics = [&] (juce::Graphics& gg, juce::Rectangle<int> area)
                            {
                                dynamics.paintCompact (gg, area, ds);
                                return dynamics.getGeometry().compactGraphArea;
                            };
                            tuner.paint (g, { 7, 4, width - 14, 162 }, ts);
                        });
            }
        }
    }

    EXPECT_TRUE (renderFolder().getChildFile ("punch-tuner-expanded@200.png").existsAsFile());
}
