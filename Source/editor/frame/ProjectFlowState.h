#pragma once

#include <functional>

#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::frame
{
/** What the editor's project flow keeps between its steps: the project action waiting for a
    recording or operation to finish, whether a project save runs, the export settings last
    confirmed (saved with the project) and the input channel count that an open checks the slots'
    routes against. Message thread only. */
class ProjectFlowState
{
public:
    /** Whether the action may run or wait: there is one, none waits already and no save runs
        (a later action while one waits is dropped, not queued). */
    bool acceptsAction (const std::function<void()>& action) const noexcept
    {
        return action != nullptr && pendingAction == nullptr && ! saveRunning;
    }

    bool hasPendingAction() const noexcept { return pendingAction != nullptr; }
    void setPendingAction (std::function<void()> action) { pendingAction = std::move (action); }
    /** The waiting action, which waits no longer. */
    std::function<void()> takePendingAction();

    bool isSaveRunning() const noexcept { return saveRunning; }
    void setSaveRunning (bool running) noexcept { saveRunning = running; }

    /** The channel count from the replacement counter when one is set, else from the device;
        -1 skips the check. */
    int countInputChannels (const std::function<int()>& deviceCount) const;

    TanvoAudioProcessor::ExportSettings confirmedExportSettings;
    /** Replaces the device's count (tests have no device). */
    std::function<int()> inputChannelCounter;

private:
    std::function<void()> pendingAction;
    bool saveRunning = false;
};
} // namespace tanvo::editor::frame
