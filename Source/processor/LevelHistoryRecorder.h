#pragma once

#include <atomic>

#include "MeterBlock.h"

namespace tanvo
{
/** Writes the level history the editor draws (audio thread, or with the callback held off):
    the peak of every step of stepFrames frames becomes one point of a ring. A playing preview
    owns the history for a number of its frames (the hold); meanwhile the inputs are not shown. */
class LevelHistoryRecorder
{
public:
    explicit LevelHistoryRecorder (SharedLevelHistory& target) noexcept : history (target) {}

    /** One frame's level; ignored when it does not come from the history's owner. */
    void push (float level, int slot, bool fromPreview, int stepFrames) noexcept;
    /** Empties the history and drops the preview's hold. */
    void clear (int stepFrames) noexcept;

    /** One frame of the playing preview's lead, while its hold lasts; the history stops showing
        the preview when the hold runs out. */
    void pushPreviewFrame (float level, int slot, int stepFrames) noexcept;
    /** The playing preview has ended: the history goes back to the inputs now when this thread
        writes it, else at the next block that does. */
    void previewFinished (bool writesHistory) noexcept;
    /** A preview stopped since the last block gives the history back, unless a new one owns it. */
    void takeReleaseRequest() noexcept;

    bool showsPreview() const noexcept { return state.showsPreview; }

    // The preview hold: set and dropped by the message thread, counted down by the audio thread.
    bool previewOwns() const noexcept { return previewLevelHoldRemaining.load() > 0; }
    void holdForPreview (int frames) noexcept { previewLevelHoldRemaining = frames; }
    void dropPreviewHold() noexcept { previewLevelHoldRemaining = 0; }
    void requestPreviewRelease() noexcept { previewHistoryReleaseRequested = true; }

private:
    /** Shows nothing until the next frame is pushed. */
    void deactivate() noexcept;
    void publish() noexcept;

    SharedLevelHistory& history;
    // What the history shows, as last published.
    SharedLevelHistory::State state;

    int levelHistoryWriteIndex = 0;
    float levelStepMax = 0.0f;
    int levelStepCountdown = 1;

    // Frames of preview still to show; > 0 while a preview owns the history.
    std::atomic<int> previewLevelHoldRemaining { 0 };
    // Set by a stopped preview: the next block that writes the history takes it back.
    std::atomic<bool> previewHistoryReleaseRequested { false };
};
} // namespace tanvo
