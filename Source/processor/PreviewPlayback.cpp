#include "TanvoAudioProcessor.h"

void TanvoAudioProcessor::stopPreview()
{
    const std::lock_guard<std::mutex> guard (previewLock);
    previewLevelHoldRemaining = 0;
}

void TanvoAudioProcessor::mixPreviewVoices (juce::AudioBuffer<float>&, int)
{
    const std::lock_guard<std::mutex> guard (previewLock);
}
