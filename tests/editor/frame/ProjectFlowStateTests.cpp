/*
 * Checks the rules that let one deferred project action wait at a time, and how the input channel
 * count is found. An action is accepted only if it is callable, none is waiting and no save runs;
 * taking the waiting one frees the place before it is run. The channel count comes from the
 * replacement counter when one is set, else from the device function, and is -1 with neither.
 */
#include <gtest/gtest.h>

#include "editor/frame/ProjectFlowState.h"

using tanvo::editor::frame::ProjectFlowState;

TEST (ProjectFlowState, OneActionWaitsAtATimeAndNoneDuringASave)
{
    struct Case
    {
        const char* label;
        bool waiting, saving, withAction;
        bool accepted;
    };

    const Case cases[] = {
        { "idle", false, false, true, true },
        { "no action", false, false, false, false },
        { "another waits", true, false, true, false },
        { "a save runs", false, true, true, false },
    };

    for (const auto& c : cases)
    {
        ProjectFlowState flow;
        flow.setSaveRunning (c.saving);

        if (c.waiting)
            flow.setPendingAction ([] {});

        EXPECT_EQ (flow.acceptsAction (c.withAction ? std::function<void()> ([] {}) : std::function<void()>()), c.accepted) << c.label;
    }

    ProjectFlowState flow;
    int runs = 0;
    flow.setPendingAction ([&runs] { ++runs; });
    ASSERT_TRUE (flow.hasPendingAction());

    // Taking hands the action over without running it, so runs stays 0 until the call below.
    const auto action = flow.takePendingAction();
    EXPECT_FALSE (flow.hasPendingAction()) << "taken, the action no longer waits";
    EXPECT_TRUE (flow.acceptsAction ([] {}));
    ASSERT_TRUE (action != nullptr);
    action();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (flow.takePendingAction() == nullptr);
}

TEST (ProjectFlowState, AReplacementCounterStandsInForTheDevice)
{
    ProjectFlowState flow;
    int deviceAsked = 0;
    const auto device = [&deviceAsked] { ++deviceAsked; return 8; };

    EXPECT_EQ (flow.countInputChannels (device), 8);
    EXPECT_EQ (flow.countInputChannels (nullptr), -1) << "no device: the check is skipped";

    flow.inputChannelCounter = [] { return 2; };
    EXPECT_EQ (flow.countInputChannels (device), 2);
    EXPECT_EQ (deviceAsked, 1) << "the device is not asked while the counter is set";
}
