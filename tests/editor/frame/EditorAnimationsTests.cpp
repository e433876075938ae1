// The editor's animations on their own, stepped on a hand-moved clock: the slot switch sweep,
// the flashes, the REC highlight, the LEARN hint and the sampling overlay's progress.

#include <gtest/gtest.h>

#include "editor/frame/EditorAnimations.h"

using tanvo::editor::frame::EditorAnimations;

namespace
{
/** Ticks until the function reports nothing to show; the number of ticks, or -1 after too many. */
template <typename Tick>
int ticksUntilHidden (Tick&& tick, int limit = 1000)
{
    for (int i = 1; i <= limit; ++i)
        if (! tick())
            return i;

    return -1;
}
} // namespace

TEST (EditorAnimations, SlotSwitchSweepsOnTheClockAndEndsOnTheSelectedSlot)
{
    EditorAnimations a;
    EXPECT_FALSE (a.isSlotSwitchRunning (0));

    // The editor selects slot 5 after starting the sweep from slot 2.
    a.startSlotSwitch (2, 1000.0);
    EXPECT_TRUE (a.isSlotSwitchRunning (5));
    EXPECT_EQ (a.slotSwitchFromSlot, 2);

    a.tickSlotSwitch (1000.0 + EditorAnimations::slotSwitchMs / 2.0, 5);
    EXPECT_NEAR (a.slotSwitchProgress, 0.5f, 1.0e-6f);
    EXPECT_TRUE (a.isSlotSwitchRunning (5));
    EXPECT_EQ (a.slotSwitchFromSlot, 2);

    a.tickSlotSwitch (1000.0 + EditorAnimations::slotSwitchMs + 50.0, 5);
    EXPECT_EQ (a.slotSwitchProgress, 1.0f);
    EXPECT_EQ (a.slotSwitchFromSlot, 5);
    EXPECT_FALSE (a.isSlotSwitchRunning (5));

    // Once over, later ticks leave it alone, whatever the selection says.
    a.tickSlotSwitch (5000.0, 7);
    EXPECT_EQ (a.slotSwitchFromSlot, 5);
}

TEST (EditorAnimations, SlotSwitchStopsWhenEndedOrSettledOrBackOnItsOwnSlot)
{
    // Returning to the slot the sweep started from shows no sweep.
    EditorAnimations back;
    back.startSlotSwitch (3, 0.0);
    EXPECT_FALSE (back.isSlotSwitchRunning (3));

    // Ending it shows the selected slot at once; the slot it came from is kept for the grid's layer.
    EditorAnimations ended;
    ended.startSlotSwitch (3, 0.0);
    ended.endSlotSwitch();
    EXPECT_FALSE (ended.isSlotSwitchRunning (6));
    EXPECT_EQ (ended.slotSwitchFromSlot, 3);

    EditorAnimations settled;
    settled.startSlotSwitch (3, 0.0);
    settled.settleOnSlot (0);
    EXPECT_FALSE (settled.isSlotSwitchRunning (6));
    EXPECT_EQ (settled.slotSwitchFromSlot, 0);
    settled.tickSlotSwitch (100.0, 6);
    EXPECT_EQ (settled.slotSwitchProgress, 1.0f);
}

TEST (EditorAnimations, SlotGlowResetLightsOnlyTheSelectedSlot)
{
    EditorAnimations a;
    a.slotSelection.fill (0.4f);
    a.resetSlotGlow (4);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        EXPECT_EQ (a.slotSelection[(size_t) slot], slot == 4 ? 1.0f : 0.0f) << "slot " << slot;
}

TEST (EditorAnimations, CellFlashFallsPerTickToZeroAndTouchesNoOtherCell)
{
    EditorAnimations a;
    a.flashCell (2, 5);
    const auto index = (size_t) tanvo::cellIndex (2, 5);
    EXPECT_EQ (a.cellFlash[index], 1.0f);

    a.decayCellFlashes (4);
    EXPECT_NEAR (a.cellFlash[index], 1.0f - 4.0f * 0.028f, 1.0e-6f);

    // 1 / 0.028 is under 36 ticks: nine passes of four bring it to zero, never below.
    for (int pass = 0; pass < 9; ++pass)
        a.decayCellFlashes (4);

    EXPECT_EQ (a.cellFlash[index], 0.0f);

    for (size_t i = 0; i < a.cellFlash.size(); ++i)
        EXPECT_EQ (a.cellFlash[i], 0.0f) << "cell " << i;
}

TEST (EditorAnimations, FlashRisesAndFadesThenEnds)
{
    EditorAnimations a;
    a.tickFlash (500.0);
    EXPECT_EQ (a.flash, 0.0f) << "no flash before one starts";

    a.startFlash (1000.0);
    EXPECT_EQ (a.flash, 1.0f);

    struct Step
    {
        double elapsedMs;
        float level;
    };

    // A 40 ms attack, then a square-law fall over 350 ms.
    for (const auto step : { Step { 20.0, 0.875f }, Step { 40.0, 1.0f }, Step { 215.0, 0.25f }, Step { 389.0, 0.0f } })
    {
        a.tickFlash (1000.0 + step.elapsedMs);
        EXPECT_NEAR (a.flash, step.level, 1.0e-4f) << step.elapsedMs << " ms";
    }

    EXPECT_GE (a.flashStartMs, 0.0) << "still running before 390 ms";
    a.tickFlash (1390.0);
    EXPECT_EQ (a.flash, 0.0f);
    EXPECT_LT (a.flashStartMs, 0.0) << "over at 390 ms";

    // A new check flashes again from the start.
    a.startFlash (2000.0);
    a.tickFlash (2040.0);
    EXPECT_NEAR (a.flash, 1.0f, 1.0e-6f);
}

TEST (EditorAnimations, RecHighlightEasesInAndOutAndSnapsToItsEnds)
{
    EditorAnimations a;
    auto previous = a.recHighlight;
    const auto ticksIn = ticksUntilHidden ([&]
    {
        a.tickRecHighlight (true);
        EXPECT_GE (a.recHighlight, previous);
        previous = a.recHighlight;
        return a.recHighlight < 1.0f;
    });
    EXPECT_GT (ticksIn, 5) << "eases in over several ticks";
    EXPECT_EQ (a.recHighlight, 1.0f);

    EXPECT_TRUE (a.tickRecHighlight (false)) << "still shows while it fades";
    const auto ticksOut = ticksUntilHidden ([&] { return a.tickRecHighlight (false); });
    EXPECT_GT (ticksOut, 5);
    EXPECT_EQ (a.recHighlight, 0.0f);
    EXPECT_FALSE (a.tickRecHighlight (false));
}

TEST (EditorAnimations, LearnHintShowsForItsTimeThenFadesOut)
{
    EditorAnimations a;
    EXPECT_FALSE (a.tickLearnHint (0.0)) << "hidden until shown";

    a.showLearnHint (1000.0);
    EXPECT_TRUE (a.learnHintShown);
    EXPECT_EQ (a.learnHintAlpha, 1.0f);

    EXPECT_TRUE (a.tickLearnHint (1000.0 + EditorAnimations::learnHintMs - 1.0));
    EXPECT_TRUE (a.learnHintShown);
    EXPECT_EQ (a.learnHintAlpha, 1.0f);

    // Time is up: it fades over several ticks, then reports nothing to paint.
    EXPECT_TRUE (a.tickLearnHint (1000.0 + EditorAnimations::learnHintMs));
    EXPECT_FALSE (a.learnHintShown);
    EXPECT_LT (a.learnHintAlpha, 1.0f);
    const auto ticks = ticksUntilHidden ([&] { return a.tickLearnHint (9000.0); });
    EXPECT_GT (ticks, 5);
    EXPECT_EQ (a.learnHintAlpha, 0.0f);
}

TEST (EditorAnimations, LearnHintHiddenEarlyFadesFromWhereItIs)
{
    EditorAnimations a;
    a.showLearnHint (1000.0);
    a.hideLearnHint();
    EXPECT_EQ (a.learnHintAlpha, 1.0f) << "hiding starts the fade, it does not cut";

    EXPECT_TRUE (a.tickLearnHint (1004.0));
    EXPECT_LT (a.learnHintAlpha, 1.0f);
    EXPECT_GT (ticksUntilHidden ([&] { return a.tickLearnHint (1008.0); }), 0);
    EXPECT_EQ (a.learnHintAlpha, 0.0f);

    // Shown again later, it comes back at full strength with a fresh time.
    a.showLearnHint (20000.0);
    EXPECT_TRUE (a.tickLearnHint (20000.0 + EditorAnimations::learnHintMs - 1.0));
    EXPECT_EQ (a.learnHintAlpha, 1.0f);
}

TEST (EditorAnimations, SamplingProgressFollowsTheRunAndStartsFromZero)
{
    EditorAnimations a;
    a.startVirtualSampling();
    EXPECT_TRUE (a.virtualSamplingActive);
    EXPECT_EQ (a.virtualSamplingProgress, 0.0f);

    a.tickVirtualSampling (0.5f);
    EXPECT_GT (a.virtualSamplingProgress, 0.0f);
    EXPECT_LT (a.virtualSamplingProgress, 0.5f);

    for (int i = 0; i < 200; ++i)
        a.tickVirtualSampling (0.5f);

    EXPECT_EQ (a.virtualSamplingProgress, 0.5f);

    a.stopVirtualSampling();
    EXPECT_FALSE (a.virtualSamplingActive);
    EXPECT_EQ (a.virtualSamplingProgress, 0.0f);

    a.startVirtualSampling();
    EXPECT_EQ (a.virtualSamplingProgress, 0.0f) << "a new run starts its bar from zero";
}
