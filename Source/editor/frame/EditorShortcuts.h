#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The project shortcuts, with the command key (Ctrl on Linux). */
enum class ProjectShortcut
{
    none,
    save,
    saveAs,
    open,
    newProject
};

ProjectShortcut projectShortcutFor (const juce::KeyPress& key) noexcept;

/** The dialog or view in front of the editor, by how it takes keys. */
enum class FrontDialog
{
    none,
    cancelable,  // a question, a name prompt, the export settings, the About card: Escape cancels it
    ownKeys,     // the settings window, the import review, the instrument setup: it decides, Escape too
    batchReview, // Escape pauses the batch
    pausedBatch  // takes every key: its CANCEL ends the batch, which no stray Escape may do
};

/** What the editor knows when a key arrives, read before the key is decided. */
struct EditorKeyState
{
    FrontDialog dialog = FrontDialog::none; // while one is open only its own keys act
    bool batchRunning = false;        // a batch step runs under the operation overlay
    bool virtualSampling = false;
    bool matrixKeys = false;          // nothing covers the matrix, no text is being typed
    bool retakeOpen = false;          // REC START pending, recording paused or a range recording running
    bool captureArmed = false;
    bool reviewingTakes = false;
    bool punchPaused = false;
    bool spaceHeld = false;           // Space went down and has not been released
    bool canMoveBetweenCells = false;
    bool cellSelected = false;
};

/** What a key does in the editor, apart from the project shortcuts. */
enum class EditorKeyAction
{
    none,                  // not used: the key goes on unless a project shortcut took it
    consume,               // used without an action
    pauseBatch,
    cancelVirtualSampling,
    cancelDialog,          // the front dialog's Escape: its CANCEL (or the button that leaves it)
    toDialog,              // the front dialog decides
    finishAfterPause,      // ask the armed capture to pause, then finish the retake
    finishRetake,
    pauseRecording,
    resumeRecording,
    playSelectedCell,
    moveSelection,
    setRecStart
};

struct EditorKeyDecision
{
    EditorKeyAction action = EditorKeyAction::none;
    bool holdSpace = false;             // Space counts as held from now until released
    int columnStep = 0, rowStep = 0;    // for moveSelection
    ProjectShortcut shortcut = ProjectShortcut::none; // never behind a dialog
};

EditorKeyDecision editorKeyDecisionFor (const juce::KeyPress& key, const EditorKeyState& state) noexcept;
} // namespace tanvo::editor
