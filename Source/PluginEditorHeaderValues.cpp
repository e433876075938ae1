// The header value boxes VELOCITY, ROUND ROBIN and RETRIGGER: stepping by their side zones, the
// held repeat and the typed entry in the shared header field.
#include "PluginEditor.h"
#include "editor/frame/HeaderValueBoxes.h"

namespace hv = tanvo::editor::headervalues;

juce::Rectangle<int> TanvoAudioProcessorEditor::getHeaderValueTextArea (juce::Rectangle<int> box) const
{
    return hv::textArea (box);
}

bool TanvoAudioProcessorEditor::handleHeaderValueBoxesMouseDown (juce::Point<float> designPoint, int clickCount)
{
    // During a live take review the review buttons stand in the boxes' places.
    if (processor.isReviewingTakes() && ! processor.stopped.load() && processor.sourceMode.load() == 0)
        return false;

    return handleHeaderValueMouseDown (designPoint, layout.velocityBox, velocitySlider, clickCount)
           || handleHeaderValueMouseDown (designPoint, layout.roundRobinBox, roundRobinSlider, clickCount)
           || handleHeaderValueMouseDown (designPoint, layout.retriggerBox, retriggerSlider, clickCount);
}

bool TanvoAudioProcessorEditor::handleHeaderValueMouseDown (juce::Point<float> designPoint, juce::Rectangle<int> box,
                                                            juce::Slider& slider, int clickCount)
{
    if (! slider.isEnabled())
        return false;

    const auto zone = hv::zoneAt (designPoint, box);

    if (zone == hv::Zone::outside)
        return false;

    if (zone == hv::Zone::middle)
    {
        if (clickCount >= 2 && getHeaderValueTextArea (box).toFloat().contains (designPoint))
            beginHeaderValueEntry (slider, box);

        return true;
    }

    const auto direction = zone == hv::Zone::increment ? 1 : -1;
    slider.setValue (slider.getValue() + direction * juce::jmax (1.0, slider.getInterval()), juce::sendNotificationAsync);
    valueBoxRepeat.begin (slider, direction, now());
    repaint();
    return true;
}

void TanvoAudioProcessorEditor::beginHeaderValueEntry (juce::Slider& slider, juce::Rectangle<int> box)
{
    if (! slider.isEnabled())
        return;

    valueBoxRepeat.stop();
    commitHeaderValueEntry();
    commitDraftValueEntry();

    headerValueSlider = &slider;
    headerValueBox = box;
    layOutHeaderValueField();
    headerValueField.setText (juce::String (juce::roundToInt (slider.getValue())), juce::dontSendNotification);
    headerValueField.setVisible (true);
    headerValueField.toFront (true);
    headerValueField.grabKeyboardFocus();
    headerValueField.selectAll();
}
