/*
 * Steps the editor's animation values, each start function setting up what its tick reads. The
 * slot sweep and the route flash are computed from the clock, so a late poll does not slow them.
 * Cell flashes fall by the number of ticks passed, and the remaining values ease one step per
 * call.
 */
#include "EditorAnimations.h"

#include <juce_core/juce_core.h>

#include "PollTimerDuties.h"

namespace tanvo::editor::frame
{
void EditorAnimations::resetSlotGlow (int selectedSlot) noexcept
{
    slotSelection.fill (0.0f);
    // The slot must lie within 0 to maxSlots - 1; the cast would turn a negative one into a huge
    // index.
    slotSelection[(size_t) selectedSlot] = 1.0f;
}

void EditorAnimations::startSlotSwitch (int fromSlot, double nowMs) noexcept
{
    slotSwitchFromSlot = fromSlot;
    // A progress below 1 is what sets tickSlotSwitch() going.
    slotSwitchProgress = 0.0f;
    slotSwitchStartMs = nowMs;
}

void EditorAnimations::settleOnSlot (int selectedSlot) noexcept
{
    slotSwitchFromSlot = selectedSlot;
    slotSwitchProgress = 1.0f;
}

void EditorAnimations::tickSlotSwitch (double nowMs, int selectedSlot) noexcept
{
    if (slotSwitchProgress >= 1.0f)
        return;

    // After 215 of the 430 ms this is 0.5. The limit also holds it at 0 should the clock read
    // earlier than the start.
    slotSwitchProgress = juce::jlimit (0.0f, 1.0f, (float) ((nowMs - slotSwitchStartMs) / slotSwitchMs));

    if (slotSwitchProgress >= 1.0f)
        slotSwitchFromSlot = selectedSlot;
}

void EditorAnimations::flashCell (int column, int row) noexcept
{
    cellFlash[(size_t) tanvo::cellIndex (column, row)] = 1.0f;
}

void EditorAnimations::decayCellFlashes (int ticks) noexcept
{
    // A full flash is gone after 36 ticks, as 1 / 0.028 is about 35.7.
    for (auto& level : cellFlash)
        level = juce::jmax (0.0f, level - 0.028f * (float) ticks);
}

void EditorAnimations::startFlash (double nowMs) noexcept
{
    flash = 1.0f;
    flashStartMs = nowMs;
}

void EditorAnimations::tickFlash (double nowMs) noexcept
{
    if (flashStartMs < 0.0)
        return;

    // Computed before the start is cleared, so the last tick still writes the level for its own
    // time.
    flash = flashLevelAt (nowMs - flashStartMs);

    if (nowMs - flashStartMs >= 390.0)
        flashStartMs = -1.0;
}

bool EditorAnimations::tickRecHighlight (bool wanted) noexcept
{
    recHighlight = approach (recHighlight, wanted ? 1.0f : 0.0f, 0.1f, 0.075f, 0.002f);
    return recHighlight > 0.0f;
}

void EditorAnimations::showLearnHint (double nowMs) noexcept
{
    learnHintShown = true;
    learnHintUntilMs = nowMs + learnHintMs;
    // Set directly, so the hint appears without fading in. Another call while it shows extends its
    // time.
    learnHintAlpha = 1.0f;
}

bool EditorAnimations::tickLearnHint (double nowMs) noexcept
{
    // Checked before the easing, so the fade begins in the same tick in which the time runs out.
    if (learnHintShown && nowMs >= learnHintUntilMs)
        learnHintShown = false;

    learnHintAlpha = approach (learnHintAlpha, learnHintShown ? 1.0f : 0.0f, 0.12f, 0.075f, 0.002f);
    return learnHintAlpha > 0.0f;
}

void EditorAnimations::startVirtualSampling() noexcept
{
    virtualSamplingActive = true;
    virtualSamplingProgress = 0.0f;
}

void EditorAnimations::stopVirtualSampling() noexcept
{
    virtualSamplingActive = false;
    // Cleared on stopping as well, so no old progress remains between runs.
    virtualSamplingProgress = 0.0f;
}

void EditorAnimations::tickVirtualSampling (float targetProgress) noexcept
{
    // Steps whether or not a run is active; the caller decides when to call it.
    virtualSamplingProgress = approach (virtualSamplingProgress, targetProgress, 0.22f, 0.002f);
}
} // namespace tanvo::editor::frame
