/*
 * Hands out the waiting action and picks where the input channel count comes from.
 */
#include "editor/frame/ProjectFlowState.h"

namespace tanvo::editor::frame
{
std::function<void()> ProjectFlowState::takePendingAction()
{
    auto action = std::move (pendingAction);
    // A moved-from std::function has an unspecified state; this reset guarantees that
    // hasPendingAction turns false.
    pendingAction = nullptr;
    return action;
}

int ProjectFlowState::countInputChannels (const std::function<int()>& deviceCount) const
{
    if (inputChannelCounter != nullptr)
        return inputChannelCounter();

    return deviceCount != nullptr ? deviceCount() : -1;
}
} // namespace tanvo::editor::frame
