// The editor's keyboard routing.
#include "../PluginEditor.h"
#include "EditorShortcuts.h"

// Tests the editor's states in order of precedence, and the first that applies decides the key.
// Returning true consumes it; branches that ignore the key return handled, so a project shortcut
// that has already run is still reported as used.
bool TanvoAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    using tanvo::editor::ProjectShortcut;

    // The project shortcuts act even over a dialog; the key then goes on as any other.
    const auto shortcut = tanvo::editor::projectShortcutFor (key);

    switch (shortcut)
    {
        case ProjectShortcut::save: saveProject (false); break;
        case ProjectShortcut::saveAs: saveProject (true); break;
        case ProjectShortcut::open: openProject (juce::String()); break;
        case ProjectShortcut::newProject: newProject(); break;
        case ProjectShortcut::none: break;
    }

    const auto handled = shortcut != ProjectShortcut::none;
    const auto escape = key == juce::KeyPress::escapeKey;

    // While the text dialog is open, every key that arrives here is swallowed.
    if (textInputDialog != nullptr)
        return true;

    if (batchReview != nullptr || (batchState.active && runner.isRunning()))
    {
        if (escape)
        {
            // Escape only queues a pause; the batch is not stopped here.
            batchState.pauseQueued = true;
            return true;
        }

        return handled;
    }

    if (virtualSamplingActive)
    {
        if (escape)
        {
            cancelVirtualSampling();
            return true;
        }

        return handled;
    }

    // The setup screen is called first, so it sees the key even when a shortcut has already acted
    // on it.
    if (virtualInstrumentSetup != nullptr)
        return virtualInstrumentSetup->keyPressed (key) || handled;

    if (! canUseMatrixKeys())
        return handled;

    if (escape)
    {
        if (! (recording.recStartPending || recording.punchPaused || recording.rangeRecordingActive))
            return handled;

        if (processor.isCaptureArmed())
        {
            // An armed capture must pause before the retake can finish, so the flag is set ahead
            // of the pause request.
            recording.finishAfterPause = true;
            requestRecordingPause();
        }
        else
        {
            finishRetake();
        }

        return true;
    }

    if (key == juce::KeyPress::spaceKey)
    {
        // Auto-repeat of a held Space acts once; the poll timer clears the flag on release.
        if (spaceHeld)
            return true;

        spaceHeld = true;

        // Space pauses an armed capture, or runs the main action from a punch pause outside take
        // review; otherwise it is consumed without effect.
        if (processor.isCaptureArmed())
            requestRecordingPause();
        else if (recording.punchPaused && ! processor.isReviewingTakes())
            onMainAction();

        return true;
    }

    if (key == juce::KeyPress::returnKey && ! processor.isReviewingTakes() && recording.punchPaused)
    {
        finishRetake();
        return true;
    }

    return handled;
}
