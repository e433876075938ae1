#pragma once

#include <functional>

#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/infopanel/WaveformViewModel.h"
#include "session/SlotSettings.h"
#include "session/Snapshots.h"

namespace tanvo::editor::infopanel
{
/** The times the waveform view shows of a cell's sample and its open draft; empty without audio. */
waveform::ViewTimes waveformTimes (const CellSlotAudio& audio, const SlotTailSettings& tail, int draftOffsetMs, bool draftPending);

/** The sample info panel's view state: the waveform view's mode and range, and its zoom and pan.
    What it reads of the cell and the drafts comes through the hooks the editor gives. */
class SampleInfoPanelController
{
public:
    struct Hooks
    {
        /** Re-reads the selected cell's snapshot when it may have changed. */
        std::function<void()> refreshCell;
        /** Whether the selected cell's snapshot has audio. */
        std::function<bool()> cellHasAudio;
        /** The times of the selected cell's sample and its draft (waveformTimes). */
        std::function<waveform::ViewTimes()> viewTimes;
    };

    explicit SampleInfoPanelController (Hooks hooksToUse) : hooks (std::move (hooksToUse)) {}

    //============================================================================== view range
    int getView() const noexcept { return view; }
    waveform::TimeRange getViewRange() const noexcept { return range; }
    /** The times of the selected cell's sample and its draft. */
    waveform::ViewTimes viewTimes() const { return hooks.viewTimes(); }
    /** The range that shows the whole sample and the draft. */
    waveform::TimeRange getFitRange() const;
    void setView (int newView) noexcept { view = newView; }
    /** A view saved with the project. */
    void restoreView (int savedView, waveform::TimeRange savedRange) noexcept;
    /** No sample: FIT over an empty range. */
    void clearView() noexcept;
    /** FIT: the whole sample and the draft, or an empty range without a playable sample. */
    void fitView (bool hasSample);
    /** The range a paint shows: FIT, A and T follow the sample and the draft, a free view stays, clamped. */
    waveform::TimeRange followView (const waveform::ViewTimes& times) noexcept;

    //============================================================================== zoom and pan (design units)
    /** Zooms by the factor (below 1 zooms in) around the pointer, over the waveform area; true when it did. */
    bool zoomAt (juce::Point<float> p, juce::Rectangle<float> area, double factor, bool waveformShown);
    /** Pans by a horizontal wheel delta; true when it did. */
    bool panBy (juce::Point<float> p, juce::Rectangle<float> area, double deltaX, bool waveformShown);
    /** A drag of the view begins at x. */
    void beginViewDrag (float x) noexcept;
    /** The view follows the pointer, the time under the press staying under it; true when it moved. */
    bool dragView (float x, float areaWidth);

private:
    void apply (const waveform::ViewChange& change) noexcept;

    Hooks hooks;
    int view = waveform::fitView;
    waveform::TimeRange range;
    float dragAnchorX = 0.0f;
    waveform::TimeRange dragAnchorRange;
};
} // namespace tanvo::editor::infopanel
