#include "LevelHistoryRecorder.h"

namespace tanvo
{
void LevelHistoryRecorder::push (SharedLevelHistory& history, float level, int slot, bool fromPreview, int stepFrames) noexcept
{
    const auto v = juce::jlimit (0.0f, 1.0f, level);
    constexpr auto relaxed = std::memory_order_relaxed;
    history.active.store (true, relaxed);
    history.showsPreview.store (fromPreview, relaxed);
    history.slot.store (clampSlot (slot), relaxed);
    levelStepMax = juce::jmax (levelStepMax, v);

    if (--levelStepCountdown <= 0)
    {
        history.points[(size_t) levelHistoryWriteIndex].store (levelStepMax, relaxed);
        history.lastIndex.store (levelHistoryWriteIndex, relaxed);
        history.count.store (juce::jmin (history.count.load (relaxed) + 1, levelHistoryPoints), relaxed);
        levelHistoryWriteIndex = (levelHistoryWriteIndex + 1) % levelHistoryPoints;
        levelStepMax = 0.0f;
        levelStepCountdown = juce::jmax (1, stepFrames);
    }
}

void LevelHistoryRecorder::clear (SharedLevelHistory& history, int stepFrames) noexcept
{
    history.clear();
    levelHistoryWriteIndex = 0;
    levelStepMax = 0.0f;
    levelStepCountdown = juce::jmax (1, stepFrames);
}
} // namespace tanvo
