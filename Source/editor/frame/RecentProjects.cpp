#include "editor/frame/RecentProjects.h"

#include "platform/FileNames.h"
#include "platform/SafeFileWrite.h"
#include "platform/SettingsFiles.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>

namespace tanvo::editor
{
namespace
{
constexpr auto afterEveryEntry = std::numeric_limits<size_t>::max();

/** A FILE with an empty path and nothing else, as earlier versions wrote for a child without a path. */
bool isEmptyEntry (const juce::XmlElement& child)
{
    return child.getTagName() == "FILE" && child.getStringAttribute ("path").isEmpty()
           && child.getNumAttributes() == (child.hasAttribute ("path") ? 1 : 0) && child.getNumChildElements() == 0;
}
} // namespace

namespace detail
{
std::function<void (const juce::File&)> betweenRecentProjectsReadAndWrite;
} // namespace detail

RecentProjectList RecentProjectList::load (const juce::File& file)
{
    // Anything else in its place (a folder, a named pipe) is read as a file that cannot be read.
    if (! file.exists())
        return {};

    // Another instance's save waits, so that a file it writes meanwhile is never the one set aside;
    // one that holds the lock past the wait leaves the file to be read as it is. Any root will do:
    // the entries are taken whatever the tags.
    const UserFileLock lock (file, UserFileAccess::read);
    const auto document = readUserXmlFile (file, {}, lock.isLocked() ? DamagedUserFile::setAside : DamagedUserFile::leaveInPlace);
    return document.has_value() ? parse (document->get()) : RecentProjectList {};
}

RecentProjectList RecentProjectList::parse (const juce::XmlElement* root)
{
    RecentProjectList list;

    if (root == nullptr)
        return list;

    auto attributesOnly = std::make_shared<juce::XmlElement> (root->getTagName());

    for (int i = 0; i < root->getNumAttributes(); ++i)
        attributesOnly->setAttribute (root->getAttributeName (i), root->getAttributeValue (i));

    list.rootAsRead = std::move (attributesOnly);

    for (const auto* child : root->getChildIterator())
    {
        const auto path = child->getStringAttribute ("path");
        auto copy = std::make_shared<const juce::XmlElement> (*child);

        if (path.isNotEmpty())
            list.entries.push_back ({ path, std::move (copy) });
        else if (! isEmptyEntry (*child))
            list.otherChildren.emplace_back (list.entries.size(), std::move (copy));
    }

    // What followed every entry stays after every entry, however many the list gains.
    for (auto& other : list.otherChildren)
        if (other.first == list.entries.size())
            other.first = afterEveryEntry;

    return list;
}

bool RecentProjectList::contains (const juce::String& path) const
{
    return std::any_of (entries.begin(), entries.end(), [&path] (const Entry& entry) { return entry.path == path; });
}

void RecentProjectList::add (const juce::String& path)
{
    if (path.isEmpty())
        return;

    Entry added { path, nullptr };

    for (auto entry = entries.begin(); entry != entries.end();)
    {
        if (entry->path != path)
        {
            ++entry;
            continue;
        }

        if (added.asRead == nullptr)
            added.asRead = entry->asRead;

        entry = entries.erase (entry);
    }

    entries.insert (entries.begin(), std::move (added));

    if (entries.size() > (size_t) maxEntries)
        entries.resize ((size_t) maxEntries);
}

bool RecentProjectList::save (const juce::File& file) const
{
    juce::XmlElement root ("RECENT_PROJECTS");

    if (rootAsRead != nullptr)
        for (int i = 0; i < rootAsRead->getNumAttributes(); ++i)
            root.setAttribute (rootAsRead->getAttributeName (i), rootAsRead->getAttributeValue (i));

    auto other = otherChildren.begin();

    const auto addOtherChildrenUpTo = [&] (size_t entriesBefore) {
        for (; other != otherChildren.end() && other->first <= entriesBefore; ++other)
            root.addChildElement (new juce::XmlElement (*other->second));
    };

    for (size_t i = 0; i < entries.size(); ++i)
    {
        addOtherChildrenUpTo (i);

        if (entries[i].asRead != nullptr)
            root.addChildElement (new juce::XmlElement (*entries[i].asRead));
        else
            root.createNewChildElement ("FILE")->setAttribute ("path", entries[i].path);
    }

    addOtherChildrenUpTo (afterEveryEntry);
    return writeXmlFileSafely (root, file);
}

bool RecentProjectList::addAndSave (const juce::String& path, const juce::File& file)
{
    // Another instance's add waits from this read to the write, or this one for it: each merges
    // what the other wrote. A file that cannot be read, or whose lock another process holds past
    // the wait (told as in use), is kept as it is: written now, it would lose entries.
    const UserFileLock lock (file, UserFileAccess::write);
    const auto document = lock.isLocked() ? readUserXmlFile (file, {}) : std::nullopt;

    if (! document.has_value())
    {
        add (path);
        return false;
    }

    auto merged = parse (document->get());

    for (const auto& own : entries)
        if (! merged.contains (own.path))
            merged.entries.push_back (own);

    merged.add (path);
    *this = std::move (merged);

    if (detail::betweenRecentProjectsReadAndWrite != nullptr)
        detail::betweenRecentProjectsReadAndWrite (file);

    if (save (file))
        return true;

    noteUnwritableUserFile (file);
    return false;
}

juce::StringArray RecentProjectList::getPaths() const
{
    juce::StringArray paths;

    for (const auto& entry : entries)
        paths.add (entry.path);

    return paths;
}

RecentProjectsWriter::RecentProjectsWriter()
    : shared (std::make_shared<Shared>())
{
}

RecentProjectsWriter::~RecentProjectsWriter()
{
    shared->alive = false;
    waitUntilWritten();
    pool.reset();
}

void RecentProjectsWriter::add (const RecentProjectList& list, const juce::String& path, const juce::File& file,
                                std::function<void (const RecentProjectList&)> onMerged)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (1);

    const auto generation = ++shared->newest;

    pool->addJob ([state = shared, generation, copy = list, path, file, onMerged = std::move (onMerged)]() mutable
    {
        // A failed write leaves the previous file; the merged list is delivered anyway.
        copy.addAndSave (path, file);

        juce::MessageManager::callAsync ([state, generation, copy, onMerged]
        {
            if (state->alive && state->newest.load() == generation && onMerged != nullptr)
                onMerged (copy);
        });
    });
}

void RecentProjectsWriter::waitUntilWritten()
{
    while (pool != nullptr && pool->getNumJobs() > 0)
        juce::Thread::sleep (1);
}

juce::String fileNameOfPath (const juce::String& path)
{
    return tanvo::platform::displayFileName (path);
}

juce::String makeProjectButtonCaption (const juce::String& projectPath, bool saving, bool unsavedChanges)
{
    auto name = fileNameOfPath (projectPath);

    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    if (projectPath.isEmpty())
        name = "Untitled";

    if (saving)
        name << juce::String::fromUTF8 (" \xe2\x80\x94 Saving\xe2\x80\xa6");
    else if (unsavedChanges)
        name << " *";

    return name + juce::String::fromUTF8 (" \xe2\x96\xbe");
}

bool isOpenableRecentProject (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace tanvo::editor
