/*
 * Turns the geometry recorded by the last paint and the processor's Dynamics evaluation into
 * layouts, labels, hover texts and edits. Painting lays out boxes here and stores them in a
 * Geometry; mouse points are tested against those same boxes, so what is drawn and what reacts
 * agree. Controller starts a drag in mouseDown, continues it in drag and ends it in mouseUp,
 * writing changes back as whole Settings. Both the evaluation and the cancelling of pending
 * changes take the processor's library lock, so callers must not already hold it.
 */
#include "editor/infopanel/DynamicsPanelModel.h"

namespace tanvo::editor::infopanel::dynamics
{
bool isRecordingBusy (const TanvoAudioProcessor& p) noexcept
{
    // Mode 1 exempts only the armed state: a hit in progress, a take review or a rebuild still
    // counts as busy in that mode. The flags are loaded one after another, not as one snapshot.
    return (p.captureArmed.load() && p.recordingMode.load() != 1) || p.hitInProgress.load() || p.review.load()
           || p.rebuildingImportedSamples.load();
}

bool EvaluationCache::Key::operator== (const Key& other) const noexcept
{
    return revision == other.revision && sampleCount == other.sampleCount && busy == other.busy && armed == other.armed;
}

bool EvaluationCache::refresh (const Key& newKey, const Evaluator& evaluate)
{
    // The filled flag is needed because a default Key equals a real key of revision 0, no samples,
    // not busy and not armed; without it the first refresh could keep the empty evaluation.
    if (filled && newKey == key)
        return false;

    // The evaluator fills a local copy, so the kept evaluation and its key stay a matching pair if
    // it throws.
    Evaluation fresh;
    evaluate (fresh);
    evaluation = fresh;
    key = newKey;
    filled = true;
    ++evaluations;
    return true;
}

bool EvaluationCache::refresh (const TanvoAudioProcessor& p, int sampleCount)
{
    // The revision is read before the evaluation: a change in between is caught by the next refresh.
    return refresh (p, p.libraryRevision.load(), sampleCount);
}

bool EvaluationCache::refresh (const TanvoAudioProcessor& p, int revision, int sampleCount)
{
    // The key is read before the evaluation and without the lock. If state changes in between,
    // newer results sit under an older key, which costs one extra evaluation at the next refresh
    // instead of leaving a stale copy.
    const Key newKey { revision, sampleCount, isRecordingBusy (p), p.captureArmed.load() };
    return refresh (newKey, [&p] (Evaluation& e)
                    {
                        // Locked only when the evaluator really runs, so a refresh with an
                        // unchanged key never waits for the library. The mutex is not recursive: a
                        // caller that already holds it must not refresh.
                        const std::lock_guard<std::mutex> guard (p.libraryLock);
                        p.evaluateDynamics (e);
                    });
}

namespace
{
// Insets a cell by one unit on each side, which leaves two units between neighbours: a 60 by 20
// cell gives a 58 by 18 box. Sizes stop at 0, and an empty box contains no point, so a squeezed
// control cannot be hit.
juce::Rectangle<int> boxOf (int x, int y, int w, int h) noexcept
{
    return { x + 1, y + 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2) };
}

/** Splits a row into equal parts (the last takes what is left) and stores their boxes. */
void splitRow (ControlBoxes& boxes, juce::Rectangle<int> row, std::initializer_list<int> controls)
{
    const auto parts = (int) controls.size();
    const auto part = row.getWidth() / parts;
    auto x = row.getX();
    auto i = 0;

    for (const auto control : controls)
    {
        // Integer division drops a remainder, which the last part absorbs: a row 100 wide in three
        // parts gives 33, 33 and 34, ending exactly at the row's right edge.
        const auto w = ++i == parts ? row.getRight() - x : part;
        boxes[(size_t) control] = boxOf (x, row.getY(), w, row.getHeight());
        x += w;
    }
}
} // namespace

PanelLayout layoutPanel (juce::Rectangle<int> area) noexcept
{
    PanelLayout l;
    // Above 320 units the controls stand in a column to the right of the graph, otherwise in a
    // strip below it. An area 400 wide gives 180 to the controls, 7 to the gap and 213 to the
    // graph.
    l.wide = area.getWidth() > 320;
    auto rest = area;
    juce::Rectangle<int> controls;

    if (l.wide)
    {
        controls = rest.removeFromRight (juce::jmin (rest.getWidth(), 180));
        rest.removeFromRight (juce::jmin (rest.getWidth(), 7));
    }
    else
    {
        controls = rest.removeFromBottom (juce::jmin (rest.getHeight(), 39));
        rest.removeFromBottom (juce::jmin (rest.getHeight(), 3));
    }

    l.graph = rest;
    // Wide form has four rows, narrow form three; a full 39-unit strip gives rows of 13. Because
    // of the minimum of 13, a lower area runs out early: 30 units give rows of 13, 13 and 4.
    const auto r = juce::jlimit (13, 20, controls.getHeight() / (l.wide ? 4 : 3));
    // Each call cuts its row off the top of the shared controls rectangle, so the order of the
    // calls below is the order of the rows on screen.
    const auto nextRow = [&controls, r] { return controls.removeFromTop (juce::jmin (controls.getHeight(), r)); };

    if (l.wide)
    {
        splitRow (l.boxes, nextRow(), { curveShape, preview });
        splitRow (l.boxes, nextRow(), { curveAmount });
        splitRow (l.boxes, nextRow(), { roundRobinAmount });
        splitRow (l.boxes, nextRow(), { apply, cancelOrUndo, reset });
    }
    else
    {
        splitRow (l.boxes, nextRow(), { curveShape, preview });
        splitRow (l.boxes, nextRow(), { curveAmount, roundRobinAmount });
        splitRow (l.boxes, nextRow(), { apply, cancelOrUndo, reset });
    }

    return l;
}

// Takes the parts from the bottom up and leaves the rest to the graph. An area 120 high gives rows
// of 15, a band of 31, a gap of 1, a status row of 9 and a graph of 79. Controls that get no box
// here keep an empty one, which no press can hit.
CompactLayout layoutCompactPanel (juce::Rectangle<int> area) noexcept
{
    CompactLayout l;
    const auto r = juce::jlimit (14, 19, area.getHeight() / 8);
    l.rowHeight = r;
    auto rest = area;
    l.band = rest.removeFromBottom (juce::jmin (rest.getHeight(), 2 * r + 1));
    rest.removeFromBottom (juce::jmin (rest.getHeight(), 1));
    l.status = rest.removeFromBottom (juce::jmin (rest.getHeight(), 9));
    l.graph = rest;

    auto band = l.band;
    splitRow (l.boxes, band.removeFromTop (juce::jmin (band.getHeight(), r)), { curveShape, reset });
    splitRow (l.boxes, band.removeFromTop (juce::jmin (band.getHeight(), r)), { curveAmount, roundRobinAmount });
    return l;
}

juce::String controlLabel (int control, const Evaluation& e, bool compact)
{
    const auto& s = e.settings;
    const auto percent = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };

    switch (control)
    {
        case curveShape:
        {
            // The order must match the values of the curve setting, which serves as the index; the
            // limit keeps an unexpected value inside the array.
            static const char* const shapes[] = { "LINEAR", "EXP", "LOG" };
            return juce::String ("CURVE ") + shapes[juce::jlimit (0, 2, s.curve)];
        }
        case preview:          return "PREVIEW";
        case curveAmount:      return "CURVE " + percent (s.amount);
        case roundRobinAmount: return (compact ? "RR " : (s.adaptiveRr ? "RR ADAPT " : "RR LINEAR ")) + percent (s.tightness);
        case apply:            return "APPLY";
        case cancelOrUndo:     return e.pending ? "CANCEL" : "UNDO";
        case reset:            return "RESET";
        default:               return {};
    }
}

// An invalid evaluation or a recording disables all controls at once; only after that do the
// individual conditions count. The sliders, curve shape and reset have no condition of their own.
bool isControlEnabled (int control, const Evaluation& e) noexcept
{
    if (! e.valid || e.recording)
        return false;

    switch (control)
    {
        case preview:      return ! e.clipping;
        case apply:        return e.canApply;
        case cancelOrUndo: return e.pending || e.undoAvailable;
        default:           return true;
    }
}

// Only the dragged target moves; it stops 0.1 dB short of the other and never pushes it. With a
// plot from y 0 to 100 and an axis from -60 to 0 dB, y 25 gives -60 + 0.75 * 60 = -15 dB; if the
// loudest target is at -20, the quietest is held at -20.1. Other kinds return the settings
// unchanged.
Settings dragTarget (Settings s, int kind, float y, juce::Rectangle<float> plot, float bottomDb, float topDb) noexcept
{
    const auto held = juce::jlimit (plot.getY(), plot.getBottom(), y);
    const auto v = bottomDb + (plot.getBottom() - held) / plot.getHeight() * (topDb - bottomDb);

    if (kind == quietestTarget)
        s.low = juce::jmin (v, s.high - 0.1f);
    else if (kind == loudestTarget)
        s.high = juce::jmax (v, s.low + 0.1f);

    return s;
}

Settings dragSlider (Settings s, int kind, float x, juce::Rectangle<int> box) noexcept
{
    // A box starting at 10 and 50 wide turns x 35 into 0.5; points beyond its ends give 0 or 1, so
    // a drag may leave the box. The minimum width of 1 avoids dividing by zero for an empty box.
    const auto f = juce::jlimit (0.0f, 1.0f, (x - (float) box.getX()) / (float) juce::jmax (box.getWidth(), 1));

    if (kind == curveAmountDrag)
    {
        s.amount = f;
    }
    else if (kind == roundRobinAmountDrag)
    {
        s.tightness = f;
        s.adaptiveRr = true;
    }

    return s;
}

bool compactStatusWarns (const Evaluation& e) noexcept
{
    return e.overlap || e.clipping;
}

// The order sets the priority: recording hides everything else, and the notice about the moving
// target appears only when no overlap or clipping needs the row. All remaining cases, an invalid
// evaluation included, show the evaluation's own status.
juce::String compactStatusText (const Evaluation& e, const PunchStatus& punch)
{
    if (e.valid && ! e.recording && ! e.overlap && ! e.clipping && ! e.changed && ! e.pending)
        return {};

    if (e.recording)
        return "FINISH CURRENT HIT TO EDIT";

    if (e.pending && ! e.overlap && ! e.clipping && punch.editable && punch.targetOutsideCorridor)
        return "TARGET WILL MOVE TO SUGGESTED ON APPLY";

    return e.status;
}

namespace
{
// Boxes are integer rectangles, so points are cut to whole units before testing. The cut goes
// towards zero: -0.5 becomes 0.
juce::Point<int> truncated (juce::Point<float> p) noexcept
{
    return { (int) p.x, (int) p.y };
}

// Returns 0 for the quietest target, 1 for the loudest and -1 for neither. Where the two boxes
// overlap, the quietest wins.
int handleAt (const Geometry& geometry, juce::Point<float> p) noexcept
{
    for (int h = 0; h < 2; ++h)
        if (geometry.handleBoxes[(size_t) h].contains (p))
            return h;

    return -1;
}

bool inCompactArea (juce::Point<float> p, const PanelContext& c, const Geometry& geometry) noexcept
{
    return ! c.dynamicsTab && c.punchInMode && ! geometry.compactArea.isEmpty() && geometry.compactArea.contains (truncated (p));
}

bool inGrip (juce::Point<float> p, const PanelContext& c) noexcept
{
    // The grip reacts up to 4 units outside its box. The empty test must come first, since
    // expanding an empty rectangle would create an 8 by 8 area that swallows presses.
    return ! c.grip.isEmpty() && c.grip.expanded (4).toFloat().contains (p);
}
} // namespace

// Tests the compact area first, then rules out the grip and points outside the tab's panel, then
// looks at control boxes and finally at the handles. The boxes in geometry belong to whichever
// panel was painted last, so the compact branch asks only for the four controls it lays out.
juce::String hoverText (juce::Point<float> p, const PanelContext& c, const Geometry& geometry, const Evaluation& e)
{
    const auto q = truncated (p);

    if (inCompactArea (p, c, geometry))
    {
        const auto& b = geometry.controlBoxes;

        if (b[curveShape].contains (q))
            return "Choose the velocity curve shape.";
        if (b[curveAmount].contains (q))
            return "Blend velocity layers toward the curve.";
        if (b[roundRobinAmount].contains (q))
            return "Reduce level differences between round robins.";
        if (b[reset].contains (q))
            return "Reset applied Dynamics gains and controls using the existing Reset action.";

        return "Dynamics preview for the Punch tuner. Use the DYNAMICS tab for detailed editing.";
    }

    if (inGrip (p, c) || ! c.dynamicsTab || ! c.panelBounds.contains (q))
        return {};

    for (int control = 0; control < controlCount; ++control)
    {
        if (! geometry.controlBoxes[(size_t) control].contains (q))
            continue;

        // While recording, this replaces the text of every control, but the handles and the graph
        // keep theirs.
        if (e.recording)
            return "Pause recording before changing Dynamics.";

        switch (control)
        {
            case curveShape:
                return "Choose the shape of the velocity-level curve: Linear, Log or Exp.";
            case preview:
                return e.clipping ? "Lower the proposed level or slot gain to remove clipping before previewing."
                                  : "Hear proposed level changes, including overlapping layers. Unfilled means current playback. Clipping blocks preview.";
            case curveAmount:
                return "Move velocity-layer levels toward the target curve. At 0%, their original centres stay unchanged.";
            case roundRobinAmount:
                return e.settings.adaptiveRr
                           ? "Reduce level differences between takes in each column. Wide spreads shrink faster; 100% aligns all takes."
                           : "Reduce round-robin level differences evenly. At 100%, every take reaches its column centre.";
            case apply:
                if (e.overlap || e.clipping)
                    return "Resolve the red level warning below the graph to enable Apply.";
                if (! e.changed)
                    return "Apply becomes available when the proposed gains differ from the current gains.";
                return "Apply the proposed gains to this range across slots. Resolve the red warning first if APPLY is unavailable.";
            case cancelOrUndo:
                return e.undoAvailable ? "Cancel pending Dynamics changes, or undo the last applied gain and settings when no preview is pending."
                                       : "There is no applied Dynamics gain change to undo yet.";
            case reset:
            default:
                return "Remove applied Dynamics gains and restore default Dynamics controls. Source audio stays unchanged.";
        }
    }

    switch (handleAt (geometry, p))
    {
        case 0:  return "Drag to set the target level of the quietest velocity layer.";
        case 1:  return "Drag to set the target level of the loudest velocity layer.";
        default: return "Points show layer levels; whiskers show round-robin spread. Red marks overlapping layers or another level warning.";
    }
}

bool cancelPendingDynamics (TanvoAudioProcessor& p)
{
    // Held across the test and the copy, so the settings cannot change in between for anyone who
    // respects the lock.
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    if (! p.dynamicsPending.load() || p.hitInProgress.load() || p.rebuildingImportedSamples.load())
        return false;

    p.pendingDynamics = p.appliedDynamics;
    p.dynamicsPending.exchange (false);
    // Preview ends together with the pending settings it was playing.
    p.dynamicsAudition.exchange (false);
    // The evaluation cache's key holds the revision but not the pending settings; without a new
    // revision a cached copy would go on showing the cancelled ones.
    p.touchLibraryRevision();
    return true;
}

// Evaluates directly, bypassing any cached copy, so an edit starts from the current settings. The
// lock is released on return, leaving callers free to call processor methods or
// cancelPendingDynamics, which locks again.
Evaluation Controller::evaluateNow() const
{
    Evaluation e;
    const std::lock_guard<std::mutex> guard (processor.libraryLock);
    processor.evaluateDynamics (e);
    return e;
}

void Controller::cycleCurve (const Evaluation& e)
{
    auto settings = e.settings;
    // Steps 0, 1, 2 and back to 0, which controlLabel shows as LINEAR, EXP, LOG.
    settings.curve = (settings.curve + 1) % 3;
    processor.setDynamicsSettings (settings);
}

// The first area that matches takes the press: the tuner's apply chip, the grip, the tabs, then
// the panel in view. A press on the grip is returned as unused, so the caller can still act on it.
PressResult Controller::mouseDown (juce::Point<float> p, const PanelContext& c, const Geometry& geometry)
{
    using Repaint = PressResult::Repaint;
    const auto q = truncated (p);

    if (! c.tunerApplyChip.isEmpty() && c.tunerApplyChip.contains (q))
    {
        processor.applyDynamics();
        return { true, Repaint::infoPanel, -1 };
    }

    if (inGrip (p, c))
        return {};

    for (int tab = 0; tab < 2; ++tab)
    {
        if (! c.tabBoxes[(size_t) tab].isEmpty() && c.tabBoxes[(size_t) tab].contains (q))
        {
            // A tab click stops the preview and any running drag, even when it hits the tab
            // already shown.
            processor.dynamicsAudition = false;
            dragKind = noDrag;
            return { true, Repaint::editor, tab };
        }
    }

    return c.dynamicsTab ? pressPanel (p, c, geometry) : pressCompactArea (p, c, geometry);
}

bool Controller::grabHandle (juce::Point<float> p, const Geometry& geometry) noexcept
{
    const auto h = handleAt (geometry, p);

    if (h < 0)
        return false;

    dragKind = h == 0 ? quietestTarget : loudestTarget;
    return true;
}

PressResult Controller::pressCompactArea (juce::Point<float> p, const PanelContext& c, const Geometry& geometry)
{
    PressResult result;

    if (! inCompactArea (p, c, geometry))
        return result;

    // From here the press counts as used, even if it changes nothing, so nothing underneath should
    // react to it.
    result.used = true;
    const auto e = processor.getDynamicsEvaluation();

    // Grabbing a handle returns without a repaint, since the settings change only with the first
    // drag.
    if (! e.valid || e.recording || grabHandle (p, geometry))
        return result;

    const auto& b = geometry.controlBoxes;
    const auto q = truncated (p);

    if (b[curveShape].contains (q))
        cycleCurve (e);
    else if (b[curveAmount].contains (q) || b[roundRobinAmount].contains (q))
    {
        dragKind = b[curveAmount].contains (q) ? curveAmountDrag : roundRobinAmountDrag;
        // Dragging at once makes a plain click set the slider to the pressed position. The drag
        // kind must be set first, because drag does nothing without one.
        drag (p, geometry);
    }
    else if (b[reset].contains (q))
        processor.resetDynamics();
    else
        return result;

    result.repaint = PressResult::Repaint::infoPanel;
    return result;
}

PressResult Controller::pressPanel (juce::Point<float> p, const PanelContext& c, const Geometry& geometry)
{
    PressResult result;
    const auto q = truncated (p);

    if (! c.panelBounds.contains (q))
        return result;

    result.used = true;
    const auto e = evaluateNow();

    // Handles are tested before the control boxes and win where they overlap.
    if (! e.valid || e.recording || grabHandle (p, geometry))
        return result;

    const auto& b = geometry.controlBoxes;
    int hit = -1;

    for (int control = 0; control < controlCount && hit < 0; ++control)
        if (b[(size_t) control].contains (q))
            hit = control;

    switch (hit)
    {
        case curveShape: cycleCurve (e); break;
        // A press always switches a running preview off, but switches it on only when nothing
        // clips.
        case preview:    processor.dynamicsAudition = ! processor.dynamicsAudition.load() && ! e.clipping; break;
        case curveAmount:
        case roundRobinAmount:
            dragKind = hit == curveAmount ? curveAmountDrag : roundRobinAmountDrag;
            drag (p, geometry);
            break;
        case apply:        processor.applyDynamics(); break;
        // One button, two actions: with pending changes it drops them, otherwise it undoes the
        // last applied ones. This matches the label chosen in controlLabel. The casts to void give
        // both branches one type.
        case cancelOrUndo: e.pending ? (void) cancelPendingDynamics (processor) : (void) processor.undoDynamics(); break;
        case reset:        processor.resetDynamics(); break;
        default:           return result;
    }

    result.repaint = PressResult::Repaint::editor;
    return result;
}

bool Controller::drag (juce::Point<float> p, const Geometry& geometry)
{
    if (dragKind == noDrag)
        return false;

    // Evaluated anew for each movement, so the other fields keep their current values and a
    // recording that starts during the drag blocks it. The drag kind is kept, so the drag goes on
    // once editing is possible again.
    const auto e = evaluateNow();

    if (! e.valid || e.recording)
        return false;

    auto settings = e.settings;

    // Targets follow y on the scale of the last paint, sliders follow x within their own box.
    if (dragKind == quietestTarget || dragKind == loudestTarget)
        settings = dragTarget (settings, dragKind, p.y, geometry.plotBounds, geometry.bottomDb, geometry.topDb);
    else
        settings = dragSlider (settings, dragKind, p.x,
                               geometry.controlBoxes[(size_t) (dragKind == curveAmountDrag ? curveAmount : roundRobinAmount)]);

    return processor.setDynamicsSettings (settings);
}
} // namespace tanvo::editor::infopanel::dynamics
