#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tanvo::editor
{
/** The recent projects of "RecentProjects.xml", newest first. Message thread only. */
class RecentProjectList
{
public:
    static constexpr int maxEntries = 10;

    /** Every child's "path" attribute in document order, whatever the tags and however many
        (an element without the attribute gives an empty entry); a missing, unreadable or damaged
        file (no XML: set aside first, readUserXmlFile) gives an empty list. */
    static RecentProjectList load (const juce::File& file);

    /** Moves or inserts the path at the front (exact comparison) and trims the list to 10. */
    void add (const juce::String& path);

    /** Writes RECENT_PROJECTS with one FILE per entry through a temporary file; false leaves the
        old file. */
    bool save (const juce::File& file) const;

    /** Adds the path to the list as the file holds it now, so that the projects another running
        instance added since this one read the file stay listed; entries only this list holds
        follow them. Saves the result; false when the write failed or the file exists but cannot be
        read, which is then left as it is (the list is updated anyway). A damaged file is set aside
        first. */
    bool addAndSave (const juce::String& path, const juce::File& file);

    const juce::StringArray& getPaths() const noexcept { return paths; }

private:
    /** The list a file's document holds (none: empty), as load reads it. */
    static RecentProjectList parse (const juce::XmlElement* root);

    juce::StringArray paths;
};

/** Writes the recent list's file on a thread of its own, one write after another: a write waits
    for the disk (right after a save, behind the project's own data), which the message thread
    must not. Message thread only, apart from what runs on the writer's thread. */
class RecentProjectsWriter
{
public:
    RecentProjectsWriter();
    /** Waits for the writes asked for (small files: a save just before closing still lists its
        project next time); merged lists not yet delivered are dropped. */
    ~RecentProjectsWriter();

    /** On the writer's thread, adds the path to a copy of the list as the file then holds it
        (RecentProjectList::addAndSave). The merged list then reaches onMerged on the message
        thread, unless a later add was asked meanwhile or the writer is gone. */
    void add (const RecentProjectList& list, const juce::String& path, const juce::File& file,
              std::function<void (const RecentProjectList&)> onMerged);

    /** Waits until every write asked so far has ended (the merged lists are still to be delivered). */
    void waitUntilWritten();

private:
    struct Shared
    {
        bool alive = true;          // message thread only
        std::atomic<int> newest { 0 };
    };

    std::shared_ptr<Shared> shared;
    std::unique_ptr<juce::ThreadPool> pool;   // made at the first write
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
