#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

#include "editor/importreview/ImportReviewLayout.h"
#include "editor/importreview/ImportReviewModel.h"
#include "editor/importreview/ImportReviewViews.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::importreview
{
/** The review of an analysed stems import over the whole editor: the lead stem's waveform with
    every hit, the proposed matrix, the controls to exclude, refit, move and normalise hits, the
    audition of single hits, and CONFIRM IMPORT or CANCEL. It edits its own copy of the analysis
    (the model); the editor copies it on confirmation. */
class ImportAnalysisComponent : public juce::Component, private juce::Timer
{
public:
    using Analysis = TanvoAudioProcessor::OfflineImportAnalysis;

    /** What the review asks of the editor; both are called at most once per press and may delete
        the review, so the editor posts them. */
    struct Actions
    {
        std::function<void()> confirm, cancel;
    };

    enum ButtonId { excludeButton, autoButton, velocityDownButton, velocityUpButton, rowsDownButton, rowsUpButton,
                    zoomOutButton, zoomInButton, fitButton, auditionButton, cancelButton, confirmButton, buttonCount };

    ImportAnalysisComponent (TanvoAudioProcessor& processor, Analysis analysisToReview, Actions actions,
                             juce::LookAndFeel& buttonLookAndFeel);
    ~ImportAnalysisComponent() override;

    const Analysis& getAnalysis() const noexcept { return model.getAnalysis(); }
    const ImportReviewModel& getModel() const noexcept { return model; }
    ImportReviewModel& getModel() noexcept { return model; }
    const ImportReviewLayout& getReviewLayout() const noexcept { return layout; }
    const ImportReviewViewState& getViewState() const noexcept { return view; }
    juce::TextButton& getButton (ButtonId id) noexcept { return buttons[(size_t) id]; }
    juce::Slider& getAmountKnob() noexcept { return amountKnob; }
    juce::Slider& getTargetKnob() noexcept { return targetKnob; }

    /** Replaces the high-resolution millisecond clock of the animation (tests step it by hand). */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    //============================================================================== operations of the controls
    void toggleExclusionOfSelection();
    void autoLayout();
    void stepLayoutSize (int columnStep, int rowStep);
    void zoomBy (double factor);
    void fitView();
    void setAuditionEnabled (bool enabled);
    void auditionPrimaryHit();
    void undoAssignment();
    void refreshControls();

    /** The cell under a point of this component. */
    ReviewCell getMatrixCellAt (juce::Point<float> point, bool clamp) const noexcept;
    /** The part of the waveform panel that takes presses and the wheel. */
    juce::Rectangle<float> getWaveArea() const noexcept { return importWaveArea (layout.waveformBounds, layout.s); }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    //============================================================================== component
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

private:
    void createControls (juce::LookAndFeel& buttonLookAndFeel);
    void setChipTargets (bool snap);
    void startAnimation();
    void clearGestures();
    void cancelHitDrag();
    void updateDragProposal();
    bool pointInWave (juce::Point<float> point) const noexcept;
    double timeAtX (float x) const noexcept;
    void pressWaveform (const juce::MouseEvent& event);
    void pressMatrix (const juce::MouseEvent& event, ReviewCell cell);
    void paintHeader (juce::Graphics& g);
    void paintHitInfo (juce::Graphics& g);
    double now() const { return clock(); }

    TanvoAudioProcessor& processor;
    ImportReviewModel model;
    Actions actions;
    ImportReviewLayout layout;
    ImportReviewViewState view;
    ImportWaveColumns waveColumns;
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    std::array<juce::TextButton, buttonCount> buttons;
    juce::Slider amountKnob, targetKnob;
    ImportAnalysisKnobLookAndFeel knobLookAndFeel;

    // Moves
    std::vector<ReviewCell> moveProposal;
    std::vector<juce::Point<float>> chipTargets;
    int hoveredCell = -1;

    // Gestures
    bool bandArmed = false, bandAdditive = false, plainClick = false;
    std::vector<int> bandBaseSelection, boxBaseSelection;
    bool dragArmed = false, boxArmed = false, boxAdditive = false;
    juce::Point<float> dragPressPoint;
    ReviewCell dragStartCell;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportAnalysisComponent)
};
} // namespace tanvo::editor::importreview
