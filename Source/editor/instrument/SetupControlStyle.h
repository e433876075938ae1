#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor::instrument
{
/** The setup screen's colours and the look every one of its sections gives its controls. */
namespace setupstyle
{
inline const juce::Colour headingColour (0xffff7540);
inline const juce::Colour accentColour (0xffc44b08);
inline const juce::Colour bodyColour (0xffe97a48);
inline const juce::Colour statusColour (0xff25b8d7);
/** Between the parts of one line of text. */
inline const juce::String separator ("  /  ");
} // namespace setupstyle

/** The text the hover help line shows for a control. */
void setHelp (juce::Component& component, const juce::String& text);

void styleLabel (juce::Label& label, const juce::String& text, bool heading);
void styleSlider (juce::Slider& slider, double minimum, double maximum, double interval);
void styleComboBox (juce::ComboBox& box, juce::uint8 outlineAlpha);

/** A slider's value as the whole number its interval of 1 or 10 makes it. */
int wholeValue (const juce::Slider& slider);
} // namespace tanvo::editor::instrument
