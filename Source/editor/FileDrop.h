#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::editor
{
/** The project a drop would open: exactly one dropped path, an existing file (not a folder)
    whose extension is ".tanvo" in any letter case. Empty otherwise. */
juce::String projectFileFromDrop (const juce::StringArray& files);

/** The dropped files that can be imported as stems: existing files with a stems extension (any
    letter case), without duplicates, in the dropped order. */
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
