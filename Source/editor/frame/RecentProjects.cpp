#include "editor/frame/RecentProjects.h"

#include "platform/FileNames.h"
#include "platform/SafeFileWrite.h"
#include "platform/SettingsFiles.h"

#include <juce_events/juce_events.h>

namespace tanvo::editor
{
RecentProjectList RecentProjectList::load (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // Any root will do: the entries are taken whatever the tags.
    const auto document = readUserXmlFile (file, {});
    return document.has_value() ? parse (document->get()) : RecentProjectList {};
}

RecentProjectList RecentProjectList::parse (const juce::XmlElement* root)
{
    RecentProjectList list;

    if (root != nullptr)
        for (const auto* child : root->getChildIterator())
            list.paths.add (child->getStringAttribute ("path"));

    return list;
}

void RecentProjectList::add (const juce::String& path)
{
    paths.removeString (path);
    paths.insert (0, path);

    while (paths.size() > maxEntries)
        paths.remove (paths.size() - 1);
}

bool RecentProjectList::save (const juce::File& file) const
{
    juce::XmlElement root ("RECENT_PROJECTS");

    for (const auto& path : paths)
        root.createNewChildElement ("FILE")->setAttribute ("path", path);

    return writeXmlFileSafely (root, file);
}

bool RecentProjectList::addAndSave (const juce::String& path, const juce::File& file)
{
    // A file that cannot be read is kept as it is: written now, it would lose its entries.
    const auto document = readUserXmlFile (file, {});

    if (! document.has_value())
    {
        add (path);
        return false;
    }

    auto merged = parse (document->get());

    for (const auto& own : paths)
        if (! merged.paths.contains (own))
            merged.paths.add (own);

    merged.add (path);
    paths = std::move (merged.paths);
    return save (file);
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
