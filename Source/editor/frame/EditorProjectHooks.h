#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tanvo::editor
{
/** The editor's project actions and operations that the project menu, the presets, the file drop
    and the settings window call. The editor sets them at construction; an empty one does
    nothing (a stand-in until the action exists). */
struct EditorProjectHooks
{
    std::function<void()> newProject;
    /** An empty path asks for a file. */
    std::function<void (const juce::String& path)> openProject;
    std::function<void (bool saveAs)> saveProject;
    std::function<bool()> hasUnsavedChanges;
    std::function<bool()> isProjectSaveRunning;
    std::function<juce::String()> currentProjectPath;
    /** Runs the action now, or once the running operation and capture have finished. */
    std::function<void (std::function<void()>)> deferProjectAction;
    /** The "APPLYING SETTINGS" operation; the completion runs on the message thread. */
    std::function<void (std::function<void (bool ok, const juce::String& message)>)> applySettingsOperation;
    /** For every cell with a sample, a draft with the preset's processing values. */
    std::function<void()> stagePresetProcessing;
    /** RESUME BATCH once the batch has a destination folder: the batch continues, or its review
        is shown again when it was paused in review. */
    std::function<void()> resumeBatch;
    std::function<void()> showBatchReview;
};
} // namespace tanvo::editor
