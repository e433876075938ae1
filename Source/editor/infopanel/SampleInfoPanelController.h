#pragma once

#include <functional>

#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/infopanel/WaveformViewModel.h"
#include "editor/infopanel/WaveformViewPainter.h"
#include "session/SlotSettings.h"
#include "session/Snapshots.h"

namespace tanvo::editor::infopanel
{
/** The times the waveform view shows of a cell's sample and its open draft; empty without audio. */
waveform::ViewTimes waveformTimes (const CellSlotAudio& audio, const SlotTailSettings& tail, int draftOffsetMs, bool draftPending);

/** What a press on the WAVEFORM tab's boxes and buttons asks of the editor. */
enum class PanelAction
{
    offsetEntry, endEntry, fadeEntry, autoTrim, undoAutoTrim, cancelDraft, applyCell, applyAll, polarity, fit, manualEnd, fadeCurve
};

/** What a drag begun on the waveform area moves: the view, or one of the handles. */
enum class WaveformDrag
{
    none, view, offset, end, fade
};

/** The sample info panel's view state: the waveform view's mode and range, its zoom and pan, the
    shown tab, the overlay, the grip's hover and the pressed APPLY button, and the hit boxes the
    last paint left. What it reads of the cell and the drafts, and what a press asks of the
    editor, goes through the hooks the editor gives. */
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
        /** Whether the selected cell has an unapplied draft. */
        std::function<bool()> draftPending;
        /** How many slots of the selected cell's snapshot hold audio. */
        std::function<int()> slotsWithAudio;
        /** Does what a press on a box or button asks. */
        std::function<void (PanelAction)> run;
        /** Repaints the panel and its edge. */
        std::function<void()> repaintPanel;
        /** Whether the selected slot is the lead slot, whose OFFSET handle moves. */
        std::function<bool()> isLeadSlot;
        /** Readies the draft for a drag of the END handle; false when there is no draft to drag. */
        std::function<bool()> beginEndDrag;
        /** A handle moved to the time in milliseconds. */
        std::function<void (WaveformDrag, int)> dragHandle;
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

    //============================================================================== expansion and the typed value entry
    bool isExpanded() const noexcept { return expanded; }
    void setExpanded (bool on) noexcept { expanded = on; }
    void toggleExpanded() noexcept { expanded = ! expanded; }
    /** 0, or the typed entry open over its box: 1 OFFSET, 2 END, 3 FADE. */
    int getValueEntryField() const noexcept { return entryField; }
    /** The slot the open entry edits (the selected one when it opened); -1 without an entry. */
    int getValueEntrySlot() const noexcept { return entrySlot; }
    void openValueEntry (int field, int slot) noexcept
    {
        entryField = field;
        entrySlot = slot;
    }
    void closeValueEntry() noexcept
    {
        entryField = 0;
        entrySlot = -1;
    }

    //============================================================================== tabs, overlay, hover and presses
    bool isDynamicsTabShown() const noexcept { return dynamicsTab; }
    void showDynamicsTab (bool shown) noexcept { dynamicsTab = shown; }
    bool isOverlayOn() const noexcept { return overlay; }
    void setOverlay (bool on) noexcept { overlay = on; }
    bool isGripHovered() const noexcept { return gripHovered; }
    /** 0, or the APPLY button held down: 1 APPLY CELL, 2 APPLY ALL. */
    int getPressedApplyButton() const noexcept { return pressedApplyButton; }
    void releaseApplyButton() noexcept { pressedApplyButton = 0; }

    /** Whether p is on the grip, with a margin for a thin target. */
    bool hitsGrip (juce::Point<float> p) const noexcept;
    /** The pointer moved to p: the grip and the control under it light. Returns the design area
        whose look changed (the grip, the controls left and entered), empty when none did. */
    juce::Rectangle<float> pointerAt (juce::Point<float> p) noexcept;
    /** The pointer left the editor: no hover, no button held; the area whose look changed. */
    juce::Rectangle<float> pointerLeft() noexcept;
    /** Where the pointer is, for the hover looks of the paint; far outside while it is away. */
    juce::Point<float> getPointer() const noexcept { return pointer; }
    /** A press on the WAVEFORM tab's value boxes and buttons (not the waveform area itself); true
        when one of them used it. */
    bool pressControl (juce::Point<float> p, int clickCount);

    //============================================================================== waveform drags
    WaveformDrag getDrag() const noexcept { return drag; }
    /** A press on the waveform area begins a drag of the handle under it, or of the view. */
    void pressWaveformArea (juce::Point<float> p);
    enum class DragResult { none, held, moved };
    /** The drag follows the pointer: none without a drag, held when it could not move. */
    DragResult dragWaveform (juce::Point<float> p);
    /** Ends a drag and lets go of the APPLY button; true when either was held. */
    bool release() noexcept;
    /** A switch of tab drops a drag. */
    void selectTab (bool dynamics) noexcept;

    /** Filled by the paints; an empty box never hits. */
    HitBoxes& getHitBoxes() noexcept { return boxes; }
    const HitBoxes& getHitBoxes() const noexcept { return boxes; }
    waveform::HandleBoxes& getHandleBoxes() noexcept { return handles; }
    const waveform::HandleBoxes& getHandleBoxes() const noexcept { return handles; }

private:
    bool pressDraftControl (juce::Point<float> p);
    /** The control whose box holds p, or -1. */
    int controlAt (juce::Point<float> p) const noexcept;
    /** The area a control's look takes, its outline included; empty for -1. */
    juce::Rectangle<float> controlArea (int control) const noexcept;
    bool pressViewControl (juce::Point<float> p, int clickCount);
    void apply (const waveform::ViewChange& change) noexcept;

    Hooks hooks;
    int view = waveform::fitView;
    waveform::TimeRange range;
    float dragAnchorX = 0.0f;
    waveform::TimeRange dragAnchorRange;
    bool overlay = false, dynamicsTab = false, gripHovered = false, expanded = false;
    int entryField = 0, entrySlot = -1;
    int pressedApplyButton = 0;
    int hoveredControl = -1;
    juce::Point<float> pointer { -1.0e6f, -1.0e6f };
    WaveformDrag drag = WaveformDrag::none;
    HitBoxes boxes;
    waveform::HandleBoxes handles;
};
} // namespace tanvo::editor::infopanel
