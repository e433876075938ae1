#pragma once

#include <juce_core/juce_core.h>

#include "processor/TanvoAudioProcessor.h"

/* The small decisions behind the editor's project actions, export and session actions, kept apart
   from the editor so they can be checked without a window. */
namespace tanvo::editor
{
enum class ReplacePrompt
{
    none,            // replace at once
    unsavedProject,  // "UNSAVED PROJECT": save, don't save or cancel
    openProject      // "OPEN PROJECT": open or cancel
};

/** What must be asked before the session is replaced. An open (askReplace) also asks over a saved
    project or recorded samples, and asks to save an untitled session that holds samples. */
ReplacePrompt chooseReplacePrompt (bool unsavedChanges, bool askReplace, bool hasProjectPath, bool hasRecordedSamples) noexcept;

/** The project file a chosen path is saved as: its extension replaced by ".tanvo". */
juce::File projectFileFor (const juce::File& chosen);

/** True when something is at the project file's name (a file, or a link even to nothing) that the
    chooser did not ask about: the project file is not the file it confirmed, or the chooser took
    a link to nothing for a free name. Writing it would replace what nobody was asked about. */
bool needsReplaceQuestion (const juce::File& chosen, const juce::File& projectFile);

/** Why a save to the project file would keep what is at its name (tanvo::project::checkProjectFile),
    with what to do instead; empty when the save may go ahead. */
juce::String projectFileRefusal (const juce::File& projectFile, tanvo::project::ProjectSaveKind kind);

/** The text of a path after its last '/' (a file or folder's display name), as
    tanvo::platform::displayFileName shows it. */
juce::String lastPathPart (const juce::String& path);

/** A stem's name in the lead-stem menu: after the last '/', up to the last full stop after it. */
juce::String stemDisplayName (const juce::String& path);

/** The export summary dialog's message. */
juce::String exportSummaryText (const TanvoAudioProcessor::ExportSummary& summary, const juce::String& folderPath,
                                int format, bool complete);

} // namespace tanvo::editor
