#include "TanvoAudioProcessor.h"

// The capture engine: hits on the lead slot become captures of every active slot.

void TanvoAudioProcessor::captureLiveBlock (juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    // Until the trigger is in place an armed block still meters, learns and feeds the history.
    const auto numSamples = buffer.getNumSamples();
    const auto channels = juce::jmin (numInputChannels, buffer.getNumChannels());
    float overall = 0.0f;

    if (numSamples > 0 && ! buffer.hasBeenCleared())
        for (int ch = 0; ch < channels; ++ch)
            overall = juce::jmax (overall, buffer.getMagnitude (ch, 0, numSamples));

    tanvo::raiseAtomicMaximum (overallPeak, overall);
    measureNoiseFloorBlock (buffer, numInputChannels);
    feedLevelHistory (buffer, numInputChannels);
}

void TanvoAudioProcessor::captureInstrumentBlock (juce::AudioBuffer<float>&, int, const tanvo::MidiTriggerBlockResult&)
{
}

int TanvoAudioProcessor::findRawAttackFrame (const SampleRecord&) const
{
    return 0;
}
