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

/** What the editor knows when a key arrives, read before the key is decided. */
struct EditorKeyState
{
    bool textInputDialog = false;     // a text dialog takes every key
    bool batchPausedDialog = false;   // so does the paused-batch dialog
    bool batchRunning = false;        // a batch sampling run or its review is shown
    bool virtualSampling = false;
    bool instrumentSetup = false;     // the instrument setup is open and gets the key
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
    toInstrumentSetup,     // the instrument setup decides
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
};

EditorKeyDecision editorKeyDecisionFor (const juce::KeyPress& key, const EditorKeyState& state) noexcept;
} // namespace tanvo::editor
