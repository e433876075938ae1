/*
 * Holds the analysis under review and applies edits to it: selection, exclusion, matrix size,
 * normalisation, cell moves with undo, and the visible time span. Hits are addressed by their
 * index in analysis.hits, and selection, proposals and snapshots rely on that order. A move takes
 * two steps, proposeSelectionMove() and then commitMoveProposal(), and undoAssignment() can take
 * it back until a layout change clears the history. refreshControls() and the text methods derive
 * what to display from the same data.
 */
#include "editor/importreview/ImportReviewModel.h"
#include "processor/TanvoAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace tanvo::editor::importreview
{
namespace
{
// Numbers cells row by row: column 2, row 1 of 4 columns is 6. buildMoveProposal() reverses it
// with % and /.
int cellIndexOf (ReviewCell c, int columns) noexcept { return c.column + c.row * columns; }

juce::String twoDigits (int n) { return juce::String (n).paddedLeft ('0', 2); }
} // namespace

ImportReviewModel::ImportReviewModel (Analysis analysisToReview) : analysis (std::move (analysisToReview))
{
    // The amount knob starts at 0 % when the analysis does not normalise.
    if (! analysis.normalizeVelocityLayers)
        analysis.normalizationAmount = 0.0f;

    viewStart = 0.0;
    viewEnd = getLength();

    if (getHitCount() > 0)
    {
        selection = { 0 };
        primaryHit = 0;
    }

    refreshControls();
}

int ImportReviewModel::countIncluded() const noexcept
{
    return (int) std::count_if (analysis.hits.begin(), analysis.hits.end(), [] (const Hit& h) { return h.included; });
}

int ImportReviewModel::countAvailable() const noexcept
{
    return (int) std::count_if (analysis.hits.begin(), analysis.hits.end(), [] (const Hit& h) { return ! h.excludedByUser; });
}

int ImportReviewModel::countExtra() const noexcept
{
    return (int) std::count_if (analysis.hits.begin(), analysis.hits.end(), [] (const Hit& h) { return h.automaticExtra; });
}

//============================================================================== selection
bool ImportReviewModel::isHitSelected (int hit) const
{
    return std::find (selection.begin(), selection.end(), hit) != selection.end();
}

void ImportReviewModel::addHitToSelection (int hit)
{
    if (isValidHit (hit) && ! isHitSelected (hit))
        selection.push_back (hit);
}

void ImportReviewModel::addHitAsPrimary (int hit)
{
    if (! isValidHit (hit))
        return;

    addHitToSelection (hit);
    primaryHit = hit;
}

void ImportReviewModel::selectOnlyHit (int hit)
{
    if (! isValidHit (hit))
        return;

    selection = { hit };
    primaryHit = anchorHit = hit;
}

void ImportReviewModel::toggleHitSelection (int hit)
{
    if (! isValidHit (hit))
        return;

    if (! isHitSelected (hit))
    {
        selection.push_back (hit);
        primaryHit = anchorHit = hit;
        return;
    }

    selection.erase (std::remove (selection.begin(), selection.end(), hit), selection.end());
    // New hits are appended, so back() is the one added last and takes over as primary. The anchor
    // stays where it was.
    primaryHit = selection.empty() ? -1 : selection.back();
}

void ImportReviewModel::selectHitsInTimeRange (int clickedHit, bool additive)
{
    if (! isValidHit (clickedHit) || ! hasPrimaryHit())
        return;

    // The range is taken in time, so the order in which hits are stored does not matter. With the
    // primary at 1.0 s and a click at 3.0 s, or the reverse, hits from 1.0 to 3.0 s inclusive are
    // added.
    const auto t1 = getHit (primaryHit).timeSeconds, t2 = getHit (clickedHit).timeSeconds;
    const auto from = juce::jmin (t1, t2), to = juce::jmax (t1, t2);

    if (! additive)
        selection.clear();

    for (int i = 0; i < getHitCount(); ++i)
        if (getHit (i).timeSeconds >= from && getHit (i).timeSeconds <= to)
            addHitToSelection (i);

    primaryHit = clickedHit;
}

// base takes precedence over additive: passing the same base for each step of a changing rectangle
// lets go of hits that it no longer covers. Only included hits can match, and the match with the
// highest index becomes primary.
void ImportReviewModel::selectHitsInCellRange (ReviewCell a, ReviewCell b, bool additive, const std::vector<int>* base)
{
    if (base != nullptr)
        selection = *base;
    else if (! additive)
        selection.clear();

    pruneSelection();
    const auto c0 = juce::jmin (a.column, b.column), c1 = juce::jmax (a.column, b.column);
    const auto r0 = juce::jmin (a.row, b.row), r1 = juce::jmax (a.row, b.row);

    for (int i = 0; i < getHitCount(); ++i)
    {
        const auto& h = getHit (i);

        if (h.included && h.velocityColumn >= c0 && h.velocityColumn <= c1 && h.roundRobinRow >= r0 && h.roundRobinRow <= r1)
        {
            addHitToSelection (i);
            primaryHit = i;
        }
    }

    if (selection.empty())
        primaryHit = -1;
}

void ImportReviewModel::setSelection (const std::vector<int>& hits)
{
    selection.clear();

    for (const auto hit : hits)
        addHitToSelection (hit);

    // addHitToSelection() has dropped invalid and repeated indices, so this is the last accepted
    // hit: {2, 9, 2} with 5 hits leaves {2}.
    primaryHit = selection.empty() ? -1 : selection.back();
}

void ImportReviewModel::clearSelection()
{
    selection.clear();
    primaryHit = -1;
}

void ImportReviewModel::keepIncludedHitsSelected()
{
    selection.erase (std::remove_if (selection.begin(), selection.end(), [this] (int h) { return ! isIncluded (h); }),
                     selection.end());
}

void ImportReviewModel::setAnchorAndPrimary (int hit)
{
    anchorHit = primaryHit = hit;
}

int ImportReviewModel::findHitInCell (ReviewCell cell) const
{
    for (int i = 0; i < getHitCount(); ++i)
        if (getHit (i).included && cellOf (i) == cell)
            return i;

    return -1;
}

// Finds the hit that began last at or before the time, or else the earliest one. With hits at 1, 2
// and 4 s, 3 s gives the hit at 2 s and 0.5 s the one at 1 s. The lower index wins for equal
// times, and without hits the result is -1.
int ImportReviewModel::findHitAtTime (double seconds) const
{
    int latest = -1, earliest = -1;

    for (int i = 0; i < getHitCount(); ++i)
    {
        const auto t = getHit (i).timeSeconds;

        if (t <= seconds && (latest < 0 || t > getHit (latest).timeSeconds))
            latest = i;

        if (earliest < 0 || t < getHit (earliest).timeSeconds)
            earliest = i;
    }

    return latest >= 0 ? latest : earliest;
}

std::vector<int> ImportReviewModel::hitsInTimeOrder() const
{
    std::vector<int> order ((size_t) getHitCount());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;

    std::stable_sort (order.begin(), order.end(),
                      [this] (int a, int b) { return getHit (a).timeSeconds < getHit (b).timeSeconds; });
    return order;
}

// Keeps the first occurrence of each valid index in its old order, which the methods that take
// back() as primary depend on.
void ImportReviewModel::pruneSelection()
{
    std::vector<int> kept;

    for (const auto hit : selection)
        if (isValidHit (hit) && std::find (kept.begin(), kept.end(), hit) == kept.end())
            kept.push_back (hit);

    selection = std::move (kept);
}

//============================================================================== layout and normalisation
void ImportReviewModel::toggleExclusionOfSelection()
{
    if (selection.empty())
        return;

    // Restores only when all selected hits are excluded; a mixed selection is excluded as a whole.
    // The caption in refreshControls() uses the same test, so the two must change together.
    const auto restore = std::all_of (selection.begin(), selection.end(), [this] (int h) { return isExcluded (h); });

    for (const auto h : selection)
    {
        if (! isValidHit (h))
            continue;

        auto& hit = analysis.hits[(size_t) h];

        if (restore)
        {
            // A restored hit is not marked included here; it only becomes available again for the
            // layout fit that follows the loop.
            hit.excludedByUser = false;
            hit.manualAssignment = false;
        }
        else
        {
            hit.included = false;
            hit.excludedByUser = true;
            hit.automaticExtra = false;
            hit.manualAssignment = false;
        }
    }

    autoLayout();
}

void ImportReviewModel::autoLayout()
{
    TanvoAudioProcessor::fitMatrixLayout (analysis);
    afterLayoutChange();
}

void ImportReviewModel::stepLayoutSize (int columnStep, int rowStep)
{
    TanvoAudioProcessor::fitLayoutInRange (analysis, tanvo::clampColumnCount (getColumns() + columnStep),
                                           tanvo::clampRowCount (getRows() + rowStep));
    afterLayoutChange();
}

void ImportReviewModel::afterLayoutChange()
{
    // Snapshots hold cells of the previous layout. Restoring one after a fit could put hits into
    // columns or rows that the matrix no longer has, so the undo history ends here.
    undoHistory.clear();
    refreshControls();
}

void ImportReviewModel::setNormalizationAmountPercent (double percent)
{
    // 50 % is stored as 0.5. An amount of practically 0 also switches normalisation off, and the
    // gains must be updated after both values are set.
    analysis.normalizationAmount = (float) juce::jlimit (0.0, 1.0, percent / 100.0);
    analysis.normalizeVelocityLayers = analysis.normalizationAmount > 0.0001f;
    analysis.updateNormalizationGains();
}

void ImportReviewModel::setNormalizationTargetDb (double dB)
{
    analysis.normalizationTargetDb = (float) juce::jlimit (-12.0, 0.0, dB);
    analysis.updateNormalizationGains();
}

float ImportReviewModel::getColumnGainDb (int column) const noexcept
{
    return column >= 0 && column < (int) analysis.velocityNormalizationGainDb.size()
               ? analysis.velocityNormalizationGainDb[(size_t) column]
               : 0.0f;
}

//============================================================================== moves and undo
bool ImportReviewModel::hasCellConflict() const
{
    const auto V = getColumns(), R = getRows();
    std::vector<int> counts ((size_t) juce::jmax (0, V * R), 0);

    // The bounds test keeps the index inside counts; hits placed outside the matrix do not count
    // as conflicts.
    for (const auto& h : analysis.hits)
        if (h.included && h.velocityColumn >= 0 && h.velocityColumn < V && h.roundRobinRow >= 0 && h.roundRobinRow < R)
            if (++counts[(size_t) (h.velocityColumn + h.roundRobinRow * V)] >= 2)
                return true;

    return false;
}

bool ImportReviewModel::proposeSelectionMove (int columnStep, int rowStep, std::vector<ReviewCell>& proposal) const
{
    proposal.clear();

    // buildMoveProposal() writes into this list by hit index, so it needs one entry for each hit
    // beforehand, also for those not included.
    for (int i = 0; i < getHitCount(); ++i)
        proposal.push_back (cellOf (i));

    if (! buildMoveProposal (columnStep, rowStep, proposal))
    {
        // A refused move leaves every hit where it is.
        for (int i = 0; i < getHitCount(); ++i)
            proposal[(size_t) i] = cellOf (i);

        return false;
    }

    return true;
}

// Moves the selection as a block and sends the hits it lands on to the cells it leaves. With 4
// columns, selected hits in cells 0 and 1 and a step of one column, the targets are 1 and 2, cell
// 0 is freed, and an unselected hit in cell 2 goes to 0. An existing conflict blocks the move,
// since the exchange counts on one hit per cell. After a refusal, proposal may be partly written.
bool ImportReviewModel::buildMoveProposal (int columnStep, int rowStep, std::vector<ReviewCell>& proposal) const
{

    if ((columnStep == 0 && rowStep == 0) || selection.empty() || hasCellConflict())
        return false;

    const auto V = getColumns(), R = getRows();
    std::vector<int> sources, targets;

    for (const auto h : selection)
    {
        if (! isIncluded (h))
            return false;

        const ReviewCell to { getHit (h).velocityColumn + columnStep, getHit (h).roundRobinRow + rowStep };

        if (to.column < 0 || to.column >= V || to.row < 0 || to.row >= R)
            return false;

        sources.push_back (cellIndexOf (cellOf (h), V));
        targets.push_back (cellIndexOf (to, V));
        proposal[(size_t) h] = to;
    }

    const auto inTargets = [&targets] (int cell) { return std::find (targets.begin(), targets.end(), cell) != targets.end(); };
    std::vector<int> freed;

    for (const auto cell : sources)
        if (! inTargets (cell))
            freed.push_back (cell);

    std::sort (freed.begin(), freed.end());
    std::vector<std::pair<int, int>> displaced; // (cell index, hit index)

    for (int i = 0; i < getHitCount(); ++i)
        if (isIncluded (i) && ! isHitSelected (i) && inTargets (cellIndexOf (cellOf (i), V)))
            displaced.emplace_back (cellIndexOf (cellOf (i), V), i);

    // Both lists are sorted by cell, so the lowest displaced cell gets the lowest freed one,
    // whatever the order of the selection.
    std::sort (displaced.begin(), displaced.end());

    // Makes sure that freed[k] exists for each displaced hit. Freed cells beyond that number stay
    // empty.
    if (freed.size() < displaced.size())
        return false;

    for (size_t k = 0; k < displaced.size(); ++k)
        proposal[(size_t) displaced[k].second] = { freed[k] % V, freed[k] / V };

    return true;
}

void ImportReviewModel::commitMoveProposal (const std::vector<ReviewCell>& proposal)
{
    Snapshot snapshot;

    // Must run before any cell changes, and covers all hits so that displaced ones return on undo
    // as well.
    for (const auto& h : analysis.hits)
    {
        snapshot.cells.push_back ({ h.velocityColumn, h.roundRobinRow });
        snapshot.manual.push_back (h.manualAssignment);
    }

    undoHistory.push_back (std::move (snapshot));

    while ((int) undoHistory.size() > undoLimit)
        undoHistory.pop_front();

    for (size_t i = 0; i < analysis.hits.size() && i < proposal.size(); ++i)
    {
        auto& h = analysis.hits[i];

        // Only hits that really change cell are marked as manual; one that stays keeps its flag.
        if (h.included && ReviewCell { h.velocityColumn, h.roundRobinRow } != proposal[i])
        {
            h.velocityColumn = proposal[i].column;
            h.roundRobinRow = proposal[i].row;
            h.manualAssignment = true;
        }
    }

    analysis.updateNormalizationGains();
}

bool ImportReviewModel::undoAssignment()
{
    if (undoHistory.empty())
        return false;

    // Takes back one move with its manual marks, but not the selection. The snapshot is removed,
    // so there is no redo.
    const auto snapshot = std::move (undoHistory.back());
    undoHistory.pop_back();

    for (size_t i = 0; i < snapshot.cells.size() && i < analysis.hits.size(); ++i)
    {
        auto& h = analysis.hits[i];
        h.velocityColumn = snapshot.cells[i].column;
        h.roundRobinRow = snapshot.cells[i].row;
        h.manualAssignment = snapshot.manual[i];
    }

    analysis.updateNormalizationGains();
    return true;
}

//============================================================================== audition
bool ImportReviewModel::canAudition() const noexcept
{
    return hasPrimaryHit() && analysis.leadFileIndex >= 0 && analysis.leadFileIndex < analysis.sourceFiles.size();
}

//============================================================================== view
const tanvo::StemOverview* ImportReviewModel::getLeadOverview() const noexcept
{
    return analysis.stemOverviews.empty() ? nullptr : &analysis.stemOverviews.front();
}

double ImportReviewModel::getLength() const noexcept
{
    const auto* overview = getLeadOverview();
    // The minimum of 0.001 s keeps the fitted view from having a span of zero, which zoomView()
    // would divide by.
    return overview != nullptr ? juce::jmax (overview->lengthSeconds, 0.001) : 0.001;
}

double ImportReviewModel::getMinimumViewSpan() const noexcept
{
    const auto* overview = getLeadOverview();

    if (overview == nullptr)
        return 0.001;

    const auto L = getLength();
    const auto points = juce::jmin (overview->minima.size(), overview->maxima.size());

    if (points == 0)
        return L;

    // Keeps about 1024 overview points and at least 0.05 s in view, limited to the whole length.
    // 60 s with 120000 points gives 60 * 1024 / 120000 = 0.512 s.
    return juce::jmin (juce::jmax (L * 1024.0 / (double) points, 0.05), L);
}

double ImportReviewModel::getZoomAnchor (double fallbackSeconds) const noexcept
{
    return hasPrimaryHit() ? juce::jlimit (0.0, getLength(), getHit (primaryHit).timeSeconds) : fallbackSeconds;
}

void ImportReviewModel::zoomView (double factor, double anchorSeconds)
{
    const auto L = getLength();
    const auto span = getViewSpan();
    const auto newSpan = juce::jmin (juce::jmax (span * factor, getMinimumViewSpan()), L);
    const auto a = juce::jlimit (0.0, L, anchorSeconds);
    // With a primary hit the anchor moves to the middle; otherwise it keeps its relative place.
    // Halving a view of 0 to 10 s around 2 s without a primary hit gives 1 to 6 s, the anchor
    // still at 20 %. At either end of the file the view is shifted, not shortened.
    const auto offset = hasPrimaryHit() ? newSpan / 2.0 : (a - viewStart) / span * newSpan;
    viewStart = juce::jlimit (0.0, juce::jmax (L - newSpan, 0.0), a - offset);
    viewEnd = viewStart + newSpan;
}

void ImportReviewModel::fitView() noexcept
{
    viewStart = 0.0;
    viewEnd = getLength();
}

void ImportReviewModel::panView (double delta) noexcept
{
    const auto span = getViewSpan();
    // One unit of delta moves the view by 35 % of its span, a positive one towards the start: 2 to
    // 4 s becomes 1.3 to 3.3 s.
    viewStart = juce::jlimit (0.0, juce::jmax (getLength() - span, 0.0), viewStart - delta * span * 0.35);
    viewEnd = viewStart + span;
}

//============================================================================== controls and texts
ImportReviewModel::ControlState ImportReviewModel::refreshControls()
{
    pruneSelection();

    ControlState c;
    const auto V = getColumns(), R = getRows(), A = countAvailable();
    const auto L = getLength();

    c.exclude = ! selection.empty();
    c.excludeText = ! selection.empty() && std::all_of (selection.begin(), selection.end(), [this] (int h) { return isExcluded (h); })
                        ? "RESTORE\nSELECTED"
                        : "EXCLUDE\nSELECTED";
    c.velocityDown = V > 1;
    // One more column needs R more available hits: 4 x 3 can grow to 5 x 3 from 15 hits on. Rows
    // work the same way.
    c.velocityUp = V <= 11 && A >= (V + 1) * R;
    c.rowsDown = R > 1;
    c.rowsUp = R <= 11 && A >= V * (R + 1);
    c.zoomIn = getViewSpan() > getMinimumViewSpan() + 0.0001;
    c.zoomOut = c.fit = ! (viewStart <= 0.0001 && viewEnd >= L - 0.0001);
    c.audition = canAudition();
    c.target = analysis.normalizationAmount > 0.0001f;
    // Equal counts alone are not enough, as two hits in one cell can hide an empty one; the
    // conflict test rules that out.
    c.confirm = V * R == countIncluded() && ! hasCellConflict();
    return c;
}

juce::String ImportReviewModel::confidenceWord (float confidence)
{
    return confidence >= 0.7f ? "HIGH" : (confidence >= 0.45f ? "MEDIUM" : "LOW");
}

juce::String ImportReviewModel::getSummaryText() const
{
    const auto V = getColumns(), R = getRows();
    return juce::String (getHitCount()) + " DETECTED   |   V" + juce::String (V) + " x RR" + juce::String (R) + " = "
           + juce::String (V * R) + " CELLS   |   EXTRA " + juce::String (countExtra()) + "   |   "
           + confidenceWord (analysis.layoutConfidence) + " CONFIDENCE";
}

juce::String ImportReviewModel::getHeaderStatusText() const
{
    // Comes first, because the counts can match despite a conflict, and the text would then be
    // empty.
    if (hasCellConflict())
        return "CELL CONFLICT - ADJUST OR EXCLUDE A HIT";

    const auto cells = getColumns() * getRows(), included = countIncluded();

    if (cells == included)
        return {};

    // 10 included hits for 12 cells read INCOMPLETE MATRIX: 2; more hits than cells count as an
    // assignment error.
    return (included < cells ? "INCOMPLETE MATRIX: " : "ASSIGNMENT ERROR: ") + juce::String (std::abs (cells - included));
}

std::array<juce::String, 3> ImportReviewModel::getHitInfoLines() const
{
    std::array<juce::String, 3> lines;

    if (! hasPrimaryHit())
        return lines;

    const auto& h = getHit (primaryHit);
    const auto word = selection.size() >= 2 ? juce::String ((int) selection.size()) + " SELECTED"
                                            : (h.included ? "SELECTED  " : (h.excludedByUser ? "EXCLUDED  " : "EXTRA  "));
    // Cells are stored from 0 and shown from 1, so column 0, row 2 reads V01/RR03.
    const auto cell = h.included ? "V" + twoDigits (h.velocityColumn + 1) + "/RR" + twoDigits (h.roundRobinRow + 1)
                                 : juce::String ("UNASSIGNED");
    lines[0] = word + "   " + juce::String (h.timeSeconds, 3) + "s   " + cell;
    lines[1] = "SOURCE   PEAK " + juce::String (h.peakDb, 1) + " dB   DYN " + juce::String (h.dynamicsDb, 1) + " dB   IMPACT "
               + juce::String (h.impactScore);

    // The third line stays empty without normalisation or for a hit that is not included, as the
    // gain belongs to a column.
    if (isNormalizing() && h.included)
    {
        const auto g = getColumnGainDb (h.velocityColumn);
        lines[2] = "NORMALIZED PEAK " + juce::String (h.peakDb + g, 1) + "dB   DYN " + juce::String (h.dynamicsDb + g, 1)
                   + "dB   V GAIN " + (g >= 0.0f ? "+" : "") + juce::String (g, 1) + "dB   AMOUNT "
                   + juce::String (juce::roundToInt (analysis.normalizationAmount * 100.0f)) + "%";
    }

    return lines;
}

// The column is passed in rather than read from the hit, so the peak can also be shown for a cell
// the hit is not in: -9.0 dB with a column gain of 3.5 gives -5.5.
juce::String ImportReviewModel::formatNormalizedPeak (int hit, int column) const
{
    if (! isValidHit (hit))
        return {};

    const auto gain = isNormalizing() ? getColumnGainDb (column) : 0.0f;
    return juce::String (getHit (hit).peakDb + gain, 1);
}
} // namespace tanvo::editor::importreview
