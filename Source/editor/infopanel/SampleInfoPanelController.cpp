/*
 * Turns presses, hovers, zooms and drags on the sample panel into a new visible time range or into
 * calls on the editor's hooks. Pointer positions are tested against the hit boxes and handle boxes
 * of the last paint, so a click follows what was drawn there. Zooming and panning take a range and
 * a view mode together from the waveform functions, while the attack and tail buttons set only the
 * mode and leave the range to followView. A waveform drag runs through pressWaveformArea,
 * dragWaveform and release, which share the drag kind and the anchor.
 */
#include "editor/infopanel/SampleInfoPanelController.h"

namespace tanvo::editor::infopanel
{
namespace
{
bool hits (juce::Rectangle<float> box, juce::Point<float> p)
{
    return ! box.isEmpty() && box.contains (p);
}
} // namespace

// Without audio or a positive sample rate the default times come back, which also keeps the
// divisions below from dividing by zero.
waveform::ViewTimes waveformTimes (const CellSlotAudio& a, const SlotTailSettings& tail, int draftOffsetMs, bool draftPending)
{
    waveform::ViewTimes t;

    if (! a.hasAudio || a.sampleRate <= 0.0)
        return t;

    const auto sr = a.sampleRate;
    t.shownStart = a.startOffsetSamples / sr;
    t.appliedOffset = a.appliedOffsetSamples / sr;
    // endSamples counts from the applied offset, so the offset is added to put the end on the
    // view's time line. At 48000 Hz an offset of 480 and an end of 24000 samples give 0.01 + 0.5 =
    // 0.51 s.
    t.sampleEnd = t.appliedOffset + a.endSamples / sr;
    t.draftOffset = draftOffsetMs / 1000.0;
    t.manual = tail.manual;
    // Only a manual tail has an end of its own to draft; otherwise the draft end coincides with
    // the applied one.
    t.draftEnd = tail.manual ? tail.endMs / 1000.0 : t.sampleEnd;
    t.fadeSeconds = a.fadeOutSamples / sr;
    t.draftFadeSeconds = tail.fadeMs / 1000.0;
    t.draftPending = draftPending;
    return t;
}

//============================================================================== view range
waveform::TimeRange SampleInfoPanelController::getFitRange() const
{
    return waveform::fitRange (hooks.viewTimes());
}

// Takes the saved values unchecked; fitting them to the current sample is left to the next
// followView.
void SampleInfoPanelController::restoreView (int savedView, waveform::TimeRange savedRange) noexcept
{
    view = savedView;
    range = savedRange;
}

void SampleInfoPanelController::clearView() noexcept
{
    view = waveform::fitView;
    range = {};
}

void SampleInfoPanelController::fitView (bool hasSample)
{
    view = waveform::fitView;
    range = hasSample ? getFitRange() : waveform::TimeRange {};
}

// The result is stored as well as returned, because later zooms, pans and handle drags start from
// the range that was last shown.
waveform::TimeRange SampleInfoPanelController::followView (const waveform::ViewTimes& times) noexcept
{
    range = waveform::computeViewRange (view, range, times);
    return range;
}

void SampleInfoPanelController::apply (const waveform::ViewChange& change) noexcept
{
    range = change.range;
    view = change.view;
}

//============================================================================== zoom and pan
bool SampleInfoPanelController::zoomAt (juce::Point<float> p, juce::Rectangle<float> area, double factor, bool waveformShown)
{
    if (! area.contains (p) || ! waveformShown)
        return false;

    // The snapshot is refreshed before the audio check, so the check and the fit range below see
    // the current cell.
    hooks.refreshCell();

    if (! hooks.cellHasAudio() || area.getWidth() <= 0.0f)
        return false;

    // The pointer's place across the area, from 0 at the left to 1 at the right, is the point the
    // zoom holds on to. With the area at x 100 and 400 wide, a pointer at 200 gives 0.25.
    const auto fraction = (double) ((p.x - area.getX()) / area.getWidth());
    apply (waveform::zoomAt (view, range, getFitRange(), factor, fraction));
    return true;
}

bool SampleInfoPanelController::panBy (juce::Point<float> p, juce::Rectangle<float> area, double deltaX, bool waveformShown)
{
    if (! area.contains (p) || ! waveformShown || ! hooks.cellHasAudio())
        return false;

    const auto fit = getFitRange();
    // A fitted view, or a range that is still empty, pans from the fresh fit range, since the
    // stored one may be out of date or have no span.
    const auto current = (view != waveform::fitView && range.start < range.end) ? range : fit;
    // The step grows with the visible span, so panning feels alike at each zoom. A delta of 0.1
    // over a 2 s span shifts the view by -0.14 s.
    apply (waveform::pan (current, -deltaX * current.span() * 0.7, fit));
    return true;
}

void SampleInfoPanelController::beginViewDrag (float x) noexcept
{
    dragAnchorX = x;
    dragAnchorRange = range;
}

bool SampleInfoPanelController::dragView (float x, float areaWidth)
{
    if (! hooks.cellHasAudio() || areaWidth <= 0.0f)
        return false;

    // Measured from the press and not from the previous move, so rounding and clamping don't add
    // up during the drag. Moving 100 to the right in an area 400 wide with a 2 s span shifts the
    // anchored range by -0.5 s.
    const auto shift = -(double) (x - dragAnchorX) * dragAnchorRange.span() / areaWidth;
    apply (waveform::pan (dragAnchorRange, shift, getFitRange()));
    return true;
}

//============================================================================== tabs, overlay, hover and presses
bool SampleInfoPanelController::hitsGrip (juce::Point<float> p) const noexcept
{
    return ! boxes.grip.isEmpty() && boxes.grip.expanded (4.0f).contains (p);
}

juce::Rectangle<float> SampleInfoPanelController::pointerAt (juce::Point<float> p) noexcept
{
    pointer = p;
    juce::Rectangle<float> changed; // getUnion leaves out an empty area

    if (const auto onGrip = hitsGrip (p); onGrip != gripHovered)
    {
        gripHovered = onGrip;
        changed = changed.getUnion (boxes.grip);
    }

    if (const auto control = controlAt (p); control != hoveredControl)
    {
        // Both areas are collected before hoveredControl is overwritten, since the control being
        // left has to be redrawn too. An index of -1 adds an empty area.
        changed = changed.getUnion (controlArea (hoveredControl)).getUnion (controlArea (control));
        hoveredControl = control;
    }

    return changed;
}

juce::Rectangle<float> SampleInfoPanelController::pointerLeft() noexcept
{
    // A point far outside every box clears the hover through the same path as a normal move, so
    // the areas that lose their light are reported.
    auto changed = pointerAt ({ -1.0e6f, -1.0e6f });

    if (pressedApplyButton != 0)
    {
        // The held button is read here before it is reset below; its area must be returned or it
        // would stay drawn as pressed.
        changed = changed.getUnion (controlArea (pressedApplyButton == 1 ? applyCellButton : applyAllButton));
    }

    pressedApplyButton = 0;
    return changed;
}

int SampleInfoPanelController::controlAt (juce::Point<float> p) const noexcept
{
    for (int c = 0; c < controlCount; ++c)
        if (const auto& box = boxes.controls[(size_t) c]; ! box.isEmpty() && box.contains (p))
            return c;

    return -1;
}

juce::Rectangle<float> SampleInfoPanelController::controlArea (int control) const noexcept
{
    if (control < 0 || control >= controlCount || boxes.controls[(size_t) control].isEmpty())
        return {};

    // The outline is stroked across the box's edge.
    return boxes.controls[(size_t) control].expanded (1.0f);
}

bool SampleInfoPanelController::pressControl (juce::Point<float> p, int clickCount)
{
    // The second group is tried only when the first did not use the press, so one press triggers
    // at most one of them.
    return pressDraftControl (p) || pressViewControl (p, clickCount);
}

bool SampleInfoPanelController::pressDraftControl (juce::Point<float> p)
{
    const auto& b = boxes;

    if (hits (b.offsetBox, p)) { hooks.run (PanelAction::offsetEntry); return true; }
    if (hits (b.endBox, p))    { hooks.run (PanelAction::endEntry); return true; }
    if (hits (b.fadeBox, p))   { hooks.run (PanelAction::fadeEntry); return true; }

    if (hits (b.controls[autoTrimButton], p))
    {
        hooks.run (PanelAction::autoTrim);
        return true;
    }

    if (hits (b.controls[undoButton], p))
    {
        hooks.run (PanelAction::undoAutoTrim);
        return true;
    }

    // Without a pending draft, this button and the two APPLY buttons don't use the press, and the
    // call ends up returning false.
    if (hits (b.controls[cancelButton], p) && hooks.draftPending())
    {
        hooks.run (PanelAction::cancelDraft);
        return true;
    }

    for (auto [control, all] : { std::pair { applyCellButton, false }, std::pair { applyAllButton, true } })
        if (hits (b.controls[(size_t) control], p) && hooks.draftPending())
        {
            // The pressed look is set and its repaint requested before the action runs; release or
            // pointerLeft takes it away again.
            pressedApplyButton = all ? 2 : 1;
            hooks.repaintPanel();
            hooks.run (all ? PanelAction::applyAll : PanelAction::applyCell);
            return true;
        }

    return false;
}

bool SampleInfoPanelController::pressViewControl (juce::Point<float> p, int clickCount)
{
    const auto& b = boxes;

    if (hits (b.controls[overlayButton], p))
    {
        // Switching on needs at least two slots with audio to lay over each other; switching off
        // works with any number.
        overlay = ! overlay && hooks.slotsWithAudio() >= 2;
        hooks.repaintPanel();
        return true;
    }

    if (hits (b.controls[polarityButton], p))
    {
        hooks.run (PanelAction::polarity);
        return true;
    }

    if (hits (b.controls[attackButton], p) || hits (b.controls[tailButton], p))
    {
        // Only the mode changes here. The range still holds the old view until followView computes
        // the new one.
        view = hits (b.controls[attackButton], p) ? waveform::attackView : waveform::tailView;
        hooks.repaintPanel();
        return true;
    }

    // A double click on the waveform area does the same as the FIT button.
    if (hits (b.controls[fitButton], p) || (clickCount > 1 && hits (b.waveformArea, p)))
    {
        hooks.run (PanelAction::fit);
        hooks.repaintPanel();
        return true;
    }

    if (hits (b.controls[manualButton], p))
    {
        hooks.run (PanelAction::manualEnd);
        hooks.repaintPanel();
        return true;
    }

    if (hits (b.controls[curveButton], p))
    {
        hooks.run (PanelAction::fadeCurve);
        hooks.repaintPanel();
        return true;
    }

    return false;
}

//============================================================================== waveform drags
void SampleInfoPanelController::pressWaveformArea (juce::Point<float> p)
{
    // The handles are thin: a margin makes them easier to take.
    const auto near = [p] (juce::Rectangle<float> box) { return ! box.isEmpty() && box.expanded (4.0f).contains (p); };

    // Handles can overlap, so the order decides: offset wins over end, end over fade, and the view
    // is dragged only when no handle is near.
    if (near (handles.offset))
    {
        // Only the lead slot's OFFSET moves; the press is taken either way.
        if (hooks.isLeadSlot())
            drag = WaveformDrag::offset;

        return;
    }

    if (near (handles.end))
    {
        // When there is no draft to drag, the press is still used up, so it doesn't turn into a
        // drag of the view.
        if (hooks.beginEndDrag())
            drag = WaveformDrag::end;

        return;
    }

    if (near (handles.fade))
    {
        drag = WaveformDrag::fade;
        return;
    }

    drag = WaveformDrag::view;
    beginViewDrag (p.x);
}

SampleInfoPanelController::DragResult SampleInfoPanelController::dragWaveform (juce::Point<float> p)
{
    const auto area = boxes.waveformArea;

    if (drag == WaveformDrag::none)
        return DragResult::none;

    // A drag that can't move for now stays alive and reports held, so it can go on once there is
    // audio and a width again.
    if (! hooks.cellHasAudio() || area.getWidth() <= 0.0f)
        return DragResult::held;

    if (drag == WaveformDrag::view)
    {
        dragView (p.x, area.getWidth());
        return DragResult::moved;
    }

    // Handles go by the pointer's absolute position in the visible range, unlike the view, which
    // moves relative to its anchor.
    hooks.dragHandle (drag, waveform::pointerMilliseconds (p.x, area.getX(), area.getWidth(), range));
    return DragResult::moved;
}

bool SampleInfoPanelController::release() noexcept
{
    if (drag == WaveformDrag::none && pressedApplyButton == 0)
        return false;

    drag = WaveformDrag::none;
    pressedApplyButton = 0;
    return true;
}

// The waveform is not laid out on the other tab, so a drag left running would have nothing to
// follow.
void SampleInfoPanelController::selectTab (bool dynamics) noexcept
{
    dynamicsTab = dynamics;
    drag = WaveformDrag::none;
}
} // namespace tanvo::editor::infopanel
