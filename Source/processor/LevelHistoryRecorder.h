#pragma once

#include "session/Snapshots.h"

namespace tanvo
{
/** Writes the level history the editor draws (audio thread, or with the callback held off):
    the peak of every step of stepFrames frames becomes one point of a ring. */
class LevelHistoryRecorder
{
public:
    void push (SharedLevelHistory& history, float level, int slot, bool fromPreview, int stepFrames) noexcept;
    void clear (SharedLevelHistory& history, int stepFrames) noexcept;

    int levelHistoryWriteIndex = 0;
    float levelStepMax = 0.0f;
    int levelStepCountdown = 1;
};
} // namespace tanvo
