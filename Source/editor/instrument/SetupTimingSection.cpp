/*
 * Runs the controls for note length, trigger interval and render mode. Lengthening a note pushes
 * the interval up to keep a 10 ms margin, while values set by code are silent and trigger no
 * callback. Call addTo before setValues, because addTo writes the starting values, and call place
 * whenever the layout changes, since text box sizes follow the slider bounds.
 */
#include "editor/instrument/SetupTimingSection.h"

#include "editor/instrument/SetupControlStyle.h"

namespace tanvo::editor::instrument
{
SetupTimingSection::SetupTimingSection (std::function<void()> onRenderModeChanged)
{
    styleLabel (heading, "TIMING", true);
    styleLabel (noteLengthCaption, "NOTE LENGTH", false);
    styleLabel (intervalCaption, "TRIGGER INTERVAL", false);
    styleLabel (renderCaption, "RENDER MODE", false);
    styleComboBox (renderMode, 0x9e);

    setHelp (noteLengthCaption, "Set how long each MIDI note is held before note-off.");
    setHelp (noteLength, "Set how long each MIDI note is held before note-off.");
    setHelp (intervalCaption, "Set the spacing between notes so previous tails can finish.");
    setHelp (triggerInterval, "Set the spacing between notes so previous tails can finish.");
    setHelp (renderCaption, "Choose real-time or offline sampling according to instrument support.");
    setHelp (renderMode, "Choose real-time or offline sampling according to instrument support.");

    renderMode.addItem ("AUTO  /  HIGH RELIABILITY OFFLINE", 1);
    renderMode.addItem ("OFFLINE", 2);
    renderMode.addItem ("REALTIME", 3);
    renderMode.setSelectedId (1, juce::dontSendNotification);
    renderMode.onChange = std::move (onRenderModeChanged);

    // This handler keeps the interval ahead of the note. Assigning another onValueChange to the
    // slider handed out by noteLengthSlider() would replace it; a Slider::Listener would not.
    noteLength.onValueChange = [this] { noteLengthChanged(); };
}

void SetupTimingSection::addTo (juce::Component& screen)
{
    for (auto* c : std::initializer_list<juce::Component*> { &heading, &noteLengthCaption, &intervalCaption, &renderCaption,
                                                             &noteLength, &triggerInterval, &renderMode })
        screen.addAndMakeVisible (c);

    // Styled once on the screen: a slider makes its text box with the look it has then.
    styleSlider (noteLength, 10, 5000, 10);
    noteLength.setTextValueSuffix (" ms");
    styleSlider (triggerInterval, 20, 10000, 10);
    triggerInterval.setTextValueSuffix (" ms");
    // Starting values are written after styling and without notification. They overwrite whatever
    // the sliders held before.
    noteLength.setValue (100, juce::dontSendNotification);
    triggerInterval.setValue (1800, juce::dontSendNotification);
}

void SetupTimingSection::place (const SetupLayout& layout)
{
    const auto f = layout.fontScale;
    heading.setFont (juce::Font (12.5f * f, juce::Font::bold));

    for (auto* label : { &noteLengthCaption, &intervalCaption, &renderCaption })
        label->setFont (juce::Font (10.5f * f));

    heading.setBounds (layout.timingHeading);
    noteLengthCaption.setBounds (layout.noteLengthCaption);
    noteLength.setBounds (layout.noteLengthSlider);
    intervalCaption.setBounds (layout.intervalCaption);
    triggerInterval.setBounds (layout.intervalSlider);
    renderCaption.setBounds (layout.renderCaption);
    renderMode.setBounds (layout.renderBox);

    // Must follow the setBounds calls above, because the text box takes its height from the
    // slider. Its width follows scale, not fontScale: at scale 1.5 it is 117 pixels.
    for (auto* slider : { &noteLength, &triggerInterval })
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, juce::roundToInt (78.0f * layout.scale), slider->getHeight());
}

void SetupTimingSection::setEnabled (bool unlocked, bool loaded)
{
    // The render mode can be chosen before an instrument is loaded; the two times cannot.
    renderMode.setEnabled (unlocked);
    noteLength.setEnabled (unlocked && loaded);
    triggerInterval.setEnabled (unlocked && loaded);
}

// Silent on all three controls, so restoring values neither moves the interval nor reports a
// render mode change.
void SetupTimingSection::setValues (int noteLengthMs, int triggerIntervalMs, int renderModeId)
{
    noteLength.setValue (noteLengthMs, juce::dontSendNotification);
    triggerInterval.setValue (triggerIntervalMs, juce::dontSendNotification);
    renderMode.setSelectedId (renderModeId, juce::dontSendNotification);
}

int SetupTimingSection::noteLengthMs() const
{
    return wholeValue (noteLength);
}

int SetupTimingSection::triggerIntervalMs() const
{
    return wholeValue (triggerInterval);
}

int SetupTimingSection::renderModeId() const
{
    // A combo box with nothing selected returns 0, which becomes 1, the automatic mode.
    return juce::jlimit (1, 3, renderMode.getSelectedId());
}

void SetupTimingSection::noteLengthChanged()
{
    const auto length = noteLength.getValue();

    // Raises the interval but does not lower it again. With an interval of 1800, a note of 1790
    // changes nothing, while a note of 2000 moves the interval to 2010. The change is silent, so
    // code that follows the interval has to read it again after a note length change.
    if (triggerInterval.getValue() < length + 10.0)
        triggerInterval.setValue (length + 10.0, juce::dontSendNotification);
}
} // namespace tanvo::editor::instrument
