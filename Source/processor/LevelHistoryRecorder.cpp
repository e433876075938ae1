/*
 * Reduces frame levels to one peak per step and publishes what the history shows. Inputs and
 * preview share push(), which drops frames from whichever does not own the history. The preview's
 * hold decides ownership, and its end or a release request deactivates the display until another
 * frame is accepted.
 */
#include "LevelHistoryRecorder.h"

namespace tanvo
{
void LevelHistoryRecorder::push (float level, int slot, bool fromPreview, int stepFrames) noexcept
{
    if (fromPreview != previewOwns())
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, level);
    state.active = true;
    state.showsPreview = fromPreview;
    state.slot = clampSlot (slot);
    levelStepMax = juce::jmax (levelStepMax, v);

    // With stepFrames 4 after a clear, the fourth accepted frame stores the peak of all four. A
    // changed step length applies from the next step.
    if (--levelStepCountdown <= 0)
    {
        history.storePoint (levelHistoryWriteIndex, levelStepMax);
        state.lastIndex = levelHistoryWriteIndex;
        state.count = juce::jmin (state.count + 1, levelHistoryPoints);
        levelHistoryWriteIndex = (levelHistoryWriteIndex + 1) % levelHistoryPoints;
        levelStepMax = 0.0f;
        levelStepCountdown = juce::jmax (1, stepFrames);
    }

    publish();
}

void LevelHistoryRecorder::clear (int stepFrames) noexcept
{
    state = {};
    history.clear();
    levelHistoryWriteIndex = 0;
    levelStepMax = 0.0f;
    levelStepCountdown = juce::jmax (1, stepFrames);
    dropPreviewHold();
}

void LevelHistoryRecorder::pushPreviewFrame (float level, int slot, int stepFrames) noexcept
{
    if (! previewOwns())
        return;

    push (level, slot, true, stepFrames);

    // fetch_sub returns the value before the subtraction, so 1 marks the last held frame. If the
    // hold was dropped meanwhile it returns 0, and the resulting -1 still reads as not owned.
    if (previewLevelHoldRemaining.fetch_sub (1) <= 1)
    {
        state.showsPreview = false;
        publish();
    }
}

void LevelHistoryRecorder::previewFinished (bool writesHistory) noexcept
{
    dropPreviewHold();

    if (writesHistory)
        deactivate();
    else
        requestPreviewRelease();
}

void LevelHistoryRecorder::takeReleaseRequest() noexcept
{
    // The exchange uses up the request even when a new preview owns the history, so it cannot end
    // that preview's display later.
    if (previewHistoryReleaseRequested.exchange (false) && ! previewOwns())
        deactivate();
}

void LevelHistoryRecorder::deactivate() noexcept
{
    state.active = false;
    state.showsPreview = false;
    publish();
}

void LevelHistoryRecorder::publish() noexcept
{
    history.publish (state);
}
} // namespace tanvo
