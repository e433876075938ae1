#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

#include "editor/importreview/ImportReviewLayout.h"
#include "editor/importreview/ImportReviewModel.h"

namespace tanvo::editor::importreview
{
/** The per-pixel minima and maxima of the lead stem in the waveform view. A column never mixes
    the points of two hits. Recomputed only when the column count or the view changes. */
class ImportWaveColumns
{
public:
    /** Brings the columns up to date; true when they were recomputed. */
    bool update (const ImportReviewModel& model, int columnCount);

    const std::vector<float>& minima() const noexcept { return columnMinima; }
    const std::vector<float>& maxima() const noexcept { return columnMaxima; }

    /** The hit that each column shows (-1 before the first hit), for the view of the model. */
    static std::vector<int> hitOfEachColumn (const ImportReviewModel& model, int columnCount);

private:
    int cachedColumnCount = 0;
    double cachedViewStart = -1.0, cachedViewEnd = -1.0;
    std::vector<float> columnMinima, columnMaxima;
};

/** The interaction and animation state that the two views draw besides the model. */
struct ImportReviewViewState
{
    bool bandActive = false;
    juce::Point<float> bandStart, bandCurrent;
    bool dragActive = false, proposalValid = false, chipsAnimating = false;
    ReviewCell dropCell;
    bool boxActive = false;
    ReviewCell boxStartCell, boxCurrentCell;
    std::vector<juce::Point<float>> chipPositions;   // (column, row) per hit
    std::array<float, 144> cellHighlight {};
};

/** Whether every included hit's value fits inside its cell at this scale. */
bool importCellLabelsFit (const ImportReviewModel& model, juce::Rectangle<float> grid, float s);

void paintImportWaveformView (juce::Graphics& g, const ImportReviewModel& model, const ImportReviewViewState& view,
                              ImportWaveColumns& columns, juce::Rectangle<int> bounds, float s);

void paintImportMatrixPreview (juce::Graphics& g, const ImportReviewModel& model, const ImportReviewViewState& view,
                               juce::Rectangle<int> bounds, float s);

/** The NORMALIZE and TARGET knobs: a dark disc, the value arc, a pointer and the value text. */
class ImportAnalysisKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
};
} // namespace tanvo::editor::importreview
