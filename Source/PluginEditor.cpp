#include "PluginEditor.h"
#include "processor/TanvoAudioProcessor.h"

TanvoAudioProcessorEditor::TanvoAudioProcessorEditor (TanvoAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (designWidth, designHeight);
}

void TanvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171a));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (32.0f, juce::Font::bold));
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}
