#include "editor/infopanel/SampleInfoPanelController.h"

namespace tanvo::editor::infopanel
{
waveform::ViewTimes waveformTimes (const CellSlotAudio& a, const SlotTailSettings& tail, int draftOffsetMs, bool draftPending)
{
    waveform::ViewTimes t;

    if (! a.hasAudio || a.sampleRate <= 0.0)
        return t;

    const auto sr = a.sampleRate;
    t.shownStart = a.startOffsetSamples / sr;
    t.appliedOffset = a.appliedOffsetSamples / sr;
    t.sampleEnd = t.appliedOffset + a.endSamples / sr;
    t.draftOffset = draftOffsetMs / 1000.0;
    t.manual = tail.manual;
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

    hooks.refreshCell();

    if (! hooks.cellHasAudio() || area.getWidth() <= 0.0f)
        return false;

    const auto fraction = (double) ((p.x - area.getX()) / area.getWidth());
    apply (waveform::zoomAt (view, range, getFitRange(), factor, fraction));
    return true;
}

bool SampleInfoPanelController::panBy (juce::Point<float> p, juce::Rectangle<float> area, double deltaX, bool waveformShown)
{
    if (! area.contains (p) || ! waveformShown || ! hooks.cellHasAudio())
        return false;

    const auto fit = getFitRange();
    const auto current = (view != waveform::fitView && range.start < range.end) ? range : fit;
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

    const auto shift = -(double) (x - dragAnchorX) * dragAnchorRange.span() / areaWidth;
    apply (waveform::pan (dragAnchorRange, shift, getFitRange()));
    return true;
}
} // namespace tanvo::editor::infopanel
