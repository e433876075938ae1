/*
 * Drives ImportReviewModel without a window: detected hits sit in a grid of velocity columns and
 * round-robin rows, and the tests select, move, exclude and normalise them and zoom the waveform
 * view. The selection is the shared input, since moves, exclusion, the info lines and the zoom
 * anchor work from it or from its primary hit. A move takes two calls, a proposal and then a
 * commit that can be undone, while exclusion and layout changes refit the grid and clear the undo
 * steps. refreshControls and the text getters turn the resulting state into button states and
 * labels.
 */
#include <gtest/gtest.h>

#include "ImportReviewSupport.h"
#include "editor/importreview/ImportReviewModel.h"

using tanvo::editor::importreview::ImportReviewModel;
using tanvo::editor::importreview::ReviewCell;
using tanvo::test::makeReviewAnalysis;

namespace
{
// Collects the cell of every hit in index order, extras included, so that two states of a model
// can be compared with one EXPECT_EQ.
std::vector<ReviewCell> cellsOf (const ImportReviewModel& m)
{
    std::vector<ReviewCell> cells;

    for (int i = 0; i < m.getHitCount(); ++i)
        cells.push_back (m.cellOf (i));

    return cells;
}

// Asks for the selection to be moved by dc columns and dr rows. The model is const here and stays
// unchanged until commitMoveProposal gets the result. The proposal holds one cell per hit and is
// filled even when the move is refused.
bool propose (const ImportReviewModel& m, int dc, int dr, std::vector<ReviewCell>& proposal)
{
    return m.proposeSelectionMove (dc, dr, proposal);
}
} // namespace

TEST (ImportReviewModel, StartsWithTheFirstHitSelectedAndNormalisationOffAtZero)
{
    // An analysis without hits is a valid input. Length and view span then stay at 0.001 instead
    // of 0, and confirm is off because no hit can fill the one cell the layout has at least.
    TanvoAudioProcessor::OfflineImportAnalysis none;
    ImportReviewModel empty (none);
    EXPECT_TRUE (empty.getSelection().empty());
    EXPECT_EQ (empty.getPrimaryHit(), -1);
    const auto state = empty.refreshControls();
    EXPECT_FALSE (state.exclude);
    EXPECT_FALSE (state.audition);
    EXPECT_FALSE (state.confirm) << "V x R is at least 1";
    EXPECT_EQ (empty.getLength(), 0.001);
    EXPECT_EQ (empty.getMinimumViewSpan(), 0.001);

    auto analysis = makeReviewAnalysis (2, 2);
    // The switch and the amount disagree on purpose: off, but at full strength. The constructor
    // settles this by setting the amount to 0, so the amount alone tells whether normalisation is
    // on.
    analysis.normalizeVelocityLayers = false;
    analysis.normalizationAmount = 1.0f;
    ImportReviewModel m (analysis);
    EXPECT_EQ (m.getSelection(), std::vector<int> { 0 });
    EXPECT_EQ (m.getPrimaryHit(), 0);
    EXPECT_EQ (m.getAnalysis().normalizationAmount, 0.0f);
    EXPECT_EQ (m.getViewStart(), 0.0);
    EXPECT_EQ (m.getViewEnd(), 3.0);
    EXPECT_TRUE (m.refreshControls().confirm);
}

TEST (ImportReviewModel, SelectionRules)
{
    // 3 x 2 layout (hits 0..5 at 0.5 s steps from 0.5 s) and two extras (6, 7).
    ImportReviewModel m (makeReviewAnalysis (3, 2, 2));

    // Hits are numbered row by row, so hit 5 is column 2 of row 1. Hit 0 starts out selected;
    // toggling 3 adds it and makes it both primary and anchor.
    m.toggleHitSelection (3);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 0, 3 }));
    EXPECT_EQ (m.getPrimaryHit(), 3);
    EXPECT_EQ (m.getAnchorHit(), 3);
    m.toggleHitSelection (3);
    EXPECT_EQ (m.getSelection(), std::vector<int> { 0 });
    EXPECT_EQ (m.getPrimaryHit(), 0) << "the last hit left";
    EXPECT_EQ (m.getAnchorHit(), 3) << "the anchor stays";
    m.toggleHitSelection (0);
    EXPECT_EQ (m.getPrimaryHit(), -1);
    // There are 8 hits, so 42 is out of range and is ignored instead of being stored in the
    // selection.
    m.addHitToSelection (42);
    EXPECT_TRUE (m.getSelection().empty());

    // Time range from the primary hit to the clicked one, replacing or adding.
    m.selectOnlyHit (5);
    // The primary hit 5 is at 3.0 s and the clicked hit 2 at 1.5 s, so the range also works
    // backwards. The clicked hit becomes the primary one.
    m.selectHitsInTimeRange (2, false);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_EQ (m.getPrimaryHit(), 2);
    m.selectOnlyHit (7);
    // The range covers 6 and 7, but 7 is already selected. Adding appends just the new hit and
    // keeps the earlier order, without duplicates.
    m.selectHitsInTimeRange (6, true);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 7, 6 }));

    // Cell blocks take included hits only, in index order, onto a base or the current selection.
    m.selectHitsInCellRange ({ 1, 1 }, { 0, 0 }, false, nullptr);
    // The corners were given in reverse and are put in order first: columns 0 to 1 and rows 0 to 1
    // hold hits 0, 1, 3 and 4. The last hit added becomes primary.
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 0, 1, 3, 4 }));
    EXPECT_EQ (m.getPrimaryHit(), 4);
    const std::vector<int> base { 7 };
    // With a base, the result is the base followed by the block, here 7 and then 2 and 5. The
    // selection from the previous call is dropped.
    m.selectHitsInCellRange ({ 2, 0 }, { 2, 1 }, false, &base);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 7, 2, 5 }));
    m.selectHitsInCellRange ({ 0, 0 }, { 0, 0 }, true, nullptr);
    EXPECT_EQ (m.getSelection(), (std::vector<int> { 7, 2, 5, 0 }));
    const std::vector<int> nothing;
    // These cells lie outside the 3 x 2 layout, so no hit is found. The empty base leaves nothing
    // selected, and the primary hit goes back to -1.
    m.selectHitsInCellRange ({ 5, 5 }, { 6, 6 }, false, &nothing);
    EXPECT_TRUE (m.getSelection().empty());
    EXPECT_EQ (m.getPrimaryHit(), -1);

    EXPECT_EQ (m.findHitInCell ({ 2, 1 }), 5);
    EXPECT_EQ (m.findHitInCell ({ 0, 2 }), -1);
    EXPECT_EQ (m.findHitAtTime (0.1), 0) << "before every hit: the earliest";
    EXPECT_EQ (m.findHitAtTime (1.2), 1);
    // 1.5 s is exactly where hit 2 starts, and that hit is found, not the one before it. Times
    // past the last hit give the last one.
    EXPECT_EQ (m.findHitAtTime (1.5), 2);
    EXPECT_EQ (m.findHitAtTime (99.0), 7);
}

TEST (ImportReviewModel, ExclusionRefitsAndRestoreBringsHitsBack)
{
    ImportReviewModel m (makeReviewAnalysis (2, 2));
    m.selectHitsInCellRange ({ 0, 0 }, { 1, 1 }, false, nullptr);
    m.toggleExclusionOfSelection();

    // With no hit left there is nothing to fit, so the layout keeps its 2 x 2 size and the status
    // counts its four empty cells.
    EXPECT_EQ (m.countIncluded(), 0);
    EXPECT_EQ (m.countAvailable(), 0);
    EXPECT_EQ (m.getColumns(), 2);
    EXPECT_EQ (m.getRows(), 2);
    auto state = m.refreshControls();
    EXPECT_EQ (state.excludeText, "RESTORE\nSELECTED");
    EXPECT_FALSE (state.confirm);
    EXPECT_EQ (m.getHeaderStatusText(), "INCOMPLETE MATRIX: 4");

    // The selection survives the exclusion, so the same call on the same four hits now restores
    // them.
    m.toggleExclusionOfSelection();
    EXPECT_EQ (m.countAvailable(), 4);
    // The refit may pick another shape for the four hits, so the check is that the layout is full
    // and not that it is 2 x 2 again.
    EXPECT_EQ (m.countIncluded(), m.getColumns() * m.getRows());
    EXPECT_TRUE (m.refreshControls().confirm);
    EXPECT_EQ (m.getHeaderStatusText(), "");

    // A mix of excluded and included hits is excluded as a whole; only excluded hits alone restore.
    m.selectOnlyHit (0);
    m.toggleExclusionOfSelection();
    EXPECT_TRUE (m.isExcluded (0));
    EXPECT_EQ (m.refreshControls().excludeText, "RESTORE\nSELECTED");
    m.addHitToSelection (1);
    EXPECT_EQ (m.refreshControls().excludeText, "EXCLUDE\nSELECTED");
    m.toggleExclusionOfSelection();
    EXPECT_TRUE (m.isExcluded (0));
    EXPECT_TRUE (m.isExcluded (1));
    EXPECT_FALSE (m.getHit (1).included);
    // Hits 2 and 3 are left, and the refit has to give a layout that they fill completely,
    // whatever its shape.
    EXPECT_EQ (m.countIncluded(), m.getColumns() * m.getRows());
}

TEST (ImportReviewModel, LayoutSizeButtonsNeedEnoughAvailableHits)
{
    struct Case
    {
        // extra is the number of hits beyond columns x rows. The four flags are the expected
        // states of the buttons that remove or add a column or a row.
        int columns, rows, extra;
        bool velocityDown, velocityUp, rowsDown, rowsUp;
    };

    // A button is on when the size it leads to is at least 1 and can be filled. The 12 x 1 case
    // has 32 hits, enough for 13 columns, yet velocityUp is off: 12 columns is the limit. A second
    // row needs 24 hits and is allowed.
    const Case cases[] = {
        { 4, 3, 3, true, true, true, false },   // 15 available: 5 x 3 fits, 4 x 4 does not
        { 4, 3, 2, true, false, true, false },  // 14
        { 4, 3, 4, true, true, true, true },    // 16
        { 12, 1, 20, true, false, false, true },
        { 1, 12, 0, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        ImportReviewModel m (makeReviewAnalysis (c.columns, c.rows, c.extra));
        const auto state = m.refreshControls();
        const auto label = juce::String (c.columns) + "x" + juce::String (c.rows) + "+" + juce::String (c.extra);
        EXPECT_EQ (state.velocityDown, c.velocityDown) << label;
        EXPECT_EQ (state.velocityUp, c.velocityUp) << label;
        EXPECT_EQ (state.rowsDown, c.rowsDown) << label;
        EXPECT_EQ (state.rowsUp, c.rowsUp) << label;
    }

    ImportReviewModel m (makeReviewAnalysis (4, 3, 3));
    // The fifth column needs 5 x 3 = 15 hits, so the three extras are drawn into the layout and
    // none is left over.
    m.stepLayoutSize (1, 0);
    EXPECT_EQ (m.getColumns(), 5);
    EXPECT_EQ (m.getRows(), 3);
    EXPECT_EQ (m.countIncluded(), 15);
    EXPECT_EQ (m.countExtra(), 0);
    EXPECT_TRUE (m.refreshControls().confirm);
}

TEST (ImportReviewModel, VelMinusRefitsTheLayersWhicheverHitIsSelected)
{
    // The layers are fitted again to the levels: the one closest to its neighbours gives way,
    // wherever the selection is.
    const std::vector<float> kept { -22.1f, -12.5f, -5.2f, -3.0f, -1.3f };

    for (const auto selected : { ReviewCell { 0, 0 }, ReviewCell { 2, 2 }, ReviewCell { 5, 5 } })
    {
        // Each selection gets its own model, because the step below changes the layout for good.
        ImportReviewModel m (tanvo::test::makeSixDynamicsReview());
        const auto hit = m.findHitInCell (selected);
        m.selectOnlyHit (hit);
        SCOPED_TRACE ("V" + juce::String (selected.column + 1) + "/RR" + juce::String (selected.row + 1) + " selected");

        m.stepLayoutSize (-1, 0);
        ASSERT_EQ (m.getColumns(), 5);
        ASSERT_EQ (m.getRows(), 6);
        EXPECT_TRUE (m.refreshControls().confirm);
        // The selection is held as hit indices, so the refit leaves it on the same hit even if
        // that hit's cell changes.
        EXPECT_EQ (m.getSelection(), std::vector<int> { hit });

        for (int column = 0; column < 5; ++column)
            for (int row = 0; row < 6; ++row)
            {
                // Every cell must be filled, and each column must hold hits of one level, from
                // quiet to loud. Levels can be compared exactly because the refit moves hits
                // without changing their peaks.
                const auto inCell = m.findHitInCell ({ column, row });
                ASSERT_GE (inCell, 0);
                EXPECT_EQ (m.getHit (inCell).peakDb, kept[(size_t) column]) << column << "/" << row;
            }

        // The whole -8.1 dB layer becomes extra while every other hit stays included, so the step
        // removes a complete layer and not single hits from several.
        for (int i = 0; i < m.getHitCount(); ++i)
            EXPECT_EQ (m.isIncluded (i), m.getHit (i).peakDb != -8.1f) << "hit " << i;
    }
}

TEST (ImportReviewModel, MovesExchangeAssignmentsOrAreRefusedAsAWhole)
{
    ImportReviewModel m (makeReviewAnalysis (3, 2, 1));
    std::vector<ReviewCell> proposal;

    // One hit onto an occupied cell: the two exchange.
    m.selectOnlyHit (0);
    ASSERT_TRUE (propose (m, 1, 0, proposal));
    EXPECT_EQ (proposal[0], (ReviewCell { 1, 0 }));
    EXPECT_EQ (proposal[1], (ReviewCell { 0, 0 }));
    EXPECT_EQ (proposal[2], (ReviewCell { 2, 0 }));

    // A 2 x 1 block one column right: the hit of the target column outside the block takes the freed cell.
    m.setSelection ({ 0, 1 });
    // The first proposal was not committed, so this one starts from the original cells. Hits 0 and
    // 1 move to columns 1 and 2; hit 2 is pushed out of column 2 and takes column 0, which the
    // block leaves free.
    ASSERT_TRUE (propose (m, 1, 0, proposal));
    EXPECT_EQ (proposal[0], (ReviewCell { 1, 0 }));
    EXPECT_EQ (proposal[1], (ReviewCell { 2, 0 }));
    EXPECT_EQ (proposal[2], (ReviewCell { 0, 0 }));
    EXPECT_EQ (proposal[3], (ReviewCell { 0, 1 }));

    m.commitMoveProposal (proposal);
    EXPECT_EQ (m.cellOf (2), (ReviewCell { 0, 0 }));
    // The manual flag marks the hits whose cell the commit changed. Hit 2 gets it although it was
    // not selected, while hit 3 kept its cell and does not.
    EXPECT_TRUE (m.getHit (0).manualAssignment);
    EXPECT_TRUE (m.getHit (2).manualAssignment);
    EXPECT_FALSE (m.getHit (3).manualAssignment);
    EXPECT_EQ (m.getUndoDepth(), 1u);

    struct Refusal
    {
        const char* name;
        std::vector<int> selection;
        int dc, dr;
    };

    // These run on the layout after the commit. Hits 3 and 4 are in columns 0 and 1 of row 1: one
    // step left would suit hit 4 but takes hit 3 to column -1, so neither moves.
    const Refusal refusals[] = {
        { "no offset", { 2 }, 0, 0 },
        { "empty selection", {}, 1, 0 },
        { "out of the layout", { 3 }, 0, 1 },
        { "out to the left", { 3, 4 }, -1, 0 },
        { "an extra hit in the selection", { 3, 6 }, 1, 0 },
    };

    for (const auto& r : refusals)
    {
        m.setSelection (r.selection);
        const auto before = cellsOf (m);
        EXPECT_FALSE (propose (m, r.dc, r.dr, proposal)) << r.name;
        EXPECT_EQ (proposal, before) << r.name << ": the proposal stays every hit's own cell";
    }

    // A conflict (two hits in one cell) refuses every move and blocks the import.
    auto conflicted = cellsOf (m);
    // proposeSelectionMove would not give two hits one cell, so the conflict is made by hand: hit
    // 3 is put on hit 4's cell. commitMoveProposal takes it as it is.
    conflicted[3] = conflicted[4];
    m.commitMoveProposal (conflicted);
    EXPECT_TRUE (m.hasCellConflict());
    EXPECT_EQ (m.getHeaderStatusText(), "CELL CONFLICT - ADJUST OR EXCLUDE A HIT");
    EXPECT_FALSE (m.refreshControls().confirm);
    m.setSelection ({ 5 });
    EXPECT_FALSE (propose (m, -1, 0, proposal));

    // Undo restores the cells and the manual flags, newest first.
    EXPECT_TRUE (m.undoAssignment());
    EXPECT_FALSE (m.hasCellConflict());
    EXPECT_TRUE (m.undoAssignment());
    // A newly built model gives the starting cells to compare with, so both commits must be fully
    // undone.
    EXPECT_EQ (cellsOf (m), cellsOf (ImportReviewModel (makeReviewAnalysis (3, 2, 1))));
    EXPECT_FALSE (m.getHit (0).manualAssignment);
    EXPECT_FALSE (m.undoAssignment());
}

TEST (ImportReviewModel, UndoKeepsTheNewest32StepsAndLayoutChangesClearIt)
{
    ImportReviewModel m (makeReviewAnalysis (2, 1));
    std::vector<ReviewCell> proposal;

    for (int i = 0; i < 33; ++i)
    {
        // Each move swaps the two hits, so the selected one is back in column 0 every time and
        // moves right. After 33 swaps, an odd number, hit 0 is in column 1.
        m.selectOnlyHit (i % 2 == 0 ? 0 : 1);
        ASSERT_TRUE (propose (m, m.cellOf (m.getPrimaryHit()).column == 0 ? 1 : -1, 0, proposal));
        m.commitMoveProposal (proposal);
    }

    EXPECT_EQ (m.getUndoDepth(), 32u);

    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (m.undoAssignment()) << i;

    EXPECT_FALSE (m.undoAssignment()) << "the 33rd undo does nothing";
    // 33 commits leave the newest 32 steps. Undoing them returns to the state after the first
    // swap, with hit 0 in column 1, not to the start.
    EXPECT_EQ (m.cellOf (0), (ReviewCell { 1, 0 })) << "the oldest step is gone: its state stays";

    // Each of these gives the hits new cells, so steps recorded before it no longer match the
    // layout and must not be undone into it.
    for (const auto& layoutChange : std::vector<std::function<void (ImportReviewModel&)>> {
             [] (ImportReviewModel& r) { r.autoLayout(); },
             [] (ImportReviewModel& r) { r.stepLayoutSize (-1, 0); },
             [] (ImportReviewModel& r) { r.selectOnlyHit (0); r.toggleExclusionOfSelection(); } })
    {
        ImportReviewModel r (makeReviewAnalysis (2, 1));
        r.selectOnlyHit (0);
        ASSERT_TRUE (propose (r, 1, 0, proposal));
        r.commitMoveProposal (proposal);
        layoutChange (r);
        EXPECT_EQ (r.getUndoDepth(), 0u);
    }
}

TEST (ImportReviewModel, ZoomKeepsTheMinimumSpanAndCentresThePrimaryHit)
{
    // 3 s of lead stem in 3000 points: the narrowest view holds 1024 points, 1.024 s.
    ImportReviewModel m (makeReviewAnalysis (2, 2));
    EXPECT_DOUBLE_EQ (m.getMinimumViewSpan(), 1.024);
    auto state = m.refreshControls();
    EXPECT_TRUE (state.zoomIn);
    EXPECT_FALSE (state.zoomOut);
    EXPECT_FALSE (state.fit);

    m.zoomView (2.0, 1.0);
    EXPECT_EQ (m.getViewStart(), 0.0);
    EXPECT_EQ (m.getViewEnd(), 3.0) << "never wider than the stem";

    // The primary hit (0.5 s) goes to the centre, clamped at the start of the stem.
    m.zoomView (0.5, m.getZoomAnchor (1.5));
    EXPECT_DOUBLE_EQ (m.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (m.getViewEnd(), 1.5);
    // Half of 1.5 s would be 0.75 s, below the minimum span, so the view stops at 1.024 s.
    m.zoomView (0.5, m.getZoomAnchor (1.5));
    EXPECT_DOUBLE_EQ (m.getViewEnd() - m.getViewStart(), 1.024);
    state = m.refreshControls();
    EXPECT_FALSE (state.zoomIn);
    EXPECT_TRUE (state.zoomOut);
    EXPECT_TRUE (state.fit);

    m.selectOnlyHit (2);
    m.fitView();
    // Hit 2 is at 1.5 s, so the 1.5 s wide view runs from 0.75 to 2.25. The time passed in, 0.0,
    // has no effect while there is a primary hit.
    m.zoomView (0.5, m.getZoomAnchor (0.0));
    EXPECT_DOUBLE_EQ (m.getViewStart(), 0.75);
    EXPECT_DOUBLE_EQ (m.getViewEnd(), 2.25);

    // Without a primary hit the anchor keeps its place on screen.
    m.clearSelection();
    m.fitView();
    // 2.4 s lies at 80 % of the 3 s view and has to stay there: 2.4 - 0.8 x 1.5 = 1.2 is the new
    // start.
    m.zoomView (0.5, m.getZoomAnchor (2.4));
    EXPECT_DOUBLE_EQ (m.getViewStart(), 1.2);
    EXPECT_DOUBLE_EQ (m.getViewEnd(), 2.7);

    // Panning moves by 0.35 of the span and stops at the ends.
    m.panView (1.0);
    // A positive step moves towards the start. The next one, -10, would go 5.25 s the other way
    // and stops where the view's end meets the stem's end, with the span unchanged.
    EXPECT_DOUBLE_EQ (m.getViewStart(), 1.2 - 0.525);
    m.panView (-10.0);
    EXPECT_DOUBLE_EQ (m.getViewStart(), 1.5);
    EXPECT_DOUBLE_EQ (m.getViewEnd(), 3.0);

    // An overview without points: the whole stem is the narrowest view.
    auto pointless = makeReviewAnalysis (1, 1);
    pointless.stemOverviews[0].minima.clear();
    EXPECT_DOUBLE_EQ (ImportReviewModel (pointless).getMinimumViewSpan(), pointless.stemOverviews[0].lengthSeconds);
}

TEST (ImportReviewModel, SummaryStatusAndHitTexts)
{
    ImportReviewModel twelve (makeReviewAnalysis (4, 3));
    EXPECT_EQ (twelve.getSummaryText(), "12 DETECTED   |   V4 x RR3 = 12 CELLS   |   EXTRA 0   |   HIGH CONFIDENCE");

    // The values sit on both sides of each limit: 0.7 and 0.45 already belong to the higher word.
    const std::pair<float, const char*> words[] = { { 0.7f, "HIGH" }, { 0.69f, "MEDIUM" }, { 0.45f, "MEDIUM" }, { 0.44f, "LOW" }, { 0.0f, "LOW" } };

    for (const auto& [confidence, word] : words)
        EXPECT_EQ (ImportReviewModel::confidenceWord (confidence), word) << confidence;

    auto overfull = makeReviewAnalysis (3, 1);
    // Narrowing the layout under three placed hits leaves hit 2 in column 2, outside columns 0 and
    // 1. It counts as one assignment error, not as a conflict.
    overfull.velocityColumns = 2;
    EXPECT_EQ (ImportReviewModel (overfull).getHeaderStatusText(), "ASSIGNMENT ERROR: 1");
    EXPECT_FALSE (ImportReviewModel (overfull).hasCellConflict()) << "hits outside the layout are not counted";

    ImportReviewModel m (makeReviewAnalysis (3, 2, 1));
    auto lines = m.getHitInfoLines();
    // In the test data the peak rises by 1 dB and the impact by 10 per hit from -30 dB and 0.
    // Cells are shown counted from 1, so hit 4 in column 1, row 1 reads V02/RR02.
    EXPECT_EQ (lines[0], "SELECTED     0.500s   V01/RR01");
    EXPECT_EQ (lines[1], "SOURCE   PEAK -30.0 dB   DYN -33.0 dB   IMPACT 0");
    EXPECT_EQ (lines[2], "");
    m.selectOnlyHit (4);
    EXPECT_EQ (m.getHitInfoLines()[0], "SELECTED     2.500s   V02/RR02");
    EXPECT_EQ (m.getHitInfoLines()[1], "SOURCE   PEAK -26.0 dB   DYN -29.0 dB   IMPACT 40");
    m.selectOnlyHit (6);
    EXPECT_EQ (m.getHitInfoLines()[0], "EXTRA     3.500s   UNASSIGNED");
    m.addHitToSelection (1);
    // Hit 6 is already selected, so it becomes primary without being added twice. The count stays
    // at 2, and time and cell are those of hit 6.
    m.addHitAsPrimary (6);
    EXPECT_EQ (m.getHitInfoLines()[0], "2 SELECTED   3.500s   UNASSIGNED");
    m.selectOnlyHit (5);
    m.toggleExclusionOfSelection();
    EXPECT_TRUE (m.getHitInfoLines()[0].startsWith ("EXCLUDED     3.000s   UNASSIGNED"));

    // Normalisation: column 0's loudest included hit (-27 dB) is brought to the -1 dB target.
    ImportReviewModel n (makeReviewAnalysis (3, 2));
    EXPECT_EQ (n.formatNormalizedPeak (0, 0), "-30.0");
    n.setNormalizationAmountPercent (100.0);
    n.setNormalizationTargetDb (-1.0);
    EXPECT_TRUE (n.isNormalizing());
    // -1 - (-27) = 26 dB, applied to the whole column. Hit 0 goes from -30 to -4 dB, so the level
    // difference between the takes of a column is kept.
    EXPECT_FLOAT_EQ (n.getColumnGainDb (0), 26.0f);
    EXPECT_EQ (n.formatNormalizedPeak (0, 0), "-4.0");
    EXPECT_EQ (n.getHitInfoLines()[2], "NORMALIZED PEAK -4.0dB   DYN -7.0dB   V GAIN +26.0dB   AMOUNT 100%");
    n.setNormalizationAmountPercent (50.0);
    // The target is limited to -12 dB. The gain is then half of -12 - (-27) = 15 dB, which is 7.5
    // dB, and takes hit 0 from -30 to -22.5 dB.
    n.setNormalizationTargetDb (-40.0);
    EXPECT_EQ (n.getAnalysis().normalizationTargetDb, -12.0f);
    EXPECT_EQ (n.getHitInfoLines()[2], "NORMALIZED PEAK -22.5dB   DYN -25.5dB   V GAIN +7.5dB   AMOUNT 50%");
}

TEST (ImportReviewModel, AmountKnobSwitchesNormalisationAndTheTargetKnob)
{
    ImportReviewModel m (makeReviewAnalysis (2, 2));

    // 0.005 % still counts as off, so a knob resting almost at zero does not switch normalisation
    // on. 250 and -5 test the limits of the stored amount, 1 and 0. One model takes all the values
    // in turn, so the last one also shows it switching off again.
    for (const auto& [percent, on] : { std::make_pair (0.0, false), std::make_pair (0.005, false), std::make_pair (0.02, true),
                                       std::make_pair (100.0, true), std::make_pair (250.0, true), std::make_pair (-5.0, false) })
    {
        m.setNormalizationAmountPercent (percent);
        EXPECT_EQ (m.isNormalizing(), on) << percent;
        EXPECT_EQ (m.refreshControls().target, on) << percent;
        EXPECT_LE (m.getAnalysis().normalizationAmount, 1.0f);
        EXPECT_GE (m.getAnalysis().normalizationAmount, 0.0f);
    }
}
