#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the application asks of the editor: the unsaved-changes prompt before quitting and
    opening a project named on the command line. The editor implements it; until it does, a
    quit request quits at once and a command-line project is not opened. */
namespace tanvo
{
class EditorProjectActions
{
public:
    virtual ~EditorProjectActions() = default;

    /** Whether the session differs from what was last saved, opened or started. */
    virtual bool hasUnsavedChanges() = 0;

    /** Runs the action now, or once the running operation and capture have finished. */
    virtual void deferProjectAction (std::function<void()> action) = 0;

    /** Asks whether to save the unsaved changes; save or discard runs proceed, cancel does
        nothing. askOpenProject adds the open-project question of a project replace. */
    virtual void confirmProjectReplace (std::function<void()> proceed, bool askOpenProject) = 0;

    /** Opens the project as if the user had chosen it. */
    virtual void openProject (const juce::File& projectFile) = 0;
};
} // namespace tanvo
