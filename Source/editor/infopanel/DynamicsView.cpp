/*
 * Paints the Dynamics graph and its control boxes in two forms, a full tab and a compact panel,
 * from one snapshot handed over per paint. Both paints take their rectangles from a layout
 * function, let the graph view draw the curve area and store the control boxes in members.
 * getGeometry hands those stored rectangles out together with the graph's scale, so what it
 * returns describes the last paint and not the current snapshot.
 */
#include "editor/infopanel/DynamicsView.h"

namespace tanvo::editor::infopanel
{
using namespace dynamics;

namespace
{
/** One control box: fill, the slider's bar, outline and label, in the slot colour. */
void paintControl (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label, juce::Colour colour, float fillAlpha,
                   bool enabled, float sliderValue)
{
    if (box.isEmpty())
        return;

    const auto b = box.toFloat();
    const auto slider = sliderValue >= 0.0f;

    if (fillAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillRoundedRectangle (b, 2.0f);
    }

    // The bar lies one unit inside the box on each side: a box 62 units wide at value 0.5 gets a
    // bar 30 units wide. The lower limits of zero keep the sizes from going negative in a box
    // narrower than two units.
    if (slider)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 64));
        g.fillRoundedRectangle (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, (b.getWidth() - 2.0f) * sliderValue),
                                juce::jmax (0.0f, b.getHeight() - 2.0f), 1.0f);
    }

    const auto outline = colour.withAlpha (enabled ? 0.95f : 0.45f);
    g.setColour (outline);
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f, 2.0f, 1.0f);

    if (slider)
    {
        g.setFont (juce::Font (9.0f));
        g.drawText (label, box, juce::Justification::centred, false);
    }
    else
    {
        g.setFont (juce::Font (10.0f));
        g.drawFittedText (label, box, juce::Justification::centred, 1);
    }
}

// The sign tells sliders from plain boxes. Both slider values are clamped to 0..1, so -1 cannot be
// mistaken for one, and a slider at zero still counts as a slider.
float sliderValueOf (int control, const TanvoAudioProcessor::DynamicsSettings& s) noexcept
{
    if (control == curveAmount)
        return juce::jlimit (0.0f, 1.0f, s.amount);

    if (control == roundRobinAmount)
        return juce::jlimit (0.0f, 1.0f, s.tightness);

    return -1.0f;
}

DynamicsGraphSnapshot graphSnapshot (const DynamicsPanelSnapshot& s, bool compact)
{
    DynamicsGraphSnapshot g;
    g.evaluation = s.evaluation;
    g.slotColour = s.slotColour;
    g.dragKind = s.dragKind;
    g.compact = compact;
    g.punchModelValid = s.punchModelValid;
    g.punch = s.punch;
    return g;
}
} // namespace

// paintPanel does not touch the compact areas, so without this reset getGeometry would go on
// reporting a compact panel that is no longer painted.
void DynamicsPanelView::beginInfoPanelPaint() noexcept
{
    compactArea = {};
    compactGraphArea = {};
}

void DynamicsPanelView::paintPanel (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsPanelSnapshot& s)
{
    // Default settings for the labels, enabled states and sliders when the snapshot has no
    // evaluation. The graph still gets the null pointer itself through graphSnapshot.
    static const TanvoAudioProcessor::DynamicsEvaluation none;
    const auto& e = s.evaluation != nullptr ? *s.evaluation : none;
    const auto layout = layoutPanel (area);
    graph.paint (g, layout.graph, graphSnapshot (s, false));
    controlBoxes = layout.boxes;

    for (int control = 0; control < controlCount; ++control)
    {
        const auto enabled = isControlEnabled (control, e);
        const auto value = sliderValueOf (control, e.settings);
        float fill;

        if (control == preview)
            fill = s.previewOn ? 0.25f : 0.0f;   // unfilled means playback of the current gains
        else if (value >= 0.0f)
            fill = 0.08f;
        else
            fill = enabled ? 0.25f : 0.08f;

        paintControl (g, controlBoxes[(size_t) control], controlLabel (control, e, false), s.slotColour, fill, enabled, value);
    }
}

void DynamicsPanelView::paintCompact (juce::Graphics& g, juce::Rectangle<int> area, const DynamicsPanelSnapshot& s)
{
    static const TanvoAudioProcessor::DynamicsEvaluation none;
    const auto& e = s.evaluation != nullptr ? *s.evaluation : none;
    // Four control boxes are filled in below. Emptying the whole set first keeps the boxes of an
    // earlier full-tab paint from staying in the geometry.
    controlBoxes = {};
    graph.clearHandleBoxes();
    compactArea = area;

    const auto layout = layoutCompactPanel (area);
    compactGraphArea = layout.graph;
    graph.paint (g, layout.graph, graphSnapshot (s, true));

    // One flag serves all four boxes here, whereas paintPanel asks isControlEnabled for each
    // control.
    const auto enabled = e.valid && ! e.recording;

    for (const auto control : { curveShape, curveAmount, roundRobinAmount, reset })
    {
        controlBoxes[(size_t) control] = layout.boxes[(size_t) control];
        const auto value = sliderValueOf (control, e.settings);
        const auto fill = enabled && value < 0.0f ? 0.25f : 0.08f;
        paintControl (g, controlBoxes[(size_t) control], controlLabel (control, e, true), s.slotColour, fill, enabled, value);
    }

    const auto text = compactStatusText (e, s.punch);

    if (text.isNotEmpty() && ! layout.status.isEmpty())
    {
        g.setColour (compactStatusWarns (e) ? DynamicsGraphView::red : s.slotColour.withAlpha ((juce::uint8) 178));
        g.setFont (juce::Font (8.5f));
        g.drawFittedText (text, layout.status, juce::Justification::centred, 1);
    }
}

Geometry DynamicsPanelView::getGeometry() const noexcept
{
    Geometry geometry;
    geometry.controlBoxes = controlBoxes;
    geometry.handleBoxes = graph.handleBoxes;
    geometry.compactArea = compactArea;
    geometry.compactGraphArea = compactGraphArea;
    geometry.plotBounds = graph.plotBounds;
    geometry.bottomDb = graph.bottomDb;
    geometry.topDb = graph.topDb;
    return geometry;
}
} // namespace tanvo::editor::infopanel
