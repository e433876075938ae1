/*
 * Feeds two measurements from the input blocks: a noise floor per slot, counted down over a fixed
 * number of frames, and the level history of the selected slot. measureNoiseFloorBlock takes a
 * waiting request, resolves the slots' channels once for the block and then adds frame after
 * frame; the frame that uses up the countdown passes the floors to setNoiseFloor. The level
 * history takes no input while a preview owns the recorder.
 */
#include "TanvoAudioProcessor.h"

void TanvoAudioProcessor::beginNoiseFloorMeasurement()
{
    // The exchange leaves -1 behind, so one request starts one measurement. Which slots are
    // measured comes from the mask below, not from the request.
    const auto request = noiseLearner.noiseLearnRequest.exchange (-1);

    if (request < 0 || request >= tanvo::maxSlots)
        return;

    const auto mask = getConnectedSlotMask();

    if (mask == 0)
        return;

    // The countdown goes to 0 first and is set last, so the mask and the windows change only while
    // no measurement shows as running. A new request restarts a running one from empty windows.
    noiseLearner.noiseLearnRemaining = 0;
    noiseLearner.noiseLearnSlot = request;
    noiseLearner.noiseLearnMask = (int) mask;
    resetNoiseFloorAccumulators();
    noiseLearner.noiseLearnRemaining = noiseLearnFrames;
}

void TanvoAudioProcessor::measureNoiseFloorBlock (const juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numIn < 1 || numSamples < 1)
        return;

    beginNoiseFloorMeasurement();

    if (noiseLearner.noiseLearnRemaining.load() <= 0 || noiseLearner.noiseLearnMask.load() == 0)
        return;

    const auto sources = resolveNoiseLearnSources (juce::jmin (numIn, buffer.getNumChannels()));

    // The countdown is checked for each frame, as it can run out inside a block: with 100 frames
    // left and a block of 512, frames 0 to 99 count and the others are left out.
    for (int i = 0; i < numSamples && noiseLearner.noiseLearnRemaining.load() > 0; ++i)
        accumulateNoiseFloorFrame (buffer, i, sources);
}

TanvoAudioProcessor::NoiseLearnSources TanvoAudioProcessor::resolveNoiseLearnSources (int deviceChannels) const
{
    NoiseLearnSources sources;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (((noiseLearner.noiseLearnMask.load() >> s) & 1) != 0 && slots[(size_t) s].enabled)
            sources.count[(size_t) s] = slotDeviceChannels (s, deviceChannels, sources.channels[(size_t) s]);
    }

    return sources;
}

void TanvoAudioProcessor::accumulateNoiseFloorFrame (const juce::AudioBuffer<float>& buffer, int frame, const NoiseLearnSources& sources)
{
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (sources.count[(size_t) s] == 0)
            continue;

        float level = 0.0f;

        for (int k = 0; k < sources.count[(size_t) s]; ++k)
            level = juce::jmax (level, std::abs (buffer.getSample (sources.channels[(size_t) s][(size_t) k], frame)));

        accumulateNoiseFloorSample (s, level);
    }

    // Counted once per frame however many slots have sources. fetch_sub returns the value before
    // the subtraction, so 1 means that this was the last frame.
    if (noiseLearner.noiseLearnRemaining.fetch_sub (1) <= 1)
        finishNoiseFloorMeasurement();
}

void TanvoAudioProcessor::accumulateNoiseFloorSample (int slot, float level)
{
    if (noiseLearner.noiseLearnRemaining.load() > 0)
        noiseLearner.accumulate (slot, level, noiseWindowFrames);
}

void TanvoAudioProcessor::finishNoiseFloorMeasurement()
{
    const auto mask = noiseLearner.noiseLearnMask.load();
    const auto floors = noiseLearner.finish (mask);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        if (((mask >> slot) & 1) != 0)
            setNoiseFloor (slot, floors[(size_t) slot]);

    noiseLearner.noiseLearnRemaining = 0;
    noiseLearner.noiseLearnMask = 0;
}

void TanvoAudioProcessor::resetNoiseFloorAccumulators()
{
    noiseLearner.reset();
}

void TanvoAudioProcessor::feedLevelHistory (const juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numIn < 1 || numSamples < 1 || levelRecorder.previewOwns())
        return;

    const auto channels = juce::jmin (numIn, buffer.getNumChannels());
    const auto selected = tanvo::clampSlot (selectedSlot.load());
    std::array<int, 2> sources {};
    const auto sourceCount = slots[(size_t) selected].enabled ? slotDeviceChannels (selected, channels, sources) : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        float x = 0.0f;

        for (int k = 0; k < sourceCount; ++k)
            x = juce::jmax (x, std::abs (buffer.getSample (sources[(size_t) k], i)));

        // A disabled slot, or a frame that is exactly 0 on the selected slot, takes the loudest of
        // the device channels instead.
        if (sourceCount == 0 || x == 0.0f)
        {
            x = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
                x = juce::jmax (x, std::abs (buffer.getSample (ch, i)));
        }

        pushLevelHistorySample (x, selected, false);
    }
}

void TanvoAudioProcessor::pushLevelHistorySample (float level, int slot, bool fromPreview)
{
    levelRecorder.push (level, slot, fromPreview, levelHistoryStepFrames);
}

void TanvoAudioProcessor::resetLevelHistory()
{
    TANVO_ASSERT_NOT_AUDIO_THREAD();
    // std::mutex is not recursive: a caller that already holds this lock has to use
    // clearLevelHistory, which does the same reset without locking.
    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
    clearLevelHistory();
}

void TanvoAudioProcessor::clearLevelHistory() noexcept
{
    levelRecorder.clear (levelHistoryStepFrames);
}

void TanvoAudioProcessor::takeLevelHistoryRequests() noexcept
{
    levelRecorder.takeReleaseRequest();
}
