#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::editor
{
/** The recent projects of "RecentProjects.xml", newest first. Message thread only. */
class RecentProjectList
{
public:
    static constexpr int maxEntries = 10;

    /** Every child's "path" attribute in document order, whatever the tags and however many
        (an element without the attribute gives an empty entry); a missing or unreadable file
        gives an empty list. */
    static RecentProjectList load (const juce::File& file);

    /** Moves or inserts the path at the front (exact comparison) and trims the list to 10. */
    void add (const juce::String& path);

    /** Writes RECENT_PROJECTS with one FILE per entry through a temporary file; false leaves the
        old file. */
    bool save (const juce::File& file) const;

    /** Adds the path to the list as the file holds it now, so that the projects another running
        instance added since this one read the file stay listed; entries only this list holds
        follow them. Saves the result; false when the write failed (the list is updated anyway). */
    bool addAndSave (const juce::String& path, const juce::File& file);

    const juce::StringArray& getPaths() const noexcept { return paths; }

private:
    juce::StringArray paths;
};

/** The file name part of a path (after its last separator), as tanvo::platform::displayFileName
    shows it. */
juce::String fileNameOfPath (const juce::String& path);

/** The project button's caption: the project's name ("Untitled" without a path), then
    " — Saving…" while a save runs or " *" with unsaved changes, then the menu arrow. */
juce::String makeProjectButtonCaption (const juce::String& projectPath, bool saving, bool unsavedChanges);

/** Whether a recent entry can be opened: a non-empty path naming an existing file. */
bool isOpenableRecentProject (const juce::String& path);
} // namespace tanvo::editor
