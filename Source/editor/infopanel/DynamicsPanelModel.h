#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <functional>

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::infopanel
{
/** The rules of the Dynamics panels apart from their painting: the cached evaluation, the layouts
    of the full and compact panels, labels, enablement, drags, presses and hover texts. Design units. */
namespace dynamics
{
using Evaluation = TanvoAudioProcessor::DynamicsEvaluation;
using Settings = TanvoAudioProcessor::DynamicsSettings;

enum Control { curveShape = 0, preview, curveAmount, roundRobinAmount, apply, cancelOrUndo, reset, controlCount };

enum DragKind { noDrag = 0, quietestTarget, loudestTarget, curveAmountDrag, roundRobinAmountDrag };

using ControlBoxes = std::array<juce::Rectangle<int>, controlCount>;

/** Capture armed outside a Punch run, a hit in progress, take review or a rebuild of imported
    samples: the state in which the evaluation reports `recording`. */
bool isRecordingBusy (const TanvoAudioProcessor& p) noexcept;

/** The editor's copy of the evaluation of the pending settings. It is evaluated again only when
    the key moves, so that paints never walk the matrix when nothing changed. */
class EvaluationCache
{
public:
    /** What the evaluation depends on. Stored hits do not raise the library revision, so the sample
        count is part of the key too; APPLY is refused while capture is armed (a Punch run, which
        is not busy), so arming and disarming count as well. */
    struct Key
    {
        int revision = 0;
        int sampleCount = 0;
        bool busy = false;
        bool armed = false;
        bool operator== (const Key& other) const noexcept;
    };

    using Evaluator = std::function<void (Evaluation&)>;

    /** Evaluates through the evaluator when the key differs from the one of the kept copy; returns
        true when it did. */
    bool refresh (const Key& key, const Evaluator& evaluate);

    /** The processor's key and its evaluation under the library lock. */
    bool refresh (const TanvoAudioProcessor& p, int sampleCount);
    /** The same with the library revision a session read: the poll's and the handlers' refresh. */
    bool refresh (const TanvoAudioProcessor& p, int revision, int sampleCount);

    const Evaluation& get() const noexcept { return evaluation; }
    int getRevision() const noexcept { return key.revision; }
    int getEvaluationCount() const noexcept { return evaluations; }

private:
    Evaluation evaluation;
    Key key;
    bool filled = false;
    int evaluations = 0;
};

/** The DYNAMICS tab's split into graph and control boxes. */
struct PanelLayout
{
    bool wide = false;
    juce::Rectangle<int> graph;
    ControlBoxes boxes;
};

PanelLayout layoutPanel (juce::Rectangle<int> area) noexcept;

/** The compact panel beside the Punch tuner: graph, status row and the band of four boxes. */
struct CompactLayout
{
    int rowHeight = 0;
    juce::Rectangle<int> graph, status, band;
    ControlBoxes boxes;   // 0, 2, 3 and 6 only
};

CompactLayout layoutCompactPanel (juce::Rectangle<int> area) noexcept;

juce::String controlLabel (int control, const Evaluation& e, bool compact);
bool isControlEnabled (int control, const Evaluation& e) noexcept;

/** The settings a target drag gives: the level under y on the graph's frozen scale, kept at least
    0.1 dB from the other target. */
Settings dragTarget (Settings s, int kind, float y, juce::Rectangle<float> plot, float bottomDb, float topDb) noexcept;

/** The settings a slider drag gives: the fraction of the box left of x. The RR slider always
    switches to adaptive round robins. */
Settings dragSlider (Settings s, int kind, float x, juce::Rectangle<int> box) noexcept;

/** The compact panel's status row: empty when there is nothing to say. */
juce::String compactStatusText (const Evaluation& e, const PunchStatus& punch);
bool compactStatusWarns (const Evaluation& e) noexcept;

/** What the Dynamics panels draw and where, written by their paints and read by the mouse. */
struct Geometry
{
    ControlBoxes controlBoxes;
    std::array<juce::Rectangle<float>, 2> handleBoxes;
    juce::Rectangle<int> compactArea, compactGraphArea;
    juce::Rectangle<float> plotBounds;
    float bottomDb = -60.0f, topDb = 0.0f;
};

/** The parts of the sample info panel that the Dynamics mouse handling tests first. */
struct PanelContext
{
    juce::Rectangle<int> panelBounds;
    juce::Rectangle<int> grip;
    std::array<juce::Rectangle<int>, 2> tabBoxes;
    juce::Rectangle<int> tunerApplyChip;
    bool dynamicsTab = false;
    bool punchInMode = false;
};

/** What a press did, for the editor to finish. */
struct PressResult
{
    enum class Repaint { none, infoPanel, editor };

    bool used = false;
    Repaint repaint = Repaint::none;
    int selectTab = -1;   // 0 or 1 after a tab click: the editor ends value entry and waveform drags
};

/** Hover texts of the compact area and the DYNAMICS tab; empty where they have none. */
juce::String hoverText (juce::Point<float> p, const PanelContext& context, const Geometry& geometry, const Evaluation& e);

/** Copies the applied settings over the pending ones; refused while nothing is pending, a hit is
    in progress or imported samples are being rebuilt. The gains stay: nothing pending was applied. */
bool cancelPendingDynamics (TanvoAudioProcessor& p);

/** The presses and drags of both Dynamics panels, acting on the processor. Message thread only. */
class Controller
{
public:
    explicit Controller (TanvoAudioProcessor& processorToUse) : processor (processorToUse) {}

    PressResult mouseDown (juce::Point<float> p, const PanelContext& context, const Geometry& geometry);

    /** Carries on the running drag; returns true when the settings changed (repaint the panel). */
    bool drag (juce::Point<float> p, const Geometry& geometry);

    void mouseUp() noexcept { dragKind = noDrag; }
    int getDragKind() const noexcept { return dragKind; }

private:
    Evaluation evaluateNow() const;
    void cycleCurve (const Evaluation& e);

    /** Starts dragging the target handle under p, if there is one. */
    bool grabHandle (juce::Point<float> p, const Geometry& geometry) noexcept;
    PressResult pressCompactArea (juce::Point<float> p, const PanelContext& context, const Geometry& geometry);
    PressResult pressPanel (juce::Point<float> p, const PanelContext& context, const Geometry& geometry);

    TanvoAudioProcessor& processor;
    int dragKind = noDrag;
};
} // namespace dynamics
} // namespace tanvo::editor::infopanel
