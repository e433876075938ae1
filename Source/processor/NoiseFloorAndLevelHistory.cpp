#include "TanvoAudioProcessor.h"

void TanvoAudioProcessor::beginNoiseFloorMeasurement()
{
    const auto request = noiseLearnRequest.exchange (-1);

    if (request < 0 || request >= tanvo::maxSlots)
        return;

    const auto mask = getConnectedSlotMask();

    if (mask == 0)
        return;

    noiseLearnRemaining = 0;
    noiseLearnSlot = request;
    noiseLearnMask = (int) mask;
    resetNoiseFloorAccumulators();
    noiseLearnRemaining = noiseLearnFrames;
}

void TanvoAudioProcessor::measureNoiseFloorBlock (const juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numIn < 1 || numSamples < 1)
        return;

    beginNoiseFloorMeasurement();

    if (noiseLearnRemaining.load() <= 0 || noiseLearnMask.load() == 0)
        return;

    const auto sources = resolveNoiseLearnSources (juce::jmin (numIn, buffer.getNumChannels()));

    for (int i = 0; i < numSamples && noiseLearnRemaining.load() > 0; ++i)
        accumulateNoiseFloorFrame (buffer, i, sources);
}

TanvoAudioProcessor::NoiseLearnSources TanvoAudioProcessor::resolveNoiseLearnSources (int deviceChannels) const
{
    NoiseLearnSources sources;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (((noiseLearnMask.load() >> s) & 1) != 0 && slots[(size_t) s].enabled)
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

    if (noiseLearnRemaining.fetch_sub (1) <= 1)
        finishNoiseFloorMeasurement();
}

void TanvoAudioProcessor::accumulateNoiseFloorSample (int slot, float level)
{
    if (noiseLearnRemaining.load() <= 0 || ! tanvo::isSlotIndex (slot))
        return;

    const auto s = (size_t) slot;
    const auto v = (double) juce::jlimit (0.0f, 1.0f, level);
    noiseWindowSum[s] += v * v;
    ++noiseWindowFill[s];

    if (noiseWindowFill[s] >= noiseWindowFrames)
    {
        if (noiseWindowCount[s] < 128)
            noiseWindowRms[s][(size_t) noiseWindowCount[s]++] = (float) std::sqrt (noiseWindowSum[s] / noiseWindowFill[s]);

        noiseWindowSum[s] = 0.0;
        noiseWindowFill[s] = 0;
    }
}

void TanvoAudioProcessor::finishNoiseFloorMeasurement()
{
    const auto mask = noiseLearnMask.load();

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        if (((mask >> slot) & 1) == 0)
            continue;

        const auto s = (size_t) slot;

        if (noiseWindowFill[s] > 0 && noiseWindowCount[s] < 128)
            noiseWindowRms[s][(size_t) noiseWindowCount[s]++] = (float) std::sqrt (noiseWindowSum[s] / noiseWindowFill[s]);

        const auto k = noiseWindowCount[s];
        float floorDb = -80.0f;

        if (k >= 1)
        {
            // Sorting on the audio thread is fine here: at most 128 values, once per measurement.
            std::array<float, 128> sorted = noiseWindowRms[s];
            std::sort (sorted.begin(), sorted.begin() + k);
            const auto position = juce::jlimit (0, k - 1, (int) std::nearbyint (0.8f * (float) (k - 1)));
            const auto m = sorted[(size_t) position];
            floorDb = m > 1.0e-9f ? juce::jmax (20.0f * std::log10 (m), -100.0f) : -80.0f;
        }

        setNoiseFloor (slot, { juce::jlimit (-96.0f, -30.0f, floorDb), k > 0 });
    }

    noiseLearnRemaining = 0;
    noiseLearnMask = 0;
    resetNoiseFloorAccumulators();
}

void TanvoAudioProcessor::resetNoiseFloorAccumulators()
{
    noiseWindowSum.fill (0.0);
    noiseWindowFill.fill (0);
    noiseWindowCount.fill (0);

    for (auto& windows : noiseWindowRms)
        windows.fill (0.0f);
}

void TanvoAudioProcessor::feedLevelHistory (const juce::AudioBuffer<float>& buffer, int numIn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numIn < 1 || numSamples < 1 || previewLevelHoldRemaining.load() > 0)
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
    const auto previewOwns = previewLevelHoldRemaining.load() > 0;

    if (fromPreview != previewOwns)
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, level);
    constexpr auto relaxed = std::memory_order_relaxed;
    levelHistory.active.store (true, relaxed);
    levelHistory.showsPreview.store (fromPreview, relaxed);
    levelHistory.slot.store (tanvo::clampSlot (slot), relaxed);
    levelStepMax = juce::jmax (levelStepMax, v);

    if (--levelStepCountdown <= 0)
    {
        levelHistory.points[(size_t) levelHistoryWriteIndex].store (levelStepMax, relaxed);
        levelHistory.lastIndex.store (levelHistoryWriteIndex, relaxed);
        levelHistory.count.store (juce::jmin (levelHistory.count.load (relaxed) + 1, tanvo::levelHistoryPoints), relaxed);
        levelHistoryWriteIndex = (levelHistoryWriteIndex + 1) % tanvo::levelHistoryPoints;
        levelStepMax = 0.0f;
        levelStepCountdown = juce::jmax (1, levelHistoryStepFrames);
    }
}

void TanvoAudioProcessor::resetLevelHistory()
{
    const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
    clearLevelHistory();
}

void TanvoAudioProcessor::clearLevelHistory() noexcept
{
    levelHistory.clear();
    levelHistoryWriteIndex = 0;
    previewLevelHoldRemaining = 0;
    levelStepMax = 0.0f;
    levelStepCountdown = juce::jmax (1, levelHistoryStepFrames);
}

void TanvoAudioProcessor::takeLevelHistoryRequests() noexcept
{
    // A preview stopped since the last block gives the history back, unless a new one owns it.
    if (previewHistoryReleaseRequested.exchange (false) && previewLevelHoldRemaining.load() <= 0)
    {
        levelHistory.active.store (false, std::memory_order_relaxed);
        levelHistory.showsPreview.store (false, std::memory_order_relaxed);
    }
}
