/*
 * Decides what a key press means without carrying it out. editorKeyDecisionFor asks decideKey,
 * which goes through what is in front, from the paused batch down to the matrix, and leaves the
 * remaining keys to matrixKeyDecision. The state is only read: the wish to hold Space comes back
 * as a flag that the caller has to keep. Project shortcuts are looked up separately, and only
 * while no dialog is open.
 */
#include "editor/frame/EditorShortcuts.h"

namespace tanvo::editor
{
ProjectShortcut projectShortcutFor (const juce::KeyPress& key) noexcept
{
    const auto modifiers = key.getModifiers();

    // Alt rules a shortcut out, so Ctrl+Alt+S is not taken as a save.
    if (! modifiers.isCommandDown() || modifiers.isAltDown())
        return ProjectShortcut::none;

    // With Ctrl held the text character is a control code; the key code is the letter.
    switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case 's': return modifiers.isShiftDown() ? ProjectShortcut::saveAs : ProjectShortcut::save;
        case 'o': return ProjectShortcut::open;
        case 'n': return ProjectShortcut::newProject;
        default: return ProjectShortcut::none;
    }
}

namespace
{
EditorKeyDecision matrixKeyDecision (const juce::KeyPress& key, const EditorKeyState& state) noexcept
{
    using Action = EditorKeyAction;

    // Comparing with a bare key code matches only without modifiers, so Shift+Escape does not
    // count here.
    if (key == juce::KeyPress::escapeKey)
    {
        if (! state.retakeOpen)
            return {};

        return { state.captureArmed ? Action::finishAfterPause : Action::finishRetake };
    }

    if (key == juce::KeyPress::spaceKey)
    {
        // Auto-repeat of a held Space acts once; the poll timer clears the flag on release.
        if (state.spaceHeld)
            return { Action::consume };

        // Recording is tested before playback, so Space cannot start a cell while a capture is
        // armed. Each return from here on sets holdSpace, also the one without an action, so that
        // repeats stop at the test above.
        if (state.captureArmed)
            return { Action::pauseRecording, true };

        if (state.punchPaused && ! state.reviewingTakes)
            return { Action::resumeRecording, true };

        if (state.canMoveBetweenCells && state.cellSelected)
            return { Action::playSelectedCell, true };

        return { Action::consume, true };
    }

    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey || key == juce::KeyPress::upKey
        || key == juce::KeyPress::downKey)
    {
        if (! state.canMoveBetweenCells)
            return {};

        const auto columnStep = key == juce::KeyPress::leftKey ? -1 : (key == juce::KeyPress::rightKey ? 1 : 0);
        const auto rowStep = key == juce::KeyPress::upKey ? -1 : (key == juce::KeyPress::downKey ? 1 : 0);
        return { Action::moveSelection, false, columnStep, rowStep };
    }

    if (key == juce::KeyPress::returnKey && ! state.reviewingTakes)
        return { state.punchPaused ? Action::finishRetake : Action::setRecStart };

    return {};
}

EditorKeyDecision decideKey (const juce::KeyPress& key, const EditorKeyState& state) noexcept
{
    using Action = EditorKeyAction;
    const auto escape = key == juce::KeyPress::escapeKey;

    // Must come before the batch test: with both set, Escape would otherwise pause the batch.
    if (state.dialog == FrontDialog::pausedBatch)
        return { Action::consume };

    // Other keys give none rather than consume, so with no dialog open they pass on and a shortcut
    // such as Ctrl+S is still reported.
    if (state.batchRunning)
        return { escape ? Action::pauseBatch : Action::none };

    if (state.virtualSampling)
        return { escape ? Action::cancelVirtualSampling : Action::none };

    switch (state.dialog)
    {
        case FrontDialog::cancelable: return { escape ? Action::cancelDialog : Action::consume };
        case FrontDialog::ownKeys: return { Action::toDialog };
        case FrontDialog::batchReview: return { escape ? Action::pauseBatch : Action::consume };
        case FrontDialog::pausedBatch:
        case FrontDialog::none: break;
    }

    // Typed text and covered views end here, so arrows, Space and Return do not reach the matrix.
    if (! state.matrixKeys)
        return {};

    return matrixKeyDecision (key, state);
}
} // namespace

EditorKeyDecision editorKeyDecisionFor (const juce::KeyPress& key, const EditorKeyState& state) noexcept
{
    auto decision = decideKey (key, state);

    // Behind a dialog the project stays as it is: a key the dialog does not use is used up.
    if (state.dialog == FrontDialog::none)
        decision.shortcut = projectShortcutFor (key);
    else if (decision.action == EditorKeyAction::none)
        decision.action = EditorKeyAction::consume;

    return decision;
}
} // namespace tanvo::editor
