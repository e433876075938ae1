/*
 * Turns flags, paths and export counts into a prompt choice, a yes or no, or text to show. The
 * functions share no state, so each answer depends on its arguments and, for the file checks, on
 * the disk at that moment. needsReplaceQuestion compares the path the user chose with the one that
 * would be written.
 */
#include "editor/frame/ProjectActionRules.h"

#include "platform/FileNames.h"
#include "project/ProjectWriting.h"

#include <stdexcept>

namespace tanvo::editor
{
ReplacePrompt chooseReplacePrompt (bool unsavedChanges, bool askReplace, bool hasProjectPath, bool hasRecordedSamples) noexcept
{
    // An open over an untitled session with samples counts as unsaved even without the flag:
    // (false, true, false, true) gives unsavedProject, and the same call with a project path gives
    // openProject.
    const auto needsSave = unsavedChanges || (askReplace && ! hasProjectPath && hasRecordedSamples);
    const auto hasContent = hasProjectPath || hasRecordedSamples;

    if (needsSave)
        return ReplacePrompt::unsavedProject;

    return askReplace && hasContent ? ReplacePrompt::openProject : ReplacePrompt::none;
}

juce::File projectFileFor (const juce::File& chosen)
{
    return tanvo::platform::withExtension (chosen, "tanvo");
}

bool needsReplaceQuestion (const juce::File& chosen, const juce::File& projectFile)
{
    // The chooser asks only where its name leads to a file: a link to nothing is a free name to it.
    const auto chooserAsked = projectFile == chosen && chosen.exists();
    // With song.wav chosen and song.tanvo to be written, chooserAsked is false, so an existing
    // song.tanvo needs the question.
    return ! chooserAsked && (projectFile.exists() || projectFile.isSymbolicLink());
}

juce::String projectFileRefusal (const juce::File& projectFile, tanvo::project::ProjectSaveKind kind)
{
    try
    {
        // A refusal arrives as a std::runtime_error, whose message becomes the result; other
        // exception types pass on to the caller.
        tanvo::project::checkProjectFile (projectFile, kind);
        return {};
    }
    catch (const std::runtime_error& refusal)
    {
        return refusal.what();
    }
}

juce::String lastPathPart (const juce::String& path)
{
    return tanvo::platform::displayFileName (path);
}

juce::String stemDisplayName (const juce::String& path)
{
    const auto name = lastPathPart (path);
    // Only the last full stop cuts: "a/song.final.wav" gives "song.final".
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

juce::String exportSummaryText (const TanvoAudioProcessor::ExportSummary& summary, const juce::String& folderPath,
                                int format, bool complete)
{
    const char* const words[] { "WAV", "AIFF", "QVI", "QVM" };
    // A format outside 0 to 3 takes the nearest word, so 7 reads as "QVM".
    const auto word = words[juce::jlimit (0, 3, format)];

    auto text = "Exported " + juce::String (summary.filesWritten) + " of " + juce::String (summary.filesPlanned) + " " + word
                + " files.\n";
    text << "Folder: " << lastPathPart (folderPath) << "\n";

    if (complete)
    {
        text << "Active Slots: " << summary.slotFilesWritten << " | Mix: " << summary.mixFilesWritten << "\n";

        if (summary.mixReductionDb < -0.001f)
            text << "Mix clipping protection: " << juce::String (summary.mixReductionDb, 1) << " dB shared reduction.\n";
    }
    else
    {
        text << "Some files could not be written"
             << (summary.failureReason.isNotEmpty() ? ": " + summary.failureReason : juce::String()) << ".\n";
    }

    return text;
}

} // namespace tanvo::editor
