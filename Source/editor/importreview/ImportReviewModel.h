#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <deque>
#include <vector>

#include "session/ImportRecords.h"

namespace tanvo::editor::importreview
{
/** A cell of the reviewed layout: a velocity column and a round-robin row, (-1, -1) for none. */
struct ReviewCell
{
    int column = -1, row = -1;

    bool isValid() const noexcept { return column >= 0 && row >= 0; }
    bool operator== (const ReviewCell& other) const noexcept { return column == other.column && row == other.row; }
    bool operator!= (const ReviewCell& other) const noexcept { return ! operator== (other); }
};

/** The import review's state and editing rules, without a display: the analysis copy under
    review, the hit selection, exclusion, the layout size, normalisation, moves of hits between
    cells with their undo, the visible part of the lead stem, and the texts and enablement that
    the component shows. Message thread only. */
class ImportReviewModel
{
public:
    using Analysis = tanvo::OfflineImportAnalysis;
    using Hit = tanvo::ImportHit;
    static constexpr int undoLimit = 32;

    explicit ImportReviewModel (Analysis analysisToReview);

    const Analysis& getAnalysis() const noexcept { return analysis; }
    int getHitCount() const noexcept { return (int) analysis.hits.size(); }
    bool isValidHit (int hit) const noexcept { return hit >= 0 && hit < getHitCount(); }
    const Hit& getHit (int hit) const { return analysis.hits[(size_t) hit]; }
    ReviewCell cellOf (int hit) const { return { getHit (hit).velocityColumn, getHit (hit).roundRobinRow }; }
    int getColumns() const noexcept { return analysis.velocityColumns; }
    int getRows() const noexcept { return analysis.roundRobinRows; }
    bool isIncluded (int hit) const { return isValidHit (hit) && getHit (hit).included; }
    bool isExcluded (int hit) const { return isValidHit (hit) && getHit (hit).excludedByUser; }

    int countIncluded() const noexcept;
    int countAvailable() const noexcept;
    int countExtra() const noexcept;

    //============================================================================== selection
    const std::vector<int>& getSelection() const noexcept { return selection; }
    int getPrimaryHit() const noexcept { return primaryHit; }
    int getAnchorHit() const noexcept { return anchorHit; }
    bool hasPrimaryHit() const noexcept { return isValidHit (primaryHit); }

    bool isHitSelected (int hit) const;
    void addHitToSelection (int hit);
    /** Adds the hit (when not selected yet) and makes it the primary hit. */
    void addHitAsPrimary (int hit);
    void selectOnlyHit (int hit);
    void toggleHitSelection (int hit);
    /** Shift-click in the waveform: the hits between the primary hit's time and the clicked one's. */
    void selectHitsInTimeRange (int clickedHit, bool additive);
    /** The included hits in the block of cells spanned by a and b, onto the base selection, the
        current one (additive) or nothing. */
    void selectHitsInCellRange (ReviewCell a, ReviewCell b, bool additive, const std::vector<int>* base);
    /** Replaces the selection (in the given order; invalid and repeated entries are skipped); the
        last entry becomes the primary hit, none when empty. */
    void setSelection (const std::vector<int>& hits);
    void clearSelection();
    /** After a press on a selected hit in the matrix: only included hits can be dragged. */
    void keepIncludedHitsSelected();
    void setAnchorAndPrimary (int hit);
    /** The first included hit (lowest index) in the cell, or -1. */
    int findHitInCell (ReviewCell cell) const;
    /** The hit that a click at this time in the waveform names: the latest one starting at or
        before it (lowest index among equals), else the earliest. -1 without hits. */
    int findHitAtTime (double seconds) const;
    /** Hit indices in time order, equal times in index order. */
    std::vector<int> hitsInTimeOrder() const;

    //============================================================================== layout and normalisation
    /** EXCLUDE SELECTED / RESTORE SELECTED, then AUTO. */
    void toggleExclusionOfSelection();
    /** AUTO: the layout chosen again for the available hits. */
    void autoLayout();
    void stepLayoutSize (int columnStep, int rowStep);
    void setNormalizationAmountPercent (double percent);
    void setNormalizationTargetDb (double dB);
    bool isNormalizing() const noexcept { return analysis.normalizeVelocityLayers; }
    float getColumnGainDb (int column) const noexcept;

    //============================================================================== moves and undo
    bool hasCellConflict() const;
    /** The assignment that moving the selection by the offset would make; false when refused, and
        then the proposal is every hit's own cell. */
    bool proposeSelectionMove (int columnStep, int rowStep, std::vector<ReviewCell>& proposal) const;
    /** Applies a valid proposal as one undo step. */
    void commitMoveProposal (const std::vector<ReviewCell>& proposal);
    /** Restores the newest undo step; false when there is none. */
    bool undoAssignment();
    size_t getUndoDepth() const noexcept { return undoHistory.size(); }

    //============================================================================== audition
    bool auditionEnabled = false;
    bool canAudition() const noexcept;

    //============================================================================== view of the lead stem
    const tanvo::StemOverview* getLeadOverview() const noexcept;
    /** L: the lead overview's length, at least 1 ms. */
    double getLength() const noexcept;
    double getViewStart() const noexcept { return viewStart; }
    double getViewEnd() const noexcept { return viewEnd; }
    double getViewSpan() const noexcept { return juce::jmax (viewEnd - viewStart, 0.001); }
    double getMinimumViewSpan() const noexcept;
    double getZoomAnchor (double fallbackSeconds) const noexcept;
    void zoomView (double factor, double anchorSeconds);
    void fitView() noexcept;
    /** Shift+wheel: moves the view by d x 0.35 of its span (positive d moves towards the start). */
    void panView (double delta) noexcept;

    //============================================================================== what the component shows
    struct ControlState
    {
        bool exclude = false, autoLayout = true, velocityDown = false, velocityUp = false, rowsDown = false, rowsUp = false;
        bool zoomIn = false, zoomOut = false, fit = false, audition = false, target = false, confirm = false;
        juce::String excludeText;
    };

    /** Drops invalid selection entries, then computes the controls' enablement and texts. */
    ControlState refreshControls();

    static juce::String confidenceWord (float confidence);
    juce::String getSummaryText() const;
    /** Empty while the layout is complete and free of conflicts. */
    juce::String getHeaderStatusText() const;
    /** The primary hit's three information lines (the third empty unless it is normalised). */
    std::array<juce::String, 3> getHitInfoLines() const;
    /** The hit's level as its cell shows it: with normalisation, plus its column's gain. */
    juce::String formatNormalizedPeak (int hit, int column) const;

private:
    struct Snapshot
    {
        std::vector<ReviewCell> cells;
        std::vector<bool> manual;
    };

    bool buildMoveProposal (int columnStep, int rowStep, std::vector<ReviewCell>& proposal) const;
    void afterLayoutChange();
    void pruneSelection();

    Analysis analysis;
    std::vector<int> selection;
    int primaryHit = -1, anchorHit = 0;
    double viewStart = 0.0, viewEnd = 0.001;
    std::deque<Snapshot> undoHistory;
};
} // namespace tanvo::editor::importreview
