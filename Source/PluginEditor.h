#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TanvoAudioProcessor;

/** The editor: for now a plain window of the design size that shows the product name. */
class TanvoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 700;
    static constexpr int designHeight = 573;

    explicit TanvoAudioProcessorEditor (TanvoAudioProcessor& processor);
    ~TanvoAudioProcessorEditor() override = default;

    void paint (juce::Graphics& g) override;

private:
    TanvoAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TanvoAudioProcessorEditor)
};
