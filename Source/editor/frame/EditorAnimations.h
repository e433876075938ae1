#pragma once

#include <array>

#include "session/SessionLimits.h"

namespace tanvo::editor::frame
{
/** The editor's own animations: the slot switch sweep, the slot tiles' selection glow, the cell
    flashes, the REC button's highlight, the route flash, the LEARN hint and the virtual-instrument
    run's overlay progress. Plain values that the poll steps on its clock; the tick functions say
    whether their part still shows, so that the editor repaints that area. Message thread only. */
struct EditorAnimations
{
    // The slot switch: the grid sweeps from the slot switched from to the selected one.
    float slotSwitchProgress = 1.0f;
    double slotSwitchStartMs = 0.0;
    int slotSwitchFromSlot = 0;

    /** Each slot tile's selection glow, 1 for the selected slot once it has eased in. */
    std::array<float, tanvo::maxSlots> slotSelection {};
    /** Each cell's play flash, 1 when played and falling to 0. */
    std::array<float, tanvo::cellCount> cellFlash {};

    float recHighlight = 0.0f;
    /** The flash after the audio routes were checked again; its start is -1 when none runs. */
    float flash = 0.0f;
    double flashStartMs = -1.0;

    bool learnHintShown = false;
    float learnHintAlpha = 0.0f;
    double learnHintUntilMs = 0.0;

    bool virtualSamplingActive = false;
    float virtualSamplingProgress = 0.0f;

    /** How long the slot switch sweeps and how long the LEARN hint stays. */
    static constexpr double slotSwitchMs = 430.0, learnHintMs = 4500.0;

    //============================================================================== slot switch and glow
    /** Only the selected slot glows, at once. */
    void resetSlotGlow (int selectedSlot) noexcept;
    /** Starts the sweep from the slot selected until now (the caller selects the new one). */
    void startSlotSwitch (int fromSlot, double nowMs) noexcept;
    /** The sweep is over: the grid shows the selected slot's layer alone. */
    void endSlotSwitch() noexcept { slotSwitchProgress = 1.0f; }
    /** No sweep and nothing to sweep from: after the selection was set without a switch. */
    void settleOnSlot (int selectedSlot) noexcept;
    bool isSlotSwitchRunning (int selectedSlot) const noexcept
    {
        return slotSwitchProgress < 1.0f && slotSwitchFromSlot != selectedSlot;
    }
    /** Moves the sweep on the clock; at its end the slot switched from becomes the selected one. */
    void tickSlotSwitch (double nowMs, int selectedSlot) noexcept;

    //============================================================================== flashes
    void flashCell (int column, int row) noexcept;
    /** The cell flashes fall by 0.028 per 4 ms poll tick; the number of ticks passed. */
    void decayCellFlashes (int ticks) noexcept;
    void startFlash (double nowMs) noexcept;
    void tickFlash (double nowMs) noexcept;

    //============================================================================== REC highlight and LEARN hint
    /** Eases the REC button's highlight in or out; true while it shows. */
    bool tickRecHighlight (bool wanted) noexcept;
    /** Shows the hint at full strength for learnHintMs. */
    void showLearnHint (double nowMs) noexcept;
    /** The hint fades out from where it is. */
    void hideLearnHint() noexcept { learnHintShown = false; }
    /** Ends the hint once its time is up and eases its opacity; true while it shows. */
    bool tickLearnHint (double nowMs) noexcept;

    //============================================================================== virtual-instrument run
    void startVirtualSampling() noexcept;
    void stopVirtualSampling() noexcept;
    /** Eases the overlay's progress toward the run's own. */
    void tickVirtualSampling (float targetProgress) noexcept;
};
} // namespace tanvo::editor::frame
