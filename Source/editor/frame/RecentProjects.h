#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tanvo::editor
{
/** The recent projects of "RecentProjects.xml", newest first. Message thread only, or a copy on
    another thread. */
class RecentProjectList
{
public:
    static constexpr int maxEntries = 10;

    /** Every child with a "path" attribute, whatever the tags and however many, in document order;
        a missing, unreadable or damaged file (no XML: set aside first, readUserXmlFile; anything
        but a regular file in its place is unreadable) gives an empty list. What this version does
        not use is kept to be written back where it was: the root's attributes, an entry's other
        attributes and elements, children without a path (a later version's). A FILE holding
        nothing but an empty path, as earlier versions wrote, is no entry and is dropped. Read
        under the file's UserFileLock; a lock held by another process past the wait leaves the
        file read as it is, a damaged one in place. */
    static RecentProjectList load (const juce::File& file);

    /** Moves or inserts the path at the front (exact comparison), keeping what its entry held
        beside the path, and trims the list to 10. An empty path is no entry: nothing changes. */
    void add (const juce::String& path);

    /** Writes RECENT_PROJECTS (with the attributes its root had) with one FILE per entry, the
        entries as they were read, and the other children: each after as many entries as stood
        before it in the file, those that followed every entry after every entry. Through a
        temporary file; false leaves the old file. */
    bool save (const juce::File& file) const;

    /** Adds the path to the list as the file holds it now, so that the projects another running
        instance added since this one read the file stay listed; entries only this list holds
        follow them. Saves the result, with what the file holds that this version does not use;
        the file's UserFileLock is held from the read to the write. False when the write failed
        (the file is told as unwritable), or the file exists but cannot be read or its lock is held
        by another process past the wait (told as in use): the file is then left as it is (the list
        is updated anyway). A damaged file is set aside first. */
    bool addAndSave (const juce::String& path, const juce::File& file);

    juce::StringArray getPaths() const;

private:
    /** An entry, and the element it was read from (unchanged elements are shared by the copies). */
    struct Entry
    {
        juce::String path;
        std::shared_ptr<const juce::XmlElement> asRead; // null for an entry this version made
    };

    /** The list a file's document holds (none: empty), as load reads it. */
    static RecentProjectList parse (const juce::XmlElement* root);

    bool contains (const juce::String& path) const;

    std::vector<Entry> entries;
    /** The file's children that are no entries, each with the count of entries before it (the
        largest size_t: after every entry). */
    std::vector<std::pair<size_t, std::shared_ptr<const juce::XmlElement>>> otherChildren;
    /** The file's root without its children, for its attributes; null for a list of no file. */
    std::shared_ptr<const juce::XmlElement> rootAsRead;
};

namespace detail
{
/** Tests only: runs inside addAndSave between the read and the write, under the file's lock. */
extern std::function<void (const juce::File&)> betweenRecentProjectsReadAndWrite;
} // namespace detail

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
