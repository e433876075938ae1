#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::editor
{
/** The project a drop would open: exactly one dropped path, an existing file (not a folder)
    whose extension is ".tanvo" in any letter case. Empty otherwise. */
juce::String projectFileFromDrop (const juce::StringArray& files);

/** The stem extensions: the formats that the audio readers here open (M4A has none on Linux).
    Written with their dots, File::hasFileExtension compares only the end of the path; without
    them it counts characters, which it miscounts in a name that is not UTF-8. */
inline constexpr const char* stemExtensions = ".wav;.wave;.aif;.aiff;.flac;.ogg;.mp3";
inline constexpr const char* stemsChooserPattern = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3";

/** At most one stem per slot. */
inline constexpr int maxStemFiles = 10;

/** An existing file (not a folder) whose extension is a stem extension in any letter case. */
bool isSupportedStemFile (const juce::File& file);

/** A drop of stems, all or nothing: 1 to 10 paths, each an existing file with a stem extension,
    no path twice; the files in the dropped order, or empty when any path fails. */
juce::Array<juce::File> filterDroppedAudioFiles (const juce::StringArray& files);

/** What the editor shows while files hover over it. */
struct DropNotice
{
    bool visible = false;
    juce::String title, message;

    bool operator== (const DropNotice& other) const
    {
        return visible == other.visible && title == other.title && message == other.message;
    }
};

/** "OPEN PROJECT" with the file's name, "IMPORT STEM" / "IMPORT n STEMS" with the first name
    and "  + n MORE", or a hidden notice when nothing dropped could be used. */
DropNotice makeDropNotice (const juce::StringArray& files);

/** The drag is accepted when it would open a project or import stems. */
inline bool isUsableDrop (const juce::StringArray& files)
{
    return projectFileFromDrop (files).isNotEmpty() || ! filterDroppedAudioFiles (files).isEmpty();
}
} // namespace tanvo::editor
