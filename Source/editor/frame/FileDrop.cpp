/*
 * Decides what a set of dropped paths would do: open one project, import up to ten stems, or
 * nothing. Each path goes through droppedFile, and the project and stem tests then look at the
 * file on disk, so a path whose file is gone is refused. makeDropNotice runs the same two tests to
 * word the hover notice, which keeps it in step with isUsableDrop.
 */
#include "editor/frame/FileDrop.h"

#include "editor/frame/RecentProjects.h"

namespace tanvo::editor
{
namespace
{
/** Dropped paths are absolute; anything else is not a file the user dragged. */
juce::File droppedFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

juce::String projectFileFromDrop (const juce::StringArray& files)
{
    if (files.size() != 1)
        return {};

    const auto file = droppedFile (files[0]);

    if (file == juce::File() || ! file.existsAsFile())
        return {};

    return file.hasFileExtension ("tanvo") ? file.getFullPathName() : juce::String();
}

bool isSupportedStemFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile() && file.hasFileExtension (stemExtensions);
}

juce::Array<juce::File> filterDroppedAudioFiles (const juce::StringArray& files)
{
    if (files.isEmpty() || files.size() > maxStemFiles)
        return {};

    juce::Array<juce::File> audio;

    for (const auto& path : files)
    {
        const auto file = droppedFile (path);

        if (! isSupportedStemFile (file))
            return {};

        for (const auto& earlier : audio)
            if (earlier.getFullPathName() == file.getFullPathName())
                return {};

        audio.add (file);
    }

    return audio;
}

DropNotice makeDropNotice (const juce::StringArray& files)
{
    // A project dropped beside a stem passes neither test: the project needs a single path, and
    // the stem list fails on the project's extension, so the notice stays hidden.
    if (const auto project = projectFileFromDrop (files); project.isNotEmpty())
        return { true, "OPEN PROJECT", fileNameOfPath (project) };

    const auto audio = filterDroppedAudioFiles (files);

    if (audio.isEmpty())
        return {};

    const auto n = audio.size();
    auto message = fileNameOfPath (audio.getFirst().getFullPathName());

    // Three stems led by kick.wav give "kick.wav  + 2 MORE" under the title "IMPORT 3 STEMS".
    if (n > 1)
        message << "  + " << (n - 1) << " MORE";

    return { true, n == 1 ? juce::String ("IMPORT STEM") : "IMPORT " + juce::String (n) + " STEMS", message };
}
} // namespace tanvo::editor
