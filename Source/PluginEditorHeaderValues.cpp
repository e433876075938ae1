// The header value boxes VELOCITY, ROUND ROBIN and RETRIGGER: the editor's side of
// HeaderValueBoxesController.
#include "PluginEditor.h"
#include "editor/frame/HeaderValueBoxes.h"
#include "processor/TanvoAudioProcessor.h"

tanvo::editor::frame::HeaderValueBoxesController::Hooks TanvoAudioProcessorEditor::makeHeaderValueHooks()
{
    // The hooks let the controller reach the editor without knowing its class. All but
    // leftButtonDown capture this, so they must not be called after the editor is gone.
    tanvo::editor::frame::HeaderValueBoxesController::Hooks hooks;
    hooks.clockMs = [this] { return now(); };
    // Asks for the button's state at this moment, not as of the last mouse event, so a release
    // whose event did not arrive is noticed too.
    hooks.leftButtonDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown(); };
    hooks.uiScale = [this] { return getUiScaleFactor(); };
    hooks.repaintAll = [this] { repaint(); };
    // The controller names its areas in design units, while repaint expects editor pixels.
    hooks.repaintArea = [this] (juce::Rectangle<int> designArea) { repaint (scaleToUi (designArea)); };
    hooks.commitOtherEntries = [this] { commitDraftValueEntry(); };
    return hooks;
}

juce::Rectangle<int> TanvoAudioProcessorEditor::getHeaderValueTextArea (juce::Rectangle<int> box) const
{
    return tanvo::editor::headervalues::textArea (box);
}

// The flag passed along is true only for a running review with source mode 0; once the review is
// stopped it is false again.
bool TanvoAudioProcessorEditor::handleHeaderValueBoxesMouseDown (juce::Point<float> designPoint, int clickCount)
{
    // During a live take review the review buttons stand in the boxes' places.
    return headerValues.mouseDown (designPoint, clickCount,
                                   processor.isReviewingTakes() && ! processor.stopped.load() && processor.sourceMode.load() == 0);
}

bool TanvoAudioProcessorEditor::handleHeaderValueMouseDown (juce::Point<float> designPoint, juce::Rectangle<int> box,
                                                            juce::Slider& slider, int clickCount)
{
    return headerValues.mouseDownOn (designPoint, box, slider, clickCount);
}

void TanvoAudioProcessorEditor::beginHeaderValueEntry (juce::Slider& slider, juce::Rectangle<int> box)
{
    headerValues.beginEntry (slider, box);
}

void TanvoAudioProcessorEditor::commitHeaderValueEntry()
{
    headerValues.commitEntry();
}

void TanvoAudioProcessorEditor::cancelHeaderValueEntry()
{
    headerValues.cancelEntry();
}

void TanvoAudioProcessorEditor::updateValueBoxHover (juce::Point<float> designPoint)
{
    // The card's visibility goes along with the point, so the controller can tell when the boxes
    // lie beneath it.
    headerValues.mouseMove (designPoint, aboutOverlay.isVisible());
}

void TanvoAudioProcessorEditor::clearValueBoxHover()
{
    headerValues.mouseExit();
}
